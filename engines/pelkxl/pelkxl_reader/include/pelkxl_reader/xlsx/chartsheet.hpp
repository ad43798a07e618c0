#pragma once
// Chart sheet parts: the print and view settings of a sheet that shows a
// chart (properties, first view, protection, margins, page setup and the
// header and footer texts). Strict: an unknown element is an error.
#include <expected>
#include <string_view>

#include "pelkxl_reader/xlsx/models.hpp"

namespace pelkxl_reader::xlsx::worksheet_parse::chartsheet {

// The part's XML into an otherwise empty model. Errors: "failed to parse
// chartsheet: {}", "expected chartsheet root", "chartsheet content <{}>",
// "chartsheet text: {}", "invalid chartsheet pageMargins", "truncated
// chartsheet: EOF before </chartsheet> close tag".
std::expected<models::WorksheetData, models::ReaderError> parse_chartsheet(std::string_view bytes);

}  // namespace pelkxl_reader::xlsx::worksheet_parse::chartsheet
