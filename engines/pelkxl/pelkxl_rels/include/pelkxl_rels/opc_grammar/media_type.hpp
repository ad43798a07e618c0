#pragma once
// Media types (content types) of a package: the grammar and the split form.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "pelkxl_rels/opc_grammar.hpp"

namespace pelkxl_rels::opc_grammar::media_type {

struct MediaTypeParameter {
    std::string name;       // as written
    std::string raw_value;  // as written, quotes included when quoted
    std::string value;      // a token as written; a quoted string unquoted and unescaped

    friend bool operator==(const MediaTypeParameter&, const MediaTypeParameter&) = default;
};

struct MediaType {
    std::string text;  // the whole input, unchanged
    std::vector<MediaTypeParameter> parameters;
    std::size_t type_end = 0;     // index of the '/' that ends the type
    std::size_t subtype_end = 0;  // index just after the subtype

    std::string_view type() const { return std::string_view(text).substr(0, type_end); }
    std::string_view subtype() const {
        return std::string_view(text).substr(type_end + 1, subtype_end - type_end - 1);
    }

    // Checks `text` ("application/xml") against the media-type grammar;
    // white space anywhere is refused first.
    static std::expected<MediaType, GrammarError> parse(std::string_view text);
};

}  // namespace pelkxl_rels::opc_grammar::media_type

namespace pelkxl_rels::opc_grammar {
using media_type::MediaType;
using media_type::MediaTypeParameter;
}
