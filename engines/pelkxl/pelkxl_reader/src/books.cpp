#include <algorithm>
#include <array>

#include "pelkxl_reader/ods.hpp"
#include "pelkxl_reader/xls.hpp"
#include "pelkxl_reader/xlsb.hpp"
#include "pelkxl_reader/xlsx/book.hpp"

namespace pelkxl_reader {

using xlsx::models::ReaderError;
using xlsx::models::WorksheetData;

namespace {

// The first sheet named exactly `name`, or null.
template <class Sheet>
const Sheet* find_sheet(const std::vector<Sheet>& sheets, std::string_view name) {
    auto it = std::find_if(sheets.begin(), sheets.end(), [&](const Sheet& s) { return s.name == name; });
    return it == sheets.end() ? nullptr : &*it;
}

// The model of sheet `name` through `loader`; `not_found` when the book has no
// such sheet or no loader.
template <class Sheet, class E>
std::expected<WorksheetData, E> load_listed(const std::vector<Sheet>& sheets, const WorksheetLoader<E>& loader,
                                            std::string_view name, E not_found) {
    if (!find_sheet(sheets, name) || !loader) return std::unexpected(std::move(not_found));
    return loader(name);
}

}  // namespace

namespace xlsx {

std::expected<WorksheetData, ReaderError> NativeXlsxBook::worksheet(std::string_view name) const {
    const models::SheetInfo* sheet = find_sheet(sheets, name);
    if (!sheet) return std::unexpected(ReaderError::sheet_not_found(std::string(name)));
    // A chart sheet or a missing worksheet part reads as an empty worksheet.
    const bool chart_sheet = sheet->part.find("chartsheets/") != std::string::npos;
    if (chart_sheet || sheet->part.empty() || !loader) return WorksheetData{};
    return loader(name);
}

std::optional<std::string_view> NativeXlsxBook::number_format_for_style_id(std::uint32_t style_id) const {
    return styles->number_format_for_style_id(style_id);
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
    return load_listed(sheets, loader, name, ReaderError::sheet_not_found(std::string(name)));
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
    return load_listed(sheets, loader, name, XlsbError::sheet_not_found(std::string(name)));
}

std::optional<std::string_view> NativeXlsbBook::number_format_for_style_id(std::uint32_t style_id) const {
    return styles.number_format_for_style_id(style_id);
}

}  // namespace xlsb

namespace ods {

std::expected<WorksheetData, ReaderError> NativeOdsBook::worksheet(std::string_view name) const {
    return load_listed(sheets, loader, name, ReaderError::sheet_not_found(std::string(name)));
}

std::optional<std::string_view> NativeOdsBook::number_format_for_style_id(std::uint32_t style_id) const {
    static constexpr std::array<std::string_view, 3> kCodes = {"yyyy-mm-dd", "yyyy-mm-dd\"T\"hh:mm:ss", "[h]:mm:ss"};
    if (style_id >= kCodes.size()) return std::nullopt;
    return kCodes[style_id];
}

}  // namespace ods

static_assert(Book<xlsx::NativeXlsxBook> && Book<xls::NativeXlsBook> && Book<xlsb::NativeXlsbBook> &&
              Book<ods::NativeOdsBook>);

}  // namespace pelkxl_reader
