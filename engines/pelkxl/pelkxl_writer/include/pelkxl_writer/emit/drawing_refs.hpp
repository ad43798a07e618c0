#pragma once
// The worksheet's references to its drawing parts.
#include <string>

#include "pelkxl_writer/model/worksheet.hpp"

namespace pelkxl_writer::emit::drawing_refs {

// `<drawing r:id="rIdN"/>` for a sheet with a drawing; nothing otherwise.
void emit_drawing(std::string& out, const model::worksheet::WorksheetContent& sheet);

// `<legacyDrawing r:id="rIdN"/>` for a sheet with comments or form controls
// (N is 2 with comments, else 1); nothing otherwise.
void emit_legacy(std::string& out, const model::worksheet::WorksheetContent& sheet);

}  // namespace pelkxl_writer::emit::drawing_refs
