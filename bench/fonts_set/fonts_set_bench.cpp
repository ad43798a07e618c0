// Font resolution: resolve_with_generic and resolve_text over a million runs
// of 50 families and five scripts (ns per call, allocations per call for
// trimmed lower-case ASCII names); loading the Debian font folders into a set
// beside fc-scan of the same folders in the same run.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "../heap_count.hpp"
#include "../side_by_side.hpp"
#include "pelkrender_fonts/set.hpp"

namespace {

using namespace pelkrender_fonts;

constexpr std::array<std::string_view, 50> kFamilies{
    "Calibri", "Cambria", "Arial", "Times New Roman", "Courier New", "Tahoma", "Verdana", "Georgia", "Impact",
    "Consolas", "Segoe UI", "Segoe UI Light", "Aptos", "Aptos Display", "Aptos Narrow", "Arial Narrow",
    "Arial Black", "Trebuchet MS", "Garamond", "Palatino Linotype", "Bookman Old Style", "Century Gothic",
    "Century Schoolbook", "Helvetica Neue", "Open Sans", "Poppins", "Symbol", "Wingdings", "Webdings", "Mangal",
    "Baskerville", "Rockwell", "Helvetica", "Times", "Courier", "Calibri Light", "MS Gothic", "SimSun",
    "Liberation Sans", "Liberation Serif", "Carlito", "Caladea", "Noto Sans Hebrew", "Sarabun", "Selawik",
    "Unknown Family", "Franklin Gothic Demi Cond", "Traditional Arabic", "Marlett", "Cambria Math"};

constexpr std::array<std::string_view, 5> kTexts{
    "The quick brown fox", "\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645", "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD",
    "\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E", "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35"};

constexpr std::size_t kRuns = 1'000'000;

void BM_ResolveWithGeneric(benchmark::State& state) {
    const FontSet& set = set::bundled_set();
    for (auto _ : state) {
        for (std::size_t i = 0; i < kRuns; ++i) {
            const auto r = set.resolve_with_generic(kFamilies[i % kFamilies.size()], static_cast<FontStyle>(i & 3),
                                                    GenericFamily::SansSerif);
            benchmark::DoNotOptimize(r.face);
        }
    }
    state.counters["ns_per_call"] = benchmark::Counter(static_cast<double>(kRuns) * 1e-9,
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_ResolveWithGeneric)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Trimmed lower-case ASCII names allocate nothing for their keys; exact hits
// allocate nothing at all.
void BM_ResolveLowerCaseAllocations(benchmark::State& state) {
    const FontSet& set = set::bundled_set();
    constexpr std::array<std::string_view, 5> exact{"liberation sans", "carlito", "caladea", "liberation mono",
                                                    "sarabun"};
    std::int64_t allocations = 0;
    std::size_t calls = 0;
    for (auto _ : state) {
        const auto before = g_count.load();
        for (std::size_t i = 0; i < 100'000; ++i) {
            const auto r = set.resolve_with_generic(exact[i % exact.size()], static_cast<FontStyle>(i & 3),
                                                    GenericFamily::SansSerif);
            benchmark::DoNotOptimize(r.face);
        }
        allocations += g_count.load() - before;
        calls += 100'000;
    }
    state.counters["allocations_per_call"] = static_cast<double>(allocations) / static_cast<double>(calls);
}
BENCHMARK(BM_ResolveLowerCaseAllocations)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ResolveText(benchmark::State& state) {
    const FontSet& set = set::bundled_set();
    for (auto _ : state) {
        for (std::size_t i = 0; i < kRuns; ++i) {
            const auto r = set.resolve_text(kFamilies[i % kFamilies.size()], kTexts[(i / 7) % kTexts.size()],
                                            static_cast<FontStyle>(i & 3), GenericFamily::SansSerif);
            benchmark::DoNotOptimize(r.face);
        }
    }
    state.counters["ns_per_call"] = benchmark::Counter(static_cast<double>(kRuns) * 1e-9,
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_ResolveText)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

constexpr std::array<const char*, 2> kFolders{"/usr/share/fonts/truetype", "/usr/share/fonts/opentype"};

std::size_t load_folders() {
    FontSet set = FontSet::bundled();
    set::FontLoadReport report;
    std::vector<std::filesystem::path> files;
    for (const char* dir : kFolders) (void)set::collect_font_files(dir, files, report);
    for (auto& f : files) set.load_font_file(std::move(f), report);
    return report.loaded + report.skipped.size();
}

void fc_scan() {
    std::string command = "fc-scan --format '%{family}%{style}\\n'";
    for (const char* dir : kFolders) command += std::string(" ") + dir;
    command += " > /dev/null";
    if (std::system(command.c_str()) != 0) std::abort();
}

// Ours and fc-scan alternately over the same folders (wall clock, fc-scan
// including its process start).
void BM_LoadFoldersBesideFcScan(benchmark::State& state) {
    std::size_t faces = 0;
    const auto sums = side_by_side::alternate(state, [&] { faces = load_folders(); }, [] { fc_scan(); });
    state.counters["faces_and_skips"] = static_cast<double>(faces);
    state.counters["ours_s"] = sums.first_s / static_cast<double>(state.iterations());
    state.counters["fc_scan_s"] = sums.second_s / static_cast<double>(state.iterations());
    state.counters["ours_over_fc_scan"] = sums.first_s / sums.second_s;
}
BENCHMARK(BM_LoadFoldersBesideFcScan)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
