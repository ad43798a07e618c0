#pragma once
// Ampersand codes of SpreadsheetML header and footer texts: cuts a text into
// its left, centre and right sections and classifies the code at an "&".
// Codes other than section switches stay in the section text byte for byte.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pelkxl_reader::xlsx::header_footer_codec {

enum class HeaderFooterSection : std::uint8_t { Left, Center, Right };

struct HeaderFooterToken {
    enum class Kind : std::uint8_t { Literal, Incomplete, Section, Code };
    Kind kind = Kind::Literal;
    HeaderFooterSection section = HeaderFooterSection::Center;  // Section only
    bool operator==(const HeaderFooterToken&) const = default;
};

// The code at the start of `rest`, which begins with "&": its length in
// bytes (at least 1, at most rest.size(), ending on a character boundary)
// and its kind.
std::pair<std::size_t, HeaderFooterToken> code_at(std::string_view rest);

// Left, centre and right sections; a section is absent until selected or
// written to.
using SectionTriple = std::array<std::optional<std::string>, 3>;
SectionTriple split_header_footer_sections(std::string_view text);

}  // namespace pelkxl_reader::xlsx::header_footer_codec
