#pragma once
// The rich-value types part (rdRichValueTypes.xml): the fixed key flags and
// the card visibility of entity properties.
#include <string>

#include "pelkxl_writer/model/workbook.hpp"

namespace pelkxl_writer::emit::cell_image_types {

// The fixed document that every types part starts from (1,185 bytes).
const std::string& fixed_document();
std::string emit(const model::workbook::Workbook& workbook);

}  // namespace pelkxl_writer::emit::cell_image_types
