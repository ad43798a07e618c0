#include "pelkxl_writer/xml_escape.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/xml_pull.hpp"
#include "pelkxl_rels/xstring.hpp"

namespace pelkxl_writer::xml_escape {

namespace {

// Byte classes: bit 1 = escaped in element content, bit 2 = escaped in an
// attribute value, bit 4 = may start an "_xHHHH_" concern (a forbidden control,
// the lead byte of U+FFFE/U+FFFF, an underscore).
constexpr std::uint8_t kText = 1, kAttr = 2, kCode = 4;

constexpr std::array<std::uint8_t, 256> make_classes() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 0x20; ++c)
        if (c != '\t' && c != '\n' && c != '\r') t[c] = kCode;
    t['_'] = kCode;
    t[0xEF] = kCode;
    t['&'] = t['<'] = t['>'] = kText | kAttr;
    t['\r'] = kText;
    t['"'] = t['\''] = kAttr;
    return t;
}
constexpr auto kClasses = make_classes();

// First position at or after `from` whose class shares a bit with `Mask`.
// Sixteen bytes at a time are tested for the bytes of those classes; the few
// candidates are then looked up.
template <std::uint8_t Mask>
std::size_t find_class(std::string_view s, std::size_t from) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = from;
#if defined(__SSE2__)
    const auto eq = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i m = _mm_setzero_si128();
        if constexpr ((Mask & (kText | kAttr)) != 0) m = _mm_or_si128(eq(v, '&'), _mm_or_si128(eq(v, '<'), eq(v, '>')));
        if constexpr ((Mask & kAttr) != 0) m = _mm_or_si128(m, _mm_or_si128(eq(v, '"'), eq(v, '\'')));
        if constexpr ((Mask & kCode) != 0) {
            const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);  // below 0x20
            m = _mm_or_si128(m, _mm_or_si128(low, _mm_or_si128(eq(v, '_'), eq(v, static_cast<char>(0xEF)))));
        } else if constexpr ((Mask & kText) != 0) {
            m = _mm_or_si128(m, eq(v, '\r'));
        }
        for (auto bits = static_cast<unsigned>(_mm_movemask_epi8(m)); bits != 0; bits &= bits - 1) {
            const std::size_t j = i + static_cast<std::size_t>(__builtin_ctz(bits));
            if (kClasses[p[j]] & Mask) return j;
        }
    }
#endif
    for (; i < n; ++i)
        if (kClasses[p[i]] & Mask) return i;
    return std::string_view::npos;
}

// Appends the text from `from` up to the next byte of `mask`, in chunks that
// stay in cache between the scan and the copy; gives that byte's position, or
// npos once everything is appended.
template <std::uint8_t Mask>
std::size_t append_to_class(std::string& out, std::string_view s, std::size_t from) {
    constexpr std::size_t kChunk = 64 * 1024;
    for (std::size_t i = from;;) {
        const std::size_t end = std::min(s.size(), i + kChunk);
        const std::size_t j = find_class<Mask>(s.substr(0, end), i);
        out.append(s.substr(i, (j == std::string_view::npos ? end : j) - i));
        if (j != std::string_view::npos) return j;
        if (end == s.size()) return std::string_view::npos;
        i = end;
    }
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A seven-byte "_xHHHH_" starts at i.
bool escape_shaped(std::string_view s, std::size_t i) {
    return i + 7 <= s.size() && s[i] == '_' && s[i + 1] == 'x' && is_hex(s[i + 2]) && is_hex(s[i + 3]) &&
           is_hex(s[i + 4]) && is_hex(s[i + 5]) && s[i + 6] == '_';
}

// Length of a forbidden character at i (0 when there is none).
std::size_t forbidden_at(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20) return (c == '\t' || c == '\n' || c == '\r') ? 0 : 1;
    if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE)
        return 3;
    return 0;
}

// Whether the spreadsheet form needs "_xHHHH_" escapes anywhere from `from` on.
bool needs_code(std::string_view s, std::size_t from) {
    for (std::size_t i = find_class<kCode>(s, from); i != std::string_view::npos;
         i = find_class<kCode>(s, i + 1)) {
        if (forbidden_at(s, i) || escape_shaped(s, i)) return true;
    }
    return false;
}

// "_xHHHH_" escapes for everything but tab, line feed and carriage return,
// which keep their XML forms: the text is encoded between them.
std::string encode_codes(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 6);
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t end = s.find_first_of("\t\n\r", start);
        if (end == std::string_view::npos) end = s.size();
        out += pelkxl_rels::xstring::encode_attribute(s.substr(start, end - start)).view();
        if (end == s.size()) break;
        out.push_back(s[end]);
        start = end + 1;
    }
    return out;
}

}  // namespace

