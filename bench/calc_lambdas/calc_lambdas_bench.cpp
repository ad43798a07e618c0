// Lambdas beside the same arithmetic without a lambda, in one run:
//   recursion  a defined-name LAMBDA recursing 60 deep, called 100,000 times
//              vs  an expression of 60 nested additions, evaluated as often
//   MAP        x*2+1 over 1,000,000 cells through a lambda
//              vs  A1:A1000000*2+1 lifted over the range
//   REDUCE     a+v*2+1 accumulated over the same cells  vs  the lifted range
//   SCAN       the same as REDUCE, keeping every partial result
// Counters: ns per call or element of each pass and the ratio (goal: a
// lambda element within 2 of the lifted element).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "../side_by_side.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/parser.hpp"

namespace {

using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;
using value::ExcelValue;

constexpr std::uint32_t kCells = 1'000'000;
constexpr int kDepth = 60;
constexpr int kRepeats = 100'000;

struct Data {
    std::unique_ptr<FormulaEvaluator> ev;
    parser::Expr recursion, nested, map, reduce, scan, lifted;
};

Data& data() {
    static Data d = [] {
        Data d;
        d.ev = std::make_unique<FormulaEvaluator>("Sheet1");
        (void)d.ev->graph->intern_sheet("Sheet1");
        (void)d.ev->values.seed_sheet(0, "Sheet1");
        for (std::uint32_t r = 1; r <= kCells; ++r) {
            d.ev->values.insert_id(graph::CellId(0, r, 1), ExcelValue::number(r % 97));
        }
        d.ev->current_cell = graph::CellId(0, 1, 3);
        d.ev->current_formula_key = "Sheet1!C1";
        d.ev->defined_names["DOWN"] = "=LAMBDA(n, IF(n<=0, 0, DOWN(n-1)+1))";
        d.recursion = *parser::parse("DOWN(" + std::to_string(kDepth) + ")");
        std::string nested = "0";
        for (int i = 0; i < kDepth; ++i) nested = "(" + nested + "+1)";
        d.nested = *parser::parse(nested);
        const std::string range = "A1:A" + std::to_string(kCells);
        d.map = *parser::parse("MAP(" + range + ", LAMBDA(x, x*2+1))");
        d.reduce = *parser::parse("REDUCE(0, " + range + ", LAMBDA(a, v, a+v*2+1))");
        d.scan = *parser::parse("SCAN(0, " + range + ", LAMBDA(a, v, a+v*2+1))");
        d.lifted = *parser::parse(range + "*2+1");
        return d;
    }();
    return d;
}

std::size_t evaluated(const parser::Expr& e) {
    const EvalValue v = data().ev->eval(e);
    if (const auto* a = std::get_if<ArrayValue>(&v)) return a->values.values.size();
    const auto* s = std::get_if<ExcelValue>(&v);
    return s && s->tag() == 1 ? static_cast<std::size_t>(std::get<ExcelValue::Number>(s->value).value) : 0;
}

std::size_t recursion() {
    std::size_t sum = 0;
    for (int i = 0; i < kRepeats; ++i) sum += evaluated(data().recursion);
    return sum;
}
std::size_t nested() {
    std::size_t sum = 0;
    for (int i = 0; i < kRepeats; ++i) sum += evaluated(data().nested);
    return sum;
}
std::size_t map() { return evaluated(data().map); }
std::size_t reduce() { return evaluated(data().reduce); }
std::size_t scan() { return evaluated(data().scan); }
std::size_t lifted() { return evaluated(data().lifted); }

void BM_RecursiveName(benchmark::State& state) {
    (void)data();
    for (auto _ : state) {
        const auto p = side_by_side::compare(recursion, nested, 3);
        const double calls = double(kRepeats) * (kDepth + 1);
        state.counters["ns_per_call"] = p.best_a / calls * 1e9;
        state.counters["nested_ns_per_level"] = p.best_b / calls * 1e9;
        state.counters["ratio"] = p.median_ratio;
    }
    // 60 when the recursion ends where it should.
    state.counters["result"] = static_cast<double>(evaluated(data().recursion));
}

template <std::size_t (*F)()>
void BM_OverRange(benchmark::State& state) {
    (void)data();
    for (auto _ : state) {
        const auto p = side_by_side::compare(F, lifted, 3);
        state.counters["ns_per_element"] = p.best_a / kCells * 1e9;
        state.counters["lifted_ns_per_element"] = p.best_b / kCells * 1e9;
        state.counters["ratio"] = p.median_ratio;
    }
    state.counters["elements"] = static_cast<double>(F());
}

}  // namespace

BENCHMARK(BM_RecursiveName)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverRange<map>)->Name("BM_Map")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverRange<reduce>)->Name("BM_Reduce")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverRange<scan>)->Name("BM_Scan")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
