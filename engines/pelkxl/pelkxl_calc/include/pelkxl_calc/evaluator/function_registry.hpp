#pragma once
// The built-in functions the engine supports, and the small routines the
// evaluator uses around the registry and the signature table: which
// arguments of a call may need lifting.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "pelkxl_calc/evaluator/signatures.hpp"
#include "pelkxl_calc/parser.hpp"

namespace pelkxl_calc::evaluator {

// No rule depends on the category; lookups use the name alone.
enum class FunctionCategory : std::uint8_t {
    MathEngineering = 0,
    Statistical = 1,
    Logical = 2,
    Text = 3,
    LookupReference = 4,
    DateTime = 5,
    Financial = 6,
    Information = 7,
    Cube = 8,
    Web = 9,
};

struct RegisteredFunction {
    std::string_view name;
    FunctionCategory category;
};

inline constexpr std::size_t kRegisteredFunctionCount = 510;

// Upper-case names, in runs by category.
extern const std::array<RegisteredFunction, kRegisteredFunctionCount> FUNCTION_REGISTRY;

// Whether the name, ASCII letters upper-cased, is one of the registry's
// names byte for byte (other characters are not folded).
bool is_registered_function(std::string_view name);

// The next argument of a call at or after `position` that may need lifting:
// its position and expression, the position advanced past it; none when the
// arguments are exhausted. Skipped: positions without a class or of class
// A, literals, omitted arguments and reference texts that begin with "#" or
// name one cell of one sheet.
std::optional<std::pair<std::size_t, const parser::Expr*>> next_lift_candidate(std::span<const parser::Expr> args,
                                                                               const signatures::ParameterClasses& entry,
                                                                               std::size_t& position);

}  // namespace pelkxl_calc::evaluator
