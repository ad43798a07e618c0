#pragma once
// The sheetData side of a worksheet: which cells become shared strings, and
// interning them ahead of writing.
#include "pelkxl_writer/model/shared_strings.hpp"
#include "pelkxl_writer/model/worksheet.hpp"

namespace pelkxl_writer::emit::sheet_data {

// Whether the cell at (row, column) is written as a shared string: a String
// value without the date-text flag and without a phonetic entry.
bool writes_shared_string(const model::worksheet::WorksheetContent& sheet, std::uint32_t row,
                          std::uint32_t column, const model::cell::WriteCell& cell);

// Interns, in writing order, the text of every cell that the cell writer
// writes as a shared string.
void preintern_strings(const model::worksheet::WorksheetContent& sheet, model::shared_strings::SstBuilder& table);

}  // namespace pelkxl_writer::emit::sheet_data
