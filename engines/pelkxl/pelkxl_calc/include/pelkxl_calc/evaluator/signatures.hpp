#pragma once
// Parameter classes of the built-in functions: how one evaluated argument
// is converted for a parameter, and the signature table that gives each
// function's class letter per argument position.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "pelkxl_calc/value.hpp"

namespace pelkxl_calc::evaluator {

enum class ValueParameterClass : std::uint8_t {
    Value = 0,             // V
    Number = 1,            // N
    StrictNumber = 2,      // S
    Integer = 3,           // I
    Date = 4,              // D
    Text = 5,              // T
    Logical = 6,           // L
    AggregateNumbers = 7,  // numbers only from references
    AggregateA = 8,        // logicals and texts from references count
};

// Typed in the argument, or read out of a reference (or an element of a range or array).
enum class ArgumentOrigin : std::uint8_t { Direct, FromReference };

// The class of a letter; none for 'A' (a whole array or reference) and
// for anything that is no letter.
std::optional<ValueParameterClass> class_of_letter(char letter);

// One value converted for a parameter: the converted value, none for a
// value the function leaves out (only the aggregate classes skip), or an
// error kind.
std::expected<std::optional<value::ExcelValue>, value::ErrorKind> convert_in(ValueParameterClass c,
                                                                            const value::ExcelValue& v,
                                                                            ArgumentOrigin origin, bool date1904);
// The number of a number class (Number to Date and the aggregate classes);
// the value's error or #VALUE! under Value, Text and Logical.
std::expected<std::optional<double>, value::ErrorKind> convert_value(ValueParameterClass c, const value::ExcelValue& v,
                                                                    ArgumentOrigin origin, bool date1904);

namespace signatures {

enum class LiftMode : std::uint8_t { Index = 0, Lookup = 1, Elementwise = 2 };

struct ArrayCheck {
    std::uint32_t position;
    std::uint8_t code;
};

struct ParameterClasses {
    std::string_view classes;
    std::string_view repeat;
    std::span<const ArrayCheck> array_checks;
    LiftMode lift_mode = LiftMode::Elementwise;

    // The letter of argument position `i`; 'A' when it has none.
    constexpr char letter(std::size_t i) const {
        if (i < classes.size()) return classes[i];
        if (repeat.empty()) return 'A';
        return repeat[(i - classes.size()) % repeat.size()];
    }
};

struct Signature {
    std::string_view name;
    ParameterClasses classes;
};

// Every entry, sorted by name.
std::span<const Signature> table();
// The entry of an upper-case function name; none when the name has no entry.
const ParameterClasses* lookup(std::string_view upper_name);

}  // namespace signatures

}  // namespace pelkxl_calc::evaluator
