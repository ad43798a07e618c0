// The formula graph of one million prepared formulas: chains, 100-row SUM
// windows over the chain and lookups into a constant table. Bulk
// registration (with the scalar schedule), the edge index, the topological
// order and one edit's closure are each timed, beside a bare pass that sorts
// the same precedent-dependent pairs into adjacency arrays.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "../heap_count.hpp"
#include "pelkxl_calc/graph/dependency_graph.hpp"

namespace {

using namespace pelkxl_calc::graph;
using pelkxl_calc::parser::Expr;
using pelkxl_calc::parser::RelativeCoordinate;
using pelkxl_calc::parser::RelativeReference;

constexpr std::uint32_t kRows = 333'334;  // three formulas a row

RelativeCoordinate rel(std::int64_t offset) { return {true, 0, offset}; }
RelativeCoordinate abs(std::uint32_t v) { return {false, v, 0}; }

Expr ref(RelativeReference r) { return Expr(Expr::RelativeReference{r}); }

std::shared_ptr<const ParsedFormula> prepared(Expr e) {
    auto p = std::make_shared<ParsedFormula>();
    p->expr = std::move(e);
    p->scalar = true;
    return p;
}

// Column A: A(r) = A(r-1) + 1; column B: SUM of the 100 A cells ending at its
// row; column C: VLOOKUP of A into the constants E1:F1000.
std::vector<BulkFormulaRegistration> registrations() {
    const auto first = prepared(Expr::number(1));
    const auto chain = prepared(Expr::infix(pelkxl_calc::parser::InfixOp::Add,
                                            ref({rel(-1), rel(-1), rel(0), rel(0), std::nullopt, true}),
                                            Expr::number(1)));
    std::vector<BulkFormulaRegistration> regs;
    regs.reserve(3 * kRows);
    auto window = [](std::uint32_t row) {
        std::vector<Expr> args;
        const std::int64_t up = row > 100 ? -99 : 1 - static_cast<std::int64_t>(row);
        args.push_back(ref({rel(up), rel(0), rel(-1), rel(-1), std::nullopt, false}));
        return prepared(Expr::function("SUM", std::move(args)));
    };
    std::vector<Expr> lookup_args;
    lookup_args.push_back(ref({rel(0), rel(0), rel(-2), rel(-2), std::nullopt, true}));
    lookup_args.push_back(ref({abs(1), abs(1000), abs(5), abs(6), std::nullopt, false}));
    lookup_args.push_back(Expr::number(2));
    const auto lookup = prepared(Expr::function("VLOOKUP", std::move(lookup_args)));
    std::vector<std::shared_ptr<const ParsedFormula>> windows;
    for (std::uint32_t r = 1; r <= 101; ++r) windows.push_back(window(r));
    for (std::uint32_t r = 1; r <= kRows; ++r) {
        for (std::uint16_t c = 1; c <= 3; ++c) {
            BulkFormulaRegistration reg;
            reg.cell = CellId(0, r, c);
            reg.text = FormulaText("=0");
            reg.parsed = c == 1 ? (r == 1 ? first : chain) : c == 2 ? windows[std::min<std::uint32_t>(r, 101) - 1] : lookup;
            regs.push_back(std::move(reg));
        }
    }
    return regs;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

std::int64_t maxrss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_GraphBuild(benchmark::State& state) {
    for (auto _ : state) {
        auto regs = registrations();
        const double n = static_cast<double>(regs.size());
        const std::int64_t live_before = g_live.load();
        g_peak.store(live_before);
        DependencyGraph g;
        (void)g.intern_sheet("Sheet1");

        auto t = std::chrono::steady_clock::now();
        auto schedule = g.add_formulas_bulk(std::move(regs), {});
        const double bulk = seconds_since(t);
        if (!schedule || !schedule->has_value()) state.SkipWithError("no schedule");

        t = std::chrono::steady_clock::now();
        const EdgeIndex& index = g.edge_index();
        const double edges_time = seconds_since(t);
        if (index.budget_error) state.SkipWithError("budget");

        t = std::chrono::steady_clock::now();
        auto order = g.partial_topological_ids(g.public_order());
        const double topo = seconds_since(t);
        if (!order || order->first.size() != g.nodes().size()) state.SkipWithError("order");

        t = std::chrono::steady_clock::now();
        const auto mask = structure_shift::affected_formula_mask(g, {CellId(0, kRows - 50, 1)}, nullptr, {});
        const double closure = seconds_since(t);
        t = std::chrono::steady_clock::now();
        const auto again = structure_shift::affected_formula_mask(g, {CellId(0, kRows - 50, 1)}, nullptr, {});
        const double closure_again = seconds_since(t);
        benchmark::DoNotOptimize(again.data());
        benchmark::DoNotOptimize(mask.data());
        const std::int64_t peak = g_peak.load() - live_before;
        const std::int64_t held = g_live.load() - live_before;

        // The bare pass: the same pairs sorted into adjacency arrays.
        std::vector<std::pair<FormulaId, FormulaId>> pairs;
        for (std::size_t d = 0; d < index.precedents.size(); ++d)
            for (FormulaId p : index.precedents[d]) pairs.emplace_back(p, static_cast<FormulaId>(d));
        std::reverse(pairs.begin(), pairs.end());
        t = std::chrono::steady_clock::now();
        std::sort(pairs.begin(), pairs.end());
        std::vector<std::uint32_t> offsets(g.nodes().size() + 1, 0);
        std::vector<FormulaId> targets(pairs.size());
        for (const auto& [p, d] : pairs) ++offsets[p + 1];
        for (std::size_t i = 1; i < offsets.size(); ++i) offsets[i] += offsets[i - 1];
        for (std::size_t i = 0; i < pairs.size(); ++i) targets[i] = pairs[i].second;
        const double bare = seconds_since(t);
        benchmark::DoNotOptimize(targets.data());

        const double build = bulk + edges_time + topo;
        state.counters["formulas"] = n;
        state.counters["edges"] = static_cast<double>(pairs.size());
        state.counters["bulk_ns_per_formula"] = bulk * 1e9 / n;
        state.counters["index_ns_per_formula"] = edges_time * 1e9 / n;
        state.counters["topo_ns_per_formula"] = topo * 1e9 / n;
        state.counters["build_ns_per_formula"] = build * 1e9 / n;
        state.counters["bare_pairs_ns_per_formula"] = bare * 1e9 / n;
        state.counters["build_over_bare"] = build / bare;
        state.counters["closure_us"] = closure * 1e6;
        state.counters["closure_again_us"] = closure_again * 1e6;
        state.counters["closure_share_of_build_pct"] = 100 * closure / build;
        state.counters["marked"] = static_cast<double>(std::count(mask.begin(), mask.end(), 1));
        state.counters["held_bytes_per_formula"] = static_cast<double>(held) / n;
        state.counters["peak_heap_bytes_per_formula"] = static_cast<double>(peak) / n;
        state.counters["maxrss_MB"] = static_cast<double>(maxrss_kb()) / 1024;
    }
}

}  // namespace

BENCHMARK(BM_GraphBuild)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
