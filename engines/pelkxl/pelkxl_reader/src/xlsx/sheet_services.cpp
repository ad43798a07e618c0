#include "pelkxl_reader/xlsx/sheet_services.hpp"

#include <algorithm>
#include <string>

#include "base/ascii.hpp"
#include "base/numtext.hpp"
#include "base/utf8.hpp"

#include "pelkxl_reader/xlsx/attributes.hpp"
#include "pelkxl_reader/xlsx/references.hpp"

namespace pelkxl_reader::xlsx::sheet_services {

namespace xml = base::xml_pull;
namespace attrs = attributes;
using references::CellReference;

std::expected<std::uint32_t, ReaderError> next_row_position(CellCursor& cursor, const xml::Event& tag) {
    auto given = attrs::row_reference_attribute(tag);
    if (!given) return std::unexpected(std::move(given.error()));
    std::uint32_t row = 0;
    if (*given) {
        row = **given;
    } else {
        if (cursor.row >= references::kMaxRow)
            return std::unexpected(ReaderError::invalid("implicit worksheet row after row " + std::to_string(cursor.row) +
                                                        " exceeds Excel row limit of 1048576"));
        row = cursor.row + 1;
    }
    cursor.row = row;
    cursor.column = 0;
    cursor.implicit_row = !*given;
    return row;
}

std::expected<CellPosition, ReaderError> next_cell_position(CellCursor& cursor, const xml::Event& tag) {
    auto reference = references::cell_reference_attribute(tag);
    if (!reference) return std::unexpected(std::move(reference.error()));
    CellPosition at;
    const std::uint32_t current_row = cursor.row == 0 ? 1 : cursor.row;
    switch (reference->kind) {
        case CellReference::Kind::NoReference:
            if (cursor.column >= references::kMaxColumn)
                return std::unexpected(ReaderError::invalid("implicit worksheet cell after column " +
                                                            std::to_string(cursor.column) +
                                                            " exceeds Excel column limit of 16384"));
            at = {current_row, cursor.column + 1};
            break;
        case CellReference::Kind::RowAndColumn:
            at = {reference->row, reference->column};
            if (cursor.implicit_row && cursor.column == 0) cursor.row = reference->row;
            break;
        case CellReference::Kind::ColumnOnly: at = {current_row, reference->column}; break;
    }
    cursor.column = at.column;
    return at;
}

models::HeaderFooterInfo read_header_footer(const xml::Event& tag) {
    models::HeaderFooterInfo info;
    info.different_odd_even = attrs::attribute_bool_or(tag, "differentOddEven", false);
    info.different_first = attrs::attribute_bool_or(tag, "differentFirst", false);
    info.scale_with_doc = attrs::attribute_bool_or(tag, "scaleWithDoc", true);
    info.align_with_margins = attrs::attribute_bool_or(tag, "alignWithMargins", true);
    return info;
}

void set_header_footer_item(models::HeaderFooterInfo& info, std::size_t slot, models::HeaderFooterItemInfo item) {
    info.items[slot <= 4 ? slot : 5] = std::move(item);
}

models::PrintOptionsInfo read_print_options(const xml::Event& tag) {
    return {attrs::attribute_bool(tag, "horizontalCentered"), attrs::attribute_bool(tag, "verticalCentered"),
            attrs::attribute_bool(tag, "headings"), attrs::attribute_bool(tag, "gridLines"),
            attrs::attribute_bool(tag, "gridLinesSet")};
}

models::SheetFormatInfo read_sheet_format(const xml::Event& tag) {
    models::SheetFormatInfo info;
    info.base_col_width = attrs::attribute_u32(tag, "baseColWidth").value_or(8);
    info.default_col_width = attrs::attribute_f64(tag, "defaultColWidth");
    info.default_row_height = attrs::attribute_f64(tag, "defaultRowHeight").value_or(15.0);
    info.custom_height = attrs::attribute_bool(tag, "customHeight");
    info.zero_height = attrs::attribute_bool(tag, "zeroHeight");
    info.thick_top = attrs::attribute_bool(tag, "thickTop");
    info.thick_bottom = attrs::attribute_bool(tag, "thickBottom");
    info.outline_level_row = attrs::attribute_u32(tag, "outlineLevelRow").value_or(0);
    info.outline_level_col = attrs::attribute_u32(tag, "outlineLevelCol").value_or(0);
    return info;
}

models::SelectionInfo read_selection(const xml::Event& tag) {
    return {attrs::attribute_value(tag, "activeCell"), attrs::attribute_value(tag, "sqref"),
            attrs::attribute_value(tag, "pane"), attrs::attribute_u32(tag, "activeCellId")};
}

models::PageSetupInfo read_page_setup(const xml::Event& tag) {
    models::PageSetupInfo info;
    info.orientation = attrs::attribute_value(tag, "orientation");
    info.paper_size = attrs::attribute_u32(tag, "paperSize");
    info.fit_to_width = attrs::attribute_u32(tag, "fitToWidth");
    info.fit_to_height = attrs::attribute_u32(tag, "fitToHeight");
    info.scale = attrs::attribute_u32(tag, "scale");
    info.first_page_number = attrs::attribute_u32(tag, "firstPageNumber");
    info.horizontal_dpi = attrs::attribute_u32(tag, "horizontalDpi");
    info.vertical_dpi = attrs::attribute_u32(tag, "verticalDpi");
    info.cell_comments = attrs::attribute_value(tag, "cellComments");
    info.errors = attrs::attribute_value(tag, "errors");
    info.use_first_page_number = attrs::attribute_bool(tag, "useFirstPageNumber");
    info.paper_height = attrs::attribute_value(tag, "paperHeight");
    info.paper_width = attrs::attribute_value(tag, "paperWidth");
    info.page_order = attrs::attribute_value(tag, "pageOrder");
    info.use_printer_defaults = attrs::attribute_bool(tag, "usePrinterDefaults");
    info.black_and_white = attrs::attribute_bool(tag, "blackAndWhite");
    info.draft = attrs::attribute_bool(tag, "draft");
    info.copies = attrs::attribute_u32(tag, "copies");
    return info;
}

models::BreaksInfo read_breaks(const xml::Event& tag) {
    models::BreaksInfo info;
    info.count = attrs::attribute_u32(tag, "count").value_or(0);
    info.manual_break_count = attrs::attribute_u32(tag, "manualBreakCount").value_or(0);
    return info;
}

std::optional<models::DateGroupItemInfo> read_date_group_item(const xml::Event& tag) {
    const auto year = attrs::attribute_u32(tag, "year");
    if (!year) return std::nullopt;
    models::DateGroupItemInfo info;
    info.date_time_grouping = attrs::attribute_value(tag, "dateTimeGrouping").value_or("year");
    info.year = *year;
    info.month = attrs::attribute_u32(tag, "month");
    info.day = attrs::attribute_u32(tag, "day");
    info.hour = attrs::attribute_u32(tag, "hour");
    info.minute = attrs::attribute_u32(tag, "minute");
    info.second = attrs::attribute_u32(tag, "second");
    return info;
}

std::optional<models::CustomFilterInfo> read_custom_filter(const xml::Event& tag) {
    auto value = attrs::attribute_value(tag, "val");
    if (!value) return std::nullopt;
    models::CustomFilterInfo info;
    info.operator_name = attrs::attribute_value(tag, "operator").value_or("equal");
    info.value = std::move(*value);
    return info;
}

models::ValuesFilterInfo begin_filters(const xml::Event& tag) {
    models::ValuesFilterInfo filter;
    filter.blank = attrs::attribute_bool(tag, "blank");
    filter.calendar_type = attrs::attribute_value(tag, "calendarType");
    return filter;
}

std::optional<models::ColumnFilter> finish_filters(models::ValuesFilterInfo&& filter) {
    if (filter.values.empty() && !filter.blank && !filter.calendar_type) return std::nullopt;
    return models::ColumnFilter{std::move(filter)};
}

models::SortConditionInfo read_sort_condition(const xml::Event& tag) {
    models::SortConditionInfo condition;
    condition.descending = attrs::attribute_bool_or(tag, "descending", false);
    condition.sort_by = attrs::attribute_value(tag, "sortBy");
    condition.range = attrs::attribute_value(tag, "ref").value_or(std::string());
    condition.custom_list = attrs::attribute_value(tag, "customList");
    condition.dxf_id = attrs::attribute_u32(tag, "dxfId");
    condition.icon_set = attrs::attribute_value(tag, "iconSet");
    condition.icon_id = attrs::attribute_u32(tag, "iconId");
    return condition;
}

void begin_filter_column(models::FilterColumnInfo& column, const xml::Event& tag) {
    column.column_id = attrs::attribute_u32(tag, "colId").value_or(0);
    column.hidden_button = attrs::attribute_bool_or(tag, "hiddenButton", false);
    column.show_button = attrs::attribute_bool_or(tag, "showButton", true);
    column.filter.reset();
    column.date_group_items.clear();
    column.extension_text.reset();
}

namespace {

// 0 when absent or not a number from 0 to 255.
std::uint8_t outline_level(const attrs::TagAttributes& tag) {
    const auto level = attrs::attribute_u32(tag, "outlineLevel");
    return level && *level <= 255 ? static_cast<std::uint8_t>(*level) : 0;
}

template <typename Map>
void set_level(Map& levels, std::uint32_t key, std::uint8_t level) {
    if (level != 0) {
        levels.insert_or_assign(key, level);
    } else {
        levels.erase(key);
    }
}

}  // namespace

std::optional<models::ColumnWidth> parse_column_width(const attrs::TagAttributes& tag) {
    const auto first = attrs::attribute_u32(tag, "min");
    const auto last = attrs::attribute_u32(tag, "max");
    if (!first || !last) return std::nullopt;
    models::ColumnWidth width;
    width.first_column = *first;
    width.last_column = *last;
    width.width = attrs::attribute_f64(tag, "width");
    width.custom_width = attrs::attribute_bool_or(tag, "customWidth", false);
    width.best_fit = attrs::attribute_bool_or(tag, "bestFit", false);
    width.hidden = attrs::attribute_bool_or(tag, "hidden", false);
    width.collapsed = attrs::attribute_bool_or(tag, "collapsed", false);
    width.outline_level = outline_level(tag);
    width.style_index = attrs::attribute_u32(tag, "style");
    return width;
}

void apply_column_visibility(const attrs::TagAttributes& tag, std::unordered_map<std::uint32_t, bool>& hidden,
                             std::unordered_map<std::uint32_t, std::uint8_t>& levels) {
    const std::uint32_t first = attrs::attribute_u32(tag, "min").value_or(1);
    const std::uint32_t last = attrs::attribute_u32(tag, "max").value_or(first);
    const bool is_hidden = attrs::attribute_bool_or(tag, "hidden", false);
    const std::uint8_t level = outline_level(tag);
    if (last < first) return;
    // Columns past the sheet's last one cannot hold anything.
    const std::uint32_t end = std::min(last, references::kMaxColumn);
    for (std::uint32_t column = first; column <= end; ++column) {
        hidden.insert_or_assign(column, is_hidden);
        set_level(levels, column, level);
    }
}

std::optional<std::pair<double, bool>> parse_row_height(const attrs::TagAttributes& tag) {
    const auto height = attrs::attribute_f64(tag, "ht");
    if (!height) return std::nullopt;
    return std::pair{*height, attrs::attribute_bool_or(tag, "customHeight", false)};
}

void apply_row_visibility(const attrs::TagAttributes& tag, std::uint32_t row, std::unordered_map<std::uint32_t, bool>& hidden,
                          std::unordered_map<std::uint32_t, std::uint8_t>& levels) {
    hidden.insert_or_assign(row, attrs::attribute_bool_or(tag, "hidden", false));
    set_level(levels, row, outline_level(tag));
}

void apply_row_thick_edges(const attrs::TagAttributes& tag, std::uint32_t row,
                           std::unordered_map<std::uint32_t, models::RowThickEdges>& edges) {
    const bool top = attrs::attribute_bool_or(tag, "thickTop", false);
    const bool bottom = attrs::attribute_bool_or(tag, "thickBot", false);
    if (top || bottom) {
        edges.insert_or_assign(row, models::RowThickEdges{row, top, bottom});
    } else {
        edges.erase(row);
    }
}

std::optional<models::ColumnWidth> parse_column_width(const xml::Event& tag) {
    return parse_column_width(attrs::TagAttributes(tag));
}

void apply_column_visibility(const xml::Event& tag, std::unordered_map<std::uint32_t, bool>& hidden,
                             std::unordered_map<std::uint32_t, std::uint8_t>& levels) {
    apply_column_visibility(attrs::TagAttributes(tag), hidden, levels);
}

std::optional<std::pair<double, bool>> parse_row_height(const xml::Event& tag) {
    return parse_row_height(attrs::TagAttributes(tag));
}

void apply_row_visibility(const xml::Event& tag, std::uint32_t row, std::unordered_map<std::uint32_t, bool>& hidden,
                          std::unordered_map<std::uint32_t, std::uint8_t>& levels) {
    apply_row_visibility(attrs::TagAttributes(tag), row, hidden, levels);
}

void apply_row_thick_edges(const xml::Event& tag, std::uint32_t row,
                           std::unordered_map<std::uint32_t, models::RowThickEdges>& edges) {
    apply_row_thick_edges(attrs::TagAttributes(tag), row, edges);
}

std::optional<models::PageMarginsInfo> parse_page_margins(const xml::Event& tag) {
    models::PageMarginsInfo margins;
    const std::pair<std::string_view, double*> sides[] = {
        {"left", &margins.left},     {"right", &margins.right},   {"top", &margins.top},
        {"bottom", &margins.bottom}, {"header", &margins.header}, {"footer", &margins.footer}};
    for (const auto& [name, target] : sides) {
        const auto value = attrs::attribute_f64(tag, name);
        if (!value) return std::nullopt;
        *target = *value;
    }
    return margins;
}

void parse_page_break(std::optional<std::vector<models::BreakInfo>>& row_breaks,
                      std::optional<std::vector<models::BreakInfo>>& column_breaks, BreakContext context,
                      const xml::Event& tag) {
    if (context == BreakContext::None) return;
    const auto id = attrs::attribute_u32(tag, "id");
    if (!id) return;
    auto& list = context == BreakContext::Rows ? row_breaks : column_breaks;
    if (!list) list.emplace();
    list->push_back({*id, attrs::attribute_u32(tag, "min"), attrs::attribute_u32(tag, "max"),
                     attrs::attribute_bool_or(tag, "man", false), attrs::attribute_bool_or(tag, "pt", false)});
}

std::optional<std::string> last_val_attribute(std::span<const std::pair<std::string, std::string>> attributes) {
    for (auto it = attributes.rbegin(); it != attributes.rend(); ++it) {
        if (it->first == "val") return it->second;
    }
    return std::nullopt;
}

bool is_note_object(const xml::Event& tag) {
    for (const auto& attribute : tag.attributes(false)) {
        if (!attribute) return false;
        if (attribute->name == "objectType") return attrs::attribute_text(*attribute) == "Note";
    }
    return false;
}

bool is_pict(std::string text) { return text == "Pict"; }

std::pair<std::string, std::string> name_value_pair(std::string_view name, std::string value) {
    return {std::string(name), std::move(value)};
}

namespace {

std::expected<std::optional<std::uint32_t>, ReaderError> numeric_attribute(const xml::Event& tag,
                                                                           std::string_view name,
                                                                           std::string_view element) {
    const auto value = attrs::attribute_value(tag, name);
    if (!value) return std::nullopt;
    if (const auto number = parse_u32_text(*value)) return number;
    return std::unexpected(ReaderError::xml("invalid numeric " + std::string(element) + " attribute " +
                                            std::string(name) + "=" + *value));
}

}  // namespace

std::expected<std::optional<std::uint32_t>, ReaderError> table_u32_attribute(const xml::Event& tag,
                                                                             std::string_view name) {
    return numeric_attribute(tag, name, "table");
}

std::expected<std::optional<std::uint32_t>, ReaderError> table_column_u32_attribute(const xml::Event& tag,
                                                                                    std::string_view name) {
    return numeric_attribute(tag, name, "tableColumn");
}

std::string default_dynamic_filter_type() { return "null"; }
std::string default_icon_set() { return "3Arrows"; }
std::string default_sparkline_type() { return "line"; }
std::string default_sparkline_empty_cells() { return "gap"; }
std::string default_sparkline_axis_type() { return "individual"; }
std::string default_custom_property_type() { return "string"; }
std::string default_custom_property_link_type() { return "link"; }

ReaderError numeric_cell_error(std::string_view reference, std::string_view parse_failure) {
    return ReaderError::xml("invalid numeric cell " + std::string(reference) + ": " + std::string(parse_failure));
}
ReaderError auto_filter_extension_error(std::string_view reader_error) {
    return ReaderError::xml("failed to parse auto-filter extLst: " + std::string(reader_error));
}
ReaderError chartsheet_page_margins_error() { return ReaderError::xml("invalid chartsheet pageMargins"); }
ReaderError custom_property_end_error() {
    return ReaderError::xml("docProps/custom.xml property end without start");
}

std::optional<std::string> non_blank_text(const std::optional<std::string>& text) {
    if (!text || base::utf8::trim_white_space(*text).empty()) return std::nullopt;
    return text;
}

std::string trimmed_lower(std::string_view text) { return base::ascii::to_lower(base::utf8::trim_white_space(text)); }

std::optional<std::uint32_t> lookup_trimmed_lower(std::string_view text,
                                                  std::span<const std::pair<std::string_view, std::uint32_t>> pairs) {
    const std::string key = trimmed_lower(text);
    for (const auto& [name, number] : pairs) {
        if (name == key) return number;
    }
    return std::nullopt;
}

std::optional<std::string> color_key_theme(std::optional<std::string> color, const std::optional<std::string>& theme) {
    if (color) return color;
    if (theme) return "theme:" + *theme;
    return std::nullopt;
}

std::optional<std::string> color_key_indexed(std::optional<std::string> color,
                                             const std::optional<std::string>& indexed) {
    if (color) return color;
    if (indexed) return "indexed:" + *indexed;
    return std::nullopt;
}

std::optional<std::uint32_t> parse_u32_text(std::string_view text) {
    auto v = base::numtext::parse_u32(text);
    return v ? std::optional<std::uint32_t>(*v) : std::nullopt;
}

bool is_table_extension_uri(std::string_view text) {
    return text.size() == 38 && (base::ascii::equals_ignore_case(text, "{504A1905-F514-4f6f-8877-14C23A59335A}") ||
                                 base::ascii::equals_ignore_case(text, "{504A1906-F514-4F6F-8877-14C23A59335A}"));
}

xls::XlsError legacy_utf16_string_error() { return xls::XlsError::format("invalid UTF-16 string"); }

}  // namespace pelkxl_reader::xlsx::sheet_services
