#pragma once
// Comparison of our values with the values Excel cached, for the corpus tests.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <string>

#include "pelkxl_calc/evaluator/value_utils.hpp"

namespace calc_corpus {

using pelkxl_calc::value::ExcelValue;

// Numbers within a relative 1e-12, everything else exactly.
inline bool same_value(const ExcelValue& ours, const ExcelValue& excel) {
    const auto* a = std::get_if<ExcelValue::Number>(&ours.value);
    const auto* b = std::get_if<ExcelValue::Number>(&excel.value);
    if (a && b) {
        return a->value == b->value ||
               std::fabs(a->value - b->value) <= 1e-12 * std::max(std::fabs(a->value), std::fabs(b->value));
    }
    return ours == excel;
}

inline std::string shown(const ExcelValue& v) {
    const std::string kinds[] = {"blank", "number", "text", "logical", "error", "member", "set"};
    return kinds[v.tag()] + " " + pelkxl_calc::evaluator::value_utils::value_to_text(v);
}

// "where<TAB>reason" lines of a reviewed-differences file; "#" lines are comments.
inline std::map<std::string, std::string> reviewed_differences(const std::string& path) {
    std::map<std::string, std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto tab = line.find('\t');
        out[line.substr(0, tab)] = tab == std::string::npos ? "" : line.substr(tab + 1);
    }
    return out;
}

}  // namespace calc_corpus
