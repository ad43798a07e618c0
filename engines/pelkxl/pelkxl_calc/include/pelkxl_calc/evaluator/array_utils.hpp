#pragma once
// The binary operators of formulas on single values.
#include <cstddef>
#include <expected>
#include <string_view>

#include "pelkxl_calc/evaluator/eval_value.hpp"
#include "pelkxl_calc/parser.hpp"
#include "pelkxl_calc/value.hpp"

namespace pelkxl_calc::evaluator::array_utils {

// A caller handed an operator the kernel does not serve.
struct InvariantError {
    std::string_view message;
};

// Longest text "&" builds, in UTF-16 code units (the cell limit); a longer
// result is #VALUE!.
inline constexpr std::size_t kMaxTextLength = 32'767;

// "+", "-", "*", "/", "^" and "&": error operands first (left, then a
// non-numeric left operand, then right), numbers from blanks, logicals and
// numeric text; #DIV/0!, #NUM! and #VALUE! as the operator gives them.
std::expected<value::ExcelValue, InvariantError> scalar_arithmetic(parser::InfixOp op, const value::ExcelValue& left,
                                                                   const value::ExcelValue& right);

// The six comparisons: a logical, or the error of an error operand. Numbers
// before texts before logicals; texts ignoring ASCII case; numbers within
// 1e-13 of each other compared on 15 significant digits.
std::expected<value::ExcelValue, InvariantError> scalar_comparison(parser::InfixOp op, const value::ExcelValue& left,
                                                                   const value::ExcelValue& right);

// An arithmetic, concatenation or comparison operator over evaluated
// operands, element by element: a scalar against an array applies to every
// element (keeping the array's shape and origin); arrays of one shape pair
// up (the origin kept only when both share it); arrays of different shapes
// broadcast single rows and columns to max(rows) x max(columns), with #N/A
// where an operand does not reach. Several areas on either side give #VALUE!.
std::expected<EvalValue, InvariantError> broadcast_binary(parser::InfixOp op, EvalValue left, EvalValue right);

// The order of two numbers as the comparison operators see them: values
// within 1e-13 of each other compared at 15 significant digits.
int compare_numbers(double a, double b);

}  // namespace pelkxl_calc::evaluator::array_utils
