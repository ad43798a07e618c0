#include "pelkxl_calc/evaluator/array_utils.hpp"

#include <cmath>
#include <limits>

#include "base/numtext.hpp"
#include "base/utf8.hpp"
#include "pelkxl_calc/evaluator/coercion.hpp"
#include "pelkxl_calc/evaluator/math_functions.hpp"
#include "pelkxl_calc/evaluator/value_utils.hpp"
#include "operand_number.hpp"

namespace pelkxl_calc::evaluator::array_utils {

namespace {

using parser::InfixOp;
using value::ErrorKind;
using value::ExcelValue;

constexpr std::string_view kBadArithmetic = "array binary helper received invalid operator";
constexpr std::string_view kBadComparison = "comparison helper received non-comparison operator";

const ExcelValue::Error* error_of(const ExcelValue& v) { return std::get_if<ExcelValue::Error>(&v.value); }

using detail::is_subnormal;
using detail::number_of;

ExcelValue finite_or_num(double r) {
    if (!std::isfinite(r)) return ExcelValue::error(ErrorKind::Num);
    return ExcelValue::number(r);
}

ExcelValue concatenate(const ExcelValue& left, const ExcelValue& right) {
    std::string a = value_utils::value_to_text(left);
    std::string b = value_utils::value_to_text(right);
    // UTF-16 units never outnumber bytes, so short texts skip the count.
    if (a.size() + b.size() > kMaxTextLength &&
        base::utf8::utf16_len(a) + base::utf8::utf16_len(b) > kMaxTextLength) {
        return ExcelValue::error(ErrorKind::Value);
    }
    a += b;
    return ExcelValue::text(std::move(a));
}

ExcelValue power(double a, double b) {
    const math_functions::PowerResult p = math_functions::power_integer_exponent(a, b);
    if (const auto* e = std::get_if<ErrorKind>(&p)) return ExcelValue::error(*e);
    if (const auto* r = std::get_if<double>(&p)) return ExcelValue::number(is_subnormal(*r) && b != 2 ? 0.0 : *r);
    return math_functions::general_power(ExcelValue::number(a), ExcelValue::number(b));
}

// 15 significant digits, read back.
double round15(double x) {
    base::numtext::ScientificBuffer buf;
    auto v = base::numtext::parse_f64(base::numtext::scientific_into(x, 14, buf), base::numtext::kPlainFloat);
    return v ? *v : x;
}

int compare_close(double a, double b) {
    if (a == b) return 0;
    if (std::isinf(a) || std::isinf(b)) return a < b ? -1 : 1;
    if (std::isnan(a) || std::isnan(b)) return 0;
    if (std::fabs(a - b) <= std::max(std::fabs(a), std::fabs(b)) * 1e-13) {
        const double x = round15(a);
        const double y = round15(b);
        return (x > y) - (x < y);
    }
    return a < b ? -1 : 1;
}

int rank_of(const ExcelValue& v) {
    switch (v.tag()) {
        case 2: return 1;
        case 3: return 2;
        default: return 0;  // numbers and cube values
    }
}

int compare(const ExcelValue& left, const ExcelValue& right) {
    const ExcelValue* a = &left;
    const ExcelValue* b = &right;
    ExcelValue promoted;
    const bool blank_a = a->tag() == 0;
    const bool blank_b = b->tag() == 0;
    if (blank_a && blank_b) return 0;
    if (blank_a || blank_b) {
        const ExcelValue& other = blank_a ? *b : *a;
        promoted = other.tag() == 2 ? ExcelValue::text({}) : other.tag() == 3 ? ExcelValue::logical(false)
                                                                              : ExcelValue::number(0);
        (blank_a ? a : b) = &promoted;
    }
    const int ra = rank_of(*a);
    const int rb = rank_of(*b);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (ra == 1) {
        return value_utils::compare_text_ci(std::get<ExcelValue::Text>(a->value).value,
                                            std::get<ExcelValue::Text>(b->value).value);
    }
    if (ra == 2) {
        return static_cast<int>(std::get<ExcelValue::Logical>(a->value).value) -
               static_cast<int>(std::get<ExcelValue::Logical>(b->value).value);
    }
    const auto* x = std::get_if<ExcelValue::Number>(&a->value);
    const auto* y = std::get_if<ExcelValue::Number>(&b->value);
    if (x == nullptr || y == nullptr) return 0;  // a cube value against a number or a cube value
    return compare_close(x->value, y->value);
}

}  // namespace

int compare_numbers(double a, double b) { return compare_close(a, b); }

std::expected<ExcelValue, InvariantError> scalar_arithmetic(InfixOp op, const ExcelValue& left,
                                                            const ExcelValue& right) {
    switch (op) {
        case InfixOp::Add:
        case InfixOp::Sub:
        case InfixOp::Mul:
        case InfixOp::Div:
        case InfixOp::Pow:
        case InfixOp::Concat: break;
        default: return std::unexpected(InvariantError{kBadArithmetic});
    }
    if (const auto* e = error_of(left)) return ExcelValue::error(e->kind);
    std::optional<double> a;
    if (op != InfixOp::Concat) {
        a = number_of(left);
        if (!a) return ExcelValue::error(ErrorKind::Value);
    }
    if (const auto* e = error_of(right)) return ExcelValue::error(e->kind);
    if (op == InfixOp::Concat) return concatenate(left, right);
    if (op == InfixOp::Div && right.tag() == 0) return ExcelValue::error(ErrorKind::Div0);
    const std::optional<double> b = number_of(right);
    if (!b) return ExcelValue::error(ErrorKind::Value);
    switch (op) {
        case InfixOp::Add: return finite_or_num(*a + *b);
        case InfixOp::Sub: return finite_or_num(*a - *b);
        case InfixOp::Mul: {
            const double r = *a * *b;
            return finite_or_num(is_subnormal(r) ? 0.0 : r);
        }
        case InfixOp::Div: {
            if (*b == 0) return ExcelValue::error(ErrorKind::Div0);
            const double r = *a / *b;
            return finite_or_num(is_subnormal(r) ? 0.0 : r);
        }
        default: return power(*a, *b);
    }
}

std::expected<ExcelValue, InvariantError> scalar_comparison(InfixOp op, const ExcelValue& left,
                                                            const ExcelValue& right) {
    if (op < InfixOp::Eq || op > InfixOp::Ge) return std::unexpected(InvariantError{kBadComparison});
    if (const auto* e = error_of(left)) return ExcelValue::error(e->kind);
    if (const auto* e = error_of(right)) return ExcelValue::error(e->kind);
    const int c = compare(left, right);
    switch (op) {
        case InfixOp::Eq: return ExcelValue::logical(c == 0);
        case InfixOp::Ne: return ExcelValue::logical(c != 0);
        case InfixOp::Lt: return ExcelValue::logical(c < 0);
        case InfixOp::Le: return ExcelValue::logical(c <= 0);
        case InfixOp::Gt: return ExcelValue::logical(c > 0);
        default: return ExcelValue::logical(c >= 0);
    }
}

namespace {

// Two numbers under "+", "-", "*" or "/" written into `out` in place, when
// the result is a finite number; false leaves the general rule to decide.
bool arithmetic_in_place(InfixOp op, ExcelValue& out, const ExcelValue& left, const ExcelValue& right) {
    const auto* a = std::get_if<ExcelValue::Number>(&left.value);
    const auto* b = std::get_if<ExcelValue::Number>(&right.value);
    if (!a || !b) return false;
    double r = 0;
    switch (op) {
        case InfixOp::Add: r = a->value + b->value; break;
        case InfixOp::Sub: r = a->value - b->value; break;
        case InfixOp::Mul: r = a->value * b->value; break;
        case InfixOp::Div:
            if (b->value == 0) return false;
            r = a->value / b->value;
            break;
        default: return false;
    }
    if (!std::isfinite(r)) return false;
    if ((op == InfixOp::Mul || op == InfixOp::Div) && is_subnormal(r)) r = 0.0;
    if (auto* n = std::get_if<ExcelValue::Number>(&out.value)) {
        n->value = r;
    } else {
        out = ExcelValue::number(r);
    }
    return true;
}

}  // namespace

std::expected<EvalValue, InvariantError> broadcast_binary(InfixOp op, EvalValue left, EvalValue right) {
    const bool comparison = op >= InfixOp::Eq && op <= InfixOp::Ge;
    if (!comparison && (op < InfixOp::Add || op > InfixOp::Concat)) {
        return std::unexpected(InvariantError{kBadArithmetic});
    }
    auto apply = [&](const ExcelValue& a, const ExcelValue& b) -> ExcelValue {
        return comparison ? *scalar_comparison(op, a, b) : *scalar_arithmetic(op, a, b);
    };
    auto* ls = std::get_if<ExcelValue>(&left);
    auto* rs = std::get_if<ExcelValue>(&right);
    auto* la = std::get_if<ArrayValue>(&left);
    auto* ra = std::get_if<ArrayValue>(&right);
    if (ls && rs) return EvalValue(apply(*ls, *rs));
    if (!(ls || la) || !(rs || ra)) return EvalValue(ExcelValue::error(ErrorKind::Value));
    // Values past the end of a short list read as blank.
    auto at = [](const ArrayValue& a, std::size_t i) -> const ExcelValue& {
        static const ExcelValue kBlank;
        return i < a.values.values.size() ? a.values.values[i] : kBlank;
    };
    auto full = [](ArrayValue& a) { a.values.values.resize(a.values.rows * a.values.columns); };
    if (ls || rs) {
        ArrayValue& a = ls ? *ra : *la;
        const ExcelValue& scalar = ls ? *ls : *rs;
        full(a);
        for (ExcelValue& e : a.values.values) {
            if (ls ? arithmetic_in_place(op, e, scalar, e) : arithmetic_in_place(op, e, e, scalar)) continue;
            e = ls ? apply(scalar, e) : apply(e, scalar);
        }
        a.from_reference = false;
        a.declared_size.reset();
        return EvalValue(std::move(a));
    }
    const std::size_t lr = la->values.rows, lc = la->values.columns;
    const std::size_t rr = ra->values.rows, rc = ra->values.columns;
    if (lr == rr && lc == rc) {
        full(*la);
        for (std::size_t i = 0; i < la->values.values.size(); ++i) {
            ExcelValue& e = la->values.values[i];
            if (!arithmetic_in_place(op, e, e, at(*ra, i))) e = apply(e, at(*ra, i));
        }
        if (!(la->origin && ra->origin && *la->origin == *ra->origin)) la->origin.reset();
        la->from_reference = false;
        la->declared_size.reset();
        return EvalValue(std::move(*la));
    }
    const std::size_t rows = std::max(lr, rr), columns = std::max(lc, rc);
    static const ExcelValue kNA = ExcelValue::error(ErrorKind::NA);
    auto element = [&](const ArrayValue& a, std::size_t r, std::size_t c) -> const ExcelValue& {
        const std::size_t ar = a.values.rows == 1 ? 0 : r;
        const std::size_t ac = a.values.columns == 1 ? 0 : c;
        if (ar >= a.values.rows || ac >= a.values.columns) return kNA;
        return at(a, ar * a.values.columns + ac);
    };
    // An operand of the result's shape takes the results in place; each of
    // its elements is read before it is written.
    for (ArrayValue* target : {la, ra}) {
        if (target->values.rows != rows || target->values.columns != columns) continue;
        full(*target);
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t c = 0; c < columns; ++c) {
                ExcelValue v = apply(element(*la, r, c), element(*ra, r, c));
                target->values.values[r * columns + c] = std::move(v);
            }
        }
        target->origin.reset();
        target->from_reference = false;
        target->declared_size.reset();
        return EvalValue(std::move(*target));
    }
    ArrayValue out;
    out.values.rows = rows;
    out.values.columns = columns;
    out.values.values.reserve(rows * columns);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) out.values.values.push_back(apply(element(*la, r, c), element(*ra, r, c)));
    }
    return EvalValue(std::move(out));
}

}  // namespace pelkxl_calc::evaluator::array_utils
