#pragma once
// An opened legacy xls book: sheet names, cell formats and the date system.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pelkxl_reader/book.hpp"
#include "pelkxl_reader/xlsx/models.hpp"

namespace pelkxl_reader::xls {

struct XlsSheet {
    std::string name;
};

struct NativeXlsBook {
    std::vector<XlsSheet> sheets;
    std::vector<std::uint16_t> xf_format_ids;  // one per XF record; index = style id
    std::unordered_map<std::uint16_t, std::string> number_formats;
    bool date1904 = false;
    WorksheetLoader<xlsx::models::ReaderError> loader;

    std::optional<std::string_view> number_format_for_style_id(std::uint32_t style_id) const;
    std::expected<xlsx::models::WorksheetData, xlsx::models::ReaderError> worksheet(std::string_view name) const;
};

}  // namespace pelkxl_reader::xls
