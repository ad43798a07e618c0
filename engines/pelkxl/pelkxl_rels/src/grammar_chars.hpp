#pragma once
// Character classes shared by the grammars and the percent decoding.
#include <cstddef>
#include <string_view>

#include "base/utf8.hpp"

namespace pelkxl_rels::detail {

constexpr bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }

// Value of a hex digit of either case, or -1.
constexpr int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool ascii_equals_ignore_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// Byte length of the Unicode White_Space character at `pos`, else 0.
inline std::size_t white_space_at(std::string_view s, std::size_t pos) {
    std::size_t next = pos;
    auto c = base::utf8::next(s, next);
    if (!c) return 0;
    const char32_t v = *c;
    const bool ws = (v >= 0x09 && v <= 0x0D) || v == 0x20 || v == 0x85 || v == 0xA0 || v == 0x1680 ||
                    (v >= 0x2000 && v <= 0x200A) || v == 0x2028 || v == 0x2029 || v == 0x202F ||
                    v == 0x205F || v == 0x3000;
    return ws ? next - pos : 0;
}

}  // namespace pelkxl_rels::detail
