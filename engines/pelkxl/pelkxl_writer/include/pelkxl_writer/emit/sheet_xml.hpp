#pragma once
// The worksheet part around its sheetData: the head (start tag up to the
// columns), the tail (protection up to the end tag) and the elements only the
// worksheet writes.
#include <cstddef>
#include <expected>
#include <string>

#include "pelkxl_writer/model/worksheet.hpp"
#include "pelkxl_writer/refs.hpp"

namespace pelkxl_writer::emit::sheet_xml {

// From the worksheet start tag up to and including `cols`. A frozen or split
// pane whose top-left cell lies outside the sheet is that cell's row or
// column error.
std::expected<std::string, refs::OutOfRange> emit_head(const model::worksheet::Worksheet& sheet);

// After sheetData up to and including the end tag; `sheet_index` is the
// sheet's 0-based position in the workbook.
std::string emit_tail(const model::worksheet::WorksheetContent& sheet, std::size_t sheet_index);

}  // namespace pelkxl_writer::emit::sheet_xml

namespace pelkxl_writer::emit::dimension {
// `<dimension ref="..."/>`: the range of the counted cells, "A1" without one.
void emit(std::string& out, const model::worksheet::Worksheet& sheet);
}  // namespace pelkxl_writer::emit::dimension

namespace pelkxl_writer::emit::columns {
// `cols` with one `col` per span of equal records; nothing when no span sets
// anything.
void emit(std::string& out, const model::worksheet::WorksheetContent& sheet);
}  // namespace pelkxl_writer::emit::columns

namespace pelkxl_writer::emit::merges {
// `mergeCells`, by top-left cell (stable); nothing without merges.
void emit(std::string& out, const model::worksheet::WorksheetContent& sheet);
}  // namespace pelkxl_writer::emit::merges

namespace pelkxl_writer::emit::hyperlinks {
// `hyperlinks` in map order; external ones carry their relationship ids.
void emit(std::string& out, const model::worksheet::WorksheetContent& sheet);
}  // namespace pelkxl_writer::emit::hyperlinks

namespace pelkxl_writer::emit::table_parts {
// `tableParts` with the tables' relationship ids; nothing without tables.
void emit(std::string& out, const model::worksheet::WorksheetContent& sheet);
}  // namespace pelkxl_writer::emit::table_parts
