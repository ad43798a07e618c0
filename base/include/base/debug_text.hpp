#pragma once
// Text quoted for messages: double quotes with backslash escapes, the form
// error messages use to name a value ("sheet \"Q1\"", "kind \"x\"").
#include <string>
#include <string_view>

namespace base {

// Quote and backslash escaped; \n \r \t \0; other C0 controls, DEL and C1
// controls as \u{hex}; bytes that are not UTF-8 as \xNN; everything else as is.
std::string debug_quoted(std::string_view s);

}  // namespace base
