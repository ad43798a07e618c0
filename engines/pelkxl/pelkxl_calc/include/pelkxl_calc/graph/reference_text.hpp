#pragma once
// References and names written as text: case-insensitive name order, the
// local-book name prefix, sheet prefixes, column letters and the number of
// distinct cells a formula's references cover.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pelkxl_calc/graph.hpp"

namespace pelkxl_calc::graph::reference_text {

// Orders two names after case folding: ASCII capitals below U+00C0 are
// lowered, characters from U+00C0 on take their Unicode lower-case mapping.
// A folded text that is a prefix of the other is less.
std::weak_ordering eq_ignore_case(std::string_view a, std::string_view b);

// The name after a leading "[0]!" when the rest is a name, not a reference.
std::optional<std::string_view> strip_local_book_prefix(std::string_view text);

struct SheetSplit {
    std::optional<std::string> sheet;  // unquoted, doubled quotes collapsed
    std::string_view rest;             // after the "!"; the whole text without a sheet
};
SheetSplit split_sheet_prefix(std::string_view text);

// Letters of a 1-based column: 0 gives "", 1 to 18,278 (ZZZ) give one to
// three letters; larger columns are refused.
std::optional<std::string> column_letters(std::uint32_t column);

// Number of distinct cells the record covers (whole rows and columns count
// nothing themselves but hide the single cells inside them); saturates.
std::uint64_t count_dependency_cells(const FormulaReferences& references);

// The per-formula limit of covered cells in the scalar schedule.
inline constexpr std::uint64_t kMaxDependencyCells = 100000;

// No dynamic reads, no names, no whole rows or columns, at most the limit of cells.
bool fits_scalar_schedule(const FormulaReferences& references);

}  // namespace pelkxl_calc::graph::reference_text
