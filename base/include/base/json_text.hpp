#pragma once
// JSON string text: the one escaping every writer of the system uses.
#include <string>
#include <string_view>

namespace base {

// Appends `s` in double quotes: quote and backslash escaped, U+0008, U+0009,
// U+000A, U+000C and U+000D as \b \t \n \f \r, other controls below U+0020 as
// \u00xx (lower-case hex), everything else (U+007F, non-ASCII, '/') unchanged.
void append_json_string(std::string& out, std::string_view s);

inline std::string json_string(std::string_view s) {
    std::string out;
    append_json_string(out, s);
    return out;
}

}  // namespace base
