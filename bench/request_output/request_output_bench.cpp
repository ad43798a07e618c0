// Publishing 1,000 outputs of 1 MB with durability "none" beside writing and
// renaming the same files directly, in the same run; the cost of "synced";
// and the rollback of a staging directory of 100,000 entries.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pelk/output.hpp"

#include "../side_by_side.hpp"

namespace fs = std::filesystem;
using namespace pelk::exec::output;

namespace {

constexpr int kOutputs = 1000;
constexpr std::size_t kBytes = 1 << 20;

const fs::path& root() {
    static const fs::path r = [] {
        fs::path p = fs::temp_directory_path() / ("pelk-output-bench-" + std::to_string(::getpid()));
        fs::create_directories(p / "pub");
        fs::create_directories(p / "direct");
        return p;
    }();
    return r;
}

const std::vector<OutputItem>& outputs() {
    static const std::vector<OutputItem> items = [] {
        std::vector<OutputItem> v;
        for (int i = 0; i < kOutputs; ++i)
            v.push_back({root() / "pub" / ("page-" + std::to_string(i) + ".png"), base::Bytes(kBytes, std::uint8_t(i))});
        return v;
    }();
    return items;
}

pelk::request::Request request_with(std::optional<pelk::request::Durability> durability) {
    pelk::request::Request r;
    r.verb = pelk::request::Verb::Render;
    r.durability = durability;
    return r;
}

std::size_t publish_with(std::optional<pelk::request::Durability> durability) {
    const auto request = request_with(durability);
    Publication publication;
    pelk::exec::report::PhaseList phases;
    CallContext ctx{false, root() / "pub", outputs(), {}, &request, &publication};
    auto r = write_outputs(phases, ctx);
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().message.c_str());
        std::abort();
    }
    return r->size();
}

std::size_t publish_none() { return publish_with(pelk::request::Durability::None); }
std::size_t publish_synced() { return publish_with(std::nullopt); }

// The same bytes written to a temporary name and renamed, file by file.
std::size_t direct() {
    std::size_t n = 0;
    for (const OutputItem& o : outputs()) {
        const fs::path dest = root() / "direct" / o.path.filename();
        const fs::path tmp = root() / "direct" / (".tmp-" + o.path.filename().string());
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || ::write(fd, o.bytes.data(), o.bytes.size()) != ssize_t(o.bytes.size())) std::abort();
        ::close(fd);
        if (::rename(tmp.c_str(), dest.c_str()) != 0) std::abort();
        ++n;
    }
    return n;
}

void BM_PublishNone(benchmark::State& state) {
    (void)outputs();
    for (auto _ : state) benchmark::DoNotOptimize(publish_none());
}
void BM_DirectWriteRename(benchmark::State& state) {
    (void)outputs();
    for (auto _ : state) benchmark::DoNotOptimize(direct());
}
BENCHMARK(BM_PublishNone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DirectWriteRename)->Unit(benchmark::kMillisecond)->Iterations(3);

double wall_seconds(std::size_t (*f)()) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(f());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const side_by_side::Pair p = side_by_side::compare(publish_none, direct, 5);
    std::printf("publish %d outputs of 1 MB, durability none: best %.0f ms CPU; direct write and rename: best %.0f ms "
                "CPU; median ratio %.2f (goal 1.25)\n",
                kOutputs, p.best_a * 1e3, p.best_b * 1e3, p.median_ratio);
    const double none_s = wall_seconds(publish_none), synced_s = wall_seconds(publish_synced);
    std::printf("wall time: durability none %.0f ms, synced %.0f ms (%.1fx)\n", none_s * 1e3, synced_s * 1e3,
                synced_s / none_s);

    const fs::path dir = root() / ".pelk-tmp-bench1";
    fs::create_directories(dir);
    for (int i = 0; i < 100000; ++i) {
        const std::string name = (dir / ("f" + std::to_string(i))).string();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) std::abort();
        ::close(fd);
    }
    ProgressMark progress;
    const auto t0 = std::chrono::steady_clock::now();
    rollback_flat_directory(dir, progress);
    const double rollback_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("rollback of a staging directory of 100,000 entries: %.0f ms wall, directory %s\n", rollback_s * 1e3,
                fs::exists(dir) ? "still there" : "removed");
    std::error_code ec;
    fs::remove_all(root(), ec);
    benchmark::Shutdown();
    return 0;
}
