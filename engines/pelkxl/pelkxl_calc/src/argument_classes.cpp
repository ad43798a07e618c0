// Conversion of one evaluated value for a parameter class.
#include <cmath>

#include "pelkxl_calc/evaluator/coercion.hpp"
#include "pelkxl_calc/evaluator/signatures.hpp"
#include "pelkxl_calc/evaluator/value_utils.hpp"

namespace pelkxl_calc::evaluator {

namespace {

using value::ErrorKind;
using value::ExcelValue;
using Converted = std::expected<std::optional<double>, ErrorKind>;

// Toward zero; a negative zero becomes +0.
double truncated(double x) { return std::trunc(x) + 0.0; }

// Blank, numbers and logicals of the numeric rule; text read as numeric text.
Converted numeric(const ExcelValue& v, bool date1904, bool date_text) {
    if (v.tag() == 0) return 0.0;
    if (const auto* n = std::get_if<ExcelValue::Number>(&v.value)) return n->value;
    if (const auto* l = std::get_if<ExcelValue::Logical>(&v.value)) return l->value ? 1.0 : 0.0;
    if (const auto* t = std::get_if<ExcelValue::Text>(&v.value)) {
        if (const auto x = coercion::parse_numeric_text(t->value, date1904, date_text)) return *x;
    }
    return std::unexpected(ErrorKind::Value);
}

}  // namespace

std::optional<ValueParameterClass> class_of_letter(char letter) {
    switch (letter) {
        case 'V': return ValueParameterClass::Value;
        case 'N': return ValueParameterClass::Number;
        case 'S': return ValueParameterClass::StrictNumber;
        case 'I': return ValueParameterClass::Integer;
        case 'D': return ValueParameterClass::Date;
        case 'T': return ValueParameterClass::Text;
        case 'L': return ValueParameterClass::Logical;
        default: return std::nullopt;
    }
}

Converted convert_value(ValueParameterClass c, const ExcelValue& v, ArgumentOrigin origin, bool date1904) {
    if (c != ValueParameterClass::Value && v.tag() > 4) return std::unexpected(ErrorKind::Value);
    if (const auto* e = std::get_if<ExcelValue::Error>(&v.value)) return std::unexpected(e->kind);
    const bool from_reference = origin == ArgumentOrigin::FromReference;
    switch (c) {
        case ValueParameterClass::Number: return numeric(v, date1904, true);
        case ValueParameterClass::StrictNumber: {
            if (v.tag() == 3) return std::unexpected(ErrorKind::Value);
            if (const auto x = coercion::coerces_to_number(v, date1904)) return *x;
            return std::unexpected(ErrorKind::Value);
        }
        case ValueParameterClass::Integer:
        case ValueParameterClass::Date: {
            const auto x = numeric(v, date1904, c == ValueParameterClass::Date);
            if (!x) return x;
            return truncated(**x);
        }
        case ValueParameterClass::AggregateNumbers:
        case ValueParameterClass::AggregateA: {
            if (!from_reference) {
                if (v.tag() == 3) return std::get<ExcelValue::Logical>(v.value).value ? 1.0 : 0.0;
                if (const auto x = coercion::coerces_to_number(v, date1904)) return *x;
                return std::unexpected(ErrorKind::Value);
            }
            if (const auto* n = std::get_if<ExcelValue::Number>(&v.value)) return n->value;
            if (c == ValueParameterClass::AggregateNumbers || v.tag() == 0) return std::nullopt;
            if (const auto* l = std::get_if<ExcelValue::Logical>(&v.value)) return l->value ? 1.0 : 0.0;
            if (v.tag() == 2) return 0.0;
            return std::unexpected(ErrorKind::Value);
        }
        default: return std::unexpected(ErrorKind::Value);
    }
}

std::expected<std::optional<ExcelValue>, ErrorKind> convert_in(ValueParameterClass c, const ExcelValue& v,
                                                                ArgumentOrigin origin, bool date1904) {
    if (c == ValueParameterClass::Value) return v;
    if (v.tag() > 4) return std::unexpected(ErrorKind::Value);
    if (const auto* e = std::get_if<ExcelValue::Error>(&v.value)) return std::unexpected(e->kind);
    if (c == ValueParameterClass::Text) {
        if (v.tag() == 0) return ExcelValue::text("");
        if (v.tag() == 2) return v;
        return ExcelValue::text(value_utils::value_to_text(v));
    }
    if (c == ValueParameterClass::Logical) {
        const auto b = coercion::to_bool(v);
        if (const auto* k = std::get_if<ErrorKind>(&b)) return std::unexpected(*k);
        return ExcelValue::logical(std::get<bool>(b));
    }
    const auto x = convert_value(c, v, origin, date1904);
    if (!x) return std::unexpected(x.error());
    if (!*x) return std::nullopt;
    return ExcelValue::number(**x);
}

}  // namespace pelkxl_calc::evaluator
