#pragma once
// UTF-8 helpers: validation, lossy decoding, scalar counts and UTF-16 offsets.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.hpp"

namespace base::utf8 {

// True when `s` is well-formed UTF-8 (no surrogates, no overlongs, <= U+10FFFF).
bool valid(std::string_view s);
inline bool valid(ByteView b) { return valid(as_text(b)); }

// Byte offset of the first ill-formed sequence, or npos when valid.
std::size_t first_invalid(std::string_view s);

// Decodes `b` as UTF-8, replacing each maximal ill-formed subpart with U+FFFD.
std::string lossy(ByteView b);
inline std::string lossy(std::string_view s) { return lossy(as_bytes(s)); }

// Decodes one scalar value at `pos` of valid UTF-8 and advances `pos`.
// On ill-formed input returns nullopt and advances by one byte.
std::optional<char32_t> next(std::string_view s, std::size_t& pos);

// Appends the UTF-8 encoding of a scalar value (surrogates and values above
// U+10FFFF are written as U+FFFD).
void append(std::string& out, char32_t c);

// Number of Unicode scalar values of valid UTF-8.
std::size_t scalar_count(std::string_view s);

// Length in UTF-16 code units of valid UTF-8.
std::size_t utf16_len(std::string_view s);

// UTF-16 offset of byte offset `byte` (clamped to the end; a byte offset inside a
// character counts the whole character before it).
std::size_t utf16_offset(std::string_view s, std::size_t byte);

// Byte offset of UTF-16 offset `units`, or nullopt when it falls past the end
// or inside a surrogate pair.
std::optional<std::size_t> byte_offset_of_utf16(std::string_view s, std::size_t units);

// True when `byte` is a character boundary of `s` (0 and s.size() are).
bool is_boundary(std::string_view s, std::size_t byte);

// True for the characters with the Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

namespace detail {
std::size_t white_space_at_non_ascii(std::string_view s, std::size_t pos);
}

// Byte length of the White_Space character that starts at byte `pos` of `s`;
// 0 for any other character and for ill-formed bytes.
inline std::size_t white_space_at(std::string_view s, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(s[pos]);
    if (lead < 0x80) return is_white_space(lead) ? 1 : 0;
    return lead < 0xC2 ? 0 : detail::white_space_at_non_ascii(s, pos);
}

// `s` without the White_Space characters at both ends.
std::string_view trim_white_space(std::string_view s);

// Code page 437 to UTF-8 (bytes below 0x80 as ASCII).
std::string from_cp437(ByteView b);

}  // namespace base::utf8
