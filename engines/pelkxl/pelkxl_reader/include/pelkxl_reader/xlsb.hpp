#pragma once
// An opened binary workbook (xlsb): sheets, styles and the date system.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "pelkxl_reader/xlsx/book.hpp"

namespace pelkxl_reader::xlsb {

struct XlsbError {
    enum class Kind : std::uint8_t { Io, Zip, Xml, Format, SheetNotFound };
    Kind kind = Kind::Format;
    std::string message;

    std::string to_string() const;
    bool operator==(const XlsbError&) const = default;
};

struct XlsbSheet {
    std::string name;
    std::string part;
    std::uint8_t visibility = 0;
};

struct NativeXlsbBook {
    std::vector<XlsbSheet> sheets;
    xlsx::models::style_models::StyleTables styles;
    bool date1904 = false;
    xlsx::WorksheetLoader<XlsbError> loader;

    std::expected<xlsx::models::WorksheetData, XlsbError> worksheet(std::string_view name) const;
};

}  // namespace pelkxl_reader::xlsb
