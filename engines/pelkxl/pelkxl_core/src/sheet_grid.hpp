#pragma once
// A reader's worksheet model turned into a dense grid of core cells.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>

#include "pelkxl_core/error.hpp"
#include "pelkxl_core/sheet.hpp"
#include "pelkxl_reader/xlsx/models.hpp"

namespace pelkxl_core::sheet {

// The format code a cell's style index selects in its book, if any.
using FormatLookup = std::function<std::optional<std::string_view>(std::uint32_t style_id)>;

// The occupied cells of `ws` (a value or a formula) over their bounding box,
// each with its number format and converted value; fails when the box holds
// more than kMaxGridCells.
std::expected<Sheet, error::Error> from_worksheet(std::string_view name, pelkxl_reader::xlsx::models::WorksheetData ws,
                                                  const FormatLookup& formats, bool date1904, bool reader_flag);

}  // namespace pelkxl_core::sheet
