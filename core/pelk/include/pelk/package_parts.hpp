#pragma once
// Readers of an OOXML package's bookkeeping parts that keep the byte range of
// every element they report, so that edits can splice the text as written:
// `[Content_Types].xml` and relationships parts.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/xml_pull.hpp"
#include "base/zip.hpp"
#include "pelkrender_contract/engine.hpp"

namespace pelk::exec::convert_variant {

using pelkrender_contract::engine::EngineError;

// A part's text; `bom_removed` when a UTF-8 byte-order mark was cut off.
struct PartText {
    std::string text;
    bool bom_removed = false;
};

// The member's text (exact name, else an ASCII case-insensitive match) under
// the package budget; none when absent.
std::expected<std::optional<PartText>, EngineError> read_part_text(const base::zip::Archive& package,
                                                                   std::string_view part_name);

// Leading '/' removed, ASCII letters lowered.
std::string normalize_part_name(std::string_view name);

struct ScannedAttribute {
    std::string local_name;
    std::string value;  // entities resolved
    friend bool operator==(const ScannedAttribute&, const ScannedAttribute&) = default;
};

// The attributes of a start or empty-element tag: local names and values with
// entities resolved (empty when they cannot be); unsplittable ones skipped.
std::vector<ScannedAttribute> scan_attributes(const base::xml_pull::Event& tag);

struct ScannedElement {
    std::string local_name;
    std::string qualified_name;
    std::vector<ScannedAttribute> attributes;
    std::size_t start = 0;  // where the start tag begins
    std::size_t end = 0;    // after the end tag or the empty-element tag

    // The first attribute of this local name.
    const std::string* attribute(std::string_view local) const;
};

struct ElementScan {
    std::vector<ScannedElement> elements;
    std::size_t root_end = 0;  // where the root's end tag begins
};

// Elements named `first` or `second` (local names; `second` may be empty) at
// any depth, or the reader's message / "missing or unclosed root element".
std::expected<ElementScan, std::string> scan_elements(std::string_view text, std::string_view first,
                                                      std::string_view second = {});

struct ContentTypes {
    std::unordered_map<std::string, std::string> defaults;   // lower-case extension
    std::unordered_map<std::string, std::string> overrides;  // normalised part name
    std::vector<ScannedElement> elements;                    // Default and Override, in order
    std::string prefix;                                      // of the first element, ':' included
    std::size_t root_end = 0;
};

std::expected<ContentTypes, EngineError> read_content_types(std::string_view text);
std::optional<std::string> content_type_of(const ContentTypes& table, std::string_view normalized_part);

struct Relationship {
    std::string type;
    std::optional<std::string> target;  // normalised part name
    std::size_t start = 0;
    std::size_t end = 0;
    bool external = false;
};

struct RelationshipSet {
    std::string part_name;
    std::string text;
    std::optional<std::string> source;  // none for the package relationships
    std::vector<Relationship> relationships;
};

// None when `part_name` is no relationships part.
std::expected<std::optional<RelationshipSet>, EngineError> read_relationships(std::string_view part_name,
                                                                              std::string text);

// '&', '<', '>' and '"' as entity references.
std::string escape_attribute(std::string_view text);
// The text after the last '/', ASCII-lowercased.
std::string last_segment_lower(std::string_view text);

}  // namespace pelk::exec::convert_variant
