#pragma once
// The metadata part (xl/metadata.xml): rich-value, checkbox and
// dynamic-array blocks.
#include <string>

#include "pelkxl_writer/model/workbook.hpp"

namespace pelkxl_writer::emit::cell_image_metadata {

std::string emit(const model::workbook::Workbook& workbook);

}  // namespace pelkxl_writer::emit::cell_image_metadata
