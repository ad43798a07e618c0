#pragma once
// Services of the sheet parsers: the cursor that positions rows and cells the
// file leaves unnumbered, and readers of whole attribute groups.
#include <cstdint>
#include <expected>

#include "base/xml_pull.hpp"
#include "pelkxl_reader/xlsx/models.hpp"

namespace pelkxl_reader::xlsx::sheet_services {

using models::ReaderError;

struct CellPosition {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    bool operator==(const CellPosition&) const = default;
};

// One per sheet being read.
struct CellCursor {
    std::uint32_t row = 0;     // current row; 0 before the first
    std::uint32_t column = 0;  // last column given in the row; 0 at its start
    bool implicit_row = false;  // the row was counted, not read from `r`
};

std::expected<std::uint32_t, ReaderError> next_row_position(CellCursor& cursor, const base::xml_pull::Event& tag);
std::expected<CellPosition, ReaderError> next_cell_position(CellCursor& cursor, const base::xml_pull::Event& tag);

models::HeaderFooterInfo read_header_footer(const base::xml_pull::Event& tag);
// Slots 0 to 4 by number, 5 for any other number.
void set_header_footer_item(models::HeaderFooterInfo& info, std::size_t slot, models::HeaderFooterItemInfo item);
models::PrintOptionsInfo read_print_options(const base::xml_pull::Event& tag);
models::SheetFormatInfo read_sheet_format(const base::xml_pull::Event& tag);
models::SelectionInfo read_selection(const base::xml_pull::Event& tag);

}  // namespace pelkxl_reader::xlsx::sheet_services
