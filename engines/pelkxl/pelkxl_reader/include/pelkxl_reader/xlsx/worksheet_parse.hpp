#pragma once
// The streaming worksheet parser: one pass over a worksheet part's events
// into `models::WorksheetData`, the feature readers called at their elements.
#include <cstdint>
#include <expected>
#include <unordered_map>
#include <utility>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "pelkxl_reader/xlsx/models.hpp"
#include "pelkxl_rels/rels.hpp"

namespace pelkxl_reader::xlsx::worksheet_parse {

// The namespaces whose markup-compatibility requirements the parser meets.
bool namespace_is_understood(std::string_view namespace_uri);

// Appends a finished cell, growing the list geometrically; an allocation that
// cannot be had is a limit error, not an abort.
std::expected<void, models::ReaderError> push_cell_with_limit(std::vector<models::Cell>& cells, models::Cell&& cell);

// The worksheet text (UTF-8, an optional byte order mark) into its model.
// Hyperlinks through `r:id` resolve against `relationships`.
std::expected<models::WorksheetData, models::ReaderError> parse_worksheet(
    std::string_view text, const models::SharedStrings& strings,
    std::optional<std::span<const pelkxl_rels::Relationship>> relationships = std::nullopt);

// ---- Access routines.

struct StartTagMatch {
    bool found = false;
    std::size_t offset = 0;  // absolute offset of the match
    bool operator==(const StartTagMatch&) const = default;
};
// The first `tag` ("<" and a qualified name) at or after `from` that is
// followed by white space, "/" or ">", so that a longer name never matches.
StartTagMatch find_start_tag(std::string_view bytes, std::size_t from, std::string_view tag);

// The target of the first relationship of the threaded-comment person type.
std::optional<std::string> person_list_target(std::span<const pelkxl_rels::Relationship> relationships);

// ---- Row and column metadata without the cells.

struct WorksheetRowMetadata {
    std::vector<std::uint32_t> hidden_rows;  // ascending
    std::vector<std::pair<std::uint32_t, std::uint8_t>> row_outline_levels;  // ascending by row
    std::unordered_map<std::uint32_t, std::pair<double, bool>> row_heights;  // height, custom height
};

struct WorksheetColumnMetadata {
    std::optional<models::SheetFormatInfo> sheet_format;
    std::vector<models::ColumnWidth> column_widths;
    std::vector<std::uint32_t> hidden_columns;  // ascending
    std::vector<std::pair<std::uint32_t, std::uint8_t>> column_outline_levels;  // ascending by column
};

// Rows' attributes and the `r` of their cells only; everything else skipped.
std::expected<WorksheetRowMetadata, models::ReaderError> parse_worksheet_row_metadata(std::string_view bytes);
// The part cut before `sheetData` (closed with its root's end tag) and parsed.
std::expected<WorksheetColumnMetadata, models::ReaderError> parse_worksheet_column_metadata(
    std::string_view bytes, const models::SharedStrings& strings);
// A model holding only the sheet format, column widths, hidden columns,
// hidden rows and row heights.
std::expected<models::WorksheetData, models::ReaderError> read_anchor_grid_data(std::string_view bytes);

}  // namespace pelkxl_reader::xlsx::worksheet_parse
