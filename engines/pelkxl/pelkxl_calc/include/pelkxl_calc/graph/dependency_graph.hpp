#pragma once
// The formula graph of a workbook: where every formula lives, what it reads,
// the reverse index of who reads what (under a dependency budget), cycles,
// calculation orders and the formulas an edit affects.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelkxl_calc/graph.hpp"
#include "pelkxl_calc/parser.hpp"

namespace pelkxl_calc::graph {

// A refused operation or a broken caller contract, with its message.
struct GraphError {
    std::string message;
    bool operator==(const GraphError&) const = default;
};

// What the evaluator prepared for one formula; the graph reads only these two facts.
struct ParsedFormula {
    std::optional<parser::Expr> expr;
    bool scalar = false;
};

// A slice of a shared immutable text.
class FormulaText {
public:
    FormulaText() = default;
    FormulaText(std::string text);
    FormulaText(const char* text) : FormulaText(std::string(text)) {}
    FormulaText(std::shared_ptr<const std::string> source, std::size_t start, std::size_t end);

    std::string_view view() const;
    const std::shared_ptr<const std::string>& source() const { return source_; }

private:
    std::shared_ptr<const std::string> source_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

struct FormulaNode {
    FormulaText text;
    CellId cell;
    std::shared_ptr<const ParsedFormula> parsed;
    std::set<CellId> dynamic_cells;
    FormulaReferences references;
    bool bare_text = false;
    // Spill anchors the formula reads; indexed like `references.cells`.
    std::set<CellId> spill_anchor_inputs;
};

struct BulkFormulaRegistration {
    std::vector<std::string> precedent_cells;
    std::optional<std::string> reference_text;
    FormulaText text;
    std::shared_ptr<const ParsedFormula> parsed;
    CellId cell;
    bool bare_text = false;
};

// Every formula after the formulas it reads; `cells` in public-name order.
struct ScalarFormulaOrder {
    std::vector<FormulaId> order;
    std::vector<CellId> cells;
};

// Defined names visible from one sheet: name (NAME, SHEET!NAME or "[0]!NAME")
// to its formula text.
using NameTable = std::map<std::string, std::string>;

namespace budget {

inline constexpr std::uint64_t kMaxFormulaEdges = 200000000;
inline constexpr std::uint64_t kMaxReferenceVisits = 4294967296ULL;
inline constexpr std::uint64_t kMaxMemoisedIds = 33554432;

enum class BudgetKind : std::uint8_t { FormulaEdges = 0, ReferenceVisits = 1, DynamicCells = 2 };

struct DependencyBudgetError {
    std::uint64_t counted = 0;
    std::uint64_t limit = 0;
    std::uint8_t kind = 0;

    std::string text() const;
    bool operator==(const DependencyBudgetError&) const = default;
};

// The limits the edge index is built under; smaller ones serve tests.
struct Limits {
    std::uint64_t formula_edges = kMaxFormulaEdges;
    std::uint64_t reference_visits = kMaxReferenceVisits;
    std::uint64_t memoised_ids = kMaxMemoisedIds;
};

}  // namespace budget

namespace index {

// Ranges of one sheet by blocks of 256 rows and 64 columns; a range touching
// more than 64 blocks is kept in `large`.
struct RangeBuckets {
    std::vector<std::pair<CellRange, std::uint32_t>> large;
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::set<std::uint32_t>> blocks;

    void insert(const CellRange& range, std::uint32_t formula);
    // The formulas of the cell's block, and of every large range holding the cell.
    const std::set<std::uint32_t>* block_of(CellId cell) const;
};

// Position of each id of a list; sparse (sorted pairs) when the list is
// small beside the formula count, else a dense table.
class PositionIndex {
public:
    static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;
    PositionIndex(std::size_t formula_count, const std::vector<FormulaId>& ids);
    std::uint32_t position(FormulaId id) const;
    bool dense() const { return dense_; }

private:
    bool dense_ = false;
    std::vector<std::uint32_t> table_;
    std::vector<std::pair<FormulaId, std::uint32_t>> pairs_;
};

}  // namespace index

struct EdgeIndex {
    std::vector<std::vector<FormulaId>> precedents;
    std::vector<std::vector<FormulaId>> dependents;
    std::optional<budget::DependencyBudgetError> budget_error;
    std::map<CellId, std::vector<FormulaId>> cell_dependents;
    std::map<std::string, std::set<FormulaId>> name_dependents;
    std::map<SheetId, index::RangeBuckets> range_dependents;
};

class DependencyGraph;

namespace index {

// A snapshot of who reads which cell or name, for the recalculation host.
struct MaterializedDependents {
    const DependencyGraph* graph = nullptr;
    std::uint32_t used_last_row = 0;
    std::uint32_t used_last_column = 0;
    std::map<CellId, std::vector<FormulaId>> cell_dependents;
    std::map<SheetId, RangeBuckets> range_dependents;
    std::map<std::string_view, std::vector<FormulaId>> name_dependents;
    std::size_t name_count = 0;

