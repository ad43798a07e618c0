#pragma once
// The evaluator's store of cell values, its cache of shared rectangle
// snapshots and the trace of the watched cells formulas read.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelkxl_calc/graph.hpp"
#include "pelkxl_calc/value.hpp"

namespace pelkxl_calc::evaluator::cell_values {

using graph::CellId;
using value::ExcelValue;

// A broken internal invariant, with its fixed message.
struct InvariantError {
    std::string_view message;
};

// A read-only snapshot of one rectangle, row-major; a cell without a stored
// value is blank. The derived indexes are built by their readers on first
// use and dropped whenever a value changes.
struct SharedRange {
    std::vector<ExcelValue> values;
    std::shared_ptr<const void> lookup_index;  // absent: not built
    std::shared_ptr<const void> range_codes;   // absent: not built
    std::uint32_t first_row = 0;
    std::uint32_t first_column = 0;
    std::uint32_t last_row = 0;
    std::uint32_t last_column = 0;
    graph::SheetId sheet = 0;

    bool covers(CellId id) const {
        return id.sheet() == sheet && first_row <= id.row() && id.row() <= last_row && first_column <= id.column() &&
               id.column() <= last_column;
    }
    std::size_t offset_of(CellId id) const {
        return std::size_t{id.row() - first_row} * (last_column - first_column + 1) + (id.column() - first_column);
    }
};

// Snapshot limits: cells of one snapshot, snapshots kept, values over all.
inline constexpr std::uint64_t kMinSnapshotCells = 32;
inline constexpr std::uint64_t kMaxSnapshotCells = 1'000'000;
inline constexpr std::size_t kMaxSnapshots = 64;
inline constexpr std::uint64_t kSnapshotBudget = 1'000'000;

// The watched cells formulas read, in read order.
struct FormulaReads {
    std::mutex lock;
    std::vector<CellId> reads;
    std::set<CellId> watched;
};

class CellValues {
public:
    // Registers sheet `id` under `name`; an id already registered is ignored,
    // an id beyond the next one breaks the shared registry.
    std::expected<void, InvariantError> seed_sheet(graph::SheetId id, std::string_view name);

    // "Sheet!A1" on a registered sheet (exact name, else ASCII lower case).
    std::optional<CellId> cell_id_from_key(std::string_view key) const;

    std::optional<ExcelValue> get(std::string_view key) const;
    const ExcelValue* get_id(CellId id) const;
    std::optional<ExcelValue> insert(std::string key, ExcelValue v);
    std::optional<ExcelValue> insert_id(CellId id, ExcelValue v);
    std::optional<ExcelValue> insert_ref(std::string_view key, ExcelValue v);
    std::optional<ExcelValue> remove(std::string_view key);
    // Moves values stored by text under their ids once their sheet is known.
    void pack_known_boundary();
    // The registry is a prefix of `names`.
    bool has_compatible_sheets(std::span<const std::string> names) const;

    // Read trace.
    void start_formula_reads(std::set<CellId> watched);
    void record_formula_read(CellId id) const;
    void record_range_read(graph::SheetId sheet, std::uint32_t first_row, std::uint32_t first_column,
                           std::uint32_t last_row, std::uint32_t last_column) const;
    std::vector<CellId> take_formula_reads();
    const std::shared_ptr<FormulaReads>& formula_reads() const { return formula_reads_; }

    // The stored cells inside the rectangle as (row-major offset, value).
    using CellVisitor = std::function<void(std::uint64_t offset, const ExcelValue& v)>;
    void values_in_rectangle(std::string_view sheet, std::pair<std::uint32_t, std::uint32_t> first,
                             std::pair<std::uint32_t, std::uint32_t> last, const CellVisitor& visit) const;

    // A cached snapshot of the rectangle, built on a miss; none for
    // rectangles outside the size window, unknown sheets, or while values
    // are held under unresolved keys.
    std::shared_ptr<const SharedRange> shared_range(std::string_view sheet, std::uint32_t first_row,
                                                    std::uint32_t first_column, std::uint32_t last_row,
                                                    std::uint32_t last_column);
    // Writes one cell's new value (none: blank) into every covering snapshot,
    // copying a snapshot that somebody else still holds.
    void patch_shared_ranges(CellId id, const ExcelValue* v);

    const std::vector<std::string>& sheet_names() const { return sheet_names_; }
    std::optional<graph::SheetId> sheet_id(std::string_view name) const;
    const std::map<CellId, ExcelValue>& by_id() const { return by_id_; }
    const std::map<std::string, ExcelValue, std::less<>>& by_key() const { return by_key_; }
    const std::optional<std::pair<std::uint32_t, std::uint32_t>>& used_extent() const { return used_extent_; }
    void set_used_extent(std::optional<std::pair<std::uint32_t, std::uint32_t>> e) { used_extent_ = e; }
    std::size_t cached_snapshots() const { return shared_ranges_.size(); }

private:
    void raise_extent(std::uint32_t row, std::uint32_t column);

    std::vector<std::string> sheet_names_;
    std::map<CellId, ExcelValue> by_id_;
    std::map<std::string, ExcelValue, std::less<>> by_key_;
    std::map<std::string, graph::SheetId, std::less<>> sheet_ids_;
    std::vector<std::shared_ptr<SharedRange>> shared_ranges_;
    std::shared_ptr<FormulaReads> formula_reads_;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> used_extent_ = std::pair<std::uint32_t, std::uint32_t>{0, 0};
};

}  // namespace pelkxl_calc::evaluator::cell_values
