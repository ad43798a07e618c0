#include "pelkrender_fonts/office_arabic.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <unicode/uchar.h>

#include "text_chars.hpp"

namespace pelkrender_fonts::office_arabic {

namespace {

using profiles::OfficeAdvance;
using profiles::OfficeAdvances;
using detail::decode;
using detail::Decoded;

enum class Join : std::uint8_t { U, T, D, R, L, C };

Join joining(char32_t c) {
    switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_JOINING_TYPE)) {
        case U_JT_TRANSPARENT: return Join::T;
        case U_JT_DUAL_JOINING: return Join::D;
        case U_JT_RIGHT_JOINING: return Join::R;
        case U_JT_LEFT_JOINING: return Join::L;
        case U_JT_JOIN_CAUSING: return Join::C;
        default: return Join::U;
    }
}

bool joins_forward(Join j) { return j == Join::D || j == Join::L || j == Join::C; }
bool joins_backward(Join j) { return j == Join::D || j == Join::R || j == Join::C; }

constexpr char32_t kAlef = 0x0627, kLam = 0x0644, kHeh = 0x0647;

bool is_alef_for_lam(char32_t c) { return c == 0x0622 || c == 0x0623 || c == 0x0625 || c == 0x0627; }

// Ligature advances: regular, bold.
constexpr std::uint16_t kLamAlefMaddaIsolated[2] = {1114, 1108}, kLamAlefMaddaFinal[2] = {1230, 1220};
constexpr std::uint16_t kLamAlefIsolated[2] = {1114, 996}, kLamAlefFinal[2] = {1230, 1108};
constexpr std::uint16_t kAllah[2] = {1624, 1744};
constexpr std::uint16_t kLamLamHeh[2] = {1262, 1440};

}  // namespace

OfficeAdvances arial_advances(std::span<const ArabicAdvance> table, std::string_view text, bool bold,
                              std::string_view before, std::string_view after) {
    const Decoded d = decode(text);
    const Decoded tail = decode(after);
    const std::size_t n = d.chars.size();
    const std::size_t column = bold ? 4 : 0;

    auto lookup = [&](char32_t c) -> const ArabicAdvance* {
        auto it = std::lower_bound(table.begin(), table.end(), c,
                                   [](const ArabicAdvance& a, char32_t cp) { return a.code < cp; });
        return it != table.end() && it->code == c ? &*it : nullptr;
    };
    // Index of the next non-transparent character of the run after i, or n.
    auto next_in_run = [&](std::size_t i) {
        std::size_t j = i + 1;
        while (j < n && joining(d.chars[j]) == Join::T) ++j;
        return j;
    };
    // Joining type of the next non-transparent character after i, looked for
    // in the run and then in the text after it.
    auto next_type = [&](std::size_t i) {
        const std::size_t j = next_in_run(i);
        if (j < n) return joining(d.chars[j]);
        for (char32_t c : tail.chars)
            if (Join t = joining(c); t != Join::T) return t;
        return Join::U;
    };
    // The ligature's advance when every mark inside is in the table.
    auto ligature = [&](std::size_t from, std::size_t to, std::uint16_t advance) -> std::optional<double> {
        for (std::size_t k = from; k <= to; ++k)
            if (joining(d.chars[k]) == Join::T && !lookup(d.chars[k])) return std::nullopt;
        return advance / 2048.0;
    };

    Join previous = Join::U;
    {
        const Decoded head = decode(before);
        for (auto it = head.chars.rbegin(); it != head.chars.rend(); ++it)
            if (Join t = joining(*it); t != Join::T) {
                previous = t;
                break;
            }
    }

    OfficeAdvances out;
    std::size_t i = 0;
    while (i < n) {
        const char32_t c = d.chars[i];
        const Join j = joining(c);
        const bool joined_previous = joins_forward(previous) && joins_backward(j);

        if (c == kAlef && !joined_previous) {
            const std::size_t l1 = next_in_run(i);
            const std::size_t l2 = l1 < n ? next_in_run(l1) : n;
            const std::size_t h = l2 < n ? next_in_run(l2) : n;
            if (h < n && d.chars[l1] == kLam && d.chars[l2] == kLam && d.chars[h] == kHeh &&
                !joins_backward(next_type(h))) {
                out.push_back({d.offsets[i], d.offsets[h + 1], ligature(i, h, kAllah[bold])});
                previous = Join::D;
                i = h + 1;
                continue;
            }
        }
        if (c == kLam) {
            const std::size_t a = next_in_run(i);
            if (a < n && is_alef_for_lam(d.chars[a])) {
                const bool madda = d.chars[a] == 0x0622;
                const std::uint16_t* table_row = joined_previous ? (madda ? kLamAlefMaddaFinal : kLamAlefFinal)
                                                                 : (madda ? kLamAlefMaddaIsolated : kLamAlefIsolated);
                out.push_back({d.offsets[i], d.offsets[a + 1], ligature(i, a, table_row[bold])});
                previous = Join::R;
                i = a + 1;
                continue;
            }
            if (!joined_previous) {
                const std::size_t l2 = a;
                const std::size_t h = l2 < n ? next_in_run(l2) : n;
                if (h < n && d.chars[l2] == kLam && d.chars[h] == kHeh && !joins_backward(next_type(h))) {
                    out.push_back({d.offsets[i], d.offsets[h + 1], ligature(i, h, kLamLamHeh[bold])});
                    previous = Join::D;
                    i = h + 1;
                    continue;
                }
            }
        }

        std::optional<double> advance;
        if ((c >= 0x200C && c <= 0x200F) || c == 0x061C) {
            advance = 0.0;
        } else if (const ArabicAdvance* row = lookup(c)) {
            const bool joined_next = joins_forward(j) && joins_backward(next_type(i));
            const std::size_t form = joined_previous ? (joined_next ? 2 : 3) : (joined_next ? 1 : 0);
            advance = row->advances[column + form] / 2048.0;
        }
        out.push_back({d.offsets[i], d.offsets[i + 1], advance});
        if (j != Join::T) previous = j;
        ++i;
    }
    return out;
}

OfficeAdvances space_advances(std::string_view text) {
    OfficeAdvances out;
    std::size_t pending = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ' ') continue;
        if (i > pending) out.push_back({pending, i, std::nullopt});
        out.push_back({i, i + 1, 500.0 / 2048.0});
        pending = i + 1;
    }
    if (pending < text.size()) out.push_back({pending, text.size(), std::nullopt});
    return out;
}

}  // namespace pelkrender_fonts::office_arabic
