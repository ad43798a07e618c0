// A 100 MB compound file (large streams and a few thousand mini streams):
// reading every stream, and replacing one stream then flushing, each next to
// a plain copy of the file's bytes timed in the same loop.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "base/cfb.hpp"
#include "pelkxl_cfb/compound.hpp"

#include "../side_by_side.hpp"

namespace cfb = base::cfb;
using base::Bytes;

namespace {

constexpr int kLarge = 48;                   // 2 MB each
constexpr std::size_t kLargeSize = 2 << 20;  // regular sectors
constexpr int kSmall = 3000;                 // mini streams of 100 to 4,000 bytes

const Bytes& compound_file() {
    static const Bytes bytes = [] {
        std::mt19937 rng(7);
        auto file = cfb::File::create(3);
        if (!file || !file->create_storage("/Small")) std::abort();
        Bytes data(kLargeSize);
        for (int i = 0; i < kLarge; ++i) {
            for (auto& b : data) b = static_cast<base::Byte>(rng());
            if (!pelkxl_cfb::compound::create_compound_stream(*file, "/large" + std::to_string(i), data)) std::abort();
        }
        for (int i = 0; i < kSmall; ++i) {
            Bytes small(100 + rng() % 3900, static_cast<base::Byte>(i));
            if (!pelkxl_cfb::compound::create_compound_stream(*file, "/Small/s" + std::to_string(i), small)) std::abort();
        }
        return file->take_bytes();
    }();
    return bytes;
}

Bytes plain_copy(const Bytes& src) {
    Bytes out(src.size());
    std::memcpy(out.data(), src.data(), src.size());
    return out;
}

std::size_t read_all(const Bytes& src) {
    auto reader = cfb::Reader::open(base::ByteView(src));
    if (!reader) std::abort();
    auto entries = reader->walk();
    if (!entries) std::abort();
    std::size_t total = 0;
    for (const auto& e : *entries) {
        if (e.type != cfb::EntryType::Stream) continue;
        auto data = reader->read(e.id);
        if (!data) std::abort();
        benchmark::DoNotOptimize(data->data());
        total += data->size();
    }
    return total;
}

const Bytes& replacement() {
    static const Bytes bytes(kLargeSize + 300000, 0x5A);
    return bytes;
}

Bytes replace_one(const Bytes& src) {
    auto file = cfb::File::open_copy(base::ByteView(src));
    if (!file || !pelkxl_cfb::compound::write_compound_stream(*file, "/large17", replacement())) std::abort();
    return file->take_bytes();
}

template <class F>
void ratio_to_copy(benchmark::State& state, F&& op, const char* name) {
    const Bytes& src = compound_file();
    const auto [copy_s, op_s] = side_by_side::alternate(
        state,
        [&] {
            Bytes a = plain_copy(src);
            benchmark::DoNotOptimize(a.data());
        },
        [&] { op(src); });
    const double n = static_cast<double>(state.iterations());
    state.counters["file_MB"] = static_cast<double>(src.size()) / 1e6;
    state.counters["copy_ms"] = copy_s / n * 1e3;
    state.counters[std::string(name) + "_ms"] = op_s / n * 1e3;
    state.counters["ratio"] = op_s / copy_s;
}

void BM_ReadAllOverCopy(benchmark::State& state) {
    ratio_to_copy(state, [](const Bytes& src) { benchmark::DoNotOptimize(read_all(src)); }, "read_all");
}

void BM_ReplaceOneAndFlushOverCopy(benchmark::State& state) {
    ratio_to_copy(state, [](const Bytes& src) {
        Bytes out = replace_one(src);
        benchmark::DoNotOptimize(out.data());
    }, "replace");
}

}  // namespace

BENCHMARK(BM_ReadAllOverCopy)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ReplaceOneAndFlushOverCopy)->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
