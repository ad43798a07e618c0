#pragma once
// Part-name helpers shared by the package operations.
#include <optional>
#include <string>
#include <string_view>

namespace pelkxl_package::path {

// The source part of a relationships part ("xl/_rels/workbook.xml.rels" gives
// "xl/workbook.xml"); none for the package's own "_rels/.rels" and for a name
// that is no relationships part. Comparisons are exact.
std::optional<std::string> relationship_source_part(std::string_view name);

}  // namespace pelkxl_package::path
