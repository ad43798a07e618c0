#include "pelkxl_reader/xlsx/header_footer_codec.hpp"

#include "base/ascii.hpp"

namespace pelkxl_reader::xlsx::header_footer_codec {

namespace {

using Kind = HeaderFooterToken::Kind;

constexpr bool is_hex(char c) {
    return base::ascii::is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Bytes of the character starting at `pos`: the lead byte and the
// continuation bytes that follow it, at most four.
std::size_t char_length(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t want = 1;
    if (lead >= 0xF0) want = 4;
    else if (lead >= 0xE0) want = 3;
    else if (lead >= 0xC0) want = 2;
    std::size_t n = 1;
    while (n < want && pos + n < text.size() && (static_cast<unsigned char>(text[pos + n]) & 0xC0) == 0x80) ++n;
    return n;
}

bool colour_code(std::string_view six) {
    bool hex = true;
    for (char c : six) hex = hex && is_hex(c);
    if (hex) return true;
    return base::ascii::is_digit(six[0]) && base::ascii::is_digit(six[1]) && (six[2] == '+' || six[2] == '-') &&
           base::ascii::is_digit(six[3]) && base::ascii::is_digit(six[4]) && base::ascii::is_digit(six[5]);
}

}  // namespace

std::pair<std::size_t, HeaderFooterToken> code_at(std::string_view rest) {
    if (rest.size() < 2) return {rest.size(), {Kind::Incomplete}};
    const char c = rest[1];
    switch (c) {
        case '&': return {2, {Kind::Literal}};
        case 'L': return {2, {Kind::Section, HeaderFooterSection::Left}};
        case 'C': return {2, {Kind::Section, HeaderFooterSection::Center}};
        case 'R': return {2, {Kind::Section, HeaderFooterSection::Right}};
        case 'A': case 'B': case 'D': case 'E': case 'F': case 'G': case 'H': case 'I': case 'N':
        case 'O': case 'P': case 'S': case 'T': case 'U': case 'X': case 'Y': case 'Z':
            return {2, {Kind::Code}};
        case '"': {
            const auto close = rest.find('"', 2);
            if (close == std::string_view::npos) return {rest.size(), {Kind::Incomplete}};
            return {close + 1, {Kind::Code}};
        }
        case 'K':
            if (rest.size() >= 8 && colour_code(rest.substr(2, 6))) return {8, {Kind::Code}};
            return {2, {Kind::Literal}};
        default: break;
    }
    if (base::ascii::is_digit(c)) {
        std::size_t n = 2;
        while (n < rest.size() && base::ascii::is_digit(rest[n])) ++n;
        return {n, {Kind::Code}};
    }
    return {1 + char_length(rest, 1), {Kind::Literal}};
}

SectionTriple split_header_footer_sections(std::string_view text) {
    SectionTriple sections;
    std::size_t current = static_cast<std::size_t>(HeaderFooterSection::Center);
    auto append = [&](std::string_view piece) {
        if (!sections[current]) sections[current].emplace();
        sections[current]->append(piece);
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto amp = text.find('&', pos);
        if (amp == std::string_view::npos) {
            append(text.substr(pos));
            break;
        }
        if (amp > pos) append(text.substr(pos, amp - pos));
        const auto [length, token] = code_at(text.substr(amp));
        if (token.kind == Kind::Section) {
            current = static_cast<std::size_t>(token.section);
            if (!sections[current]) sections[current].emplace();
        } else {
            append(text.substr(amp, length));
        }
        pos = amp + length;
    }
    return sections;
}

}  // namespace pelkxl_reader::xlsx::header_footer_codec
