#pragma once
// An opened xlsx book: the parts the spreadsheet core reads.
#include <expected>
#include <functional>
#include <string_view>
#include <vector>

#include "pelkxl_reader/xlsx/models.hpp"
#include "pelkxl_reader/xlsx/models/style_models.hpp"

namespace pelkxl_reader::xlsx {

// Produces the worksheet model of one sheet, by name.
template <class E>
using WorksheetLoader = std::function<std::expected<models::WorksheetData, E>(std::string_view name)>;

struct NativeXlsxBook {
    std::vector<models::SheetInfo> sheets;
    models::style_models::StyleTables styles;
    bool date1904 = false;
    WorksheetLoader<models::ReaderError> loader;

    std::expected<models::WorksheetData, models::ReaderError> worksheet(std::string_view name) const;
};

}  // namespace pelkxl_reader::xlsx
