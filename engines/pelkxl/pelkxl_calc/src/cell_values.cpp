#include "pelkxl_calc/evaluator/cell_values.hpp"

#include "base/ascii.hpp"
#include "pelkxl_formula/reference.hpp"

namespace pelkxl_calc::evaluator::cell_values {

namespace {

struct KeyParts {
    std::string_view sheet;
    std::optional<pelkxl_formula::reference::CellRef> cell;
};

// The sheet before the last "!" and the address after it.
std::optional<KeyParts> split_key(std::string_view key) {
    const auto bang = key.rfind('!');
    if (bang == std::string_view::npos) return std::nullopt;
    KeyParts p{key.substr(0, bang), pelkxl_formula::reference::parse_cell(key.substr(bang + 1))};
    if (p.cell && p.cell->col > 0xFFFF) p.cell.reset();
    return p;
}

bool is_unique(const std::shared_ptr<SharedRange>& p) { return p.use_count() == 1; }

}  // namespace

std::expected<void, InvariantError> CellValues::seed_sheet(graph::SheetId id, std::string_view name) {
    if (id < sheet_names_.size()) return {};
    if (id > sheet_names_.size()) return std::unexpected(InvariantError{"value and graph sheet IDs share one registry"});
    sheet_names_.emplace_back(name);
    sheet_ids_.emplace(std::string(name), id);
    sheet_ids_.emplace(base::ascii::to_lower(name), id);
    return {};
}

std::optional<graph::SheetId> CellValues::sheet_id(std::string_view name) const {
    if (auto it = sheet_ids_.find(name); it != sheet_ids_.end()) return it->second;
    if (auto it = sheet_ids_.find(base::ascii::to_lower(name)); it != sheet_ids_.end()) return it->second;
    return std::nullopt;
}

std::optional<CellId> CellValues::cell_id_from_key(std::string_view key) const {
    const auto parts = split_key(key);
    if (!parts) return std::nullopt;
    const auto sheet = sheet_id(parts->sheet);
    if (!sheet || !parts->cell) return std::nullopt;
    return CellId(*sheet, parts->cell->row, static_cast<std::uint16_t>(parts->cell->col));
}

const ExcelValue* CellValues::get_id(CellId id) const {
    record_formula_read(id);
    auto it = by_id_.find(id);
    return it == by_id_.end() ? nullptr : &it->second;
}

std::optional<ExcelValue> CellValues::get(std::string_view key) const {
    if (const auto id = cell_id_from_key(key)) {
        if (const ExcelValue* v = get_id(*id)) return *v;
    }
    if (auto it = by_key_.find(key); it != by_key_.end()) return it->second;
    return std::nullopt;
}

void CellValues::raise_extent(std::uint32_t row, std::uint32_t column) {
    if (!used_extent_) return;
    used_extent_->first = std::max(used_extent_->first, row);
    used_extent_->second = std::max(used_extent_->second, column);
}

std::optional<ExcelValue> CellValues::insert_id(CellId id, ExcelValue v) {
    raise_extent(id.row(), id.column());
    auto it = by_id_.lower_bound(id);
    const bool found = it != by_id_.end() && it->first == id;
    if (!shared_ranges_.empty() && !(found && it->second == v)) patch_shared_ranges(id, &v);
    if (!found) {
        by_id_.emplace_hint(it, id, std::move(v));
        return std::nullopt;
    }
    ExcelValue old = std::move(it->second);
    it->second = std::move(v);
    return old;
}

std::optional<ExcelValue> CellValues::insert_ref(std::string_view key, ExcelValue v) {
    if (const auto id = cell_id_from_key(key)) {
        std::optional<ExcelValue> by_text;
        if (auto it = by_key_.find(key); it != by_key_.end()) {
            by_text = std::move(it->second);
            by_key_.erase(it);
        }
        auto replaced = insert_id(*id, std::move(v));
        return replaced ? std::move(replaced) : std::move(by_text);
    }
    if (const auto parts = split_key(key); parts && parts->cell) raise_extent(parts->cell->row, parts->cell->col);
    auto it = by_key_.find(key);
    if (it == by_key_.end()) {
        by_key_.emplace(std::string(key), std::move(v));
        return std::nullopt;
    }
    ExcelValue old = std::move(it->second);
    it->second = std::move(v);
    return old;
}

std::optional<ExcelValue> CellValues::insert(std::string key, ExcelValue v) { return insert_ref(key, std::move(v)); }

std::optional<ExcelValue> CellValues::remove(std::string_view key) {
    const auto id = cell_id_from_key(key);
    std::optional<ExcelValue> removed;
    if (id) {
        if (auto it = by_id_.find(*id); it != by_id_.end()) {
            removed = std::move(it->second);
            by_id_.erase(it);
        }
    }
    if (!removed) {
        if (auto it = by_key_.find(key); it != by_key_.end()) {
            removed = std::move(it->second);
            by_key_.erase(it);
        }
    }
    if (!removed) return std::nullopt;
    if (id) patch_shared_ranges(*id, nullptr);
    if (const auto parts = split_key(key); parts && parts->cell && used_extent_ &&
                                           (used_extent_->first == parts->cell->row ||
                                            used_extent_->second == parts->cell->col)) {
        used_extent_.reset();
    }
    return removed;
}

void CellValues::pack_known_boundary() {
    if (by_key_.empty()) return;
    shared_ranges_.clear();
    auto entries = std::move(by_key_);
    by_key_.clear();
    for (auto& [key, v] : entries) {
        if (const auto id = cell_id_from_key(key)) {
            by_id_.insert_or_assign(*id, std::move(v));
        } else {
            by_key_.emplace(key, std::move(v));
        }
    }
}

bool CellValues::has_compatible_sheets(std::span<const std::string> names) const {
    if (names.size() < sheet_names_.size()) return false;
    for (std::size_t i = 0; i < sheet_names_.size(); ++i) {
        if (sheet_names_[i] != names[i]) return false;
    }
    return true;
}

void CellValues::start_formula_reads(std::set<CellId> watched) {
    formula_reads_ = std::make_shared<FormulaReads>();
    formula_reads_->watched = std::move(watched);
}

void CellValues::record_formula_read(CellId id) const {
    if (!formula_reads_) return;
    std::lock_guard guard(formula_reads_->lock);
    if (formula_reads_->watched.contains(id)) formula_reads_->reads.push_back(id);
}

void CellValues::record_range_read(graph::SheetId sheet, std::uint32_t first_row, std::uint32_t first_column,
                                   std::uint32_t last_row, std::uint32_t last_column) const {
    if (!formula_reads_ || last_row < first_row || last_column < first_column) return;
    std::lock_guard guard(formula_reads_->lock);
    const CellId lo(sheet, first_row, static_cast<std::uint16_t>(std::min<std::uint32_t>(first_column, 0xFFFF)));
    const CellId hi(sheet, last_row, static_cast<std::uint16_t>(std::min<std::uint32_t>(last_column, 0xFFFF)));
    for (auto it = formula_reads_->watched.lower_bound(lo); it != formula_reads_->watched.end() && *it <= hi; ++it) {
        if (it->column() >= first_column && it->column() <= last_column) formula_reads_->reads.push_back(*it);
    }
}

std::vector<CellId> CellValues::take_formula_reads() {
    if (!formula_reads_) return {};
    std::lock_guard guard(formula_reads_->lock);
    return std::exchange(formula_reads_->reads, {});
}

void CellValues::values_in_rectangle(std::string_view sheet, std::pair<std::uint32_t, std::uint32_t> first,
                                     std::pair<std::uint32_t, std::uint32_t> last, const CellVisitor& visit) const {
    const auto [r0, c0] = first;
    const auto [r1, c1] = last;
    const std::uint64_t width = c1 >= c0 ? std::uint64_t{c1} - c0 + 1 : 0;
    auto inside = [&](std::uint32_t r, std::uint32_t c) { return r >= r0 && r <= r1 && c >= c0 && c <= c1; };
    auto offset = [&](std::uint32_t r, std::uint32_t c) { return std::uint64_t{r - r0} * width + (c - c0); };
    if (const auto id = sheet_id(sheet)) {
        record_range_read(*id, r0, c0, r1, c1);
        if (r1 >= r0 && c1 >= c0) {
            const CellId lo(*id, r0, static_cast<std::uint16_t>(std::min<std::uint32_t>(c0, 0xFFFF)));
            const CellId hi(*id, r1, static_cast<std::uint16_t>(std::min<std::uint32_t>(c1, 0xFFFF)));
            for (auto it = by_id_.lower_bound(lo); it != by_id_.end() && it->first <= hi; ++it) {
                const CellId c = it->first;
                if (inside(c.row(), c.column())) visit(offset(c.row(), c.column()), it->second);
            }
        }
    }
    for (const auto& [key, v] : by_key_) {
        const auto parts = split_key(key);
        if (!parts || !parts->cell) continue;
        const bool same_sheet = parts->sheet == sheet || base::ascii::to_lower(parts->sheet) == base::ascii::to_lower(sheet);
        if (same_sheet && inside(parts->cell->row, parts->cell->col)) visit(offset(parts->cell->row, parts->cell->col), v);
    }
}

std::shared_ptr<const SharedRange> CellValues::shared_range(std::string_view sheet, std::uint32_t first_row,
                                                            std::uint32_t first_column, std::uint32_t last_row,
                                                            std::uint32_t last_column) {
    if (!by_key_.empty() || last_column < first_column || last_row < first_row) return nullptr;
    const auto id = sheet_id(sheet);
    if (!id) return nullptr;
    record_range_read(*id, first_row, first_column, last_row, last_column);
    const std::uint64_t rows = std::uint64_t{last_row} - first_row + 1;
    const std::uint64_t columns = std::uint64_t{last_column} - first_column + 1;
    // Both factors are below 2^32 + 1, so the product is checked by division.
    if (rows > kMaxSnapshotCells || columns > kMaxSnapshotCells) return nullptr;
    const std::uint64_t n = rows * columns;
    if (n < kMinSnapshotCells || n > kMaxSnapshotCells) return nullptr;
    for (const auto& r : shared_ranges_) {
        if (r->sheet == *id && r->first_row == first_row && r->first_column == first_column &&
            r->last_row == last_row && r->last_column == last_column) {
            return r;
        }
    }
    auto snap = std::make_shared<SharedRange>();
    snap->values.assign(n, ExcelValue::blank());
    snap->first_row = first_row;
    snap->first_column = first_column;
    snap->last_row = last_row;
    snap->last_column = last_column;
    snap->sheet = *id;
    if (first_column <= 0xFFFF) {
        const CellId lo(*id, first_row, static_cast<std::uint16_t>(first_column));
        const CellId hi(*id, last_row, static_cast<std::uint16_t>(std::min<std::uint32_t>(last_column, 0xFFFF)));
        for (auto it = by_id_.lower_bound(lo); it != by_id_.end() && it->first <= hi; ++it) {
            if (snap->covers(it->first)) snap->values[snap->offset_of(it->first)] = it->second;
        }
    }
    std::uint64_t total = 0;
    for (const auto& r : shared_ranges_) total += r->values.size();
    std::size_t drop = 0;
    while (shared_ranges_.size() - drop > kMaxSnapshots - 1 || total + n > kSnapshotBudget) {
        total -= shared_ranges_[drop]->values.size();
        ++drop;
    }
    shared_ranges_.erase(shared_ranges_.begin(), shared_ranges_.begin() + static_cast<std::ptrdiff_t>(drop));
    shared_ranges_.push_back(snap);
    return snap;
}

void CellValues::patch_shared_ranges(CellId id, const ExcelValue* v) {
    for (auto& slot : shared_ranges_) {
        if (!slot->covers(id)) continue;
        if (!is_unique(slot)) {
            auto copy = std::make_shared<SharedRange>(*slot);
            slot = std::move(copy);
        }
        slot->values[slot->offset_of(id)] = v ? *v : ExcelValue::blank();
        slot->lookup_index.reset();
        slot->range_codes.reset();
    }
}

}  // namespace pelkxl_calc::evaluator::cell_values
