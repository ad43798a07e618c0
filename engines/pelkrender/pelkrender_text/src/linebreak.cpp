#include "pelkrender_text/linebreak.hpp"

#include <limits>
#include <memory>

#include <algorithm>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include "base/utf8.hpp"
#include "icu_break.hpp"

namespace pelkrender_text::linebreak {

namespace {

bool after_zwj(std::string_view text, std::uint64_t at) {
    return at >= 3 && static_cast<unsigned char>(text[at - 3]) == 0xE2 &&
           static_cast<unsigned char>(text[at - 2]) == 0x80 && static_cast<unsigned char>(text[at - 1]) == 0x8D;
}

// Breaks inside one piece of at most 2^31 - 1 bytes, offsets moved by `base`.
void piece_breaks(UBreakIterator* it, std::string_view text, std::uint64_t base,
                  std::vector<BreakOpportunity>& out) {
    UErrorCode err = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &err);
    if (U_FAILURE(err)) return;
    ubrk_setUText(it, ut, &err);
    if (U_SUCCESS(err)) {
        for (std::int32_t p = ubrk_next(it); p != UBRK_DONE; p = ubrk_next(it)) {
            const auto at = static_cast<std::uint64_t>(p);
            if (at >= text.size()) break;
            const std::int32_t status = ubrk_getRuleStatus(it);
            const bool hard = status >= UBRK_LINE_HARD && status < UBRK_LINE_HARD_LIMIT;
            if (!hard && after_zwj(text, at)) continue;
            out.push_back({base + at, hard ? BreakKind::Mandatory : BreakKind::Allowed});
        }
    }
    // Detach the text before it goes.
    UErrorCode reset = U_ZERO_ERROR;
    ubrk_setText(it, nullptr, 0, &reset);
    utext_close(ut);
}

// Line_Break class after the default resolution of ambiguous, unknown and
// complex-context characters.
ULineBreak line_class_of(char32_t c) {
    const auto lb = static_cast<ULineBreak>(u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LINE_BREAK));
    switch (lb) {
        case U_LB_AMBIGUOUS:
        case U_LB_SURROGATE:
        case U_LB_UNKNOWN:
            return U_LB_ALPHABETIC;
        case U_LB_COMPLEX_CONTEXT: {
            const auto gc = u_charType(static_cast<UChar32>(c));
            return gc == U_NON_SPACING_MARK || gc == U_COMBINING_SPACING_MARK ? U_LB_COMBINING_MARK : U_LB_ALPHABETIC;
        }
        case U_LB_CONDITIONAL_JAPANESE_STARTER:
            return U_LB_NONSTARTER;
        default:
            return lb;
    }
}


struct AsciiLineClasses {
    ULineBreak c[128];
    AsciiLineClasses() {
        for (char32_t i = 0; i < 128; ++i) c[i] = line_class_of(i);
    }
};

ULineBreak line_class(char32_t c) {
    static const AsciiLineClasses ascii;
    return c < 128 ? ascii.c[c] : line_class_of(c);
}

bool attaches(ULineBreak c) { return c == U_LB_COMBINING_MARK || c == U_LB_ZWJ; }

struct Char {
    char32_t c = 0;
    std::size_t start = 0, end = 0;
};

Char char_at(std::string_view text, std::size_t pos) {
    Char ch{0, pos, pos};
    auto d = base::utf8::next(text, ch.end);
    ch.c = d ? *d : 0xFFFD;
    return ch;
}

// The character that ends at `pos` (> 0).
Char char_before(std::string_view text, std::size_t pos) {
    for (std::size_t k = 1; k <= 4 && k <= pos; ++k) {
        const auto b = static_cast<unsigned char>(text[pos - k]);
        if ((b & 0xC0) == 0x80) continue;
        Char ch = char_at(text, pos - k);
        if (ch.end == pos) return ch;
        break;
    }
    return Char{0xFFFD, pos - 1, pos};
}

// True when a hyphen, an infix separator or a break symbol begins at `p`:
// - , . : ; / and U+037E U+0589 U+060C U+060D U+07F8 U+2044 U+FE10 U+FE13 U+FE14.
bool candidate_at(std::string_view text, std::size_t p) {
    const auto b = static_cast<unsigned char>(text[p]);
    switch (b) {
        case '-': case ',': case '.': case ':': case ';': case '/':
            return true;
        case 0xCD: case 0xD6: case 0xD8: case 0xDF: case 0xE2: case 0xEF:
            break;
        default:
            return false;
    }
    auto at = [&](std::size_t k) { return p + k < text.size() ? static_cast<unsigned char>(text[p + k]) : 0; };
    switch (b) {
        case 0xCD: return at(1) == 0xBE;
        case 0xD6: return at(1) == 0x89;
        case 0xD8: return at(1) == 0x8C || at(1) == 0x8D;
        case 0xDF: return at(1) == 0xB8;
        case 0xE2: return at(1) == 0x81 && at(2) == 0x84;
        default: return at(1) == 0xB8 && (at(2) == 0x90 || at(2) == 0x93 || at(2) == 0x94);
    }
}

