#pragma once
// Error names written as text.
#include <optional>
#include <string_view>

#include "pelkxl_calc/value.hpp"

namespace pelkxl_calc::evaluator::error_utils {

// Lenient: the part from the last "#" on, "#" stripped at both ends and "!"
// at the end, compared in ASCII upper case with the names without their
// marks; #VALUE! for anything else.
value::ErrorKind parse_error_literal(std::string_view text);

// Strict: the whole text, ASCII upper-cased, is one of the fifteen names.
std::optional<value::ErrorKind> error_literal_kind(std::string_view text);

}  // namespace pelkxl_calc::evaluator::error_utils
