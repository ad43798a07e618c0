#include "pelkxl_calc/evaluator/criteria.hpp"

#include <string_view>

#include "pelkxl_calc/evaluator/array_utils.hpp"
#include "pelkxl_calc/evaluator/coercion.hpp"
#include "pelkxl_calc/evaluator/value_utils.hpp"

namespace pelkxl_calc::evaluator::range_codes {

namespace {

using value::ExcelValue;
using C = CompiledCriterion;

// A cell's number: blank 0, numbers, numeric text, logicals 1 or 0.
std::optional<double> cell_number(const ExcelValue& v) {
    switch (v.tag()) {
        case 0: return 0.0;
        case 1: return std::get<ExcelValue::Number>(v.value).value;
        case 2: return coercion::parse_numeric_text(std::get<ExcelValue::Text>(v.value).value, false, true);
        case 3: return std::get<ExcelValue::Logical>(v.value).value ? 1.0 : 0.0;
        default: return std::nullopt;
    }
}

int text_order(const ExcelValue& cell, std::string_view operand) {
    if (const auto* t = std::get_if<ExcelValue::Text>(&cell.value)) return value_utils::compare_text_ci(t->value, operand);
    return value_utils::compare_text_ci(value_utils::value_to_text(cell), operand);
}

}  // namespace

bool satisfies(Comparison c, int o) {
    switch (c) {
        case Comparison::Less: return o < 0;
        case Comparison::Equal: return o == 0;
        case Comparison::Greater: return o > 0;
        case Comparison::LessOrEqual: return o <= 0;
        case Comparison::GreaterOrEqual: return o >= 0;
        case Comparison::NotEqual: return o != 0;
    }
    return false;
}

CompiledCriterion compile_criterion(const ExcelValue& criterion) {
    const std::string text = value_utils::value_to_text(criterion);
    std::string_view rest = text;
    std::optional<Comparison> op;
    if (rest.size() >= 2 && (rest.starts_with(">=") || rest.starts_with("<=") || rest.starts_with("<>"))) {
        op = rest[1] == '>' ? Comparison::NotEqual : rest[0] == '>' ? Comparison::GreaterOrEqual : Comparison::LessOrEqual;
        rest.remove_prefix(2);
    } else if (!rest.empty() && (rest[0] == '<' || rest[0] == '=' || rest[0] == '>')) {
        op = rest[0] == '<' ? Comparison::Less : rest[0] == '=' ? Comparison::Equal : Comparison::Greater;
        rest.remove_prefix(1);
    }
    const std::string operand(rest);
    if (op && *op != Comparison::Equal && *op != Comparison::NotEqual) {
        if (const auto n = coercion::parse_numeric_text(operand, false, true)) return {C::NumberComparison{*op, *n}};
        return {C::TextComparison{operand, *op}};
    }
    if (op) {
        if (operand.empty()) return {C::EqualityText{operand, *op}};
        if (value_utils::has_wildcards(operand)) {
            if (*op == Comparison::Equal) return {C::WildcardMatch{operand}};
            return {C::WildcardMismatch{operand}};
        }
        if (const auto n = coercion::parse_numeric_text(operand, false, true)) {
            return {C::EqualityNumber{*n, operand, *op}};
        }
        return {C::EqualityText{operand, *op}};
    }
    if (value_utils::has_wildcards(text)) return {C::WildcardMatch{text}};
    std::optional<double> number;
    if (criterion.tag() <= 3) number = cell_number(criterion);
    return {C::ValueEquality{number, criterion}};
}

bool criterion_matches(const CompiledCriterion& criterion, const ExcelValue& cell) {
    return std::visit(
        [&](const auto& k) -> bool {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, C::EqualityNumber>) {
                if (const auto n = cell_number(cell)) return satisfies(k.comparison, array_utils::compare_numbers(*n, k.number));
                return satisfies(k.comparison, text_order(cell, k.operand));
            } else if constexpr (std::is_same_v<K, C::EqualityText>) {
                return satisfies(k.comparison, text_order(cell, k.operand));
            } else if constexpr (std::is_same_v<K, C::NumberComparison>) {
                const auto* n = std::get_if<ExcelValue::Number>(&cell.value);
                return n && satisfies(k.comparison, array_utils::compare_numbers(n->value, k.number));
            } else if constexpr (std::is_same_v<K, C::TextComparison>) {
                const auto* t = std::get_if<ExcelValue::Text>(&cell.value);
                return t && satisfies(k.comparison, value_utils::compare_text_ci(t->value, k.operand));
            } else if constexpr (std::is_same_v<K, C::WildcardMatch>) {
                const auto* t = std::get_if<ExcelValue::Text>(&cell.value);
                return t && value_utils::wildcard_match(t->value, k.pattern);
            } else if constexpr (std::is_same_v<K, C::WildcardMismatch>) {
                const auto* t = std::get_if<ExcelValue::Text>(&cell.value);
                return !t || !value_utils::wildcard_match(t->value, k.pattern);
            } else {
                if (k.number) {
                    if (const auto n = cell_number(cell)) return array_utils::compare_numbers(*n, *k.number) == 0;
                }
                return value_utils::compare_text_ci(cell, k.value) == 0;
            }
        },
        criterion.kind);
}

}  // namespace pelkxl_calc::evaluator::range_codes
