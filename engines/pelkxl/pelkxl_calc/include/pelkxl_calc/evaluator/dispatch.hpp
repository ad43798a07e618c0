#pragma once
// The built-in function dispatcher: a chain of name groups and function
// families, each answering a call's value or that it does not handle the
// name.
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "pelkxl_calc/evaluator/eval_value.hpp"
#include "pelkxl_calc/parser.hpp"

namespace pelkxl_calc::evaluator {

class FormulaEvaluator;

namespace table {

// The value of a built-in call by its upper-case name (exact bytes); none
// when no stage handles the name. A number that is not finite, also inside
// an array, leaves as #NUM!.
std::optional<EvalValue> dispatch_function(FormulaEvaluator& ev, std::string_view name,
                                           const std::vector<parser::Expr>& args);

// IF, IFS, SWITCH, IFERROR, IFNA, AND, OR, XOR and NOT; none for other names.
std::optional<EvalValue> logical_functions(FormulaEvaluator& ev, std::string_view name,
                                           const std::vector<parser::Expr>& args);

// The lookup and reference functions: INDIRECT and OFFSET in value
// context; none for other names.
std::optional<EvalValue> dispatch_lookup_function(FormulaEvaluator& ev, std::string_view name,
                                                  const std::vector<parser::Expr>& args);

// The draw of the random functions for a key text, seed, generation and
// draw counter: a number in [0, 1).
double random_draw(std::string_view key, std::uint64_t seed, std::uint64_t generation, std::uint64_t counter);

// The items (rows, or columns with `by_column`) of `array` kept by UNIQUE,
// in their order: those equal to no earlier item and, with `exactly_once`,
// to no later one. Blanks and positions past the stored values are equal,
// texts compare ASCII case-insensitively, -0 equals 0.
std::vector<std::size_t> unique_items(const value::RangeValue& array, bool by_column, bool exactly_once);

}  // namespace table

}  // namespace pelkxl_calc::evaluator
