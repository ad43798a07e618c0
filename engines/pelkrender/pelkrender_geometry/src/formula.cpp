#include "pelkrender_geometry/formula.hpp"

#include <charconv>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "base/numtext.hpp"

namespace pelkrender_geometry::formula {

namespace {

constexpr double kFullTurn = 21600000.0;
constexpr double kRadPerUnit = std::numbers::pi / 10800000.0;

struct Unit {
    std::string_view suffix;
    double factor;
};
constexpr Unit kUnits[] = {{"pt", 12700.0}, {"pc", 152400.0}, {"pi", 152400.0},
                           {"in", 914400.0}, {"cm", 360000.0}, {"mm", 36000.0}};

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// [sign] digits with at most one point, at least one digit.
bool is_plain_number(std::string_view s) {
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    bool digit = false;
    bool point = false;
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

double reduce_angle(double a) {
    double r = std::fmod(a, kFullTurn);
    if (r < 0) r += kFullTurn;
    return r;
}

double cos_units(double y) {
    double a = reduce_angle(y);
    if (a == 0) return 1;
    if (a == 5400000) return 0;
    if (a == 10800000) return -1;
    if (a == 16200000) return 0;
    return std::cos(a * kRadPerUnit);
}

double sin_units(double y) {
    double a = reduce_angle(y);
    if (a == 0) return 0;
    if (a == 5400000) return 1;
    if (a == 10800000) return 0;
    if (a == 16200000) return -1;
    return std::sin(a * kRadPerUnit);
}

double tan_times(double x, double y) {
    double a = reduce_angle(y);
    if (a == 0) return x * 0.0 / 1.0;
    if (a == 10800000) return x * 0.0 / -1.0;
    if (a == 5400000 || a == 16200000) return 0;
    double c = std::cos(a * kRadPerUnit);
    if (c == 0) return 0;
    return (x * std::sin(a * kRadPerUnit)) / c;
}

// The larger (or smaller) of two values; a NaN yields the other.
double pick_max(double x, double y) {
    if (std::isnan(x)) return y;
    if (std::isnan(y)) return x;
    return x < y ? y : x;
}
double pick_min(double x, double y) {
    if (std::isnan(x)) return y;
    if (std::isnan(y)) return x;
    return y < x ? y : x;
}

}  // namespace

Operand Operand::parse(std::string_view token) {
    std::string_view numeric = token;
    double factor = 1.0;
    if (token.size() > 1) {
        std::string_view tail = token.substr(token.size() - 2);
        for (const Unit& u : kUnits) {
            if (tail == u.suffix) {
                numeric = token.substr(0, token.size() - 2);
                factor = u.factor;
                break;
            }
        }
    }
    if (is_plain_number(numeric)) {
        auto v = base::numtext::parse_f64(numeric, base::numtext::kPlainFloat);
        if (v) return Operand{Number{*v * factor}};
    }
    return Operand{Guide{std::string(token)}};
}

std::size_t arity(Operator op) {
    switch (op) {
        case Operator::Abs:
        case Operator::Sqrt:
        case Operator::Val:
            return 1;
        case Operator::At2:
        case Operator::Cos:
        case Operator::Max:
        case Operator::Min:
        case Operator::Sin:
        case Operator::Tan:
            return 2;
        default:
            return 3;
    }
}

FormulaParseError FormulaParseError::empty() { return {}; }

FormulaParseError FormulaParseError::unknown_operator(std::string_view op) {
    return {Kind::UnknownOperator, std::string(op), 0, 0};
}

FormulaParseError FormulaParseError::wrong_arity(std::string_view op, std::size_t expected, std::size_t found) {
    return {Kind::WrongArity, std::string(op), expected, found};
}

std::string FormulaParseError::to_string() const {
    switch (kind) {
        case Kind::Empty:
            return "empty guide formula";
        case Kind::UnknownOperator:
            return fmt::format("unknown guide operator `{}`", op);
        case Kind::WrongArity:
            return fmt::format("guide operator `{}` takes {} arguments, found {}", op, expected, found);
    }
    return {};
}

std::expected<Formula, FormulaParseError> Formula::from_str(std::string_view text) {
    std::array<std::string_view, 4> tokens;
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size() && count < tokens.size()) {
        while (i < text.size() && is_ascii_space(text[i])) ++i;
        if (i == text.size()) break;
        std::size_t start = i;
        while (i < text.size() && !is_ascii_space(text[i])) ++i;
        tokens[count++] = text.substr(start, i - start);
    }
    if (count == 0) return std::unexpected(FormulaParseError::empty());
    auto op = base::wire::parse<Operator>(tokens[0]);
    if (!op) return std::unexpected(FormulaParseError::unknown_operator(tokens[0]));
    std::size_t n = arity(*op);
    if (count - 1 < n) return std::unexpected(FormulaParseError::wrong_arity(tokens[0], n, count - 1));
    Formula f;
    f.op_ = *op;
    for (std::size_t k = 0; k < n; ++k) f.operands_[k] = Operand::parse(tokens[k + 1]);
    return f;
}

Formula Formula::make(Operator op, std::span<const Operand> operands) {
    Formula f;
    f.op_ = op;
    std::size_t n = std::min(arity(op), operands.size());
    for (std::size_t k = 0; k < n; ++k) f.operands_[k] = operands[k];
    return f;
}

double apply(Operator op, double x, double y, double z) {
    switch (op) {
        case Operator::MulDiv:
            return z == 0 ? 0.0 : (x * y) / z;
        case Operator::AddSub:
            return (x + y) - z;
        case Operator::AddDiv:
            return z == 0 ? 0.0 : (x + y) / z;
        case Operator::IfElse:
            return x > 0 ? y : z;
        case Operator::Abs:
            return std::fabs(x);
        case Operator::At2:
            if (y == 0) return x < 0 ? 10800000.0 : 0.0;
            if (x == 0) return y > 0 ? 5400000.0 : -5400000.0;
            return std::atan2(y, x) / kRadPerUnit;
        case Operator::Cat2: {
            double hyp = std::hypot(y, z);
            return hyp == 0 ? x : x * y / hyp;
        }
        case Operator::Cos:
            return x * cos_units(y);
        case Operator::Max:
            return pick_max(x, y);
        case Operator::Min:
            return pick_min(x, y);
        case Operator::Mod:
            return std::sqrt(x * x + y * y + z * z);
        case Operator::Pin:
            if (y < x) return x;
            if (y > z) return z;
            return y;
        case Operator::Sat2: {
            double hyp = std::hypot(y, z);
            return hyp == 0 ? 0.0 : x * z / hyp;
        }
        case Operator::Sin:
            return x * sin_units(y);
        case Operator::Sqrt:
            return x > 0 ? std::sqrt(x) : 0.0;
        case Operator::Tan:
            return tan_times(x, y);
        case Operator::Val:
            return x;
    }
    return x;
}

std::optional<double> builtin_guide(std::string_view name, double w, double h) {
    auto ss = [&] { return pick_min(w, h); };
    if (name == "l" || name == "t") return 0.0;
    if (name == "r" || name == "w") return w;
    if (name == "b" || name == "h") return h;
    if (name == "hc") return w * 0.5;
    if (name == "vc") return h * 0.5;
    if (name == "ss") return ss();
    if (name == "ls") return pick_max(w, h);
    if (name == "cd2") return 10800000.0;
    if (name == "cd3") return 7200000.0;
    if (name == "cd4") return 5400000.0;
    if (name == "cd8") return 2700000.0;
    if (name == "3cd4") return 16200000.0;
    if (name == "3cd8") return 8100000.0;
    if (name == "5cd8") return 13500000.0;
    if (name == "7cd8") return 18900000.0;
    double base;
    std::string_view rest;
    if (name.starts_with("ssd")) {
        base = ss();
        rest = name.substr(3);
    } else if (name.starts_with("wd")) {
        base = w;
        rest = name.substr(2);
    } else if (name.starts_with("hd")) {
        base = h;
        rest = name.substr(2);
    } else {
        return std::nullopt;
    }
    static constexpr std::string_view kDivisors[] = {"2", "3", "4", "5", "6", "8", "10", "12", "16", "32"};
    for (std::string_view d : kDivisors) {
        if (rest == d) {
            int n = 0;
            std::from_chars(d.data(), d.data() + d.size(), n);
            return base / n;
        }
    }
    return std::nullopt;
}

}  // namespace pelkrender_geometry::formula
