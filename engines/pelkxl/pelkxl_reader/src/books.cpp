#include <algorithm>

#include "pelkxl_reader/ods.hpp"
#include "pelkxl_reader/xls.hpp"
#include "pelkxl_reader/xlsb.hpp"
#include "pelkxl_reader/xlsx/book.hpp"

namespace pelkxl_reader {

using xlsx::models::ReaderError;
using xlsx::models::WorksheetData;

namespace xlsx {

std::expected<WorksheetData, ReaderError> NativeXlsxBook::worksheet(std::string_view name) const {
    auto it = std::find_if(sheets.begin(), sheets.end(), [&](const auto& s) { return s.name == name; });
    if (it == sheets.end()) return std::unexpected(ReaderError::sheet_not_found(std::string(name)));
    // A chart sheet or a missing worksheet part reads as an empty worksheet.
    const bool chart_sheet = it->part.find("chartsheets/") != std::string::npos;
    if (chart_sheet || it->part.empty() || !loader) return WorksheetData{};
    return loader(name);
}

}  // namespace xlsx

namespace xls {

std::optional<std::string_view> NativeXlsBook::number_format_for_style_id(std::uint32_t style_id) const {
    if (style_id >= xf_format_ids.size()) return std::nullopt;
    auto it = number_formats.find(xf_format_ids[style_id]);
    if (it == number_formats.end()) return std::nullopt;
    return std::string_view(it->second);
}

std::expected<WorksheetData, ReaderError> NativeXlsBook::worksheet(std::string_view name) const {
    auto it = std::find_if(sheets.begin(), sheets.end(), [&](const auto& s) { return s.name == name; });
    if (it == sheets.end() || !loader) return std::unexpected(ReaderError::sheet_not_found(std::string(name)));
    return loader(name);
}

}  // namespace xls

namespace xlsb {

std::string XlsbError::to_string() const {
    switch (kind) {
        case Kind::Io: return "I/O error: " + message;
        case Kind::Zip: return "ZIP error: " + message;
        case Kind::Xml: return "XML error: " + message;
        case Kind::Format: return "XLSB format error: " + message;
        case Kind::SheetNotFound: return "sheet not found: " + message;
    }
    return message;
}

std::expected<WorksheetData, XlsbError> NativeXlsbBook::worksheet(std::string_view name) const {
    auto it = std::find_if(sheets.begin(), sheets.end(), [&](const auto& s) { return s.name == name; });
    if (it == sheets.end() || !loader) {
        return std::unexpected(XlsbError{XlsbError::Kind::SheetNotFound, std::string(name)});
    }
    return loader(name);
}

}  // namespace xlsb

namespace ods {

std::expected<WorksheetData, ReaderError> NativeOdsBook::worksheet(std::string_view name) const {
    auto it = std::find_if(sheets.begin(), sheets.end(), [&](const auto& s) { return s.name == name; });
    if (it == sheets.end() || !loader) return std::unexpected(ReaderError::sheet_not_found(std::string(name)));
    return loader(name);
}

}  // namespace ods

}  // namespace pelkxl_reader
