#pragma once
// VML style texts: "name: value; name: value".
#include <string_view>

namespace pelkxl_reader::xlsx::vml_style {

constexpr bool is_white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

inline std::string_view trim(std::string_view s) {
    while (!s.empty() && is_white(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_white(s.back())) s.remove_suffix(1);
    return s;
}

// Calls `fn(name, value)` (both trimmed) for every declaration with a ":",
// in order, until it returns true.
template <class Fn>
void for_each_declaration(std::string_view style, Fn&& fn) {
    while (true) {
        const auto semi = style.find(';');
        const std::string_view declaration = style.substr(0, semi);
        if (const auto colon = declaration.find(':'); colon != std::string_view::npos) {
            if (fn(trim(declaration.substr(0, colon)), trim(declaration.substr(colon + 1)))) return;
        }
        if (semi == std::string_view::npos) return;
        style.remove_prefix(semi + 1);
    }
}

}  // namespace pelkxl_reader::xlsx::vml_style
