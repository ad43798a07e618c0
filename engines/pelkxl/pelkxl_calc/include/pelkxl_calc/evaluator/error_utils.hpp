#pragma once
// Error literals of formula text.
#include <string_view>

#include "pelkxl_calc/value.hpp"

namespace pelkxl_calc::evaluator::error_utils {

// The error kind an error literal names, read from its last "#" with the
// letters compared in ASCII upper case; #VALUE! for a text not recognised.
value::ErrorKind parse_error_literal(std::string_view text);

}  // namespace pelkxl_calc::evaluator::error_utils
