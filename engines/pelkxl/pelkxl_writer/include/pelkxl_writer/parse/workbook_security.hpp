#pragma once
// The workbook's fileSharing and workbookProtection elements, written as
// stored (no hash is computed).
#include <string>

#include "pelkxl_writer/model/workbook.hpp"

namespace pelkxl_writer::parse::workbook_security {

// Empty when the record sets nothing.
std::string emit_file_sharing(const model::workbook::FileSharing& sharing);
std::string emit_workbook_protection(const model::workbook::WorkbookProtection& protection);

}  // namespace pelkxl_writer::parse::workbook_security
