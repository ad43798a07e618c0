#pragma once
// The minimal sheetViews element, from the worksheet's frozen or split pane.
#include <expected>
#include <string>

#include "pelkxl_writer/model/worksheet.hpp"
#include "pelkxl_writer/refs.hpp"

namespace pelkxl_writer::emit::sheet_views {

// Appends the element. A pane whose top-left cell lies outside the sheet is
// that cell's row or column error; nothing is appended then.
std::expected<void, refs::OutOfRange> emit(std::string& out, const model::worksheet::WorksheetContent& sheet);

}  // namespace pelkxl_writer::emit::sheet_views
