#pragma once
// The package's content types part ([Content_Types].xml).
#include <string>

#include "pelkxl_writer/model/workbook.hpp"

namespace pelkxl_writer::emit::content_types {

// Defaults (rels, xml, vml when needed, one per image extension) and one
// override per part the package holds, in the package's numbering.
std::string emit_with_calc_chain(const model::workbook::Workbook& workbook, bool has_calc_chain);

}  // namespace pelkxl_writer::emit::content_types
