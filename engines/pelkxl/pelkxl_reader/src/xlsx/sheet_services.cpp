#include "pelkxl_reader/xlsx/sheet_services.hpp"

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

}  // namespace pelkxl_reader::xlsx::sheet_services
