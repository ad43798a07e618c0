#pragma once
// Facts about function names that the function library and the graph share.
#include <string_view>

namespace pelkxl_calc::functions {

// Functions known but not implemented (13 upper-case names, byte for byte).
bool is_known_unsupported_function(std::string_view name);

}  // namespace pelkxl_calc::functions
