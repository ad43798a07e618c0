#pragma once
// Cells of worksheet XML read as a stream of events: the cell cursor that
// gives every `c` element its position (also without `r` attributes), A1
// ranges and texts, and the cell patches a transaction writes.
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/xml_pull.hpp"
#include "pelkxl_patch/sheet/cell_text.hpp"

namespace pelkxl_patch::sheet {

using cell_text::CachedValue;

// Limits of positions that follow from earlier elements; positions written in
// an `r` attribute are taken as written.
inline constexpr std::uint32_t kMaxRow = 1048576;
inline constexpr std::uint32_t kMaxColumn = 16384;

// A cell position, counted from 1; ordered by row, then column.
struct CellPosition {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    friend auto operator<=>(const CellPosition&, const CellPosition&) = default;
};

// Four corners counted from 1, kept in the order written (not sorted).
struct A1Range {
    std::uint32_t first_row = 0;
    std::uint32_t first_column = 0;
    std::uint32_t last_row = 0;
    std::uint32_t last_column = 0;

    friend bool operator==(const A1Range&, const A1Range&) = default;
    // Between both rows and both columns, bounds included, corners in either order.
    bool contains(CellPosition p) const;
    CellPosition first() const { return {first_row, first_column}; }
};

// "B2", "$B$2:$C$5" or "C5:B2"; none when either half is not a cell reference.
std::optional<A1Range> parse_a1_range(std::string_view text);

// Column letters (none for column 0), then the row: (28, 3) gives "AB3".
std::string a1_text(std::uint32_t column, std::uint32_t row);

// The first attribute named exactly "r" of a start or empty-element tag, read
// leniently: letters build the column, digits the row (0 on overflow), other
// characters are skipped.
struct CellRefAttr {
    bool present = false;
    std::uint32_t row = 0;
    std::uint32_t column = 0;
};
CellRefAttr cell_ref_attr(const base::xml_pull::Event& tag);

// The row of the first direct `c` child, looked up in the rest of the document
// after a row's start tag; none when that cell has no row in its `r`, or the
// row ends first. Fails with "XML parse error: {}".
std::expected<std::optional<std::uint32_t>, std::string> first_cell_row(std::string_view rest);

// The state carried from event to event over one worksheet document.
struct SheetCursor {
    bool in_sheet_data = false;
    std::uint32_t sheet_data_depth = 0;
    bool in_row = false;
    std::uint32_t row_depth = 0;
    std::uint32_t depth = 0;
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    bool row_implicit = false;

    // Every event of the document in order, with the document after it. A `c`
    // start or empty-element tag gets its position; failures are messages.
    std::expected<std::optional<CellPosition>, std::string> observe(const base::xml_pull::Event& event,
                                                                    std::string_view rest) {
        if (event.kind == base::xml_pull::EventKind::Start || event.kind == base::xml_pull::EventKind::Empty)
            return observe_tag(event, rest);
        if (event.kind == base::xml_pull::EventKind::End) observe_end(event);
        return std::nullopt;
    }

private:
    std::expected<std::optional<CellPosition>, std::string> observe_tag(const base::xml_pull::Event& event,
                                                                        std::string_view rest);
    void observe_end(const base::xml_pull::Event& event);
};

// Payload kinds of a cell patch.
struct Formula {
    std::optional<CachedValue> cached;  // the formula cell's new cached value
};
struct SpillResize {
    std::optional<CachedValue> cached;  // the anchor's new cached value
    std::string range;                  // the new spill range, A1 text
};
struct Constant {
    std::optional<CachedValue> value;  // a plain value written into the cell
};
using CellPayload = std::variant<Formula, SpillResize, Constant>;

// One cell write inside a worksheet.
struct CellPatch {
    std::optional<std::uint32_t> style;  // absent: the style stays
    std::optional<CellPayload> payload;  // absent: at most the style changes
    std::uint32_t row = 0;               // from 1
    std::uint32_t column = 0;            // from 1

    CellPosition position() const { return {row, column}; }
    bool is_spill_resize() const { return payload && std::holds_alternative<SpillResize>(*payload); }
};

}  // namespace pelkxl_patch::sheet
