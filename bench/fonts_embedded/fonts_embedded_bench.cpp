// Decoding the embedded Regular CJK font beside `brotli -d` of the same stored
// stream in the same run (goal: within 1.2 times the reference). The ratio
// counter is our time over the program's, process start included. Also the
// first use of the built-in face list: time and heap added.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>

#include "pelkrender_fonts/builtin.hpp"
#include "pelkrender_fonts/embedded.hpp"

namespace {

using namespace pelkrender_fonts::embedded;
using Clock = std::chrono::steady_clock;

void BM_DecodeEmbeddedCjkBesideBrotliProgram(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path stored = fs::temp_directory_path() / "pelk_bench_cjk.otf.br";
    {
        auto bytes = compressed_bytes(0);
        std::ofstream out(stored, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const std::string command = "brotli -d -c '" + stored.string() + "' > /dev/null";
    double ours = 0, program = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto out = decode_embedded_font(0);
        auto t1 = Clock::now();
        if (!out) state.SkipWithError(out.error().c_str());
        bytes = out ? out->size() : 0;
        benchmark::DoNotOptimize(out);
        if (std::system(command.c_str()) != 0) state.SkipWithError("brotli -d failed");
        auto t2 = Clock::now();
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        program += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    fs::remove(stored);
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["brotli_d_ms"] = program / n;
    state.counters["ratio"] = program > 0 ? ours / program : 0;
    state.counters["decoded_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_DecodeEmbeddedCjkBesideBrotliProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// One iteration: only the first call builds (catalogue load, four symbol face
// builds, a parse check of every face).
void BM_BuiltinFaceListFirstUse(benchmark::State& state) {
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks;
        const auto t0 = Clock::now();
        const auto& faces = pelkrender_fonts::builtin::builtin_face_list();
        const auto t1 = Clock::now();
        state.counters["ms"] = std::chrono::duration<double, std::milli>(t1 - t0).count();
        state.counters["heap_added_MB"] = static_cast<double>(mallinfo2().uordblks - before) / 1e6;
        state.counters["faces"] = static_cast<double>(faces.size());
    }
}
BENCHMARK(BM_BuiltinFaceListFirstUse)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
