#pragma once
// An opened binary workbook (xlsb): sheets, styles and the date system.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/zip_error.hpp"
#include "pelkxl_reader/book.hpp"
#include "pelkxl_reader/io_error.hpp"
#include "pelkxl_reader/xlsx/models.hpp"
#include "pelkxl_reader/xlsx/models/style_models.hpp"

namespace pelkxl_reader::xlsb {

struct XlsbError {
    enum class Kind : std::uint8_t { Io, Zip, Xml, Format, SheetNotFound };
    Kind kind = Kind::Format;
    std::string message;

    static XlsbError io(std::string text) { return {Kind::Io, std::move(text)}; }
    static XlsbError zip(std::string text) { return {Kind::Zip, std::move(text)}; }
    static XlsbError xml(std::string text) { return {Kind::Xml, std::move(text)}; }
    static XlsbError format(std::string text) { return {Kind::Format, std::move(text)}; }
    static XlsbError sheet_not_found(std::string name) { return {Kind::SheetNotFound, std::move(name)}; }
    static XlsbError from(const IoError& e) { return io(e.message); }
    static XlsbError from(const base::zip::Error& e) { return zip(e.message); }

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
    WorksheetLoader<XlsbError> loader;

    std::expected<xlsx::models::WorksheetData, XlsbError> worksheet(std::string_view name) const;
    // The code of the cell format at `style_id` (see StyleTables::number_format_for_style_id).
    std::optional<std::string_view> number_format_for_style_id(std::uint32_t style_id) const;
};

// The sheet a reference text names: the text before its first "!", outer
// quotes dropped and "''" read as "'"; none without "!".
std::optional<std::string> sheet_name_of_reference(std::string_view reference);

}  // namespace pelkxl_reader::xlsb