std::string drop_forbidden(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (const std::size_t n = forbidden_at(s, i)) {
            out.append(s.substr(run, i - run));
            i += n;
            run = i;
        } else {
            ++i;
        }
    }
    out.append(s.substr(run));
    return out;
}

namespace {

// The entity of an element-content character, if it has one.
bool append_entity(std::string& out, char c) {
    switch (c) {
        case '&': out += "&amp;"; return true;
        case '<': out += "&lt;"; return true;
        case '>': out += "&gt;"; return true;
        case '\r': out += "&#13;"; return true;
        default: return false;
    }
}

// Element-content escaping of text known to hold no forbidden character.
void push_content(std::string& out, std::string_view s, std::size_t from) {
    for (std::size_t i = append_to_class<kText>(out, s, from); i != std::string_view::npos;
         i = append_to_class<kText>(out, s, i + 1))
        append_entity(out, s[i]);
}

// Tab, line feed and carriage return as character references: a reader
// normalises them to spaces in attribute values.
std::string with_break_references(std::string s) {
    std::size_t at = s.find_first_of("\t\n\r");
    if (at == std::string::npos) return s;
    std::string out(s, 0, at);
    out.reserve(s.size() + 8);
    for (; at < s.size(); ++at) {
        switch (s[at]) {
            case '\t': out += "&#9;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            default: out += s[at];
        }
    }
    return out;
}

}  // namespace

bool has_forbidden(std::string_view text) {
    for (std::size_t i = find_class<kCode>(text, 0); i != std::string_view::npos;
         i = find_class<kCode>(text, i + 1))
        if (forbidden_at(text, i)) return true;
    return false;
}

void push_escaped_text(std::string& out, std::string_view text) {
    const auto is_break = [](char c) { return c == '\t' || c == '\n' || c == '\r'; };
    std::size_t done = 0;  // text before this is written for good
    for (std::size_t i = append_to_class<kText | kCode>(out, text, 0); i != std::string_view::npos;
         i = append_to_class<kText | kCode>(out, text, i)) {
        const char c = text[i];
        if (append_entity(out, c)) {
            ++i;
            continue;
        }
        if (!forbidden_at(text, i) && !escape_shaped(text, i)) {
            out += c;
            ++i;
            continue;
        }
        // An escape written here can turn an underscore before it into the
        // start of one, so the encoder takes the whole stretch between tab,
        // line feed and carriage return (which keep their XML forms): the
        // part of it already written is taken back.
        std::size_t from = i;
        while (from > done && !is_break(text[from - 1])) --from;
        std::size_t written = 0;
        for (std::size_t k = from; k < i; ++k) written += text[k] == '&' ? 5 : text[k] == '<' || text[k] == '>' ? 4 : 1;
        out.resize(out.size() - written);
        std::size_t end = i;
        while (end < text.size() && !is_break(text[end])) ++end;
        push_content(out, pelkxl_rels::xstring::encode_attribute(text.substr(from, end - from)).view(), 0);
        i = done = end;
    }
}

std::string text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    push_escaped_text(out, text);
    return out;
}

std::string attr(std::string_view text) {
    const std::size_t first = find_class<kAttr | kCode>(text, 0);
    if (first == std::string_view::npos) return with_break_references(std::string(text));
    if (needs_code(text, first)) return with_break_references(base::xml_pull::escape(encode_codes(text)));
    return with_break_references(base::xml_pull::escape(text));
}

void push_markup_text(std::string& out, std::string_view text) {
    for (std::size_t i = append_to_class<kText | kCode>(out, text, 0); i != std::string_view::npos;
         i = append_to_class<kText | kCode>(out, text, i)) {
        if (append_entity(out, text[i])) {
            ++i;
        } else if (const std::size_t n = forbidden_at(text, i)) {
            i += n;
        } else {
            out += text[i];
            ++i;
        }
        if (i == text.size()) return;
    }
}

std::string markup_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    push_markup_text(out, text);
    return out;
}

std::string markup_attr(std::string_view text) {
    if (has_forbidden(text)) return with_break_references(base::xml_pull::escape(drop_forbidden(text)));
    if (find_class<kAttr>(text, 0) == std::string_view::npos) return with_break_references(std::string(text));
    return with_break_references(base::xml_pull::escape(text));
}

}  // namespace pelkxl_writer::xml_escape
