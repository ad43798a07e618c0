// Display text of 10 million numbers under a mix of built-in number formats.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pelkxl_core/excel_date.hpp"
#include "pelkxl_core/format.hpp"
#include "pelkxl_core/sheet.hpp"
#include "pelkxl_core/styles.hpp"

namespace {

using namespace pelkxl_core;

constexpr std::size_t kValues = 10'000'000;
constexpr std::size_t kPool = 1 << 16;

// Built-in ids in a mix: general and integers most often, then decimals,
// dates, percent, currency, times and the rest.
const std::uint32_t kMix[] = {0, 0, 0, 1, 3, 3, 2, 4, 4, 14, 14, 22, 9, 10, 7, 44, 20, 21, 11, 37, 39, 43, 15, 46, 49};

struct Lcg {
    std::uint64_t s = 88172645463325252ull;
    double unit() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    }
};

// Cells as the sheet reader makes them: the built-in code (absent for
// General) and the value typed by that code.
std::vector<cell::Cell> make_pool() {
    std::vector<cell::Cell> pool;
    pool.reserve(kPool);
    Lcg rng;
    for (std::size_t i = 0; i < kPool; ++i) {
        const std::uint32_t id = kMix[i % std::size(kMix)];
        const double r = rng.unit();
        double v;
        switch (i % 4) {
            case 0: v = static_cast<double>(static_cast<std::int64_t>(r * 1e6)); break;  // whole numbers
            case 1: v = (r - 0.5) * 2e4; break;
            case 2: v = 30000 + r * 20000; break;  // date range
            default: v = r; break;
        }
        std::optional<std::string> code;
        if (id != 0) code = std::string(*styles::builtin_num_fmt(id));
        cell::Cell c;
        c.value = sheet::native_number_to_cell_value(code, false, v);
        c.number_format = std::move(code);
        pool.push_back(std::move(c));
    }
    return pool;
}

void BM_FormatCell(benchmark::State& state) {
    const auto pool = make_pool();
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kValues; ++i) {
            std::string s = format::format_cell(pool[i & (kPool - 1)]);
            bytes += s.size();
            benchmark::DoNotOptimize(s);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
    // Seconds per value (printed with an SI prefix: "120n" is 120 ns).
    state.counters["per_value"] = benchmark::Counter(static_cast<double>(kValues),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_FormatCell)->Unit(benchmark::kMillisecond)->Iterations(3);

// Number typing by format class plus display, from the raw double and code.
void BM_TypeAndFormat(benchmark::State& state) {
    std::vector<std::optional<std::string>> codes;
    for (std::uint32_t id : kMix) {
        codes.push_back(id == 0 ? std::nullopt : std::optional<std::string>(*styles::builtin_num_fmt(id)));
    }
    std::vector<double> values(kPool);
    Lcg rng;
    for (auto& v : values) v = rng.unit() * 50000;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kValues; ++i) {
            cell::Cell c;
            const auto& code = codes[i % codes.size()];
            c.value = sheet::native_number_to_cell_value(
                code ? std::optional<std::string_view>(*code) : std::nullopt, false, values[i & (kPool - 1)]);
            c.number_format = code;
            std::string s = format::format_cell(c);
            benchmark::DoNotOptimize(s);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
    // Seconds per value (printed with an SI prefix: "120n" is 120 ns).
    state.counters["per_value"] = benchmark::Counter(static_cast<double>(kValues),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_TypeAndFormat)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reference: printf-style fixed text of the same number of doubles.
void BM_ReferenceSnprintf(benchmark::State& state) {
    std::vector<double> values(kPool);
    Lcg rng;
    for (auto& v : values) v = (rng.unit() - 0.5) * 2e4;
    char buf[64];
    for (auto _ : state) {
        for (std::size_t i = 0; i < kValues; ++i) {
            const int n = std::snprintf(buf, sizeof buf, "%.6f", values[i & (kPool - 1)]);
            std::string s(buf, static_cast<std::size_t>(n));
            benchmark::DoNotOptimize(s);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
    // Seconds per value (printed with an SI prefix: "120n" is 120 ns).
    state.counters["per_value"] = benchmark::Counter(static_cast<double>(kValues),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReferenceSnprintf)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
