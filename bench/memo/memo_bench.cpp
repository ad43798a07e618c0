// Cost of a memo hit: the read-set check against the current part source and
// the merge into the caller's tracking reader.
#include <benchmark/benchmark.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "pelkrender_agent/memo.hpp"

namespace {

using namespace pelkrender_agent;
using namespace pelkrender_agent::memo;

// A source that knows its digests, as the revision store's view does.
class DigestSource : public PartSource {
public:
    std::map<std::string, std::pair<std::string, ContentId>, std::less<>> parts;

    void add(std::string name, std::string bytes) {
        ContentId id = ContentId::of(bytes);
        parts[std::move(name)] = {std::move(bytes), id};
    }
    std::expected<std::vector<std::string>, EngineError> names() const override {
        std::vector<std::string> out;
        for (const auto& [k, v] : parts) out.push_back(k);
        return out;
    }
    std::expected<std::optional<base::ByteView>, EngineError> part(std::string_view name) const override {
        auto it = parts.find(name);
        if (it == parts.end()) return std::optional<base::ByteView>();
        return std::optional<base::ByteView>(base::as_bytes(it->second.first));
    }
    std::expected<std::optional<ContentId>, EngineError> content_id(std::string_view name) const override {
        auto it = parts.find(name);
        if (it == parts.end()) return std::optional<ContentId>();
        return std::optional<ContentId>(it->second.second);
    }
};

struct Value final : MemoValue {
    std::uint64_t heap_bytes() const override { return 64; }
    bool same(const MemoValue& o) const override { return dynamic_cast<const Value*>(&o) != nullptr; }
};

using Build = std::function<std::expected<std::shared_ptr<const Value>, EngineError>(readset::TrackingReader&)>;

// A hit on a value that read `parts` parts (and, with `list`, the name list).
void BM_MemoHit(benchmark::State& state) {
    const int parts = static_cast<int>(state.range(0));
    const bool list = state.range(1) != 0;
    DigestSource src;
    for (int i = 0; i < parts; ++i) src.add("xl/worksheets/sheet" + std::to_string(i) + ".xml", std::string(4096, 'x'));
    Build build = [&](readset::TrackingReader& r) -> std::expected<std::shared_ptr<const Value>, EngineError> {
        if (list) (void)r.names();
        for (const auto& [name, v] : src.parts) (void)r.content_id(name);
        return std::make_shared<const Value>();
    };
    Memo memo;
    const MemoKey key = MemoKey::make("bench.builder", 1, nlohmann::json::object({{"sheet", 1}}));
    {
        readset::TrackingReader first(src);
        if (!memo.get_or_build<Value>(key, first, build, MemoMode::Normal)) state.SkipWithError("build failed");
    }
    for (auto _ : state) {
        readset::TrackingReader caller(src);
        auto v = memo.get_or_build<Value>(key, caller, build, MemoMode::Normal);
        benchmark::DoNotOptimize(v);
    }
    state.counters["hits"] = static_cast<double>(memo.counters().hits);
}
BENCHMARK(BM_MemoHit)->Args({1, 0})->Args({16, 0})->Args({16, 1})->Args({256, 0});

// Reference in the same run: building the key alone (hashing the inputs).
void BM_MemoKey(benchmark::State& state) {
    const nlohmann::json inputs = nlohmann::json::object({{"sheet", 1}});
    for (auto _ : state) benchmark::DoNotOptimize(MemoKey::make("bench.builder", 1, inputs));
}
BENCHMARK(BM_MemoKey);

}  // namespace

BENCHMARK_MAIN();
