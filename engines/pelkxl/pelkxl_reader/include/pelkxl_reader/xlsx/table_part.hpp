#pragma once
// Table parts ("xl/tables/tableN.xml"): the table's attributes, columns with
// their formulas, style information, filter and alternative texts.
#include <expected>
#include <string_view>

#include "pelkxl_reader/xlsx/models.hpp"

namespace pelkxl_reader::xlsx::worksheet_parse {

// One table part into a `Table` (relationship members left none). Errors:
// "failed to parse table XML: {}", "invalid table headerRowCount", "invalid
// table totalsRowCount", "invalid numeric table attribute {}={}", "invalid
// numeric tableColumn attribute {}={}", "tableColumn missing required id",
// "invalid table formula text: {}". Other elements are skipped; a part whose
// root is not a table gives a table with every member absent.
std::expected<models::Table, models::ReaderError> parse_table_part(std::string_view bytes);

}  // namespace pelkxl_reader::xlsx::worksheet_parse
