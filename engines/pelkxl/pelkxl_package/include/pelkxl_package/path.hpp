#pragma once
// Part-name helpers shared by the package operations.
#include <optional>
#include <string>
#include <string_view>

namespace pelkxl_package::path {

// A relationship target resolved against a base folder ("xl" for workbook
// relationships); a target written from the package root ("/xl/a.xml", or
// "xl/a.xml" with that exact lower-case folder) is resolved from the root.
std::string join_and_normalize(std::string_view base, std::string_view target);

// The source part of a relationships part ("xl/_rels/workbook.xml.rels" gives
// "xl/workbook.xml"); none for the package's own "_rels/.rels" and for a name
// that is no relationships part. Comparisons are exact.
std::optional<std::string> relationship_source_part(std::string_view name);

}  // namespace pelkxl_package::path
