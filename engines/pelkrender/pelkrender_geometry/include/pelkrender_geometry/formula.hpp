#pragma once
// Guide formulas of DrawingML shape geometry: an operator followed by one to
// three operands ("*/ w adj1 100000"). Lengths are EMU, angles 60000ths of a
// degree.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/wire.hpp"

namespace pelkrender_geometry::formula {

// A number (unit factor applied) or the name of a value.
struct Operand {
    struct Number {
        double value;  // no member initializer, so the variant below can default-construct it
        bool operator==(const Number&) const = default;
    };
    struct Guide {
        std::string name;
        bool operator==(const Guide&) const = default;
    };
    std::variant<Number, Guide> value;

    // Never fails: whatever is not a number is a name.
    static Operand parse(std::string_view token);

    bool is_number() const { return value.index() == 0; }
    bool operator==(const Operand&) const = default;
};

// Operators in the byte order of their texts.
enum class Operator : std::uint8_t {
    MulDiv, AddSub, AddDiv, IfElse, Abs, At2, Cat2, Cos, Max, Min, Mod, Pin, Sat2, Sin, Sqrt, Tan, Val,
};

// Number of operands an operator takes.
std::size_t arity(Operator op);

struct FormulaParseError {
    enum class Kind : std::uint8_t { Empty, UnknownOperator, WrongArity };
    Kind kind = Kind::Empty;
    std::string op;          // UnknownOperator, WrongArity: the operator text
    std::size_t expected = 0;  // WrongArity
    std::size_t found = 0;     // WrongArity

    static FormulaParseError empty();
    static FormulaParseError unknown_operator(std::string_view op);
    static FormulaParseError wrong_arity(std::string_view op, std::size_t expected, std::size_t found);

    std::string to_string() const;
    bool operator==(const FormulaParseError&) const = default;
};

// One operator with exactly arity(op) operands; the unused slots stay
// Number 0, so equality is structural.
class Formula {
public:
    static std::expected<Formula, FormulaParseError> from_str(std::string_view text);
    // A formula from its parts; operands beyond the arity are dropped.
    static Formula make(Operator op, std::span<const Operand> operands);

    Operator op() const { return op_; }
    std::span<const Operand> operands() const { return {operands_.data(), arity(op_)}; }

    // The value, resolving names through `lookup` (a callable taking a
    // std::string_view and returning std::optional<double>), or the first
    // name without a value.
    template <class Lookup>
    std::expected<double, std::string> evaluate(Lookup&& lookup) const;

    bool operator==(const Formula&) const = default;

private:
    Operator op_ = Operator::Val;
    std::array<Operand, 3> operands_{};
};

// The arithmetic of each operator on resolved values (IfElse picks y or z).
double apply(Operator op, double x, double y, double z);

// Value of a built-in guide name (w, h, ss, wd2, cd4, ...) for a shape size.
std::optional<double> builtin_guide(std::string_view name, double w, double h);

template <class Lookup>
std::expected<double, std::string> Formula::evaluate(Lookup&& lookup) const {
    auto resolve = [&](std::size_t i, double& out) -> bool {
        const Operand& o = operands_[i];
        if (auto* n = std::get_if<Operand::Number>(&o.value)) {
            out = n->value;
            return true;
        }
        const std::string& name = std::get<Operand::Guide>(o.value).name;
        std::optional<double> v = lookup(std::string_view(name));
        if (!v) return false;
        out = *v;
        return true;
    };
    auto fail = [&](std::size_t i) {
        return std::unexpected(std::get<Operand::Guide>(operands_[i].value).name);
    };
    double v[3] = {0.0, 0.0, 0.0};
    if (op_ == Operator::IfElse) {
        if (!resolve(0, v[0])) return fail(0);
        std::size_t pick = v[0] > 0 ? 1 : 2;
        if (!resolve(pick, v[pick])) return fail(pick);
        return v[pick];
    }
    if (op_ == Operator::At2) {
        if (!resolve(1, v[1])) return fail(1);
        if (!resolve(0, v[0])) return fail(0);
    } else {
        std::size_t n = arity(op_);
        for (std::size_t i = 0; i < n; ++i)
            if (!resolve(i, v[i])) return fail(i);
    }
    return apply(op_, v[0], v[1], v[2]);
}

}  // namespace pelkrender_geometry::formula

namespace base::wire {
template <>
struct Names<pelkrender_geometry::formula::Operator> {
    static constexpr std::array<std::string_view, 17> list{"*/",  "+-",  "+/",  "?:",   "abs",  "at2",
                                                           "cat2", "cos", "max", "min",  "mod",  "pin",
                                                           "sat2", "sin", "sqrt", "tan", "val"};
};
}  // namespace base::wire
