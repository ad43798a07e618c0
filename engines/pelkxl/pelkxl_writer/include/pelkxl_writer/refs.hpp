#pragma once
// A1 cell references: column letters, formatting and parsing of cells and
// ranges, and quoting of sheet names for sheet-qualified references.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pelkxl_writer::refs {

inline constexpr std::uint32_t kMaxRow = 1048576;
inline constexpr std::uint32_t kMaxCol = 16384;

// A row or column outside the sheet: a defect of the caller, reported as
// "row out of range: {} (expected 1..={})" or "column out of range: ...".
struct OutOfRange {
    std::string message;
    bool operator==(const OutOfRange&) const = default;
};

struct CellRange {
    std::uint32_t first_row = 0;
    std::uint32_t first_col = 0;
    std::uint32_t last_row = 0;
    std::uint32_t last_col = 0;
    bool operator==(const CellRange&) const = default;
};

std::expected<std::string, OutOfRange> col_to_letters(std::uint32_t col);
std::expected<std::string, OutOfRange> format_a1(std::uint32_t row, std::uint32_t col);
// "A1" when both corners are the same cell, else "A1:B2" in the order given.
std::expected<std::string, OutOfRange> format_range(std::uint32_t first_row, std::uint32_t first_col,
                                                    std::uint32_t last_row, std::uint32_t last_col);

// Relative A1 text only (no "$", sheet prefix or white space); (row, column).
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_a1(std::string_view text);
// "A1" or "A1:B2"; two corners are normalised to first <= last.
std::optional<CellRange> parse_range(std::string_view text);

// Quotes a name that starts with a digit or holds one of " !',-?", doubling
// its apostrophes. An empty name stays empty.
std::string quote_sheet_name_if_needed(std::string_view name);

// A cell position written as letters then row, without range tests (column 0
// writes the row alone).
struct A1Ref {
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    void write_to(std::string& out) const;
    std::string to_string() const;
    bool operator==(const A1Ref&) const = default;
};

}  // namespace pelkxl_writer::refs
