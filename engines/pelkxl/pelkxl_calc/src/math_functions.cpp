#include "pelkxl_calc/evaluator/math_functions.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/numtext.hpp"
#include "pelkxl_calc/evaluator/coercion.hpp"
#include "pelkxl_calc/evaluator/value_utils.hpp"
#include "operand_number.hpp"

namespace pelkxl_calc::evaluator::math_functions {

namespace {

using value::ErrorKind;
using value::ExcelValue;

// "{v}e{-n}" read back, with the sign of x; x when it does not read back.
double from_scaled(std::int64_t v, std::int32_t n, double x) {
    if (v == 0) return 0.0;
    char buf[48];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    *r.ptr++ = 'e';
    r = std::to_chars(r.ptr, buf + sizeof buf, -static_cast<std::int64_t>(n));
    auto parsed = base::numtext::parse_f64(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)),
                                           base::numtext::kPlainFloat);
    if (!parsed) return x;
    return std::signbit(x) ? -*parsed : *parsed;
}

// The whole number of the first `m` digits (zeros past the end) and whether
// any later digit is not zero.
std::int64_t leading_digits(const value_utils::DecimalDigits& d, int m, bool& rest_nonzero, char& next) {
    std::int64_t v = 0;
    for (int i = 0; i < m; ++i) {
        v = v * 10 + (i < static_cast<int>(d.digits.size()) ? d.digits[static_cast<std::size_t>(i)] - '0' : 0);
    }
    rest_nonzero = false;
    for (std::size_t i = static_cast<std::size_t>(std::max(m, 0)); i < d.digits.size(); ++i) {
        if (d.digits[i] != '0') rest_nonzero = true;
    }
    const auto at = static_cast<std::size_t>(std::max(m, 0));
    next = at < d.digits.size() ? d.digits[at] : '0';
    return v;
}

double pow10(std::int32_t n) { return std::pow(10.0, static_cast<double>(n)); }

// Half the distance from |p| to the next larger float.
double half_gap(double p) {
    const double a = std::fabs(p);
    return (std::nextafter(a, std::numeric_limits<double>::infinity()) - a) / 2;
}

bool last_bit_set(double p) { return (std::bit_cast<std::uint64_t>(p) & 1u) != 0; }

// p moved one unit in the last place toward p + e when p is odd, normal and
// finite and the error e lies within a hair of half a unit.
double correct(double p, double e) {
    if (!std::isnormal(p) || std::fabs(p) >= std::numeric_limits<double>::max() || !last_bit_set(p)) return p;
    if (!(std::fabs(e) >= (1.0 - std::ldexp(1.0, -11)) * half_gap(p))) return p;
    const bool away = (e > 0) == (p > 0);
    const double target = away ? std::copysign(std::numeric_limits<double>::infinity(), p) : 0.0;
    return std::nextafter(p, target);
}

double corrected_product(double u, double w) {
    const double p = u * w;
    return correct(p, std::fma(u, w, -p));
}

using detail::is_subnormal;
using detail::number_of;

}  // namespace

double round_decimal(std::int32_t n, bool away_from_zero, double x) {
    if (x == 0 || !std::isfinite(x)) return x;
    const double g = std::fabs(x) * pow10(n);
    if (g < 1e13) {
        const double f = g - std::floor(g);
        const double h = std::max(g, 1.0) * 1e-13;
        if (f == 0 || (f > h && 1 - f > h)) {
            const double v = away_from_zero ? std::ceil(g) : std::floor(g);
            return from_scaled(static_cast<std::int64_t>(v), n, x);
        }
    }
    const value_utils::DecimalDigits d = value_utils::shortest_digits(std::fabs(x));
    const std::int64_t m = static_cast<std::int64_t>(n) + d.exponent + 1;
    if (m > 14) return x;
    bool rest = false;
    char next = '0';
    std::int64_t v = leading_digits(d, static_cast<int>(std::max<std::int64_t>(m, 0)), rest, next);
    if (away_from_zero && rest) ++v;
    return from_scaled(v, n, x);
}

double round_half_decimal(std::int32_t n, double x) {
    if (x == 0 || !std::isfinite(x)) return x;
    const value_utils::DecimalDigits d = value_utils::shortest_digits(std::fabs(x));
    const std::int64_t m = static_cast<std::int64_t>(n) + d.exponent + 1;
    if (m > 14) return x;
    if (m < 0) return 0.0;
    bool rest = false;
    char next = '0';
    std::int64_t v = leading_digits(d, static_cast<int>(m), rest, next);
    if (next >= '5') ++v;
    return from_scaled(v, n, x);
}

ExcelValue round_value(RoundMode mode, double x, double digits) {
    if (!std::isfinite(x)) return ExcelValue::number(x);
    const double t = std::trunc(digits);
    if (t > 308) return ExcelValue::number(x);
    if (t < -308) {
        if (mode == RoundMode::Up && x != 0) return ExcelValue::error(ErrorKind::Num);
        return ExcelValue::number(0);
    }
    const auto n = static_cast<std::int32_t>(t);
    const double scale = pow10(n);
    if (std::fabs(x) > std::numeric_limits<double>::max() / scale) return ExcelValue::number(x);
    if (mode != RoundMode::Half) return ExcelValue::number(round_decimal(n, mode == RoundMode::Up, x));
    const double y = x * scale;
    if (std::isfinite(y)) {
        const double a = std::fabs(y);
        const double frac = a - std::floor(a);
        if (std::fabs(frac - 0.5) <= std::min(std::max(a, 1.0) * 1e-12, 0.001)) {
            return ExcelValue::number(round_half_decimal(n, x));
        }
    }
    const double r = std::round(y) / scale;
    return ExcelValue::number(r == 0 ? 0.0 : r);
}

std::optional<double> integer_power(double a, double b) {
    if (!std::isfinite(b) || b != std::trunc(b) || std::fabs(b) > 4294967294.0) return std::nullopt;
    auto e = static_cast<std::uint64_t>(std::fabs(b));
    double r = 1;
    double power = a;
    while (e != 0) {
        if (e & 1u) r = corrected_product(r, power);
        e >>= 1;
        if (e != 0) power = corrected_product(power, power);
    }
    if (b >= 0) return r;
    const double q = 1 / r;
    if (!std::isfinite(q) || !std::isfinite(r) || r == 0) return q;
    const double residual = std::fma(-q, r, 1.0);
    return correct(q, residual / r);
}

PowerResult power_integer_exponent(double a, double b) {
    const auto p = integer_power(a, b);
    if (!p) return NotApplicable{};
    if (a == 0 && b == 0) return ErrorKind::Num;
    if (std::isinf(*p) && b < 0) return ErrorKind::Div0;
    if (!std::isfinite(*p)) return ErrorKind::Num;
    return *p;
}

ExcelValue general_power(const ExcelValue& base, const ExcelValue& exponent) {
    const auto a = number_of(base);
    const auto b = number_of(exponent);
    if (!a || !b) return ExcelValue::error(ErrorKind::Value);
    double r = std::pow(*a, *b);
    if (is_subnormal(r)) r = 0;
    if (!std::isfinite(r)) return ExcelValue::error(ErrorKind::Num);
    return ExcelValue::number(r);
}

}  // namespace pelkxl_calc::evaluator::math_functions
