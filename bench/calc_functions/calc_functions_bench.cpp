// Function calls beside plain loops over the same values, in one run:
//   lifting   ABS over a 1,000 x 1,000 range, element by element through the
//             lifting and the dispatcher   vs  std::fabs in a loop over the doubles
//             (the math family is not dispatched yet, so each element ends in
//             the dispatcher's answer for an unknown name: the figure is the
//             lifting's own cost)
//   UNIQUE    the kept rows of 1,048,576 one-column rows (half of them
//             repeats)                     vs  inserting the same numbers into
//             a hash set
//   IF        IF(A1:ALL1000>0,1,2) over the 1,000,000 cells     vs  the lifted
//             comparison A1:ALL1000>0 alone
//   SWITCH    SWITCH over 100,000 cells with 50 cases and a default (ns per
//             element)                     vs  the cells read alone (A1:CV1000)
//   registry  the registry test and the signature lookup of the 510
//             registered names and 90 others   vs  a std::unordered_map
//             lookup of the same names
// Counters: ns per element of each pass and the ratio (goals: lifting within
// 4, UNIQUE within 3, IF within 2, registry and signature lookup within 2).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "../side_by_side.hpp"
#include "pelkxl_calc/evaluator/dispatch.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/evaluator/function_registry.hpp"
#include "pelkxl_calc/evaluator/signatures.hpp"
#include "pelkxl_calc/parser.hpp"

namespace {

using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;
using value::ExcelValue;

constexpr std::uint32_t kSide = 1000;
constexpr std::size_t kUniqueRows = 1'048'576;
constexpr std::size_t kSwitchCells = 100'000;
constexpr std::size_t kLookupRounds = 2'000;

struct Data {
    std::unique_ptr<FormulaEvaluator> ev;
    parser::Expr abs_call;
    parser::Expr if_call;
    parser::Expr comparison;
    parser::Expr switch_call;
    parser::Expr switch_cells;
    std::vector<std::string> names;
    std::unordered_map<std::string, int> plain_map;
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
        d.if_call = *parser::parse("IF(A1:ALL1000>0,1,2)");
        d.comparison = *parser::parse("A1:ALL1000>0");
        std::string cases = "SWITCH(A1:CV1000";
        for (int k = 0; k < 50; ++k) cases += "," + std::to_string(32 + 2 * k) + ",\"c" + std::to_string(k) + "\"";
        d.switch_call = *parser::parse(cases + ",\"other\")");
        d.switch_cells = *parser::parse("A1:CV1000");
        for (const auto& f : FUNCTION_REGISTRY) d.names.emplace_back(f.name);
        for (int k = 0; k < 90; ++k) d.names.push_back("NOFUNCTION" + std::to_string(k));
        for (const auto& f : FUNCTION_REGISTRY) d.plain_map.emplace(std::string(f.name), 1);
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

std::size_t array_size(const EvalValue& v) {
    const auto* a = std::get_if<ArrayValue>(&v);
    return a ? a->values.values.size() : 0;
}

std::size_t if_over_range() { return array_size(data().ev->eval(data().if_call)); }
std::size_t comparison_alone() { return array_size(data().ev->eval(data().comparison)); }
std::size_t switch_over_range() { return array_size(data().ev->eval(data().switch_call)); }
std::size_t cells_alone() { return array_size(data().ev->eval(data().switch_cells)); }

std::size_t registry_lookups() {
    std::size_t found = 0;
    for (std::size_t r = 0; r < kLookupRounds; ++r) {
        for (const auto& n : data().names) {
            found += is_registered_function(n);
            found += signatures::lookup(n) != nullptr;
        }
    }
    return found;
}

std::size_t signature_lookups() {
    std::size_t found = 0;
    for (std::size_t r = 0; r < kLookupRounds; ++r) {
        for (const auto& n : data().names) found += signatures::lookup(n) != nullptr;
    }
    return found;
}

std::size_t registry_tests() {
    std::size_t found = 0;
    for (std::size_t r = 0; r < kLookupRounds; ++r) {
        for (const auto& n : data().names) found += is_registered_function(n);
    }
    return found;
}

std::size_t plain_map_lookups() {
    std::size_t found = 0;
    for (std::size_t r = 0; r < kLookupRounds; ++r) {
        for (const auto& n : data().names) found += data().plain_map.find(n) != data().plain_map.end();
    }
    return found;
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

void BM_IfOverRange(benchmark::State& state) {
    (void)data();
    for (auto _ : state) {
        const auto p = side_by_side::compare(if_over_range, comparison_alone, 3);
        const double n = double(kSide) * kSide;
        state.counters["ns_per_element"] = p.best_a / n * 1e9;
        state.counters["comparison_ns_per_element"] = p.best_b / n * 1e9;
        state.counters["ratio"] = p.median_ratio;
    }
    state.counters["elements"] = static_cast<double>(if_over_range());
}

void BM_Switch50Cases(benchmark::State& state) {
    (void)data();
    for (auto _ : state) {
        const auto p = side_by_side::compare(switch_over_range, cells_alone, 3);
        state.counters["ns_per_element"] = p.best_a / kSwitchCells * 1e9;
        state.counters["read_ns_per_element"] = p.best_b / kSwitchCells * 1e9;
        state.counters["ratio"] = p.median_ratio;
    }
    state.counters["elements"] = static_cast<double>(switch_over_range());
}

void BM_RegistryLookup(benchmark::State& state) {
    (void)data();
    const double n = double(kLookupRounds) * data().names.size();
    for (auto _ : state) {
        const auto both = side_by_side::compare(registry_lookups, plain_map_lookups, 5);
        const auto registry = side_by_side::compare(registry_tests, plain_map_lookups, 5);
        const auto signature = side_by_side::compare(signature_lookups, plain_map_lookups, 5);
        state.counters["both_ns_per_name"] = both.best_a / n * 1e9;
        state.counters["registry_ns_per_name"] = registry.best_a / n * 1e9;
        state.counters["signature_ns_per_name"] = signature.best_a / n * 1e9;
        state.counters["map_ns_per_name"] = both.best_b / n * 1e9;
        state.counters["both_ratio"] = both.median_ratio;
        state.counters["registry_ratio"] = registry.median_ratio;
        state.counters["signature_ratio"] = signature.median_ratio;
    }
}

}  // namespace

BENCHMARK(BM_IfOverRange)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Switch50Cases)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistryLookup)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiftedAbs)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unique)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
