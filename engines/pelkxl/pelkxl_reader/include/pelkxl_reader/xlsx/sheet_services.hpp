#pragma once
// Services of the sheet parsers: the cursor that positions rows and cells the
// file leaves unnumbered, and readers of whole attribute groups.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/xml_pull.hpp"
#include "pelkxl_reader/xls.hpp"
#include "pelkxl_reader/xlsx/attributes.hpp"
#include "pelkxl_reader/xlsx/models.hpp"

namespace pelkxl_reader::xlsx::sheet_services {

using models::ReaderError;

struct CellPosition {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    bool operator==(const CellPosition&) const = default;
};

// One per sheet being read.
struct CellCursor {
    std::uint32_t row = 0;     // current row; 0 before the first
    std::uint32_t column = 0;  // last column given in the row; 0 at its start
    bool implicit_row = false;  // the row was counted, not read from `r`
};

std::expected<std::uint32_t, ReaderError> next_row_position(CellCursor& cursor, const base::xml_pull::Event& tag);
std::expected<CellPosition, ReaderError> next_cell_position(CellCursor& cursor, const base::xml_pull::Event& tag);

models::HeaderFooterInfo read_header_footer(const base::xml_pull::Event& tag);
// Slots 0 to 4 by number, 5 for any other number.
void set_header_footer_item(models::HeaderFooterInfo& info, std::size_t slot, models::HeaderFooterItemInfo item);
models::PrintOptionsInfo read_print_options(const base::xml_pull::Event& tag);
models::SheetFormatInfo read_sheet_format(const base::xml_pull::Event& tag);
models::SelectionInfo read_selection(const base::xml_pull::Event& tag);
models::PageSetupInfo read_page_setup(const base::xml_pull::Event& tag);
// `rowBreaks` / `colBreaks`: counts only; the caller fills the breaks.
models::BreaksInfo read_breaks(const base::xml_pull::Event& tag);
// None without a readable `year`.
std::optional<models::DateGroupItemInfo> read_date_group_item(const base::xml_pull::Event& tag);
// None without `val`.
std::optional<models::CustomFilterInfo> read_custom_filter(const base::xml_pull::Event& tag);
// Column, buttons from a `filterColumn` tag; the filter criteria reset.
void begin_filter_column(models::FilterColumnInfo& column, const base::xml_pull::Event& tag);
// A values filter from a `filters` tag (`blank`, `calendarType`); the values follow.
models::ValuesFilterInfo begin_filters(const base::xml_pull::Event& tag);
// The column's filter when the values filter has a value, `blank` or `calendarType`.
std::optional<models::ColumnFilter> finish_filters(models::ValuesFilterInfo&& filter);
models::SortConditionInfo read_sort_condition(const base::xml_pull::Event& tag);

// ---- Columns, rows, margins and breaks. Each reader also takes the tag's
// attributes read once, for callers that run several readers on one tag.
std::optional<models::ColumnWidth> parse_column_width(const attributes::TagAttributes& tag);
void apply_column_visibility(const attributes::TagAttributes& tag, std::unordered_map<std::uint32_t, bool>& hidden,
                             std::unordered_map<std::uint32_t, std::uint8_t>& levels);
std::optional<std::pair<double, bool>> parse_row_height(const attributes::TagAttributes& tag);
void apply_row_visibility(const attributes::TagAttributes& tag, std::uint32_t row,
                          std::unordered_map<std::uint32_t, bool>& hidden,
                          std::unordered_map<std::uint32_t, std::uint8_t>& levels);
void apply_row_thick_edges(const attributes::TagAttributes& tag, std::uint32_t row,
                           std::unordered_map<std::uint32_t, models::RowThickEdges>& edges);
// None when `min` or `max` is absent or unreadable.
std::optional<models::ColumnWidth> parse_column_width(const base::xml_pull::Event& tag);
// Hidden flag and non-zero outline level for each column of the range (cut at
// the last sheet column).
void apply_column_visibility(const base::xml_pull::Event& tag, std::unordered_map<std::uint32_t, bool>& hidden,
                             std::unordered_map<std::uint32_t, std::uint8_t>& levels);
// Height and custom-height flag; none without a readable `ht`.
std::optional<std::pair<double, bool>> parse_row_height(const base::xml_pull::Event& tag);
void apply_row_visibility(const base::xml_pull::Event& tag, std::uint32_t row,
                          std::unordered_map<std::uint32_t, bool>& hidden,
                          std::unordered_map<std::uint32_t, std::uint8_t>& levels);
void apply_row_thick_edges(const base::xml_pull::Event& tag, std::uint32_t row,
                           std::unordered_map<std::uint32_t, models::RowThickEdges>& edges);
// None as soon as one of the six margins is absent or not a number.
std::optional<models::PageMarginsInfo> parse_page_margins(const base::xml_pull::Event& tag);
enum class BreakContext : std::uint8_t { None, Rows, Columns };
void parse_page_break(std::optional<std::vector<models::BreakInfo>>& row_breaks,
                      std::optional<std::vector<models::BreakInfo>>& column_breaks, BreakContext context,
                      const base::xml_pull::Event& tag);

// ---- Texts. White space is Unicode White_Space.

// The text when it holds a character other than white space.
std::optional<std::string> non_blank_text(const std::optional<std::string>& text);
// White space cut at both ends, ASCII letters lower-cased.
std::string trimmed_lower(std::string_view text);
// The number of the first pair whose (lower-case) name equals trimmed_lower(text).
std::optional<std::uint32_t> lookup_trimmed_lower(std::string_view text,
                                                  std::span<const std::pair<std::string_view, std::uint32_t>> pairs);
// The colour so far when present, else "theme:{}" / "indexed:{}" of the second text.
std::optional<std::string> color_key_theme(std::optional<std::string> color, const std::optional<std::string>& theme);
std::optional<std::string> color_key_indexed(std::optional<std::string> color, const std::optional<std::string>& indexed);
// Optional "+", digits only, within 32 bits.
std::optional<std::uint32_t> parse_u32_text(std::string_view text);
// One of the two table extension identifiers, ignoring ASCII case.
bool is_table_extension_uri(std::string_view text);
// The value of the last pair named "val".
std::optional<std::string> last_val_attribute(std::span<const std::pair<std::string, std::string>> attributes);
// An `objectType` attribute whose value is exactly "Note".
bool is_note_object(const base::xml_pull::Event& tag);
bool is_pict(std::string text);
std::pair<std::string, std::string> name_value_pair(std::string_view name, std::string value);
// Absent: none; a u32 text: the number; anything else: an XML error.
std::expected<std::optional<std::uint32_t>, ReaderError> table_u32_attribute(const base::xml_pull::Event& tag,
                                                                             std::string_view name);
std::expected<std::optional<std::uint32_t>, ReaderError> table_column_u32_attribute(const base::xml_pull::Event& tag,
                                                                                    std::string_view name);

// ---- Default texts.
std::string default_dynamic_filter_type();      // "null"
std::string default_icon_set();                 // "3Arrows"
std::string default_sparkline_type();           // "line"
std::string default_sparkline_empty_cells();    // "gap"
std::string default_sparkline_axis_type();      // "individual"
std::string default_custom_property_type();     // "string"
std::string default_custom_property_link_type();  // "link"

// ---- Errors.
ReaderError numeric_cell_error(std::string_view reference, std::string_view parse_failure);
ReaderError auto_filter_extension_error(std::string_view reader_error);
ReaderError chartsheet_page_margins_error();
ReaderError custom_property_end_error();
// The legacy reader's format error "invalid UTF-16 string".
xls::XlsError legacy_utf16_string_error();

}  // namespace pelkxl_reader::xlsx::sheet_services
