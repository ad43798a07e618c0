#pragma once
// What every opened workbook reader offers the spreadsheet core: its sheet
// list, the worksheet model of one sheet and the number format code of a
// cell's style index.
#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pelkxl_reader/xlsx/models.hpp"

namespace pelkxl_reader {

// Produces the worksheet model of one sheet, by name.
template <class E>
using WorksheetLoader = std::function<std::expected<xlsx::models::WorksheetData, E>(std::string_view name)>;

// An opened book: `sheets` in book order, each with a `name`; `worksheet`
// reads one sheet by exact name, failing with an error that has a display
// text; `number_format_for_style_id` gives the format code a cell's style
// index selects, none when the book has none for it.
template <class B>
concept Book = requires(const B& book, std::string_view name, std::uint32_t style_id) {
    { book.sheets.front().name } -> std::convertible_to<std::string_view>;
    { book.worksheet(name).value() } -> std::convertible_to<const xlsx::models::WorksheetData&>;
    { book.worksheet(name).error().to_string() } -> std::convertible_to<std::string>;
    { book.number_format_for_style_id(style_id) } -> std::same_as<std::optional<std::string_view>>;
};

}  // namespace pelkxl_reader
