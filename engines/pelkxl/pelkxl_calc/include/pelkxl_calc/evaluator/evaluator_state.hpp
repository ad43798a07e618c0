#pragma once
// The pieces of evaluator state that are not plain values: host hooks,
// records kept per calculation, and state shared between an evaluator and
// its copies behind one lock.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pelkxl_calc/evaluator/eval_value.hpp"
#include "pelkxl_calc/graph/dependency_graph.hpp"
#include "pelkxl_calc/parser.hpp"
#include "pelkxl_calc/value.hpp"

namespace pelkxl_calc::evaluator {

// A value shared between an evaluator and its copies; every access holds
// `lock` for one lookup or update.
template <class T>
struct Guarded {
    std::mutex lock;
    T value{};
};

// Host hooks. The evaluator only holds them; their operations belong to the
// evaluation routines that call them.
class OlapConnection {
public:
    virtual ~OlapConnection() = default;
};
class OlapResolver {
public:
    virtual ~OlapResolver() = default;
};
class WebServiceResolver {
public:
    virtual ~WebServiceResolver() = default;
};
class FormulaBackend {
public:
    virtual ~FormulaBackend() = default;
};
class CustomFunction {
public:
    virtual ~CustomFunction() = default;
};

// Iterative calculation: most sweeps of a cyclic region and the largest
// change that still counts as converged.
struct IterationSettings {
    std::uint64_t max_iterations = 1;
    double tolerance = 0;
};

// Limits handed to the web-service hook.
struct WebLimits {
    std::uint64_t max_response_bytes = 1'048'576;
    std::uint64_t second = 10;
    std::uint32_t third = 0;
};

// Cells reached at run time by INDIRECT and OFFSET while one formula is
// evaluated during dependency discovery; closed once over budget.
struct DynamicTrace {
    std::set<std::string> reads;
    std::uint64_t counted = 0;
    std::optional<graph::budget::DependencyBudgetError> budget_error;
};

// A table for structured references; rows and columns from 1.
struct RegisteredTable {
    std::string sheet;
    std::vector<std::string> columns;
    std::uint32_t top_row = 0;
    std::uint32_t bottom_row = 0;
    std::uint32_t left_column = 0;
    std::uint8_t header_rows = 0;
    std::uint8_t totals_rows = 0;
};

// A formula result kept for the rest of a calculation generation.
struct ResultCacheEntry {
    EvalValue result;
    std::string formula_text;
    std::uint64_t generation = 0;
    std::map<std::string, value::ExcelValue> inputs;
};

// A legacy (fixed-range) array formula's range.
struct LegacyArrayRange {
    std::string range_text;
    std::uint32_t height = 0;
    std::uint32_t width = 0;
    std::uint32_t first_row = 0;
    std::uint32_t first_column = 0;
};

struct LambdaValue;

// A name bound inside a LET or lambda body: a value, a function value, or a
// lambda parameter the call left out.
struct LexicalBinding {
    enum class Kind : std::uint8_t { Value, Lambda, Omitted };
    EvalValue value;
    Kind kind = Kind::Value;
    std::shared_ptr<const LambdaValue> lambda{};

    static LexicalBinding of_lambda(LambdaValue l);
    static LexicalBinding omitted() { return {value::ExcelValue::blank(), Kind::Omitted, nullptr}; }
};

// Upper-case name to binding.
using LexicalScope = std::map<std::string, LexicalBinding, std::less<>>;

// A function value: upper-case parameters, copies of the scopes in effect
// where it was made (outermost first) and its body.
struct LambdaValue {
    std::vector<std::string> params;
    std::vector<LexicalScope> captured;
    parser::Expr body;
};

inline LexicalBinding LexicalBinding::of_lambda(LambdaValue l) {
    return {value::ExcelValue::blank(), Kind::Lambda, std::make_shared<const LambdaValue>(std::move(l))};
}

// First row, first column, last row, last column (inclusive).
using SheetRectangle = std::array<std::uint32_t, 4>;

}  // namespace pelkxl_calc::evaluator
