#pragma once
// Rounding on decimal digits and powers with corrected products.
#include <cstdint>
#include <optional>
#include <variant>

#include "pelkxl_calc/value.hpp"

namespace pelkxl_calc::evaluator::math_functions {

// ROUNDUP (`away_from_zero`) and ROUNDDOWN of x to n decimal digits, decided
// on the decimal digits of x where the binary value is too close to call.
double round_decimal(std::int32_t n, bool away_from_zero, double x);
// ROUND's near-half case: half away from zero on the decimal digits of x.
double round_half_decimal(std::int32_t n, double x);
// ROUND, ROUNDUP and ROUNDDOWN with a digits count already truncated to an
// integer; an error only for digits below -308 under ROUNDUP.
enum class RoundMode : std::uint8_t { Half, Up, Down };
value::ExcelValue round_value(RoundMode mode, double x, double digits);

// a^b by squaring with each product corrected to the nearest float; none
// when b is not a whole number of magnitude at most 4,294,967,294.
std::optional<double> integer_power(double a, double b);

// The power for whole exponents: none when integer_power declines; 0^0
// #NUM!, an infinite result of a negative exponent #DIV/0!, other
// non-finite results #NUM!.
struct NotApplicable {
    bool operator==(const NotApplicable&) const = default;
};
using PowerResult = std::variant<NotApplicable, double, value::ErrorKind>;
PowerResult power_integer_exponent(double a, double b);

// The "^" operator's general case: both operands to numbers (#VALUE! when
// one does not convert), the library power, a subnormal result 0, a
// non-finite one #NUM!.
value::ExcelValue general_power(const value::ExcelValue& base, const value::ExcelValue& exponent);

}  // namespace pelkxl_calc::evaluator::math_functions
