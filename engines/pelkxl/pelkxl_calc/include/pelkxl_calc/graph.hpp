#pragma once
// Identities of the formula engine: sheets, cells, formulas, rectangles of
// cells and the record of what one formula reads.
#include <algorithm>
#include <compare>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace pelkxl_calc::graph {

// Index into the graph's sheet list, in the order sheet names were interned.
using SheetId = std::uint16_t;

// Index into the graph's formula table; positions, not permanent names.
using FormulaId = std::uint32_t;

inline constexpr std::uint32_t kMaxRow = 1048576;
inline constexpr std::uint32_t kMaxColumn = 16384;

// Sheet in bits 48-63, row (1-based) in bits 16-47, column (1-based) in bits
// 0-15; ordered as the 64-bit key, so by sheet, then row, then column.
class CellId {
public:
    constexpr CellId() = default;
    constexpr CellId(SheetId sheet, std::uint32_t row, std::uint16_t column)
        : key_((std::uint64_t{sheet} << 48) | (std::uint64_t{row} << 16) | column) {}

    static constexpr CellId from_key(std::uint64_t key) {
        CellId c;
        c.key_ = key;
        return c;
    }

    constexpr std::uint64_t key() const { return key_; }
    constexpr SheetId sheet() const { return static_cast<SheetId>(key_ >> 48); }
    constexpr std::uint32_t row() const { return static_cast<std::uint32_t>(key_ >> 16); }
    constexpr std::uint16_t column() const { return static_cast<std::uint16_t>(key_); }

    constexpr auto operator<=>(const CellId&) const = default;

private:
    std::uint64_t key_ = 0;
};

// A normalised rectangle on one sheet; members in declaration (and ordering) order.
struct CellRange {
    SheetId sheet = 0;
    std::uint32_t first_row = 0;
    std::uint32_t last_row = 0;
    std::uint32_t first_column = 0;
    std::uint32_t last_column = 0;

    // The rectangle spanned by two corners given in any order.
    static constexpr CellRange from_corners(SheetId sheet, std::uint32_t row_a, std::uint32_t column_a,
                                            std::uint32_t row_b, std::uint32_t column_b) {
        return {sheet, std::min(row_a, row_b), std::max(row_a, row_b), std::min(column_a, column_b),
                std::max(column_a, column_b)};
    }

    constexpr bool contains(CellId cell) const {
        return cell.sheet() == sheet && cell.row() >= first_row && cell.row() <= last_row &&
               cell.column() >= first_column && cell.column() <= last_column;
    }
    constexpr bool whole_column() const { return last_row == kMaxRow; }
    constexpr bool whole_row() const { return last_column == kMaxColumn; }

    constexpr auto operator<=>(const CellRange&) const = default;
};

// What one formula reads.
struct FormulaReferences {
    std::set<CellId> cells;
    std::set<CellRange> ranges;
    // References into other workbooks, as written (defined names are
    // expanded into what they read, never recorded).
    std::set<std::string> names;
    // The formula calls INDIRECT, OFFSET or TABLE.
    bool dynamic = false;

    bool operator==(const FormulaReferences&) const = default;
};

}  // namespace pelkxl_calc::graph

namespace pelkxl_calc::graph {

// Public text of a cell: the sheet name as registered (never quoted), "!",
// the column letters and the row, as in "My Sheet!A1".
std::string format_cell(std::string_view sheet_name, CellId cell);

}  // namespace pelkxl_calc::graph
