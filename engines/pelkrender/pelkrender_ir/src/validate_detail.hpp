#pragma once
// Text and small checks used by the validator.
#include <string>
#include <string_view>

namespace pelkrender_ir::validate::detail {

// The string in double quotes with backslash escapes for quote, backslash and
// control characters.
std::string quoted(std::string_view s);

// "YYYY-MM-DDTHH:MM:SS" then "Z" or "+HH:MM" / "-HH:MM", a real calendar date.
bool valid_date(std::string_view s);

// ^[a-z][a-z0-9_.-]*$
bool valid_omission_kind(std::string_view s);

}  // namespace pelkrender_ir::validate::detail
