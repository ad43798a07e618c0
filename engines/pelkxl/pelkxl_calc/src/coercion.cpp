#include "pelkxl_calc/evaluator/coercion.hpp"

#include <cmath>
#include <string>

#include "base/ascii.hpp"
#include "base/numtext.hpp"
#include "base/utf8.hpp"
#include "pelkxl_calc/evaluator/date_utils.hpp"
#include "ref_kind.hpp"

namespace pelkxl_calc::evaluator::coercion {

namespace {

using base::ascii::is_digit;

constexpr double kDays1904 = 1462;

std::string_view trim_start(std::string_view s) {
    while (!s.empty()) {
        const std::size_t n = base::utf8::white_space_at(s, 0);
        if (n == 0) break;
        s.remove_prefix(n);
    }
    return s;
}

// Digits with optional thousands groups, point, fraction and exponent at the
// start of `s`; the converted number and the length scanned, or none.
struct Mantissa {
    double value = 0;
    std::size_t length = 0;
};

std::optional<Mantissa> scan_number(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && is_digit(s[i])) ++i;
    const std::size_t lead = i;
    if (lead == s.size()) {
        auto v = base::numtext::parse_f64(s, base::numtext::kPlainFloat);
        if (!v) return std::nullopt;
        return Mantissa{*v, s.size()};
    }
    bool grouped = false;
    if (s[i] == ',') {
        if (lead < 1 || lead > 3) return std::nullopt;
        grouped = true;
        while (i < s.size() && s[i] == ',') {
            if (i + 4 > s.size() || !is_digit(s[i + 1]) || !is_digit(s[i + 2]) || !is_digit(s[i + 3])) {
                return std::nullopt;
            }
            if (i + 4 < s.size() && is_digit(s[i + 4])) return std::nullopt;
            i += 4;
        }
    }
    std::size_t digits = lead + (grouped ? 1 : 0);
    if (i < s.size() && s[i] == '.') {
        ++i;
        const std::size_t start = i;
        while (i < s.size() && is_digit(s[i])) ++i;
        digits += i - start;
    }
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t start = i;
        while (i < s.size() && is_digit(s[i])) ++i;
        if (i == start) return std::nullopt;
    }
    std::string_view scanned = s.substr(0, i);
    std::string without_commas;
    if (grouped) {
        without_commas.reserve(scanned.size());
        for (char c : scanned) {
            if (c != ',') without_commas.push_back(c);
        }
        scanned = without_commas;
    }
    auto v = base::numtext::parse_f64(scanned, base::numtext::kPlainFloat);
    if (!v) return std::nullopt;
    return Mantissa{*v, i};
}

// The plain grammar on trimmed, non-empty text.
std::optional<double> plain_number(std::string_view t) {
    bool negative = false;
    bool in_parens = false;
    if (t.size() > 1 && t.front() == '(' && t.back() == ')') {
        t = base::utf8::trim_white_space(t.substr(1, t.size() - 2));
        if (t.empty()) return std::nullopt;
        negative = true;
        in_parens = true;
    }
    bool minus = false;
    if (!t.empty() && t.front() == '$') {
        if (t.size() == 1) return std::nullopt;
        if (t[1] == '+') {
            t.remove_prefix(2);
        } else if (t[1] == '-') {
            t.remove_prefix(2);
            minus = true;
        } else {
            t.remove_prefix(1);
        }
    } else if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
        minus = t.front() == '-';
        t = trim_start(t.substr(1));
        if (!t.empty() && t.front() == '$') t.remove_prefix(1);
    }
    if (minus) {
        if (in_parens) return std::nullopt;
        negative = true;
    }
    if (t.empty()) return std::nullopt;
    auto m = scan_number(t);
    if (!m) return std::nullopt;
    std::string_view rest = trim_start(t.substr(m->length));
    double divisor = 1;
    if (!rest.empty()) {
        if (rest.front() != '%' || !trim_start(rest.substr(1)).empty()) return std::nullopt;
        divisor = 100;
    }
    double v = divisor == 1 ? m->value : m->value / divisor;
    if (!std::isfinite(v)) return std::nullopt;
    return negative ? 0.0 - v : v;
}

std::optional<double> date_time_number(std::string_view text, bool date1904) {
    const double shift = date1904 ? kDays1904 : 0;
    if (auto d = date_utils::parse_date_text(text)) return *d - shift;
    if (auto t = date_utils::parse_time_text(text); t && *t < 1) return *t;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t n = base::utf8::white_space_at(text, pos);
        if (n == 0) {
            ++pos;
            continue;
        }
        if (auto d = date_utils::parse_date_text(text.substr(0, pos))) {
            if (auto t = date_utils::parse_time_text(trim_start(text.substr(pos + n))); t && *t < 1) {
                return *d - shift + *t;
            }
        }
        pos += n;
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> parse_numeric_text(std::string_view text, bool date1904, bool allow_date_text) {
    const std::string_view t = base::utf8::trim_white_space(text);
    if (t.empty()) return std::nullopt;
    if (auto v = plain_number(t)) return v;
    if (!allow_date_text || t.size() != text.size()) return std::nullopt;
    return date_time_number(text, date1904);
}

std::optional<double> coerces_to_number(const value::ExcelValue& v, bool date1904) {
    using V = value::ExcelValue;
    switch (v.tag()) {
        case 0: return 0.0;
        case 1: return std::get<V::Number>(v.value).value;
        case 2: return parse_numeric_text(std::get<V::Text>(v.value).value, date1904, true);
        case 3: return std::get<V::Logical>(v.value).value ? 1.0 : 0.0;
        default: return std::nullopt;
    }
}

std::variant<bool, value::ErrorKind> to_bool(const value::ExcelValue& v) {
    using V = value::ExcelValue;
    switch (v.tag()) {
        case 0: return false;
        case 1: return std::get<V::Number>(v.value).value != 0;
        case 2: {
            const std::string& s = std::get<V::Text>(v.value).value;
            if (base::ascii::equals_ignore_case(s, "true")) return true;
            if (base::ascii::equals_ignore_case(s, "false")) return false;
            return value::ErrorKind::Value;
        }
        case 3: return std::get<V::Logical>(v.value).value;
        case 4: return std::get<V::Error>(v.value).kind;
        default: return value::ErrorKind::Value;
    }
}

bool is_reference_expr(const parser::Expr& e) {
    using E = parser::Expr;
    if (e.is<E::RelativeReference>() || e.is<E::Name>()) return true;
    if (const auto* r = e.as<E::Reference>()) return detail::is_reference_text(r->text);
    if (const auto* b = e.as<E::Infix>()) {
        return b->op == parser::InfixOp::Range || b->op == parser::InfixOp::Union ||
               b->op == parser::InfixOp::Intersect;
    }
    if (const auto* f = e.as<E::Function>()) {
        return base::ascii::equals_ignore_case(f->name, "OFFSET") ||
               base::ascii::equals_ignore_case(f->name, "INDIRECT") ||
               base::ascii::equals_ignore_case(f->name, "INDEX");
    }
    return false;
}

}  // namespace pelkxl_calc::evaluator::coercion
