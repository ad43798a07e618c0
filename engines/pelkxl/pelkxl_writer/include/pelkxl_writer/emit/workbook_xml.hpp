#pragma once
// The workbook part (xl/workbook.xml).
#include <string>

#include "pelkxl_writer/model/workbook.hpp"

namespace pelkxl_writer::emit::workbook_xml {

// File version, sharing, properties, protection, the book view, the sheets,
// the defined names (with the sheets' print areas) and calcPr.
std::string emit(const model::workbook::Workbook& workbook);

}  // namespace pelkxl_writer::emit::workbook_xml