    std::vector<std::string> of(std::string_view key) const;
};

}  // namespace index

// Refusal of a formula covering too many cells: the count and the limit.
struct CellBudgetError {
    std::uint64_t counted = 0;
    std::uint64_t limit = 0;
    bool operator==(const CellBudgetError&) const = default;
};

using Cycle = std::vector<std::string>;

// A formula cell text and the texts of the cells it read while running.
struct DynamicReads {
    std::string formula_cell;
    std::set<std::string> read_cells;
};

// Step counts of the last canonical cycle search (tests bound the work by them).
struct CycleSearchStats {
    std::uint64_t path_steps = 0;
};

class DependencyGraph {
public:
    DependencyGraph();
    DependencyGraph(const DependencyGraph& other);
    DependencyGraph& operator=(const DependencyGraph& other);
    DependencyGraph(DependencyGraph&&) noexcept;
    DependencyGraph& operator=(DependencyGraph&&) noexcept;
    ~DependencyGraph();

    // Sheets.
    std::expected<SheetId, GraphError> intern_sheet(std::string_view name);
    std::optional<SheetId> known_sheet_id(std::string_view name) const;
    const std::vector<std::string>& sheet_names() const { return sheet_names_; }

    // Cell texts.
    std::expected<CellId, GraphError> cell_from_reference(std::string_view text, std::string_view default_sheet);
    std::optional<CellId> cell_from_reference_known(std::string_view text, std::string_view default_sheet) const;
    // Public text of a cell of a known sheet.
    std::optional<std::string> format_cell(CellId cell) const;

    // One formula.
    FormulaReferences extract_references(std::string_view formula, std::string_view default_sheet,
                                         const NameTable* names);
    void insert_node(CellId cell, FormulaText text, FormulaReferences references);
    std::expected<void, GraphError> replace_parsed_formula(std::string_view cell_text, std::string_view default_sheet,
                                                           std::shared_ptr<const ParsedFormula> parsed);
    void remove_formula_id(std::optional<FormulaId> id);
    // Adds spill anchors the formula on `cell` reads; true when its set grew.
    bool add_spill_anchor_inputs(CellId cell, const std::set<CellId>& anchors);

    // Many formulas, into an empty graph.
    std::expected<std::optional<ScalarFormulaOrder>, GraphError> add_formulas_bulk(
        std::vector<BulkFormulaRegistration> registrations, const std::map<SheetId, NameTable>& names);

    // Lookups by cell text.
    std::shared_ptr<const ParsedFormula> parsed_formula(std::string_view cell_text,
                                                        std::string_view default_sheet) const;
    std::optional<std::pair<std::string_view, bool>> formula_text(std::string_view cell_text,
                                                                  std::string_view default_sheet) const;
    std::optional<std::string_view> formula(std::string_view cell_text, std::string_view default_sheet) const;

    // The table itself.
    const std::vector<FormulaNode>& nodes() const { return nodes_; }
    const std::map<CellId, FormulaId>& formula_by_cell() const { return formula_by_cell_; }
    std::optional<FormulaId> formula_at(CellId cell) const;
    std::pair<std::uint32_t, std::uint32_t> bounds() const { return bounds_; }

