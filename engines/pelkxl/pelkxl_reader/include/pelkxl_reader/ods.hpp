#pragma once
// An opened OpenDocument spreadsheet: its sheet list. Cell style indexes of its
// worksheet models are value kinds: 0 date, 1 date and time, 2 duration.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "pelkxl_reader/xlsx/book.hpp"

namespace pelkxl_reader::ods {

struct OdsSheet {
    std::string name;
};

struct NativeOdsBook {
    std::vector<OdsSheet> sheets;
    xlsx::WorksheetLoader<xlsx::models::ReaderError> loader;

    std::expected<xlsx::models::WorksheetData, xlsx::models::ReaderError> worksheet(std::string_view name) const;
};

}  // namespace pelkxl_reader::ods
