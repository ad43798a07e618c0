#pragma once
// Small readers of SpreadsheetML markup.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/xml_pull.hpp"

namespace pelkxl_core::ooxml {

// Value of the first attribute of a start (or empty-element) tag whose full
// name, prefix included, equals `name`; predefined entities and character
// references resolved, the raw text when resolving fails. Malformed attributes
// are skipped.
std::optional<std::string> attr_value(const base::xml_pull::Event& start_tag, std::string_view name);

// "B2" -> (1, 1), zero-based; letters and digits may interleave. Fails with
// "Invalid cell reference: {}" (also when the column overflows 32 bits).
std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> a1_to_row_col(std::string_view reference);

inline constexpr std::string_view kMarkupCompatibilityNamespace =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";

// Markup-compatibility blocks as a consumer that understands no namespace a
// `Choice` requires reads them: of each `AlternateContent`, the content of its
// first `Fallback` is seen, once; `Choice` content, later `Fallback`s, anything
// else in the block and the block's own tags are not. Feed it every event of
// one reader in order; the reader must resolve namespaces (Options::namespaces).
class CompatibilityFilter {
public:
    // Whether the event `reader` just delivered is seen.
    bool visible(const base::xml_pull::Reader& reader, const base::xml_pull::Event& ev);

private:
    struct Block {
        std::size_t depth = 0;  // element level of the AlternateContent
        bool fallback_taken = false;
    };
    std::size_t hidden_ = 0;  // element level of the subtree being hidden; 0 for none
    std::vector<Block> blocks_;
};

}  // namespace pelkxl_core::ooxml