    // Edge index, built on first need.
    const EdgeIndex& edge_index() const;
    bool edge_index_built() const;
    void set_budget_limits(const budget::Limits& limits);
    // The index's budget error, if any (builds the index).
    std::optional<budget::DependencyBudgetError> budget_error() const;
    std::expected<std::set<FormulaId>, GraphError> dependents_of_cell(CellId cell) const;
    std::vector<std::string> dependent_cell_texts(std::string_view cell_text, std::string_view default_sheet) const;

    // Orders and cycles.
    const std::vector<FormulaId>& public_order() const;
    void sort_by_public_name(std::vector<FormulaId>& ids) const;
    std::vector<FormulaId> sorted_ids(const std::set<FormulaId>& ids) const;
    std::vector<std::string> formula_cells() const;
    std::vector<std::pair<std::string, std::string>> formulas() const;
    std::expected<std::vector<Cycle>, GraphError> cycles_for_ids(const std::vector<FormulaId>& ids,
                                                                 CycleSearchStats* stats = nullptr) const;
    std::expected<std::set<std::string>, GraphError> cycle_cells() const;
    std::expected<std::pair<std::vector<FormulaId>, std::vector<FormulaId>>, GraphError> partial_topological_ids(
        const std::vector<FormulaId>& ids) const;
    std::expected<std::pair<std::vector<std::string>, std::vector<std::string>>, GraphError>
    partial_topological_order(const std::vector<FormulaId>& ids) const;
    std::expected<std::vector<std::string>, GraphError> topological_order_without_cycles() const;
    std::expected<std::vector<std::string>, GraphError> cyclic_region_order() const;

    // Dynamic dependencies.
    std::vector<std::string> dynamic_formula_cells() const;
    std::expected<bool, GraphError> replace_dynamic_dependencies(const std::vector<DynamicReads>& report,
                                                                 std::string_view default_sheet);
    std::expected<std::vector<Cycle>, GraphError> cycles_for_reads(
        const std::map<CellId, std::set<CellId>>& reads) const;
    std::expected<std::set<std::string>, CellBudgetError> precedent_texts(const FormulaReferences& references,
                                                                          std::uint32_t row_bound,
                                                                          std::uint32_t column_bound) const;
    // The dependents snapshot over the used extent (last row, last column).
    std::expected<index::MaterializedDependents, CellBudgetError> formula_dependents(
        std::uint32_t used_last_row, std::uint32_t used_last_column) const;

    // Public text of the formula with this id.
    std::string public_name(FormulaId id) const;

private:
    struct Caches;
    void discard_edge_index();
    void discard_public_order();
    void incremental_insert(EdgeIndex& index, FormulaId f) const;
    EdgeIndex build_edge_index() const;
    std::vector<FormulaId> build_public_order() const;
    struct Expansion;
    void record_reference(std::string_view text, std::string_view own_sheet, const NameTable* names,
                          FormulaReferences& out, Expansion& expansion);
    void extract_direct(std::string_view formula, std::string_view own_sheet, const NameTable* names,
                        FormulaReferences& out, Expansion& expansion);
    std::expected<CellId, GraphError> precedent_cell(std::string_view text, SheetId own_sheet);
    std::expected<const EdgeIndex*, GraphError> usable_index() const;
    void set_cell(CellId cell, FormulaId id);

    std::vector<std::string> sheet_names_;
    std::vector<FormulaNode> nodes_;
    std::map<std::string, SheetId, std::less<>> sheet_ids_;
    std::map<CellId, FormulaId> formula_by_cell_;
    std::pair<std::uint32_t, std::uint32_t> bounds_{0, 0};
    budget::Limits limits_;
    std::unique_ptr<Caches> caches_;
};

namespace structure_shift {

// Formulas to recalculate after `changed` cells changed, plus the formulas on
// `seed_cells` (the ordered seeds first, then the list); one byte per formula.
std::vector<std::uint8_t> affected_formula_mask(const DependencyGraph& graph, const std::set<CellId>& changed,
                                                const std::set<CellId>* seed_set,
                                                const std::vector<CellId>& seed_list);

// Public texts of the formulas affected by changing the given canonical cell
// texts, in formula-id order; nothing when the graph is over its budget.
std::optional<std::vector<std::string>> affected_formula_cells(const DependencyGraph& graph,
                                                               const std::set<std::string>& changed);

}  // namespace structure_shift

}  // namespace pelkxl_calc::graph
