// Evaluation of every preset shape at 1,000 sizes, and lowering of the
// results to render IR groups. Counters: time per shape, and heap
// allocations per shape beyond those of the result itself.
#include <benchmark/benchmark.h>

#include <vector>

#include "../heap_count.hpp"
#include "pelkrender_geometry/lowering.hpp"
#include "pelkrender_geometry/presets.hpp"

namespace {

using namespace pelkrender_geometry;

std::vector<std::pair<double, double>> sizes() {
    std::vector<std::pair<double, double>> out;
    for (int i = 0; i < 1000; ++i) out.emplace_back(12700.0 * (1 + i % 97), 12700.0 * (1 + (i * 7) % 89));
    return out;
}

// Allocations a result needs: its vectors.
std::int64_t result_allocations(const eval::EvaluatedGeometry& g) {
    std::int64_t n = 0;
    n += g.paths.capacity() ? 1 : 0;
    for (const auto& p : g.paths) n += p.commands.capacity() ? 1 : 0;
    n += g.connection_sites.capacity() ? 1 : 0;
    return n;
}

void BM_EvaluatePresets(benchmark::State& state) {
    (void)presets::preset_names();  // first load outside the timing
    const auto sz = sizes();
    std::int64_t shapes = 0;
    std::int64_t extra = 0;
    for (auto _ : state) {
        for (const auto& name : presets::preset_names()) {
            for (const auto& [w, h] : sz) {
                const auto before = g_count.load();
                auto r = presets::evaluate_preset(name, {}, w, h);
                const auto used = g_count.load() - before;
                extra += used - result_allocations(*r);
                benchmark::DoNotOptimize(r);
                ++shapes;
            }
        }
    }
    state.counters["us_per_shape"] = benchmark::Counter(static_cast<double>(shapes),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["extra_allocs_per_shape"] = static_cast<double>(extra) / static_cast<double>(shapes);
}
BENCHMARK(BM_EvaluatePresets)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LowerPresets(benchmark::State& state) {
    const auto sz = sizes();
    std::vector<eval::EvaluatedGeometry> shapes;
    for (const auto& name : presets::preset_names())
        for (std::size_t i = 0; i < sz.size(); i += 10) shapes.push_back(*presets::evaluate_preset(name, {}, sz[i].first, sz[i].second));
    lowering::ShapeStyle style{pelkrender_ir::paint::StrokeStyle{}, pelkrender_ir::paint::Rgba{0, 0, 0, 255},
                               pelkrender_ir::paint::Rgba{200, 100, 0, 255}};
    std::int64_t n = 0;
    for (auto _ : state) {
        for (const auto& g : shapes) {
            auto group = lowering::lower_shape_paths(g.paths, {}, style);
            benchmark::DoNotOptimize(group);
            ++n;
        }
    }
    state.counters["us_per_shape"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LowerPresets)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
