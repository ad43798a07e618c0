#pragma once
// An opened xlsx book: the package source and its admitted directory, the
// sheets, the workbook part's settings, shared strings, styles, document
// properties, persons and theme colours. Never changes after the open, so
// sheet reads may share it across threads.
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelkxl_reader/book.hpp"
#include "pelkxl_reader/workbook_bytes.hpp"
#include "pelkxl_reader/xlsx/models.hpp"
#include "pelkxl_reader/xlsx/models/style_models.hpp"
#include "pelkxl_reader/xlsx/workbook_part.hpp"

namespace pelkxl_reader::xlsx {

namespace archive {
class DirectoryMetadata;
}

struct NativeXlsxBook {
    workbook_bytes::BookSource source;
    std::shared_ptr<archive::DirectoryMetadata> archive_metadata;
    std::vector<models::SheetInfo> sheets;
    std::vector<workbook_part::NamedRange> named_ranges;
    // By sheet name; answered by print_area() and print_titles().
    std::map<std::string, std::string, std::less<>> print_area_map;
    std::map<std::string, workbook_part::PrintTitlesInfo, std::less<>> print_title_map;
    std::optional<workbook_part::CalcPropertiesInfo> calc_properties;
    std::vector<workbook_part::BookViewInfo> book_views;
    std::optional<models::FileSharingInfo> file_sharing;
    std::optional<workbook_part::WorkbookProtectionInfo> workbook_protection;
    std::optional<workbook_part::WorkbookProperties> workbook_properties;
    bool date1904 = false;
    std::shared_ptr<const models::SharedStrings> shared_strings = std::make_shared<const models::SharedStrings>();
    std::shared_ptr<const models::style_models::StyleTables> styles =
        std::make_shared<const models::style_models::StyleTables>();
    // Core and extended properties under one key set ("title", "company", ...).
    std::map<std::string, std::string, std::less<>> document_properties;
    std::vector<models::CustomPropertyInfo> custom_properties;
    std::vector<models::Person> persons;
    std::array<std::optional<std::string>, 12> theme_colors;
    // The strict workbook parse's message when an unsupported must-understand
    // namespace made the open read the part without markup compatibility.
    std::optional<std::string> workbook_parse_note;
    bool has_sheet_metadata = false;
    WorksheetLoader<models::ReaderError> loader;

    // Admits the package, reads its relationships under the guard, preflights
    // every XML member but deferred worksheets, then reads the workbook part,
    // shared strings, styles, document properties, persons and theme.
    static std::expected<NativeXlsxBook, models::ReaderError> open_source_permissive(workbook_bytes::BookSource source);

    std::expected<models::WorksheetData, models::ReaderError> worksheet(std::string_view name) const;
    // The code of the cell format at `style_id` (see StyleTables::number_format_for_style_id).
    std::optional<std::string_view> number_format_for_style_id(std::uint32_t style_id) const;
    // The print area and print titles of a sheet, by exact name.
    std::optional<std::string_view> print_area(std::string_view sheet) const;
    const workbook_part::PrintTitlesInfo* print_titles(std::string_view sheet) const;
};

}  // namespace pelkxl_reader::xlsx
