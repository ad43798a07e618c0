#pragma once
// Attribute readers over one start tag as the XML pull reader delivers it.
// Unreadable attributes are skipped; nothing is reported.
#include <optional>
#include <string>
#include <string_view>

#include "base/xml_pull.hpp"

namespace pelkxl_package::xml {

// The value of the first attribute whose qualified name as written equals
// `name` (no namespace resolution), normalised as an XML attribute value; the
// value as written when it cannot be unescaped. None when absent.
std::optional<std::string> attr_value(const base::xml_pull::Event& tag, std::string_view name);

// The value of "r:id", else of the first attribute whose name ends in ":id"
// with any prefix; an unprefixed "id" never counts.
std::optional<std::string> relationship_id_attr(const base::xml_pull::Event& tag);

}  // namespace pelkxl_package::xml
