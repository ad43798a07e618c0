#pragma once
// A1-style references: parsing and rendering of cells, areas, whole rows and
// columns behind optional sheet prefixes, column letters and sheet-name quoting.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace pelkxl_formula::reference {

inline constexpr std::uint32_t kMaxRow = 1048576;
inline constexpr std::uint32_t kMaxCol = 16384;

struct CellRef {
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    bool col_abs = false;
    bool row_abs = false;

    bool operator==(const CellRef&) const = default;
};

struct SheetPrefix {
    std::string sheet;                      // unescaped
    std::optional<std::string> last_sheet;  // end of a 3-D span
    bool quoted = false;                    // written in single quotes

    // The prefix with its "!", quoted when needed.
    std::string render() const;

    bool operator==(const SheetPrefix&) const = default;
};

struct RowBound {
    std::uint32_t row = 0;
    bool abs = false;
    bool operator==(const RowBound&) const = default;
};

struct ColBound {
    std::uint32_t col = 0;
    bool abs = false;
    bool operator==(const ColBound&) const = default;
};

struct RefKind {
    struct Cell {
        std::optional<SheetPrefix> prefix;
        CellRef cell;
        bool operator==(const Cell&) const = default;
    };
    // Corners and bounds stay in the order written.
    struct Area {
        std::optional<SheetPrefix> prefix;
        CellRef first;
        CellRef second;
        bool operator==(const Area&) const = default;
    };
    struct Rows {
        std::optional<SheetPrefix> prefix;
        RowBound first;
        RowBound second;
        bool operator==(const Rows&) const = default;
    };
    struct Cols {
        std::optional<SheetPrefix> prefix;
        ColBound first;
        ColBound second;
        bool operator==(const Cols&) const = default;
    };
    struct Table {
        std::string name;
        std::string spec;  // from the first "[" on
        bool operator==(const Table&) const = default;
    };
    struct External {
        std::string text;
        bool operator==(const External&) const = default;
    };
    struct Unparsed {
        std::string text;
        bool operator==(const Unparsed&) const = default;
    };
    struct ErrorLiteral {
        std::string text;
        bool operator==(const ErrorLiteral&) const = default;
    };

    using Value = std::variant<Cell, Area, Rows, Cols, Table, External, Unparsed, ErrorLiteral>;
    Value value;

    std::string render() const;
    bool operator==(const RefKind&) const = default;
};

// Bijective base 26: 1 -> A, 27 -> AA, 16384 -> XFD; 0 -> "".
std::string col_letter(std::uint32_t col);
// Inverse of col_letter, case-insensitive; absent on empty text, non-letters or overflow.
std::optional<std::uint32_t> col_letters_to_num(std::string_view letters);

std::optional<CellRef> parse_cell(std::string_view text);
std::string render_cell(const CellRef& cell);

bool sheet_name_needs_quoting(std::string_view name);

struct StrippedPrefix {
    std::optional<SheetPrefix> prefix;
    std::string_view rest;  // slice of the input after the "!" (the whole input without a prefix)
};
StrippedPrefix strip_sheet_prefix(std::string_view text);

RefKind parse_ref(std::string_view text);

}  // namespace pelkxl_formula::reference
