// The reverse index of who reads what, built under the dependency budget.
#include <algorithm>

#include <fmt/format.h>

#include "graph_internal.hpp"

namespace pelkxl_calc::graph {

namespace budget {

std::string DependencyBudgetError::text() const {
    static constexpr std::string_view singular[] = {"formula dependency edge", "formula reference visit",
                                                    "dynamic reference cell"};
    static constexpr std::string_view plural[] = {"formula-to-formula edges", "formula references visited",
                                                  "dynamic reference cells"};
    const std::size_t k = kind < 3 ? kind : 2;
    return fmt::format("{} budget exceeded: at least {} {} counted, limit {}", singular[k], counted, plural[k], limit);
}

}  // namespace budget

namespace index {

void RangeBuckets::insert(const CellRange& range, std::uint32_t formula) {
    const auto b0 = static_cast<std::uint16_t>(range.first_row >> 8);
    const auto b1 = static_cast<std::uint16_t>(range.last_row >> 8);
    const auto c0 = static_cast<std::uint16_t>(range.first_column >> 6);
    const auto c1 = static_cast<std::uint16_t>(range.last_column >> 6);
    const auto rows = static_cast<std::uint16_t>(b1 - b0 + 1);
    const auto columns = static_cast<std::uint16_t>(c1 - c0 + 1);
    if (std::uint32_t{rows} * std::uint32_t{columns} < 65) {
        for (std::uint32_t b = b0; b <= b1; ++b)
            for (std::uint32_t c = c0; c <= c1; ++c)
                blocks[{static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(c)}].insert(formula);
    } else {
        large.emplace_back(range, formula);
    }
}

const std::set<std::uint32_t>* RangeBuckets::block_of(CellId cell) const {
    auto it = blocks.find({static_cast<std::uint16_t>(cell.row() >> 8), static_cast<std::uint16_t>(cell.column() >> 6)});
    return it == blocks.end() ? nullptr : &it->second;
}

PositionIndex::PositionIndex(std::size_t formula_count, const std::vector<FormulaId>& ids) {
    dense_ = !(2 * ids.size() < formula_count);
    if (dense_) {
        table_.assign(formula_count, kAbsent);
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (ids[i] < formula_count) table_[ids[i]] = static_cast<std::uint32_t>(i);
    } else {
        pairs_.reserve(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) pairs_.emplace_back(ids[i], static_cast<std::uint32_t>(i));
        std::sort(pairs_.begin(), pairs_.end());
    }
}

std::uint32_t PositionIndex::position(FormulaId id) const {
    if (dense_) return id < table_.size() ? table_[id] : kAbsent;
    auto it = std::lower_bound(pairs_.begin(), pairs_.end(), std::pair<FormulaId, std::uint32_t>{id, 0});
    return (it != pairs_.end() && it->first == id) ? it->second : kAbsent;
}

}  // namespace index

namespace detail {

// Formulas reading `cell` according to an index's cell, range and bucket maps.
std::set<FormulaId> readers_of(const std::vector<FormulaNode>& nodes, const std::map<CellId, std::vector<FormulaId>>& cell_map,
                               const std::map<SheetId, index::RangeBuckets>& ranges, CellId cell) {
    std::set<FormulaId> out;
    if (auto it = cell_map.find(cell); it != cell_map.end()) out.insert(it->second.begin(), it->second.end());
    auto sheet = ranges.find(cell.sheet());
    if (sheet == ranges.end()) return out;
    if (const auto* block = sheet->second.block_of(cell)) {
        for (std::uint32_t f : *block) {
            if (out.contains(f)) continue;
            for (const auto& r : nodes[f].references.ranges) {
                if (r.contains(cell)) {
                    out.insert(f);
                    break;
                }
            }
        }
    }
    for (const auto& [r, f] : sheet->second.large)
        if (r.contains(cell)) out.insert(f);
    return out;
}

}  // namespace detail

EdgeIndex DependencyGraph::build_edge_index() const {
    EdgeIndex index;
    const std::size_t n = nodes_.size();
    std::vector<std::uint32_t> stamp(n, 0);
    std::vector<std::vector<FormulaId>> precedents(n);
    std::map<CellRange, std::vector<FormulaId>> memo;
    std::uint64_t memoised = 0;
    std::uint64_t visits = 0;
    std::uint64_t edges = 0;
    std::vector<FormulaId> found;
    auto fail = [&](budget::BudgetKind kind, std::uint64_t counted, std::uint64_t limit) {
        EdgeIndex failed;
        failed.budget_error = budget::DependencyBudgetError{counted, limit, static_cast<std::uint8_t>(kind)};
        return failed;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const auto id = static_cast<FormulaId>(i);
        const std::uint32_t mark = id + 1;
        const FormulaNode& node = nodes_[i];
        auto& list = precedents[i];
        detail::for_each_read_cell(node, [&](CellId c) {
            auto& readers = index.cell_dependents[c];
            if (readers.empty() || readers.back() != id) readers.push_back(id);
            ++visits;
            if (auto it = formula_by_cell_.find(c); it != formula_by_cell_.end() && stamp[it->second] != mark) {
                stamp[it->second] = mark;
                list.push_back(it->second);
            }
        });
        for (const auto& name : node.references.names) index.name_dependents[name].insert(id);
        for (const auto& r : node.references.ranges) {
            index.range_dependents[r.sheet].insert(r, id);
            const std::vector<FormulaId>* members = nullptr;
            if (auto it = memo.find(r); it != memo.end()) {
                members = &it->second;
            } else {
                found.clear();
                detail::for_each_formula_in(formula_by_cell_, r, [&](FormulaId f) { found.push_back(f); });
                if (memoised + found.size() <= limits_.memoised_ids) {
                    memoised += found.size();
                    members = &memo.emplace(r, found).first->second;
                } else {
                    members = &found;
                }
            }
            visits += members->size();
            if (visits > limits_.reference_visits)
                return fail(budget::BudgetKind::ReferenceVisits, visits, limits_.reference_visits);
            for (FormulaId f : *members) {
                if (stamp[f] != mark) {
                    stamp[f] = mark;
                    list.push_back(f);
                }
            }
        }
        std::sort(list.begin(), list.end());
        edges += list.size();
        if (edges > limits_.formula_edges) return fail(budget::BudgetKind::FormulaEdges, edges, limits_.formula_edges);
    }
    std::vector<std::uint32_t> counts(n, 0);
    for (const auto& list : precedents)
        for (FormulaId p : list) ++counts[p];
    index.dependents.resize(n);
    for (std::size_t i = 0; i < n; ++i) index.dependents[i].reserve(counts[i]);
    for (std::size_t i = 0; i < n; ++i)
        for (FormulaId p : precedents[i]) index.dependents[p].push_back(static_cast<FormulaId>(i));
    index.precedents = std::move(precedents);
    return index;
}

void DependencyGraph::incremental_insert(EdgeIndex& index, FormulaId f) const {
    const std::size_t n = nodes_.size();
    index.precedents.resize(n);
    index.dependents.resize(n);
    const FormulaNode& node = nodes_[f];
    auto link = [&](FormulaId precedent, FormulaId dependent) {
        detail::sorted_insert(index.precedents[dependent], precedent);
        detail::sorted_insert(index.dependents[precedent], dependent);
    };
    detail::for_each_read_cell(node, [&](CellId c) {
        detail::sorted_insert(index.cell_dependents[c], f);
        if (auto p = formula_at(c)) link(*p, f);
    });
    for (const auto& name : node.references.names) index.name_dependents[name].insert(f);
    for (const auto& r : node.references.ranges) {
        index.range_dependents[r.sheet].insert(r, f);
        detail::for_each_formula_in(formula_by_cell_, r, [&](FormulaId p) { link(p, f); });
    }
    for (FormulaId g : detail::readers_of(nodes_, index.cell_dependents, index.range_dependents, node.cell))
        if (g != f) link(f, g);
}

const EdgeIndex& DependencyGraph::edge_index() const {
    std::lock_guard lock(caches_->edge_mutex);
    if (!caches_->edge) caches_->edge = std::make_unique<EdgeIndex>(build_edge_index());
    return *caches_->edge;
}

bool DependencyGraph::edge_index_built() const {
    std::lock_guard lock(caches_->edge_mutex);
    return caches_->edge != nullptr;
}

void DependencyGraph::set_budget_limits(const budget::Limits& limits) {
    limits_ = limits;
    discard_edge_index();
}

std::optional<budget::DependencyBudgetError> DependencyGraph::budget_error() const {
    return edge_index().budget_error;
}

std::expected<const EdgeIndex*, GraphError> DependencyGraph::usable_index() const {
    const EdgeIndex& index = edge_index();
    if (index.budget_error) return std::unexpected(GraphError{index.budget_error->text()});
    return &index;
}

std::expected<std::set<FormulaId>, GraphError> DependencyGraph::dependents_of_cell(CellId cell) const {
    auto index = usable_index();
    if (!index) return std::unexpected(index.error());
    return detail::readers_of(nodes_, (*index)->cell_dependents, (*index)->range_dependents, cell);
}

std::vector<std::string> DependencyGraph::dependent_cell_texts(std::string_view cell_text,
                                                               std::string_view default_sheet) const {
    std::vector<std::string> out;
    const auto cell = cell_from_reference_known(cell_text, default_sheet);
    if (!cell) return out;
    auto ids = dependents_of_cell(*cell);
    if (!ids) return out;
    for (FormulaId id : *ids) out.push_back(public_name(id));
    return out;
}

}  // namespace pelkxl_calc::graph
