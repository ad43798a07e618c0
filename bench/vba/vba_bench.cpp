// 100 MB of generated VBA source through the module-source container, next to
// zlib (deflate level 1, inflate) on the same bytes; and 100 MB of one repeated
// byte next to 100 MB of random bytes, which the comparison budget keeps alike.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>

#include "pelkxl_cfb/ovba.hpp"

using base::Bytes;
namespace ovba = pelkxl_cfb::ovba;

namespace {

constexpr std::size_t kSize = 100'000'000;

const Bytes& vba_source() {
    static const Bytes bytes = [] {
        std::mt19937 rng(3);
        std::string s;
        s.reserve(kSize + 200);
        const char* names[] = {"Total", "Count", "Sheet", "Value", "Index", "Result"};
        for (int sub = 0; s.size() < kSize; ++sub) {
            s += "Public Sub Procedure" + std::to_string(sub) + "()\r\n";
            for (int line = 0; line < 12; ++line) {
                const char* a = names[rng() % 6];
                const char* b = names[rng() % 6];
                s += "    " + std::string(a) + " = " + b + " + Cells(" + std::to_string(rng() % 500) + ", " +
                     std::to_string(rng() % 30) + ").Value\r\n";
            }
            s += "End Sub\r\n\r\n";
        }
        s.resize(kSize);
        return base::to_bytes(s);
    }();
    return bytes;
}

const Bytes& random_bytes() {
    static const Bytes bytes = [] {
        std::mt19937 rng(5);
        Bytes b(kSize);
        for (auto& x : b) x = static_cast<base::Byte>(rng());
        return b;
    }();
    return bytes;
}

const Bytes& one_byte() {
    static const Bytes bytes(kSize, 'a');
    return bytes;
}

void compress(benchmark::State& state, const Bytes& in) {
    for (auto _ : state) benchmark::DoNotOptimize(ovba::compress_ovba_stream(in));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}

void BM_OvbaCompressSource(benchmark::State& state) { compress(state, vba_source()); }
void BM_OvbaCompressOneByte(benchmark::State& state) { compress(state, one_byte()); }
void BM_OvbaCompressRandom(benchmark::State& state) { compress(state, random_bytes()); }

void BM_OvbaDecompressSource(benchmark::State& state) {
    const Bytes packed = ovba::compress_ovba_stream(vba_source());
    for (auto _ : state) {
        auto out = ovba::decompress_ovba_stream(packed, kSize);
        if (!out) std::abort();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
    state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(kSize);
}

Bytes deflate_level1(const Bytes& in) {
    uLongf size = compressBound(in.size());
    Bytes out(size);
    if (compress2(out.data(), &size, in.data(), in.size(), 1) != Z_OK) std::abort();
    out.resize(size);
    return out;
}

void BM_ZlibDeflate1Source(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(deflate_level1(vba_source()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_ZlibInflateSource(benchmark::State& state) {
    const Bytes packed = deflate_level1(vba_source());
    Bytes out(kSize);
    for (auto _ : state) {
        uLongf size = out.size();
        if (uncompress(out.data(), &size, packed.data(), packed.size()) != Z_OK) std::abort();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
    state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(kSize);
}

}  // namespace

BENCHMARK(BM_OvbaCompressSource)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ZlibDeflate1Source)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OvbaDecompressSource)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ZlibInflateSource)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OvbaCompressOneByte)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OvbaCompressRandom)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
