#pragma once
// Criteria of the conditional functions (COUNTIF, SUMIF and their kin): one
// criterion compiled once, then tested against each cell value.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "pelkxl_calc/value.hpp"

namespace pelkxl_calc::evaluator::range_codes {

enum class Comparison : std::uint8_t { Less, Equal, Greater, LessOrEqual, GreaterOrEqual, NotEqual };

// Whether an ordering (-1, 0, 1) satisfies the comparison.
bool satisfies(Comparison c, int ordering);

struct CompiledCriterion {
    // "=" or "<>" with an operand that is no number (tag 0).
    struct EqualityText {
        std::string operand;
        Comparison comparison;
    };
    // "=" or "<>" with a numeric operand (tag 1).
    struct EqualityNumber {
        double number;
        std::string operand;
        Comparison comparison;
    };
    // "<", ">", "<=", ">=" with a numeric operand (tag 2).
    struct NumberComparison {
        Comparison comparison;
        double number;
    };
    // "<", ">", "<=", ">=" with any other operand (tag 3).
    struct TextComparison {
        std::string operand;
        Comparison comparison;
    };
    // A pattern with wildcards, matched (tag 5) or not (tag 6).
    struct WildcardMatch {
        std::string pattern;
    };
    struct WildcardMismatch {
        std::string pattern;
    };
    // No operator, no wildcard (tag 7).
    struct ValueEquality {
        std::optional<double> number;
        value::ExcelValue value;
    };
    using Kind = std::variant<EqualityText, EqualityNumber, NumberComparison, TextComparison, WildcardMatch,
                              WildcardMismatch, ValueEquality>;
    Kind kind;
};

CompiledCriterion compile_criterion(const value::ExcelValue& criterion);

// Numbers are compared as the comparison operators compare them (values
// within 1e-13 of each other at 15 significant digits).
bool criterion_matches(const CompiledCriterion& criterion, const value::ExcelValue& cell);

}  // namespace pelkxl_calc::evaluator::range_codes
