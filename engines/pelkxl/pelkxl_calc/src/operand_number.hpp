#pragma once
// The number an arithmetic operand stands for, shared by the operators and POWER.
#include <cmath>
#include <limits>
#include <optional>

#include "pelkxl_calc/evaluator/coercion.hpp"
#include "pelkxl_calc/value.hpp"

namespace pelkxl_calc::detail {

// Blank is 0, logicals 1 and 0, text through the numeric-text grammar; an
// error or array has no number.
inline std::optional<double> number_of(const value::ExcelValue& v) {
    using value::ExcelValue;
    switch (v.tag()) {
        case 0: return 0.0;
        case 1: return std::get<ExcelValue::Number>(v.value).value;
        case 2: return evaluator::coercion::parse_numeric_text(std::get<ExcelValue::Text>(v.value).value, false, true);
        case 3: return std::get<ExcelValue::Logical>(v.value).value ? 1.0 : 0.0;
        default: return std::nullopt;
    }
}

inline bool is_subnormal(double r) { return r != 0 && std::fabs(r) < std::numeric_limits<double>::min(); }

}  // namespace pelkxl_calc::detail
