#pragma once
// Scanning helpers shared by the XML parser and the block index.
#include <algorithm>
#include <array>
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

// Bytes that end a tag name on the quick path; the rest of the tag decides
// what they mean.
inline constexpr auto kNameStop = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : {' ', '\t', '\n', '\f', '\r', '>', '/', '"', '\''}) t[c] = true;
    return t;
}();
// Bytes that end an attribute name on the quick path; anything but '=' and
// white space sends the tag to the exact path.
inline constexpr auto kAttrNameStop = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r', '>', '/', '"', '\'', '=', '<'}) t[c] = true;
    for (int c = 0x80; c < 0x100; ++c) t[static_cast<std::size_t>(c)] = true;
    return t;
}();
inline constexpr bool space_byte(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

struct QuickTag {
    std::size_t open_end = 0;
    std::size_t name_size = 0;
    bool self_closing = false;
};
enum class Quick { done, exact, stopped };

// The start tag at `lt` when it is plain: a name, then attributes of ASCII
// names and quoted values separated by ASCII white space. Calls
// `attr(name, value, value_end)` per attribute (offsets into `s`; false stops
// the walk). `exact` when the tag needs the tokenizer's own rules.
template <class Attr>
Quick quick_start_tag(std::string_view s, std::size_t lt, QuickTag& tag, Attr&& attr) {
    const char* p = s.data();
    const std::size_t n = s.size();
    std::size_t i = lt + 1;
    while (i < n && !kNameStop[static_cast<unsigned char>(p[i])]) ++i;
    tag.name_size = i - lt - 1;
    for (;;) {
        while (i < n && space_byte(static_cast<unsigned char>(p[i]))) ++i;
        if (i >= n) return Quick::exact;
        const char c = p[i];
        if (c == '>') {
            tag.open_end = i + 1;
            tag.self_closing = false;
            return Quick::done;
        }
        if (c == '/') {
            if (i + 1 < n && p[i + 1] == '>') {
                tag.open_end = i + 2;
                tag.self_closing = true;
                return Quick::done;
            }
            return Quick::exact;
        }
        const std::size_t name = i;
        while (i < n && !kAttrNameStop[static_cast<unsigned char>(p[i])]) ++i;
        if (i == name) return Quick::exact;
        while (i < n && space_byte(static_cast<unsigned char>(p[i]))) ++i;
        if (i >= n || p[i] != '=') return Quick::exact;
        ++i;
        while (i < n && space_byte(static_cast<unsigned char>(p[i]))) ++i;
        if (i >= n || (p[i] != '"' && p[i] != '\'')) return Quick::exact;
        const char q = p[i];
        const std::size_t value = i + 1;
        const std::size_t close = find_byte(s, value, q);
        if (close == std::string_view::npos) return Quick::exact;
        if (!attr(name, value, close)) return Quick::stopped;
        i = close + 1;
    }
}

// Whether an end tag that repeats `name` byte for byte closes it: the end
// tag's name is trimmed and ends at the first '>'.
inline bool plain_name(std::string_view name) {
    return name.find('>') == std::string_view::npos && trim(name).size() == name.size();
}

// Offset just past the end tag at `lt` when it repeats `open` byte for byte
// and `open` is plain; 0 otherwise.
inline std::size_t quick_end_tag(std::string_view s, std::size_t lt, std::string_view open, bool plain) {
    const std::size_t close_end = lt + 3 + open.size();
    if (plain && close_end <= s.size() && s[close_end - 1] == '>' &&
        std::memcmp(s.data() + lt + 2, open.data(), open.size()) == 0) {
        return close_end;
    }
    return 0;
}

// Offset of the first '<' at or after `pos`, or the size of `s`.
inline std::size_t next_lt(std::string_view s, std::size_t pos) {
    if (pos < s.size() && s[pos] == '<') return pos;
    const void* hit = pos < s.size() ? std::memchr(s.data() + pos, '<', s.size() - pos) : nullptr;
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - s.data()) : s.size();
}

}  // namespace pelkrender_agent::xml::detail
