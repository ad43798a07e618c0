#pragma once
// Helpers shared by the graph's source files.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelkxl_calc/graph/dependency_graph.hpp"

namespace pelkxl_calc::graph {

struct DependencyGraph::Caches {
    std::mutex edge_mutex;
    std::unique_ptr<EdgeIndex> edge;
    std::mutex order_mutex;
    std::shared_ptr<const std::vector<FormulaId>> order;
};

namespace detail {

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

inline std::string ascii_lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

inline std::string ascii_uppered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_upper(c);
    return out;
}

// Inserts into a sorted list unless present.
inline void sorted_insert(std::vector<FormulaId>& list, FormulaId id) {
    auto it = std::lower_bound(list.begin(), list.end(), id);
    if (it == list.end() || *it != id) list.insert(it, id);
}

// Calls `f(id)` for every formula cell inside the range, scanning the map
// by rows and seeking past the columns outside the range.
template <class F>
void for_each_formula_in(const std::map<CellId, FormulaId>& by_cell, const CellRange& r, F&& f) {
    if (r.first_row > r.last_row || r.first_column > r.last_column) return;
    const std::uint32_t first_col = std::min<std::uint32_t>(r.first_column, 65535);
    const std::uint32_t last_col = std::min<std::uint32_t>(r.last_column, 65535);
    auto it = by_cell.lower_bound(CellId(r.sheet, r.first_row, static_cast<std::uint16_t>(first_col)));
    const auto end = by_cell.upper_bound(CellId(r.sheet, r.last_row, 65535));
    while (it != end) {
        const CellId c = it->first;
        if (c.column() < first_col) {
            it = by_cell.lower_bound(CellId(r.sheet, c.row(), static_cast<std::uint16_t>(first_col)));
            continue;
        }
        if (c.column() > last_col) {
            if (c.row() >= r.last_row) break;
            it = by_cell.lower_bound(CellId(r.sheet, c.row() + 1, static_cast<std::uint16_t>(first_col)));
            continue;
        }
        f(it->second);
        ++it;
    }
}

// All cells a node reads as single cells: its references, its dynamic reads
// and its spill anchors.
template <class F>
void for_each_read_cell(const FormulaNode& node, F&& f) {
    for (CellId c : node.references.cells) f(c);
    for (CellId c : node.dynamic_cells) f(c);
    for (CellId c : node.spill_anchor_inputs) f(c);
}

std::set<FormulaId> readers_of(const std::vector<FormulaNode>& nodes,
                               const std::map<CellId, std::vector<FormulaId>>& cell_map,
                               const std::map<SheetId, index::RangeBuckets>& ranges, CellId cell);

}  // namespace detail
}  // namespace pelkxl_calc::graph
