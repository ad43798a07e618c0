#pragma once
// Formulas evaluated to text for table tests of the evaluator.
#include <string>
#include <string_view>

#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/evaluator/value_utils.hpp"
#include "pelkxl_calc/parser.hpp"

namespace calc_test {

using pelkxl_calc::evaluator::ArrayValue;
using pelkxl_calc::evaluator::EvalValue;
using pelkxl_calc::evaluator::FormulaEvaluator;
using pelkxl_calc::value::ExcelValue;

// The value of a formula as text: a scalar, or "{a,b;c,d}".
inline std::string shown(const EvalValue& v) {
    auto one = [](const ExcelValue& x) {
        if (x.tag() == 2) return "\"" + pelkxl_calc::evaluator::value_utils::value_to_text(x) + "\"";
        if (x.tag() == 0) return std::string("_");
        return pelkxl_calc::evaluator::value_utils::value_to_text(x);
    };
    if (const auto* s = std::get_if<ExcelValue>(&v)) return one(*s);
    if (const auto* a = std::get_if<ArrayValue>(&v)) {
        std::string out = "{";
        for (std::size_t r = 0; r < a->values.rows; ++r) {
            if (r) out += ";";
            for (std::size_t c = 0; c < a->values.columns; ++c) {
                if (c) out += ",";
                const std::size_t i = r * a->values.columns + c;
                out += i < a->values.values.size() ? one(a->values.values[i]) : "_";
            }
        }
        return out + "}";
    }
    return "areas";
}

inline std::string evaluate(FormulaEvaluator& ev, std::string_view formula) {
    auto tree = pelkxl_calc::parser::parse(formula);
    if (!tree) return "parse error: " + tree.error();
    return shown(ev.eval(*tree));
}

struct Case {
    const char* formula;
    const char* want;
};

}  // namespace calc_test
