#pragma once
// Characters of a text with their byte offsets, and ASCII case-blind
// comparison of names. A byte that is not UTF-8 reads as U+FFFD.
#include <cstddef>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"

namespace pelkrender_fonts::detail {

// Calls fn(character, start byte, end byte) for each character.
template <typename Fn>
void each_char(std::string_view text, Fn&& fn) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        auto c = base::utf8::next(text, pos);
        if (!c) pos = start + 1;
        fn(c ? *c : char32_t{0xFFFD}, start, pos);
    }
}

struct Decoded {
    std::vector<char32_t> chars;
    std::vector<std::size_t> offsets;  // one more than chars: the end of the text last
};

inline Decoded decode(std::string_view text) {
    Decoded d;
    each_char(text, [&](char32_t c, std::size_t start, std::size_t) {
        d.chars.push_back(c);
        d.offsets.push_back(start);
    });
    d.offsets.push_back(text.size());
    return d;
}

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

}  // namespace pelkrender_fonts::detail
