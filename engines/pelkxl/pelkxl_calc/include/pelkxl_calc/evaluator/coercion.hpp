#pragma once
// How values become numbers and logicals, and which argument expressions
// are references.
#include <optional>
#include <string_view>
#include <variant>

#include "pelkxl_calc/parser.hpp"
#include "pelkxl_calc/value.hpp"

namespace pelkxl_calc::evaluator::coercion {

// The number a text stands for: an optional sign, "$" or parentheses,
// digits with optional thousands groups, a point, an exponent and a "%";
// with `allow_date_text`, an untrimmed date, time or date-and-time text.
// Absent when the text is no number or the number is not finite.
std::optional<double> parse_numeric_text(std::string_view text, bool date1904, bool allow_date_text);

// Blank 0, numbers, logicals 1 or 0, numeric text; absent otherwise.
std::optional<double> coerces_to_number(const value::ExcelValue& v, bool date1904);

// A logical, or the error kind the value converts to.
std::variant<bool, value::ErrorKind> to_bool(const value::ExcelValue& v);

// The node is a reference as it stands: a reference, a name, reference text
// that reads as one, a reference operator, or a call of OFFSET, INDIRECT or INDEX.
bool is_reference_expr(const parser::Expr& e);

}  // namespace pelkxl_calc::evaluator::coercion
