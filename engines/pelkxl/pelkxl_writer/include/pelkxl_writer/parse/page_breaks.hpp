#pragma once
// sheetFormatPr and the row and column page breaks.
#include <string>

#include "pelkxl_writer/model/sheet_records.hpp"

namespace pelkxl_writer::parse::page_breaks {

// Empty when every value is the default.
std::string emit_sheet_format_pr(const model::worksheet::SheetFormatProperties& f);
// Empty for an empty list; counts are written as stored.
std::string emit_row_breaks(const model::worksheet::PageBreaks& b);
std::string emit_col_breaks(const model::worksheet::PageBreaks& b);

}  // namespace pelkxl_writer::parse::page_breaks
