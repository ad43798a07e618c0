// Function calls beside plain loops over the same values, in one run:
//   lifting   ABS over a 1,000 x 1,000 range, element by element through the
//             lifting and the dispatcher   vs  std::fabs in a loop over the doubles
//             (the math family is not dispatched yet, so each element ends in
//             the dispatcher's answer for an unknown name: the figure is the
//             lifting's own cost)
//   UNIQUE    the kept rows of 1,048,576 one-column rows (half of them
//             repeats)                     vs  inserting the same numbers into
//             a hash set
// Counters: ns per element of each pass and the ratio (goals: lifting within
// 4, UNIQUE within 3).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <unordered_set>
#include <vector>

#include "../side_by_side.hpp"
#include "pelkxl_calc/evaluator/dispatch.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/parser.hpp"

namespace {

using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;
using value::ExcelValue;

constexpr std::uint32_t kSide = 1000;
constexpr std::size_t kUniqueRows = 1'048'576;

struct Data {
    std::unique_ptr<FormulaEvaluator> ev;
    parser::Expr abs_call;
    std::vector<double> doubles;
    value::RangeValue rows;
    std::vector<double> keys;
};

Data& data() {
    static Data d = [] {
        Data d;
        d.ev = std::make_unique<FormulaEvaluator>("Sheet1");
        (void)d.ev->graph->intern_sheet("Sheet1");
        (void)d.ev->values.seed_sheet(0, "Sheet1");
        for (std::uint32_t r = 1; r <= kSide; ++r) {
            for (std::uint16_t c = 1; c <= kSide; ++c) {
                const double x = (r * 31.0 + c) * (c % 2 ? -1 : 1);
                d.ev->values.insert_id(graph::CellId(0, r, c), ExcelValue::number(x));
                d.doubles.push_back(x);
            }
        }
        d.ev->current_cell = graph::CellId(0, 1, kSide + 2);
        d.ev->current_formula_key = "Sheet1!ALP1";
        d.abs_call = *parser::parse("ABS(A1:ALL1000)");
        d.rows.columns = 1;
        d.rows.rows = kUniqueRows;
        for (std::size_t i = 0; i < kUniqueRows; ++i) {
            const double k = static_cast<double>((i * 2654435761u) % (kUniqueRows / 2));
            d.rows.values.push_back(ExcelValue::number(k));
            d.keys.push_back(k);
        }
        return d;
    }();
    return d;
}

std::size_t lifted_abs() {
    const EvalValue v = data().ev->eval(data().abs_call);
    const auto* a = std::get_if<ArrayValue>(&v);
    return a ? a->values.values.size() : 0;
}

std::size_t loop_abs() {
    std::vector<double> out(data().doubles.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::fabs(data().doubles[i]);
    benchmark::DoNotOptimize(out.data());
    return out.size();
}

std::size_t unique_rows() { return table::unique_items(data().rows, false, false).size(); }

std::size_t hash_set() {
    std::unordered_set<double> set;
    set.reserve(data().keys.size());
    for (const double k : data().keys) set.insert(k);
    return set.size();
}

void BM_LiftedAbs(benchmark::State& state) {
    (void)data();
    for (auto _ : state) {
        const auto p = side_by_side::compare(lifted_abs, loop_abs, 3);
        const double n = double(kSide) * kSide;
        state.counters["ns_per_element"] = p.best_a / n * 1e9;
        state.counters["loop_ns_per_element"] = p.best_b / n * 1e9;
        state.counters["ratio"] = p.median_ratio;
    }
    state.counters["elements"] = static_cast<double>(lifted_abs());
}

void BM_Unique(benchmark::State& state) {
    (void)data();
    for (auto _ : state) {
        const auto p = side_by_side::compare(unique_rows, hash_set, 3);
        state.counters["ns_per_row"] = p.best_a / kUniqueRows * 1e9;
        state.counters["hash_set_ns_per_row"] = p.best_b / kUniqueRows * 1e9;
        state.counters["ratio"] = p.median_ratio;
    }
    state.counters["kept"] = static_cast<double>(unique_rows());
}

}  // namespace

BENCHMARK(BM_LiftedAbs)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unique)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
