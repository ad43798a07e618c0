#pragma once
// An opened xlsx book: the parts the spreadsheet core reads.
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "pelkxl_reader/book.hpp"
#include "pelkxl_reader/xlsx/models.hpp"
#include "pelkxl_reader/xlsx/models/style_models.hpp"

namespace pelkxl_reader::xlsx {

struct NativeXlsxBook {
    std::vector<models::SheetInfo> sheets;
    models::style_models::StyleTables styles;
    bool date1904 = false;
    WorksheetLoader<models::ReaderError> loader;

    std::expected<models::WorksheetData, models::ReaderError> worksheet(std::string_view name) const;
    // The code of the cell format at `style_id` (see StyleTables::number_format_for_style_id).
    std::optional<std::string_view> number_format_for_style_id(std::uint32_t style_id) const;
};

}  // namespace pelkxl_reader::xlsx
