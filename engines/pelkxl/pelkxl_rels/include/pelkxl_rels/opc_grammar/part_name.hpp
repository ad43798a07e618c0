#pragma once
// Part names of a package: the grammar and the URI form.
#include <expected>
#include <string>
#include <string_view>

#include "pelkxl_rels/opc_grammar.hpp"

namespace pelkxl_rels::opc_grammar::part_name {

// A part name that passed the grammar, in URI form: every non-ASCII character
// percent-encoded as the upper-case hex bytes of its UTF-8 form; an all-ASCII
// name as it was given.
class PartName {
public:
    // Checks `text` ("/xl/workbook.xml") against the part-name grammar.
    static std::expected<PartName, GrammarError> parse(std::string_view text);

    const std::string& uri() const { return uri_; }
    friend bool operator==(const PartName&, const PartName&) = default;

private:
    explicit PartName(std::string uri) : uri_(std::move(uri)) {}
    std::string uri_;
};

}  // namespace pelkxl_rels::opc_grammar::part_name

namespace pelkxl_rels::opc_grammar {
using part_name::PartName;
}
