#pragma once
// Document properties of a package: core and extended properties merged into
// one map (read leniently), custom properties as records (read strictly).
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelkxl_reader/xlsx/models.hpp"

namespace pelkxl_reader::xlsx::worksheet_features::doc_properties {

using PropertyMap = std::map<std::string, std::string, std::less<>>;
using KeyMapper = std::optional<std::string_view> (*)(std::string_view local_name);

// The core mapper: each core property name to itself, anything else none.
std::optional<std::string_view> core_property_key(std::string_view local_name);
// The extended mapper: "Application", "Company", "Manager" to lower case.
std::optional<std::string_view> extended_property_key(std::string_view local_name);

// Adds the properties of a core or app part to `map` (the first value of a
// key wins). Never fails: broken XML keeps what was read before it.
void parse_document_properties(std::string_view bytes, PropertyMap& map, KeyMapper mapper);

// "int", "float", "datetime", "bool" or "string" for a value element's name.
std::string_view custom_value_type(std::string_view local_name);

// The properties of "docProps/custom.xml" in document order.
std::expected<std::vector<models::CustomPropertyInfo>, models::ReaderError> parse_custom_properties(std::string_view bytes);

}  // namespace pelkxl_reader::xlsx::worksheet_features::doc_properties
