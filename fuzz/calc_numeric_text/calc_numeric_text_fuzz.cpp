// Arbitrary bytes as numeric text, wildcard patterns and operator operands.
// Every routine gives a value or an error, and a number's text reads back as
// that number rounded to fifteen significant digits.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/numtext.hpp"
#include "pelkxl_calc/evaluator/array_utils.hpp"
#include "pelkxl_calc/evaluator/coercion.hpp"
#include "pelkxl_calc/evaluator/error_utils.hpp"
#include "pelkxl_calc/evaluator/math_functions.hpp"
#include "pelkxl_calc/evaluator/value_utils.hpp"

namespace {

using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;
using parser::InfixOp;
using value::ExcelValue;

void check_number_text(double x) {
    const std::string text = value_utils::value_to_text(ExcelValue::number(x));
    if (!std::isfinite(x)) return;
    if (text.size() > 21) std::abort();
    auto back = coercion::parse_numeric_text(text, false, false);
    if (!back) std::abort();
    // Fifteen significant digits at most are kept, fewer for the widest numbers.
    const double tolerance = std::fabs(x) * 1e-12;
    if (std::fabs(*back - x) > tolerance && !(std::fabs(x) < 1e-300)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Text and pattern split at the first NUL, if any.
    const auto cut = bytes.find('\0');
    const std::string_view text = bytes.substr(0, cut);
    const std::string_view pattern = cut == std::string_view::npos ? bytes : bytes.substr(cut + 1);

    for (bool dates : {false, true}) {
        if (auto v = coercion::parse_numeric_text(text, false, dates)) {
            if (!std::isfinite(*v)) std::abort();
            check_number_text(*v);
        }
    }
    (void)error_utils::parse_error_literal(text);
    (void)error_utils::error_literal_kind(text);
    (void)value_utils::has_wildcards(pattern);
    if (text.size() <= 256 && pattern.size() <= 256) (void)value_utils::wildcard_match(text, pattern);

    // Raw bits as a number, through the text and rounding routines.
    if (size >= 8) {
        double x;
        std::memcpy(&x, data, 8);
        check_number_text(x);
        (void)value_utils::general_number_text(std::fabs(x), 11);
        const int digits = static_cast<std::int8_t>(size > 8 ? data[8] : 0);
        (void)math_functions::round_value(math_functions::RoundMode::Half, x, digits);
        (void)math_functions::round_value(math_functions::RoundMode::Up, x, digits);
        (void)math_functions::round_value(math_functions::RoundMode::Down, x, digits);
        (void)math_functions::integer_power(x, digits);
    }

    const ExcelValue operands[] = {ExcelValue::text(std::string(text)), ExcelValue::text(std::string(pattern)),
                                   ExcelValue::number(size > 0 ? data[0] - 128.0 : 0), ExcelValue::blank()};
    for (const ExcelValue& a : operands) {
        for (const ExcelValue& b : operands) {
            for (auto op : {InfixOp::Add, InfixOp::Sub, InfixOp::Mul, InfixOp::Div, InfixOp::Pow, InfixOp::Concat}) {
                auto r = array_utils::scalar_arithmetic(op, a, b);
                if (!r) std::abort();
                if (const auto* n = std::get_if<ExcelValue::Number>(&r->value); n && !std::isfinite(n->value)) {
                    std::abort();
                }
            }
            for (auto op : {InfixOp::Eq, InfixOp::Ne, InfixOp::Lt, InfixOp::Le, InfixOp::Gt, InfixOp::Ge}) {
                auto r = array_utils::scalar_comparison(op, a, b);
                if (!r || (r->tag() != 3 && r->tag() != 4)) std::abort();
            }
            (void)value_utils::value_key_cmp(a, b);
            (void)value_utils::compare_lookup_values(a, b);
        }
    }
    return 0;
}
