#pragma once
// Scanning helpers shared by the XML parser and the block index.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "pelkrender_agent/xml.hpp"

namespace pelkrender_agent::xml::detail {

// Byte length of the Unicode White_Space character at `pos`, or 0.
inline std::size_t space_at(std::string_view s, std::size_t pos) { return base::utf8::white_space_at(s, pos); }

// Byte length of the Unicode White_Space character that ends just before `end`, or 0.
inline std::size_t space_before(std::string_view s, std::size_t end) {
    if (end == 0) return 0;
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        if (space_at(s, end - len) == len) return len;
    }
    return 0;
}

inline std::size_t skip_space(std::string_view s, std::size_t pos) {
    while (pos < s.size()) {
        const std::size_t n = space_at(s, pos);
        if (n == 0) break;
        pos += n;
    }
    return pos;
}

inline std::string_view trim(std::string_view s) {
    // Printable ASCII at both ends: nothing to trim.
    if (!s.empty()) {
        const auto f = static_cast<unsigned char>(s.front());
        const auto b = static_cast<unsigned char>(s.back());
        if (f > 0x20 && f < 0x80 && b > 0x20 && b < 0x80) return s;
    }
    std::size_t b = skip_space(s, 0);
    std::size_t e = s.size();
    while (e > b) {
        const std::size_t n = space_before(s, e);
        if (n == 0) break;
        e -= n;
    }
    return s.substr(b, e - b);
}

inline std::size_t find_byte(std::string_view s, std::size_t from, char c) {
    if (from >= s.size()) return std::string_view::npos;
    // Most searches end within a few bytes: look there before calling memchr.
    const std::size_t near = std::min(s.size(), from + 16);
    for (std::size_t i = from; i < near; ++i) {
        if (s[i] == c) return i;
    }
    if (near == s.size()) return std::string_view::npos;
    const void* p = std::memchr(s.data() + near, c, s.size() - near);
    return p ? static_cast<std::size_t>(static_cast<const char*>(p) - s.data()) : std::string_view::npos;
}

struct RawToken {
    Token token;
    std::size_t end = 0;
    const char* error = nullptr;  // detail text when the token does not end
};

// The tokenizer proper; the error is a detail text, formatted by the callers.
RawToken scan(std::string_view text, std::size_t pos);

// Walks attribute text; calls `emit(name, raw_value)` per pair. Returns the
// detail text of the first fault, or nullptr.
template <class Emit>
const char* scan_attributes(std::string_view s, Emit&& emit) {
    std::size_t i = 0;
    for (;;) {
        i = skip_space(s, i);
        if (i >= s.size()) return nullptr;
        const std::size_t eq = find_byte(s, i, '=');
        if (eq == std::string_view::npos) return "attribute without value";
        std::string_view name = trim(s.substr(i, eq - i));
        std::size_t j = skip_space(s, eq + 1);
        if (j >= s.size()) return "attribute value";
        const char q = s[j];
        if (q != '"' && q != '\'') return "unquoted attribute";
        const std::size_t close = find_byte(s, j + 1, q);
        if (close == std::string_view::npos) return "unterminated attribute";
        emit(name, s.substr(j + 1, close - j - 1));
        i = close + 1;
    }
}

std::string malformed(std::string_view part, std::string_view detail);

}  // namespace pelkrender_agent::xml::detail
