#include "pelkxl_writer/xml_escape.hpp"

#include <array>
#include <cstdint>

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

// First position at or after `from` whose class shares a bit with `mask`.
std::size_t find_class(std::string_view s, std::size_t from, std::uint8_t mask) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = from;
    for (; i + 4 <= n; i += 4) {
        if ((kClasses[p[i]] | kClasses[p[i + 1]] | kClasses[p[i + 2]] | kClasses[p[i + 3]]) & mask) break;
    }
    for (; i < n; ++i)
        if (kClasses[p[i]] & mask) return i;
    return std::string_view::npos;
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
    for (std::size_t i = find_class(s, from, kCode); i != std::string_view::npos;
         i = find_class(s, i + 1, kCode)) {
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

// Element-content escaping of text known to hold no forbidden character.
void push_content(std::string& out, std::string_view s, std::size_t first) {
    std::size_t run = 0;
    for (std::size_t i = first; i != std::string_view::npos; i = find_class(s, i + 1, kText)) {
        out.append(s.substr(run, i - run));
        switch (s[i]) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += "&#13;"; break;
        }
        run = i + 1;
    }
    out.append(s.substr(run));
}

}  // namespace

bool has_forbidden(std::string_view text) {
    for (std::size_t i = find_class(text, 0, kCode); i != std::string_view::npos;
         i = find_class(text, i + 1, kCode))
        if (forbidden_at(text, i)) return true;
    return false;
}

void push_escaped_text(std::string& out, std::string_view text) {
    const std::size_t first = find_class(text, 0, kText | kCode);
    if (first == std::string_view::npos) {
        out.append(text);
        return;
    }
    if (needs_code(text, first)) {
        const std::string coded = encode_codes(text);
        push_content(out, coded, find_class(coded, 0, kText));
        return;
    }
    push_content(out, text, find_class(text, first, kText));
}

std::string text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    push_escaped_text(out, text);
    return out;
}

std::string attr(std::string_view text) {
    const std::size_t first = find_class(text, 0, kAttr | kCode);
    if (first == std::string_view::npos) return std::string(text);
    if (needs_code(text, first)) return base::xml_pull::escape(encode_codes(text));
    return base::xml_pull::escape(text);
}

void push_markup_text(std::string& out, std::string_view text) {
    if (has_forbidden(text)) {
        const std::string kept = drop_forbidden(text);
        push_content(out, kept, find_class(kept, 0, kText));
        return;
    }
    push_content(out, text, find_class(text, 0, kText));
}

std::string markup_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    push_markup_text(out, text);
    return out;
}

std::string markup_attr(std::string_view text) {
    if (has_forbidden(text)) return base::xml_pull::escape(drop_forbidden(text));
    if (find_class(text, 0, kAttr) == std::string_view::npos) return std::string(text);
    return base::xml_pull::escape(text);
}

}  // namespace pelkxl_writer::xml_escape
