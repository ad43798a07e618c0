// The value rules over ten million mixed values (a pool of one million,
// walked ten times), each beside its counterpart in base on the same numbers,
// timed alternately in one run:
//   parse_numeric_text over number texts of every form   vs  base parse_f64 over their shortest texts
//   value_to_text of the numbers                          vs  base shortest of the same numbers
//   scalar_comparison of mixed value pairs               vs  base parse_f64 over the shortest texts
// Counters: ns per value of each pass and the ratio (goal: at most 2).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../side_by_side.hpp"
#include "base/numtext.hpp"
#include "pelkxl_calc/evaluator/array_utils.hpp"
#include "pelkxl_calc/evaluator/coercion.hpp"
#include "pelkxl_calc/evaluator/value_utils.hpp"

namespace {

using namespace pelkxl_calc;
using value::ExcelValue;

constexpr std::size_t kPool = 1'000'000;
constexpr std::size_t kWalks = 10;
constexpr double kValues = double(kPool * kWalks);

struct Data {
    std::vector<double> numbers;
    std::vector<std::string> shortest;  // base shortest text of each number
    std::vector<std::string> texts;     // spreadsheet texts of the same numbers
    std::vector<ExcelValue> left, right;
};

// Whole numbers, cents, ratios, large and tiny magnitudes.
double number(std::mt19937_64& rng, std::size_t i) {
    std::uniform_int_distribution<int> ints(0, 1'000'000);
    std::uniform_real_distribution<double> unit(0, 1);
    switch (i % 5) {
        case 0: return ints(rng);
        case 1: return ints(rng) / 100.0;
        case 2: return unit(rng);
        case 3: return unit(rng) * std::pow(10.0, static_cast<double>(ints(rng) % 40 - 20));
        default: return -unit(rng) * 1e6;
    }
}

// The number as users type it: plain, grouped, percent, currency, parentheses, spaced.
std::string spreadsheet_text(double x, std::size_t i) {
    const std::string s = base::numtext::shortest(std::fabs(x));
    const std::string sign = x < 0 ? "-" : "";
    switch (i % 6) {
        case 0: return sign + s;
        case 1: return x < 0 ? "(" + s + ")" : s;
        case 2: return sign + "$" + s;
        case 3: return " " + sign + s + " ";
        case 4: return sign + s + "%";
        default: {
            const auto whole = static_cast<std::int64_t>(std::fmin(std::fabs(x), 1e15));
            std::string digits = base::numtext::integer(whole), grouped;
            for (std::size_t k = 0; k < digits.size(); ++k) {
                if (k > 0 && (digits.size() - k) % 3 == 0) grouped.push_back(',');
                grouped.push_back(digits[k]);
            }
            return sign + grouped;
        }
    }
}

const Data& data() {
    static const Data d = [] {
        Data out;
        std::mt19937_64 rng(5);
        for (std::size_t i = 0; i < kPool; ++i) {
            const double x = number(rng, i);
            out.numbers.push_back(x);
            out.shortest.push_back(base::numtext::shortest(x));
            out.texts.push_back(spreadsheet_text(x, i));
        }
        for (std::size_t i = 0; i < kPool; ++i) {
            const double x = out.numbers[i];
            const double y = out.numbers[(i * 7919) % kPool];
            switch (i % 4) {
                case 0:
                    out.left.push_back(ExcelValue::number(x));
                    out.right.push_back(ExcelValue::number(y));
                    break;
                case 1:
                    out.left.push_back(ExcelValue::number(x));
                    out.right.push_back(ExcelValue::number(x * (1 + 1e-15)));
                    break;
                case 2:
                    out.left.push_back(ExcelValue::text("Item " + base::numtext::integer(i % 1000)));
                    out.right.push_back(ExcelValue::text("item " + base::numtext::integer(i % 997)));
                    break;
                default:
                    out.left.push_back(ExcelValue::number(x));
                    out.right.push_back(i % 8 == 3 ? ExcelValue::blank() : ExcelValue::logical(true));
            }
        }
        return out;
    }();
    return d;
}

std::size_t parse_ours() {
    std::size_t n = 0;
    for (std::size_t w = 0; w < kWalks; ++w)
        for (const auto& t : data().texts) n += evaluator::coercion::parse_numeric_text(t, false, true).has_value();
    return n;
}

std::size_t parse_base() {
    std::size_t n = 0;
    for (std::size_t w = 0; w < kWalks; ++w)
        for (const auto& t : data().shortest) n += base::numtext::parse_f64(t).has_value();
    return n;
}

std::size_t text_ours() {
    std::size_t n = 0;
    for (std::size_t w = 0; w < kWalks; ++w)
        for (double x : data().numbers) n += evaluator::value_utils::value_to_text(ExcelValue::number(x)).size();
    return n;
}

std::size_t text_base() {
    std::size_t n = 0;
    for (std::size_t w = 0; w < kWalks; ++w)
        for (double x : data().numbers) n += base::numtext::shortest(x).size();
    return n;
}

std::size_t compare_ours() {
    std::size_t n = 0;
    const Data& d = data();
    for (std::size_t w = 0; w < kWalks; ++w)
        for (std::size_t i = 0; i < kPool; ++i) {
            auto r = evaluator::array_utils::scalar_comparison(parser::InfixOp::Lt, d.left[i], d.right[i]);
            n += r->tag();
        }
    return n;
}

void report(benchmark::State& state, std::size_t (*ours)(), std::size_t (*reference)()) {
    (void)data();
    for (auto _ : state) {
        const auto p = side_by_side::compare(ours, reference, 3);
        state.counters["ns_per_value"] = p.best_a / kValues * 1e9;
        state.counters["base_ns_per_value"] = p.best_b / kValues * 1e9;
        state.counters["ratio"] = p.median_ratio;
    }
}

void BM_ParseNumericText(benchmark::State& state) { report(state, parse_ours, parse_base); }
void BM_ValueToText(benchmark::State& state) { report(state, text_ours, text_base); }
void BM_ScalarComparison(benchmark::State& state) { report(state, compare_ours, parse_base); }

}  // namespace

BENCHMARK(BM_ParseNumericText)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValueToText)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScalarComparison)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
