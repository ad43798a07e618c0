// Reads found while running, the read texts of a formula, the dependents
// snapshot and the formulas an edit affects.
#include <algorithm>

#include "graph_internal.hpp"
#include "pelkxl_calc/graph/reference_text.hpp"

namespace pelkxl_calc::graph {

std::vector<std::string> DependencyGraph::dynamic_formula_cells() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].references.dynamic) out.push_back(public_name(static_cast<FormulaId>(i)));
    return out;
}

std::expected<bool, GraphError> DependencyGraph::replace_dynamic_dependencies(const std::vector<DynamicReads>& report,
                                                                              std::string_view default_sheet) {
    // Resolved first, so a refused text leaves the graph unchanged.
    std::vector<std::pair<FormulaId, std::set<CellId>>> resolved;
    const auto sheets = sheet_names_.size();
    for (const auto& entry : report) {
        const auto cell = cell_from_reference_known(entry.formula_cell, default_sheet);
        const auto id = cell ? formula_at(*cell) : std::nullopt;
        if (!id) continue;
        std::set<CellId> reads;
        for (const auto& text : entry.read_cells) {
            auto read = cell_from_reference(text, default_sheet);
            if (!read) {
                sheet_names_.resize(sheets);
                std::erase_if(sheet_ids_, [&](const auto& e) { return e.second >= sheets; });
                return std::unexpected(read.error());
            }
            reads.insert(*read);
        }
        resolved.emplace_back(*id, std::move(reads));
    }
    bool changed = false;
    for (auto& [id, reads] : resolved) {
        if (nodes_[id].dynamic_cells == reads) continue;
        nodes_[id].dynamic_cells = std::move(reads);
        changed = true;
    }
    if (changed) discard_edge_index();
    return changed;
}

std::expected<std::vector<Cycle>, GraphError> DependencyGraph::cycles_for_reads(
    const std::map<CellId, std::set<CellId>>& reads) const {
    DependencyGraph copy(*this);
    for (const auto& [cell, cells] : reads) {
        const auto id = copy.formula_at(cell);
        if (!id) continue;
        FormulaNode& node = copy.nodes_[*id];
        node.references = FormulaReferences{};
        node.references.cells = cells;
        node.dynamic_cells.clear();
        node.spill_anchor_inputs.clear();
    }
    copy.discard_edge_index();
    return copy.cycles_for_ids(copy.public_order());
}

std::expected<std::set<std::string>, CellBudgetError> DependencyGraph::precedent_texts(
    const FormulaReferences& references, std::uint32_t row_bound, std::uint32_t column_bound) const {
    const std::uint64_t covered = reference_text::count_dependency_cells(references);
    if (covered > reference_text::kMaxDependencyCells)
        return std::unexpected(CellBudgetError{covered, reference_text::kMaxDependencyCells});
    std::set<std::string> out(references.names.begin(), references.names.end());
    for (CellId c : references.cells)
        if (auto text = format_cell(c)) out.insert(std::move(*text));
    row_bound = std::min(row_bound, kMaxRow);
    column_bound = std::min(column_bound, kMaxColumn);
    for (CellRange r : references.ranges) {
        if (r.whole_column()) r.last_row = std::max(r.first_row, row_bound);
        if (r.whole_row()) r.last_column = std::max(r.first_column, column_bound);
        for (std::uint32_t row = r.first_row; row <= r.last_row; ++row)
            for (std::uint32_t col = r.first_column; col <= r.last_column; ++col)
                if (auto text = format_cell(CellId(r.sheet, row, static_cast<std::uint16_t>(col))))
                    out.insert(std::move(*text));
    }
    return out;
}

