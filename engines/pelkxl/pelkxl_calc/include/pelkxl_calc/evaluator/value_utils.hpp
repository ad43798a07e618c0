#pragma once
// Value services every function family shares: the text of a value, the
// value orders and equalities, wildcard patterns and the list routines.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelkxl_calc/value.hpp"

namespace pelkxl_calc::evaluator::value_utils {

using value::ExcelValue;
using value::RangeValue;

// A positive finite number as decimal digits: x = d1.d2...dk x 10^exponent,
// no leading or trailing zeros in `digits`.
struct DecimalDigits {
    std::string digits;
    int exponent = 0;
};
// At most 15 significant digits, correctly rounded from the binary value.
DecimalDigits decimal_digits(double x);
// The shortest digits that read back as exactly x.
DecimalDigits shortest_digits(double x);

// Digits rounded at a decimal position: the integer part and `fraction_digits`
// fraction digits of `d`, rounded half up on the digits; the integer part has
// no leading zeros (empty for a value below one).
struct RoundedDigits {
    std::string integer;
    std::string fraction;
};
RoundedDigits round_digits(const DecimalDigits& d, int fraction_digits);

// The general rendering of a non-negative number within `width` characters
// (20 for a value's text, 11 for the TEXT function's "General"); "inf", "NaN"
// for non-finite numbers.
std::string general_number_text(double x, unsigned width);

// The text of a value: blank "", numbers in general form (width 20, a leading
// "-" below zero), logicals "TRUE"/"FALSE", errors by name, cube values by
// their caption.
std::string value_to_text(const ExcelValue& v);

// Orderings: -1 first before second, 0 equal, 1 after.
using Ordering = std::int8_t;

// Byte-wise with ASCII letters folded to lower case, a prefix first; values
// that are not text are compared through value_to_text.
Ordering compare_text_ci(const ExcelValue& a, const ExcelValue& b);
Ordering compare_text_ci(std::string_view a, std::string_view b);

// Lookup order: blank and numbers, then text, then logicals; errors and cube
// values are equal to each other.
Ordering compare_lookup_values(const ExcelValue& a, const ExcelValue& b);

// Total order for sorting and grouping: numbers (IEEE total order), text and
// cube values, logicals, errors by kind, blanks last.
Ordering value_key_cmp(const ExcelValue& a, const ExcelValue& b);

// Element equality of repeated rows: same variant; text ignoring ASCII case;
// absent counts as blank.
bool values_equal(const ExcelValue* a, const ExcelValue* b);
// Row i and row j (or column i and column j with `by_columns`), 1-based,
// element-wise equal; positions past the stored values read as blank.
bool lines_equal(const RangeValue& array, std::size_t i, std::size_t j, bool by_columns);

// "*" or "?" anywhere, or "~" before "*", "?" or "~".
bool has_wildcards(std::string_view text);
// Whole-text match of `text` against `pattern` ("*" any run, "?" one
// character, "~" escaping), letters compared without regard to case.
bool wildcard_match(std::string_view text, std::string_view pattern);

// INDEX's blanks: unless the values came from a reference, blanks become 0.
std::vector<ExcelValue> blank_to_zero_values(std::vector<ExcelValue> values, bool from_reference);

// TOCOL and TOROW: the array's values in row order (or column order),
// skipping blanks or errors as asked; a kept blank is appended as 0.
void collect_tocol_values(const RangeValue& array, bool skip_blanks, bool skip_errors, bool scan_by_column,
                          std::vector<ExcelValue>& out);

}  // namespace pelkxl_calc::evaluator::value_utils
