// The evaluator over one million operator formulas that read references,
// beside a plain loop over the same doubles and beside LibreOffice headless
// recalculating the same workbook, in one run:
//   chain      C1 = A1*2-B1/3, Ci = C(i-1)*0.5+Ai*2-Bi/3 for one million rows,
//              each result stored before the next formula reads it
//   ranges     ten thousand formulas A(k):A(k+99)*2+B(k):B(k+99) (one million
//              cells), a hundred formulas per block, with range snapshots on,
//              and off (a value held under an unknown sheet's key keeps the
//              store from making snapshots)
//   reference  the same arithmetic in a plain loop over vectors of doubles;
//              LibreOffice calculateAll of the chain (python3-uno)
// Counters: ns per formula and per cell, the ratio to the loop (goal for the
// ranges: at most 3) and to LibreOffice (goal for the chain: at most 0.2).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../side_by_side.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/parser.hpp"

namespace {

using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;
using parser::Expr;
using parser::InfixOp;
using value::ExcelValue;

constexpr std::uint32_t kRows = 1'000'000;
constexpr std::uint32_t kRangeFormulas = 10'000;
constexpr std::uint32_t kBlock = 100;

double a_value(std::uint32_t i) { return (i % 97) * 1.5; }
double b_value(std::uint32_t i) { return (i % 89) + 0.25; }

parser::RelativeCoordinate rel(std::int64_t off) { return {true, 0, off}; }
parser::RelativeCoordinate abs_at(std::uint32_t v) { return {false, v, 0}; }

Expr cell(std::int64_t row_off, std::int64_t col_off) {
    return Expr(Expr::RelativeReference{parser::RelativeReference{rel(row_off), rel(row_off), rel(col_off), rel(col_off),
                                                                  std::nullopt, true}});
}
Expr column_block(std::uint32_t column, std::uint32_t first_row) {
    return Expr(Expr::RelativeReference{parser::RelativeReference{abs_at(first_row), abs_at(first_row + kBlock - 1),
                                                                  abs_at(column), abs_at(column), std::nullopt,
                                                                  false}});
}
Expr op(InfixOp o, Expr l, Expr r) { return Expr::infix(o, std::move(l), std::move(r)); }

struct Workbook {
    std::unique_ptr<FormulaEvaluator> snapshots_on;
    std::unique_ptr<FormulaEvaluator> snapshots_off;
    Expr first = op(InfixOp::Sub, op(InfixOp::Mul, cell(0, -2), Expr::number(2)),
                    op(InfixOp::Div, cell(0, -1), Expr::number(3)));
    Expr chain = op(InfixOp::Sub,
                    op(InfixOp::Add, op(InfixOp::Mul, cell(-1, 0), Expr::number(0.5)),
                       op(InfixOp::Mul, cell(0, -2), Expr::number(2))),
                    op(InfixOp::Div, cell(0, -1), Expr::number(3)));
    std::vector<Expr> blocks;  // one range formula per block of a hundred rows
    std::vector<double> a, b, c, out;
};

std::unique_ptr<FormulaEvaluator> filled(bool snapshots) {
    auto ev = std::make_unique<FormulaEvaluator>("Sheet1");
    ev->sheets_set = true;
    (void)ev->graph->intern_sheet("Sheet1");
    (void)ev->values.seed_sheet(0, "Sheet1");
    for (std::uint32_t i = 1; i <= kRows; ++i) {
        ev->values.insert_id(graph::CellId(0, i, 1), ExcelValue::number(a_value(i)));
        ev->values.insert_id(graph::CellId(0, i, 2), ExcelValue::number(b_value(i)));
    }
    if (!snapshots) ev->values.insert("Elsewhere!A1", ExcelValue::number(0));
    return ev;
}

Workbook& workbook() {
    static Workbook w = [] {
        Workbook w;
        w.snapshots_on = filled(true);
        w.snapshots_off = filled(false);
        for (std::uint32_t k = 0; k < kRangeFormulas / kBlock; ++k) {
            const std::uint32_t row = 1 + k * kBlock;
            w.blocks.push_back(op(InfixOp::Add, op(InfixOp::Mul, column_block(1, row), Expr::number(2)),
                                  column_block(2, row)));
        }
        w.a.resize(kRows + 1);
        w.b.resize(kRows + 1);
        w.c.resize(kRows + 1);
        w.out.resize(kBlock);
        for (std::uint32_t i = 1; i <= kRows; ++i) {
            w.a[i] = a_value(i);
            w.b[i] = b_value(i);
        }
        return w;
    }();
    return w;
}

double number_of(const EvalValue& v) {
    const auto* s = std::get_if<ExcelValue>(&v);
    const auto* n = s ? std::get_if<ExcelValue::Number>(&s->value) : nullptr;
    return n ? n->value : 0;
}

double last_chain_value = 0;

std::size_t chain_ours() {
    Workbook& w = workbook();
    FormulaEvaluator& ev = *w.snapshots_on;
    for (std::uint32_t i = 1; i <= kRows; ++i) {
        const graph::CellId at(0, i, 3);
        ev.current_cell = at;
        const double v = number_of(ev.eval(i == 1 ? w.first : w.chain));
        ev.values.insert_id(at, ExcelValue::number(v));
        last_chain_value = v;
    }
    return kRows;
}

std::size_t chain_loop() {
    Workbook& w = workbook();
    w.c[1] = w.a[1] * 2 - w.b[1] / 3;
    for (std::uint32_t i = 2; i <= kRows; ++i) w.c[i] = w.c[i - 1] * 0.5 + w.a[i] * 2 - w.b[i] / 3;
    return static_cast<std::size_t>(w.c[kRows]);
}

std::size_t ranges(FormulaEvaluator& ev) {
    Workbook& w = workbook();
    std::size_t cells = 0;
    for (std::uint32_t f = 0; f < kRangeFormulas; ++f) {
        ev.current_cell = graph::CellId(0, f + 1, 4);
        const EvalValue v = ev.eval(w.blocks[f / kBlock]);
        if (const auto* a = std::get_if<ArrayValue>(&v)) cells += a->values.values.size();
    }
    return cells;
}
std::size_t ranges_on() { return ranges(*workbook().snapshots_on); }
std::size_t ranges_off() { return ranges(*workbook().snapshots_off); }

std::size_t ranges_loop() {
    Workbook& w = workbook();
    std::size_t cells = 0;
    for (std::uint32_t f = 0; f < kRangeFormulas; ++f) {
        const std::uint32_t first = 1 + (f / kBlock) * kBlock;
        // A fresh result per formula, as the evaluator makes one.
        std::vector<double> out(kBlock);
        for (std::uint32_t j = 0; j < kBlock; ++j) out[j] = w.a[first + j] * 2 + w.b[first + j];
        benchmark::DoNotOptimize(out.data());
        cells += out.size();
    }
    return cells;
}

void BM_Chain(benchmark::State& state) {
    (void)workbook();
    for (auto _ : state) {
        const auto p = side_by_side::compare(chain_ours, chain_loop, 3);
        state.counters["ns_per_formula"] = p.best_a / kRows * 1e9;
        state.counters["loop_ns_per_formula"] = p.best_b / kRows * 1e9;
        state.counters["ratio_to_loop"] = p.median_ratio;
    }
    state.counters["same_as_loop"] = last_chain_value == workbook().c[kRows];
}

void report_ranges(benchmark::State& state, std::size_t (*ours)()) {
    (void)workbook();
    for (auto _ : state) {
        const auto p = side_by_side::compare(ours, ranges_loop, 5);
        const double cells = double(kRangeFormulas) * kBlock;
        state.counters["ns_per_formula"] = p.best_a / kRangeFormulas * 1e9;
        state.counters["ns_per_cell"] = p.best_a / cells * 1e9;
        state.counters["loop_ns_per_cell"] = p.best_b / cells * 1e9;
        state.counters["ratio_to_loop"] = p.median_ratio;
    }
}
void BM_RangesSnapshotsOn(benchmark::State& state) { report_ranges(state, ranges_on); }
void BM_RangesSnapshotsOff(benchmark::State& state) { report_ranges(state, ranges_off); }

// LibreOffice headless: calculateAll of the same chain workbook, best of three.
void BM_ChainLibreOffice(benchmark::State& state) {
    if (std::system("command -v soffice >/dev/null 2>&1 && /usr/bin/python3 -c 'import uno' >/dev/null 2>&1") != 0) {
        return state.SkipWithError("LibreOffice with python3-uno is not installed");
    }
    const std::string dir = "/tmp/pelk_calc_eval_bench_" + std::to_string(::getpid());
    const std::string command = "/usr/bin/python3 '" CALC_EVAL_LO_SCRIPT "' " + std::to_string(kRows) + " '" + dir + "'";
    for (auto _ : state) {
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return state.SkipWithError("could not run LibreOffice");
        double seconds = 0, last = 0;
        const int read = std::fscanf(pipe, "seconds %lf last %lf", &seconds, &last);
        ::pclose(pipe);
        if (read != 2) return state.SkipWithError("LibreOffice gave no timing");
        state.counters["lo_ns_per_formula"] = seconds / kRows * 1e9;
        (void)chain_ours();
        state.counters["same_last_value"] = last == last_chain_value;
        const double t0 = side_by_side::thread_seconds();
        (void)chain_ours();
        const double ours = side_by_side::thread_seconds() - t0;
        state.counters["ns_per_formula"] = ours / kRows * 1e9;
        state.counters["ratio_to_lo"] = ours / seconds;
    }
    (void)std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace

BENCHMARK(BM_Chain)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RangesSnapshotsOn)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RangesSnapshotsOff)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainLibreOffice)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
