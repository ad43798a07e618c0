#pragma once
// The corners of a position-independent reference seen from a cell.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <variant>

#include "pelkxl_calc/parser.hpp"
#include "pelkxl_formula/reference.hpp"

namespace pelkxl_calc::detail {

struct Corners {
    std::uint32_t first_row, last_row, first_col, last_col;
};

// One coordinate resolved against the anchor's row or column and checked
// against the sheet's size.
inline std::optional<std::uint32_t> resolve_coordinate(const parser::RelativeCoordinate& c, std::int64_t base,
                                                       std::uint32_t limit) {
    std::int64_t v = c.absolute;
    if (c.relative && __builtin_add_overflow(base, c.offset, &v)) return std::nullopt;
    if (v < 1 || v > std::int64_t{limit}) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// Each coordinate resolved against `anchor` and checked against the sheet's
// size; the corners ordered.
inline std::optional<Corners> resolve_corners(const parser::RelativeReference& r, graph::CellId anchor) {
    using pelkxl_formula::reference::kMaxCol;
    using pelkxl_formula::reference::kMaxRow;
    const auto r1 = resolve_coordinate(r.first_row, anchor.row(), kMaxRow);
    const auto r2 = resolve_coordinate(r.last_row, anchor.row(), kMaxRow);
    const auto c1 = resolve_coordinate(r.first_column, anchor.column(), kMaxCol);
    const auto c2 = resolve_coordinate(r.last_column, anchor.column(), kMaxCol);
    if (!r1 || !r2 || !c1 || !c2) return std::nullopt;
    return Corners{std::min(*r1, *r2), std::max(*r1, *r2), std::min(*c1, *c2), std::max(*c1, *c2)};
}

// The rectangle a parsed reference text covers, corners ordered, with its
// sheet prefix: a cell (when `cells` is set), an area, whole rows (all
// columns) or whole columns (all rows); none for anything else.
struct TextRectangle {
    const std::optional<pelkxl_formula::reference::SheetPrefix>* prefix;
    Corners corners;
};
inline std::optional<TextRectangle> text_rectangle(const pelkxl_formula::reference::RefKind& kind, bool cells) {
    namespace ref = pelkxl_formula::reference;
    if (const auto* cell = std::get_if<ref::RefKind::Cell>(&kind.value); cell && cells) {
        return TextRectangle{&cell->prefix, {cell->cell.row, cell->cell.row, cell->cell.col, cell->cell.col}};
    }
    if (const auto* area = std::get_if<ref::RefKind::Area>(&kind.value)) {
        const auto [r1, r2] = std::minmax(area->first.row, area->second.row);
        const auto [c1, c2] = std::minmax(area->first.col, area->second.col);
        return TextRectangle{&area->prefix, {r1, r2, c1, c2}};
    }
    if (const auto* rows = std::get_if<ref::RefKind::Rows>(&kind.value)) {
        const auto [r1, r2] = std::minmax(rows->first.row, rows->second.row);
        return TextRectangle{&rows->prefix, {r1, r2, 1, ref::kMaxCol}};
    }
    if (const auto* cols = std::get_if<ref::RefKind::Cols>(&kind.value)) {
        const auto [c1, c2] = std::minmax(cols->first.col, cols->second.col);
        return TextRectangle{&cols->prefix, {1, ref::kMaxRow, c1, c2}};
    }
    return std::nullopt;
}

}  // namespace pelkxl_calc::detail
