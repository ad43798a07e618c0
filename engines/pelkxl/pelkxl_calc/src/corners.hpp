#pragma once
// The corners of a position-independent reference seen from a cell.
#include <algorithm>
#include <cstdint>
#include <optional>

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

}  // namespace pelkxl_calc::detail