// The iterator keeps two pairs unbroken that the default rules break: a
// hyphen that begins a word before a letter, and an infix separator before a
// digit when no number precedes the separator. It also breaks between a
// space and an infix separator, which the default rules never do (unless a
// zero width space comes before the spaces). Restores the default rules; only
// the neighbourhood of hyphens, separators and slashes is looked at.
void restore_default_breaks(std::string_view text, std::vector<BreakOpportunity>& out) {
    std::vector<BreakOpportunity> added;
    std::vector<std::uint64_t> dropped;
    // Whether a number (NU (NU | SY | IS)*) runs up to the end of the last
    // separator or slash looked at.
    std::size_t last_end = SIZE_MAX;
    bool last_in_number = false;
    for (std::size_t p = 0; p < text.size(); ++p) {
        if (!candidate_at(text, p)) continue;
        const Char here = char_at(text, p);
        const ULineBreak cls = line_class(here.c);
        if (cls != U_LB_HYPHEN && cls != U_LB_INFIX_NUMERIC && cls != U_LB_BREAK_SYMBOLS) continue;

        // The base before this character, marks attached to it skipped.
        ULineBreak before = U_LB_MANDATORY_BREAK;  // start of text
        ULineBreak base = U_LB_MANDATORY_BREAK;
        std::size_t base_end = p;
        bool in_number = false;
        {
            std::size_t at = p;
            bool first = true;
            while (at > 0) {
                const Char prev = char_before(text, at);
                const ULineBreak c = line_class(prev.c);
                if (first) before = c;
                first = false;
                base_end = at;
                if (!attaches(c)) {
                    base = c;
                    break;
                }
                at = prev.start;
            }
            if (base == U_LB_NUMERIC) in_number = true;
            else if ((base == U_LB_INFIX_NUMERIC || base == U_LB_BREAK_SYMBOLS) && base_end == last_end)
                in_number = last_in_number;
        }
        last_end = here.end;
        last_in_number = in_number;
        if (cls == U_LB_BREAK_SYMBOLS) continue;

        if (cls == U_LB_INFIX_NUMERIC && before == U_LB_SPACE) {
            std::size_t at = p;
            while (at > 0 && text[at - 1] == ' ') --at;
            const bool after_zw = at >= 3 && text.substr(at - 3, 3) == "\xE2\x80\x8B";
            if (!after_zw) dropped.push_back(p);
        }
        // The next base after this character and the marks attached to it.
        std::size_t at = here.end;
        ULineBreak last = cls;
        while (at < text.size()) {
            const Char next = char_at(text, at);
            const ULineBreak c = line_class(next.c);
            if (!attaches(c)) {
                if (last == U_LB_ZWJ) break;
                const bool hyphen_word = cls == U_LB_HYPHEN && (before == U_LB_MANDATORY_BREAK ||
                                                               before == U_LB_CARRIAGE_RETURN || before == U_LB_LINE_FEED ||
                                                               before == U_LB_NEXT_LINE || before == U_LB_SPACE ||
                                                               before == U_LB_ZWSPACE) &&
                                         (c == U_LB_ALPHABETIC || c == U_LB_HEBREW_LETTER);
                const bool separator_digit = cls == U_LB_INFIX_NUMERIC && !in_number && c == U_LB_NUMERIC;
                if (hyphen_word || separator_digit) added.push_back({at, BreakKind::Allowed});
                break;
            }
            last = c;
            at = next.end;
        }
        p = here.end - 1;
    }
    if (!dropped.empty()) {
        std::erase_if(out, [&](const BreakOpportunity& b) {
            return b.kind == BreakKind::Allowed && std::binary_search(dropped.begin(), dropped.end(), b.offset);
        });
    }
    if (added.empty()) return;
    std::vector<BreakOpportunity> merged;
    merged.reserve(out.size() + added.size());
    std::size_t i = 0, j = 0;
    while (i < out.size() || j < added.size()) {
        if (j == added.size() || (i < out.size() && out[i].offset <= added[j].offset)) {
            if (j < added.size() && out[i].offset == added[j].offset) ++j;
            merged.push_back(out[i++]);
        } else {
            merged.push_back(added[j++]);
        }
    }
    out.swap(merged);
}

}  // namespace

std::vector<BreakOpportunity> break_opportunities(std::string_view text) {
    std::vector<BreakOpportunity> out;
    if (text.empty()) return out;
    out.reserve(4);
    thread_local detail::BreakIterator iterator(UBRK_LINE);
    if (iterator.it) {
        // The iterator counts in 32 bits: a longer text is taken in pieces that
        // end after a line feed where there is one.
        constexpr std::size_t kPiece = std::numeric_limits<std::int32_t>::max();
        std::size_t from = 0;
        while (from < text.size()) {
            std::size_t to = text.size();
            if (to - from > kPiece) {
                to = from + kPiece;
                const std::size_t lf = text.rfind('\n', to - 1);
                if (lf != std::string_view::npos && lf >= from) {
                    to = lf + 1;
                } else {
                    while (to > from + 1 && (static_cast<unsigned char>(text[to]) & 0xC0) == 0x80) --to;
                }
            }
            piece_breaks(iterator.it, text.substr(from, to - from), from, out);
            if (to < text.size()) {
                const BreakKind kind = text[to - 1] == '\n' ? BreakKind::Mandatory : BreakKind::Allowed;
                out.push_back({to, kind});
            }
            from = to;
        }
    }
    restore_default_breaks(text, out);
    out.push_back({text.size(), BreakKind::Mandatory});
    return out;
}

}  // namespace pelkrender_text::linebreak
