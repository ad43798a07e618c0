#pragma once
// Characters of a UTF-8 text by byte offset; ill-formed bytes are one
// character (U+FFFD) each.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/utf8.hpp"

namespace pelkrender_text::detail {

// Decodes one character at `pos`; ill-formed bytes are one U+FFFD each.
inline char32_t decode(std::string_view text, std::size_t& pos) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
        ++pos;
        return b;
    }
    // Two- and three-byte characters outside the surrogates inline; the rest
    // through the full decoder.
    if (b >= 0xC2 && b < 0xE0 && pos + 1 < text.size()) {
        const auto c1 = static_cast<unsigned char>(text[pos + 1]);
        if ((c1 & 0xC0) == 0x80) {
            pos += 2;
            return (char32_t(b & 0x1F) << 6) | (c1 & 0x3F);
        }
    } else if (b >= 0xE1 && b < 0xED && pos + 2 < text.size()) {
        const auto c1 = static_cast<unsigned char>(text[pos + 1]);
        const auto c2 = static_cast<unsigned char>(text[pos + 2]);
        if ((c1 & 0xC0) == 0x80 && (c2 & 0xC0) == 0x80) {
            pos += 3;
            return (char32_t(b & 0x0F) << 12) | (char32_t(c1 & 0x3F) << 6) | (c2 & 0x3F);
        }
    }
    auto c = base::utf8::next(text, pos);
    return c ? *c : 0xFFFD;
}

// True when byte `at` begins a character (or is the end of the text).
inline bool char_start(std::string_view text, std::uint64_t at) {
    if (at == 0 || at >= text.size()) return true;
    const auto b = static_cast<unsigned char>(text[at]);
    if ((b & 0xC0) != 0x80) return true;
    for (std::uint64_t k = 1; k <= 3 && k <= at; ++k) {
        const std::size_t lead = at - k;
        if ((static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) continue;
        std::size_t pos = lead;
        const bool ok = base::utf8::next(text, pos).has_value();
        return !(ok && pos > at);
    }
    return true;
}

}  // namespace pelkrender_text::detail
