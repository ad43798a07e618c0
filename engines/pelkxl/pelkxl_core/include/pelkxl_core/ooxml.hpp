#pragma once
// Small readers of SpreadsheetML markup.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

}  // namespace pelkxl_core::ooxml
