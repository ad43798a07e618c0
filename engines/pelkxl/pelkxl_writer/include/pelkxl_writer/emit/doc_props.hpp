#pragma once
// The document properties parts: docProps/app.xml and docProps/core.xml.
#include <string>

#include "pelkxl_writer/model/workbook.hpp"

namespace pelkxl_writer::emit::doc_props {

// Extended properties: application, sheet count and names, company, manager.
std::string emit_app(const model::workbook::Workbook& workbook);

// Core properties, with the defaults for creator, last modifier and the two
// timestamps (the workbook's default timestamp, computed on first need).
std::string emit_core(const model::workbook::Workbook& workbook);

}  // namespace pelkxl_writer::emit::doc_props
