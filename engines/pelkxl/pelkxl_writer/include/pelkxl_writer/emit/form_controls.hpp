#pragma once
// Form controls: the control-properties part of each control and the
// worksheet's controls block.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pelkxl_writer/model/worksheet.hpp"

namespace pelkxl_writer::emit::form_controls {

// The complete text of the control's properties part (xl/ctrlProps/ctrlPropN.xml).
std::string emit_properties(const model::worksheet::FormControl& control);

// Appends the worksheet's controls block, or nothing without controls.
// `sheet_index` is the sheet's 0-based position in the workbook.
void emit_worksheet_controls(std::string& out, const model::worksheet::WorksheetContent& sheet, std::size_t sheet_index);

// The shape id of control `i` of the sheet: its block of 1,024 ids starts at
// 1025 + 1024 * sheet index, comments first.
std::uint64_t control_shape_id(std::size_t sheet_index, std::size_t comment_count, std::size_t i);

}  // namespace pelkxl_writer::emit::form_controls
