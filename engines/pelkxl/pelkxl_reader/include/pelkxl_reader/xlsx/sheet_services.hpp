#pragma once
// Services of the sheet parsers: the cursor that positions rows and cells the
// file leaves unnumbered, and readers of whole attribute groups.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/xml_pull.hpp"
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

}  // namespace pelkxl_reader::xlsx::sheet_services
