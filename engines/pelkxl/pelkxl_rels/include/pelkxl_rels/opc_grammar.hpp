#pragma once
// Grammars of part names and media types in packages: the error vocabulary
// shared by both (the parsers are in opc_grammar/part_name.hpp and
// opc_grammar/media_type.hpp).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/wire.hpp"

namespace pelkxl_rels::opc_grammar {

enum class GrammarErrorKind : std::uint8_t {
    MediaTypeEmpty,
    MediaTypeWhitespace,
    MediaTypeComment,
    MediaTypeInvalidCharacter,
    MediaTypeMissingSubtype,
    MediaTypeInvalidToken,
    MediaTypeMalformedParameter,
    PartNameEmpty,
    PartNameAbsoluteUri,
    PartNameMissingLeadingSlash,
    PartNameTrailingSlash,
    PartNameEmptySegment,
    PartNameSegmentEndsWithDot,
    PartNameSegmentWithoutNonDot,
    PartNameInvalidCharacter,
    PartNameMalformedPercentEncoding,
    PartNameEncodedSlash,
    PartNameEncodedUnreserved,
    PartNameIsRelationshipPart,
    PartNameNotRelationshipPart,
    UriAbsolute,
    UriNetworkPath,
    UriRelativePath,
    UriInvalidCharacter,
    UriMalformedPercentEncoding,
};

// Stable code text of a kind ("part_name_empty", ...).
constexpr std::string_view code(GrammarErrorKind kind);

// The first fault of a parsed text: its kind and, where the grammar names one,
// the byte offset at which it was found.
struct GrammarError {
    GrammarErrorKind kind = GrammarErrorKind::PartNameEmpty;
    std::optional<std::size_t> position;

    friend bool operator==(const GrammarError&, const GrammarError&) = default;
};

}  // namespace pelkxl_rels::opc_grammar

template <>
struct base::wire::Names<pelkxl_rels::opc_grammar::GrammarErrorKind> {
    static constexpr std::array<std::string_view, 25> list{
    "media_type_empty",
    "media_type_whitespace",
    "media_type_comment",
    "media_type_invalid_character",
    "media_type_missing_subtype",
    "media_type_invalid_token",
    "media_type_malformed_parameter",
    "part_name_empty",
    "part_name_absolute_uri",
    "part_name_missing_leading_slash",
    "part_name_trailing_slash",
    "part_name_empty_segment",
    "part_name_segment_ends_with_dot",
    "part_name_segment_without_non_dot",
    "part_name_invalid_character",
    "part_name_malformed_percent_encoding",
    "part_name_encoded_slash",
    "part_name_encoded_unreserved",
    "part_name_is_relationship_part",
    "part_name_not_relationship_part",
    "uri_absolute",
    "uri_network_path",
    "uri_relative_path",
    "uri_invalid_character",
    "uri_malformed_percent_encoding",
};
};

constexpr std::string_view pelkxl_rels::opc_grammar::code(GrammarErrorKind kind) { return base::wire::name(kind); }
