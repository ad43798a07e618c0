#pragma once
// The worksheet's setting elements: sheetPr, the full sheetViews, the sheet
// protection, print options, page margins, page setup and header and footer.
// Each returns its element, or an empty text where the record is all default.
#include <string>

#include "pelkxl_writer/model/sheet_records.hpp"

namespace pelkxl_writer::parse::sheet_setup {

namespace mw = model::worksheet;

std::string emit_sheet_properties(const mw::SheetProperties& p);
std::string emit_sheet_views(const mw::SheetViewSettings& v);
std::string emit_sheet_protection(const mw::SheetProtection& p);
std::string emit_print_options(const mw::PrintOptions& p);
std::string emit_page_margins(const mw::PageMargins& m);
std::string emit_page_setup(const mw::SheetPageSetup& p);
std::string emit_header_footer(const mw::HeaderFooter& h);

}  // namespace pelkxl_writer::parse::sheet_setup
