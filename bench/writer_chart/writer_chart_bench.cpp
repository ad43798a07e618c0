// The chart part of a bar chart with 50 series of 10,000 cached values each,
// beside openpyxl serialising the same chart with the same caches
// (ChartSpace.to_tree) in a python3 child of the same run; main prints the
// speed-up and the output rate.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../side_by_side.hpp"
#include "pelkxl_writer/emit/charts.hpp"

namespace ch = pelkxl_writer::model::chart;

namespace {

constexpr std::uint32_t kSeries = 50;
constexpr std::uint32_t kPoints = 10000;

ch::Chart big_chart() {
    ch::Chart c(ch::ChartKind::Bar, pelkxl_writer::model::image::OneCellAnchor{});
    for (std::uint32_t k = 0; k < kSeries; ++k) {
        ch::Series s;
        s.index = s.order = k;
        s.text = ch::Literal{"Series " + std::to_string(k)};
        s.values = ch::Reference{"Data", "B2:B" + std::to_string(kPoints + 1)};
        ch::NumCache cache{"General", {}, kPoints};
        cache.points.reserve(kPoints);
        for (std::uint32_t i = 0; i < kPoints; ++i)
            cache.points.push_back({i, double((std::uint64_t(i) * 7919 + std::uint64_t(k) * 104729) % 100003) / 7.0, std::nullopt});
        s.value_cache = std::move(cache);
        c.series.push_back(std::move(s));
    }
    return c;
}

void BM_ChartPart(benchmark::State& state) {
    const auto c = big_chart();
    std::size_t bytes = 0;
    for (auto _ : state) bytes = pelkxl_writer::emit::charts::emit_chart_xml(c).size();
    state.SetBytesProcessed(std::int64_t(bytes) * state.iterations());
}
BENCHMARK(BM_ChartPart)->Unit(benchmark::kMillisecond);

// The reference's two best times (to_tree; to_tree and tostring), negative on failure.
std::pair<double, double> reference() {
    const std::string cmd = "/usr/bin/python3 '" PELK_BENCH_DIR "/reference.py' " + std::to_string(kSeries) + " " +
                            std::to_string(kPoints) + " 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {-1, -1};
    char a[128] = {}, b[128] = {};
    const bool ok = std::fgets(a, sizeof a, p) && std::fgets(b, sizeof b, p);
    const int status = ::pclose(p);
    return ok && status == 0 ? std::pair{std::atof(a), std::atof(b)} : std::pair{-1.0, -1.0};
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const auto c = big_chart();
    std::size_t bytes = 0;
    double ours = 1e30;
    for (int i = 0; i < 5; ++i) {
        const double t0 = side_by_side::thread_seconds();
        bytes = pelkxl_writer::emit::charts::emit_chart_xml(c).size();
        ours = std::min(ours, side_by_side::thread_seconds() - t0);
    }
    const auto [to_tree, with_text] = reference();
    std::printf("chart part, 50 series x 10,000 cached values: %.1f ms, %.1f MB, %.0f MB/s; openpyxl ChartSpace.to_tree: "
                "%.0f ms (speed-up %.0fx, goal 20); to_tree + tostring: %.0f ms (%.0fx)\n",
                ours * 1e3, double(bytes) / 1e6, double(bytes) / 1e6 / ours, to_tree * 1e3, to_tree / ours,
                with_text * 1e3, with_text / ours);
    benchmark::Shutdown();
    return 0;
}