std::expected<index::MaterializedDependents, CellBudgetError> DependencyGraph::formula_dependents(
    std::uint32_t used_last_row, std::uint32_t used_last_column) const {
    index::MaterializedDependents out;
    out.graph = this;
    out.used_last_row = std::min(used_last_row, kMaxRow);
    out.used_last_column = std::min(used_last_column, kMaxColumn);
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const auto id = static_cast<FormulaId>(i);
        const FormulaReferences& refs = nodes_[i].references;
        const std::uint64_t covered = reference_text::count_dependency_cells(refs);
        if (covered > reference_text::kMaxDependencyCells)
            return std::unexpected(CellBudgetError{covered, reference_text::kMaxDependencyCells});
        for (CellId c : refs.cells) out.cell_dependents[c].push_back(id);
        for (CellRange r : refs.ranges) {
            if (r.whole_column()) r.last_row = std::max(r.first_row, out.used_last_row);
            if (r.whole_row()) r.last_column = std::max(r.first_column, out.used_last_column);
            out.range_dependents[r.sheet].insert(r, id);
        }
        for (const auto& name : refs.names) out.name_dependents[name].push_back(id);
    }
    out.name_count = out.name_dependents.size();
    return out;
}

namespace index {

std::vector<std::string> MaterializedDependents::of(std::string_view key) const {
    std::set<FormulaId> ids;
    if (auto it = name_dependents.find(key); it != name_dependents.end()) ids.insert(it->second.begin(), it->second.end());
    if (const auto cell = graph->cell_from_reference_known(key, "")) {
        if (graph->format_cell(*cell) == key) {
            auto readers = detail::readers_of(graph->nodes(), cell_dependents, range_dependents, *cell);
            ids.insert(readers.begin(), readers.end());
        }
    }
    std::vector<std::string> out;
    for (FormulaId id : graph->sorted_ids(ids)) out.push_back(graph->public_name(id));
    return out;
}

}  // namespace index

namespace structure_shift {

namespace {

// Marks formulas and closes the marks over `dependents`.
struct Marker {
    std::vector<std::uint8_t> mask;
    std::vector<FormulaId> stack;

    void mark(FormulaId p) {
        if (mask[p]) return;
        mask[p] = 1;
        stack.push_back(p);
    }
    void close(const EdgeIndex& index) {
        while (!stack.empty()) {
            const FormulaId p = stack.back();
            stack.pop_back();
            for (FormulaId q : index.dependents[p]) mark(q);
        }
    }
};

}  // namespace

std::vector<std::uint8_t> affected_formula_mask(const DependencyGraph& graph, const std::set<CellId>& changed,
                                                const std::set<CellId>* seed_set,
                                                const std::vector<CellId>& seed_list) {
    Marker m{std::vector<std::uint8_t>(graph.nodes().size(), 0), {}};
    auto seed = [&](CellId c) {
        if (auto id = graph.formula_at(c)) m.mark(*id);
    };
    if (seed_set)
        for (CellId c : *seed_set) seed(c);
    for (CellId c : seed_list) seed(c);
    for (CellId c : changed) {
        seed(c);
        if (auto readers = graph.dependents_of_cell(c))
            for (FormulaId id : *readers) m.mark(id);
    }
    const EdgeIndex& index = graph.edge_index();
    if (!index.budget_error) m.close(index);
    return m.mask;
}

std::optional<std::vector<std::string>> affected_formula_cells(const DependencyGraph& graph,
                                                               const std::set<std::string>& changed) {
    if (graph.budget_error()) return std::nullopt;
    Marker m{std::vector<std::uint8_t>(graph.nodes().size(), 0), {}};
    for (const auto& text : changed) {
        const auto cell = graph.cell_from_reference_known(text, "");
        if (!cell || graph.format_cell(*cell) != text) continue;
        if (auto id = graph.formula_at(*cell)) m.mark(*id);
        if (auto readers = graph.dependents_of_cell(*cell))
            for (FormulaId id : *readers) m.mark(id);
    }
    m.close(graph.edge_index());
    std::vector<std::string> out;
    for (std::size_t i = 0; i < m.mask.size(); ++i) {
        if (!m.mask[i]) continue;
        auto text = graph.format_cell(graph.nodes()[i].cell);
        if (!text) break;
        out.push_back(std::move(*text));
    }
    return out;
}

}  // namespace structure_shift

}  // namespace pelkxl_calc::graph
