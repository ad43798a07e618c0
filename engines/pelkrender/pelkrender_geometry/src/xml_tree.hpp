#pragma once
// A small element tree read with the base pull reader: element names and
// attribute names as written, decoded attribute values, children in order.
// Text, comments and processing instructions are not kept; a document type
// declaration is refused.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelkrender_geometry::xml_tree {

struct Element {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<std::uint32_t> children;  // indices into Tree::elements

    std::string_view local_name() const;
    // Value of the first attribute with this local name.
    std::optional<std::string_view> attr(std::string_view local) const;
};

struct Tree {
    std::vector<Element> elements;  // elements[0] is the root
};

std::expected<Tree, std::string> parse(std::string_view text);

// A failure of the namespace-aware reading; `undeclared_prefix` is set when
// an element or attribute used a prefix without a declaration in scope.
struct NsError {
    std::string message;
    std::optional<std::string> undeclared_prefix;
};

// parse() that also checks every prefix against the declarations in scope.
// The declarations themselves are not kept as attributes.
std::expected<Tree, NsError> parse_ns(std::string_view text);

}  // namespace pelkrender_geometry::xml_tree
