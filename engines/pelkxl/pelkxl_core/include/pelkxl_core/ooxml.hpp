#pragma once
// Small readers of SpreadsheetML markup.
#include <optional>
#include <string>
#include <string_view>

#include "base/xml_pull.hpp"

namespace pelkxl_core::ooxml {

// Value of the first attribute of a start (or empty-element) tag whose full
// name, prefix included, equals `name`; predefined entities and character
// references resolved, the raw text when resolving fails. Malformed attributes
// are skipped.
std::optional<std::string> attr_value(const base::xml_pull::Event& start_tag, std::string_view name);

}  // namespace pelkxl_core::ooxml
