#include "pelkxl_rels/opc_grammar/part_name.hpp"

#include <optional>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "grammar_chars.hpp"
#include "part_name_check.hpp"

namespace pelkxl_rels::opc_grammar::part_name {

namespace {

using detail::hex_value;

GrammarError fail(GrammarErrorKind kind, std::optional<std::size_t> at = std::nullopt) {
    return GrammarError{kind, at};
}

bool is_scheme_char(char c) {
    return base::ascii::is_alnum(c) || c == '+' || c == '-' || c == '.';
}

// "ftp:" and the like before the first '/', '?' or '#'.
bool starts_with_scheme(std::string_view text) {
    std::size_t head_end = text.find_first_of("/?#");
    std::string_view head = text.substr(0, head_end);
    std::size_t colon = head.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    if (!base::ascii::is_alpha(head[0])) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        if (!is_scheme_char(head[i])) return false;
    }
    return true;
}

bool is_unreserved(unsigned char b) {
    return base::ascii::is_alnum(static_cast<char>(b)) || b == '-' || b == '.' || b == '_' || b == '~';
}

bool is_ascii_pchar(char c) {
    if (base::ascii::is_alnum(c)) return true;
    switch (c) {
        case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'':
        case '(': case ')': case '*': case '+': case ',': case ';': case '=': case ':': case '@':
            return true;
        default:
            return false;
    }
}

bool is_ucschar(char32_t c) {
    if (c >= 0xA0 && c <= 0xD7FF) return true;
    if (c >= 0xF900 && c <= 0xFDCF) return true;
    if (c >= 0xFDF0 && c <= 0xFFEF) return true;
    if (c >= 0x10000 && c <= 0xDFFFF) return (c & 0xFFFF) <= 0xFFFD;
    return c >= 0xE1000 && c <= 0xEFFFD;
}

std::optional<GrammarError> check_segment(std::string_view text, std::size_t start, std::size_t end) {
    if (start == end) return fail(GrammarErrorKind::PartNameEmptySegment, start);
    std::string_view seg = text.substr(start, end - start);
    if (seg.find_first_not_of('.') == std::string_view::npos) {
        return fail(GrammarErrorKind::PartNameSegmentWithoutNonDot, start);
    }
    if (seg.back() == '.') return fail(GrammarErrorKind::PartNameSegmentEndsWithDot, end - 1);
    std::size_t i = start;
    while (i < end) {
        const char c = text[i];
        if (c == '%') {
            if (end - i < 3) return fail(GrammarErrorKind::PartNameMalformedPercentEncoding, i);
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi < 0 || lo < 0) return fail(GrammarErrorKind::PartNameMalformedPercentEncoding, i);
            const auto b = static_cast<unsigned char>(hi * 16 + lo);
            if (b == '/' || b == '\\') return fail(GrammarErrorKind::PartNameEncodedSlash, i);
            if (is_unreserved(b)) return fail(GrammarErrorKind::PartNameEncodedUnreserved, i);
            i += 3;
        } else if (static_cast<unsigned char>(c) < 0x80) {
            if (!is_ascii_pchar(c)) return fail(GrammarErrorKind::PartNameInvalidCharacter, i);
            ++i;
        } else {
            std::size_t at = i;
            auto cp = base::utf8::next(text, i);
            if (!cp || i > end || !is_ucschar(*cp)) return fail(GrammarErrorKind::PartNameInvalidCharacter, at);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<GrammarError> check(std::string_view text) {
    if (text.empty() || text == "/") return fail(GrammarErrorKind::PartNameEmpty);
    if (starts_with_scheme(text)) return fail(GrammarErrorKind::PartNameAbsoluteUri);
    if (text.front() != '/') return fail(GrammarErrorKind::PartNameMissingLeadingSlash, 0);
    if (text.back() == '/') return fail(GrammarErrorKind::PartNameTrailingSlash, text.size() - 1);
    std::size_t start = 1;
    for (;;) {
        std::size_t slash = text.find('/', start);
        std::size_t end = slash == std::string_view::npos ? text.size() : slash;
        if (auto err = check_segment(text, start, end)) return err;
        if (slash == std::string_view::npos) return std::nullopt;
        start = slash + 1;
    }
}

std::expected<PartName, GrammarError> PartName::parse(std::string_view text) {
    if (auto err = check(text)) return std::unexpected(*err);
    bool ascii = true;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) return PartName(std::string(text));
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri;
    uri.reserve(text.size() * 3);
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            uri.push_back(c);
        } else {
            uri.push_back('%');
            uri.push_back(kHex[b >> 4]);
            uri.push_back(kHex[b & 15]);
        }
    }
    return PartName(std::move(uri));
}

}  // namespace pelkxl_rels::opc_grammar::part_name
