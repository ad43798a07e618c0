// Reading references: cell keys, rectangles cut to the used extent, stored
// cells of a rectangle and references written as text.
#include <algorithm>
#include <string>
#include <utility>

#include "base/ascii.hpp"
#include "corners.hpp"
#include "expr_walk.hpp"
#include "pelkxl_calc/evaluator/error_utils.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/graph/reference_text.hpp"
#include "pelkxl_formula/reference.hpp"

namespace pelkxl_calc::evaluator {

namespace ref = pelkxl_formula::reference;
using ref::kMaxCol;
using ref::kMaxRow;

namespace {

// Part of a key after its last "!" read as a cell.
std::optional<ref::CellRef> key_cell(std::string_view key) {
    const auto bang = key.rfind('!');
    if (bang == std::string_view::npos) return std::nullopt;
    return ref::parse_cell(key.substr(bang + 1));
}

std::string join_key(std::string_view sheet, std::uint32_t row, std::uint32_t column) {
    std::string key(sheet);
    key += '!';
    key += ref::col_letter(column);
    key += std::to_string(row);
    return key;
}

const std::string* find_sheet(const std::vector<std::string>& sheets, std::string_view name) {
    for (const auto& s : sheets) {
        if (base::ascii::equals_ignore_case(s, name)) return &s;
    }
    return nullptr;
}

bool touches_end(std::uint32_t last_row, std::uint32_t last_col) { return last_col == kMaxCol || last_row == kMaxRow; }

std::uint64_t cells_of(std::uint32_t r0, std::uint32_t c0, std::uint32_t r1, std::uint32_t c1) {
    return (std::uint64_t{r1} - r0 + 1) * (std::uint64_t{c1} - c0 + 1);
}

}  // namespace

bool expr_calls_subtotal_or_aggregate(const parser::Expr& e) {
    return detail::any_node(e, [](const parser::Expr& x) {
        const auto* f = x.as<parser::Expr::Function>();
        return f && (base::ascii::equals_ignore_case(f->name, "SUBTOTAL") ||
                     base::ascii::equals_ignore_case(f->name, "AGGREGATE"));
    });
}

std::optional<std::vector<std::string>> sheet_span(const std::vector<std::string>& sheets, std::string_view first,
                                                   std::string_view last) {
    auto position = [&](std::string_view name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            if (base::ascii::equals_ignore_case(sheets[i], name)) return i;
        }
        return std::nullopt;
    };
    const auto a = position(first);
    const auto b = position(last);
    if (!a || !b) return std::nullopt;
    const auto [lo, hi] = std::minmax(*a, *b);
    return std::vector<std::string>(sheets.begin() + static_cast<std::ptrdiff_t>(lo),
                                    sheets.begin() + static_cast<std::ptrdiff_t>(hi) + 1);
}

std::string FormulaEvaluator::current_sheet_name() const {
    if (!sheet_context.empty()) return sheet_context.back();
    if (current_formula_key) {
        const auto bang = current_formula_key->rfind('!');
        if (bang != std::string::npos) return current_formula_key->substr(0, bang);
    }
    return default_sheet;
}

std::string FormulaEvaluator::canonical_sheet_name(std::string_view sheet) const {
    if (const std::string* s = find_sheet(workbook_sheets, sheet)) return *s;
    return std::string(sheet);
}

std::string FormulaEvaluator::canonical_cell_key(std::optional<std::string_view> sheet, std::uint32_t row,
                                                 std::uint32_t column, std::string_view fallback_sheet) const {
    return join_key(canonical_sheet_name(sheet.value_or(fallback_sheet)), row, column);
}

std::string FormulaEvaluator::canonical_ref(std::string_view text) const {
    const ref::RefKind kind = ref::parse_ref(text);
    if (const auto* cell = std::get_if<ref::RefKind::Cell>(&kind.value)) {
        std::optional<std::string_view> sheet;
        if (cell->prefix) sheet = cell->prefix->sheet;
        return canonical_cell_key(sheet, cell->cell.row, cell->cell.col, default_sheet);
    }
    if (text.find('!') != std::string_view::npos) return std::string(text);
    std::string out = default_sheet;
    out += '!';
    out += text;
    return out;
}

ReferenceBounds FormulaEvaluator::resolve_bounds_sheet(const std::optional<ref::SheetPrefix>& prefix) const {
    ReferenceBounds b;
    b.sheet = canonical_sheet_name(prefix ? std::string_view(prefix->sheet) : std::string_view(current_sheet_name()));
    return b;
}

std::pair<std::uint32_t, std::uint32_t> FormulaEvaluator::used_extent() {
    std::pair<std::uint32_t, std::uint32_t> extent{0, 0};
    if (const auto& cached = values.used_extent()) {
        extent = *cached;
    } else {
        for (const auto& [id, v] : values.by_id()) {
            extent.first = std::max(extent.first, id.row());
            extent.second = std::max<std::uint32_t>(extent.second, id.column());
        }
        for (const auto& [key, v] : values.by_key()) {
            if (const auto cell = key_cell(key)) {
                extent.first = std::max(extent.first, cell->row);
                extent.second = std::max(extent.second, cell->col);
            }
        }
        values.set_used_extent(extent);
    }
    const auto formulas = graph->bounds();
    extent.first = std::max(extent.first, formulas.first);
    extent.second = std::max(extent.second, formulas.second);
    if (current_formula_key) {
        if (const auto cell = key_cell(*current_formula_key)) {
            extent.first = std::max(extent.first, cell->row);
            extent.second = std::max(extent.second, cell->col);
        }
    }
    return extent;
}

std::pair<std::uint32_t, std::uint32_t> FormulaEvaluator::clamp_to_used_extent(std::uint32_t first_row,
                                                                               std::uint32_t first_col,
                                                                               std::uint32_t last_row,
                                                                               std::uint32_t last_col) {
    if (last_row != kMaxRow && last_col != kMaxCol) return {last_row, last_col};
    const auto [used_row, used_col] = used_extent();
    if (last_row == kMaxRow) last_row = std::clamp(used_row, first_row, kMaxRow);
    if (last_col == kMaxCol) last_col = std::clamp(used_col, first_col, kMaxCol);
    return {last_row, last_col};
}

bool FormulaEvaluator::cell_excluded_from_aggregation(std::string_view key) const {
    if (row_visibility_mode == 1 || row_visibility_mode == 2) {
        const auto bang = key.rfind('!');
        if (bang != std::string_view::npos) {
            if (const auto cell = ref::parse_cell(key.substr(bang + 1))) {
                const std::string_view sheet = key.substr(0, bang);
                auto listed = [&](const RowSets& sets) {
                    const auto it = sets.find(sheet);
                    return it != sets.end() && it->second.contains(cell->row);
                };
                if (listed(*filtered_rows)) return true;
                if (row_visibility_mode == 2 && listed(*hidden_rows)) return true;
            }
        }
    }
    if (skip_error_values) {
        // Looked at without tracing: the read itself is traced by the caller.
        const ExcelValue* v = nullptr;
        if (const auto id = values.cell_id_from_key(key)) {
            const auto it = values.by_id().find(*id);
            if (it != values.by_id().end()) v = &it->second;
        }
        if (!v) {
            const auto it = values.by_key().find(key);
            if (it != values.by_key().end()) v = &it->second;
        }
        if (v && std::holds_alternative<ExcelValue::Error>(v->value)) return true;
    }
    if (skip_nested_aggregates) {
        const auto parsed = graph->parsed_formula(key, default_sheet);
        if (parsed && parsed->expr && expr_calls_subtotal_or_aggregate(*parsed->expr)) return true;
    }
    return false;
}

std::expected<ArrayValue, ErrorKind> FormulaEvaluator::materialize_range(std::optional<std::string_view> sheet,
                                                                         std::uint32_t row1, std::uint32_t col1,
                                                                         std::uint32_t row2, std::uint32_t col2,
                                                                         std::string_view fallback_sheet) {
    const std::uint32_t first_row = std::min(row1, row2);
    const std::uint32_t first_col = std::min(col1, col2);
    std::uint32_t last_row = std::max(row1, row2);
    std::uint32_t last_col = std::max(col1, col2);
    const std::uint32_t declared_rows = last_row - first_row + 1;
    const std::uint32_t declared_cols = last_col - first_col + 1;
    bool cut = false;
    if (touches_end(last_row, last_col) &&
        (clamp_whole_ranges || cells_of(first_row, first_col, last_row, last_col) > kMaxRow)) {
        const auto [r, c] = clamp_to_used_extent(first_row, first_col, last_row, last_col);
        cut = r != last_row || c != last_col;
        last_row = r;
        last_col = c;
    }
    const std::uint64_t count = cells_of(first_row, first_col, last_row, last_col);
    if (count > kMaxRangeCells) return std::unexpected(ErrorKind::Value);

    const std::string name = canonical_sheet_name(sheet.value_or(fallback_sheet));
    ArrayValue out;
    out.from_reference = true;
    out.values.rows = last_row - first_row + 1;
    out.values.columns = last_col - first_col + 1;
    if (cut) out.declared_size = std::pair{declared_rows, declared_cols};

    const bool filtering = row_visibility_mode != 0 || skip_nested_aggregates || skip_error_values;
    if (!filtering) {
        if (const auto snapshot = values.shared_range(name, first_row, first_col, last_row, last_col)) {
            out.values.values = snapshot->values;
            return out;
        }
    }
    out.values.values.reserve(static_cast<std::size_t>(count));
    const auto sheet_id = values.sheet_id(name);
    const bool keyed = !values.by_key().empty();
    for (std::uint32_t r = first_row; r <= last_row; ++r) {
        for (std::uint32_t c = first_col; c <= last_col; ++c) {
            // Keys are formatted only where filters or text-keyed values need them.
            std::optional<std::string> key;
            if (keyed || !sheet_id) key = join_key(name, r, c);
            const bool by_id = sheet_id && c <= 0xFFFF;
            const graph::CellId id = by_id ? graph::CellId(*sheet_id, r, static_cast<std::uint16_t>(c)) : graph::CellId();
            // An unstored cell is blank whether excluded or not, so only stored
            // cells are checked (their read is traced either way when kept).
            if (filtering && ((by_id && values.by_id().contains(id)) || (key && values.by_key().contains(*key)))) {
                if (!key) key = join_key(name, r, c);
                if (cell_excluded_from_aggregation(*key)) {
                    out.values.values.push_back(ExcelValue::blank());
                    continue;
                }
            }
            const ExcelValue* found = by_id ? values.get_id(id) : nullptr;  // traces the read
            if (found) {
                out.values.values.push_back(*found);
            } else if (key) {
                const auto it = values.by_key().find(*key);
                out.values.values.push_back(it != values.by_key().end() ? it->second : ExcelValue::blank());
            } else {
                out.values.values.push_back(ExcelValue::blank());
            }
        }
    }
    return out;
}

std::optional<ExcelValue> FormulaEvaluator::cell_value_at(const ReferenceBounds& bounds, std::uint64_t row_offset,
                                                          std::uint64_t col_offset) const {
    const std::uint64_t rows = std::uint64_t{bounds.last_row} - bounds.first_row + 1;
    const std::uint64_t cols = std::uint64_t{bounds.last_col} - bounds.first_col + 1;
    if (row_offset < 1 || row_offset > rows || col_offset < 1 || col_offset > cols) return std::nullopt;
    const auto row = static_cast<std::uint32_t>(bounds.first_row + row_offset - 1);
    const auto col = static_cast<std::uint32_t>(bounds.first_col + col_offset - 1);
    auto v = values.get(join_key(bounds.sheet, row, col));
    return v ? std::move(*v) : ExcelValue::blank();
}

ExcelValue FormulaEvaluator::cell_value_by_id(graph::CellId id) const {
    if (const ExcelValue* v = values.get_id(id)) return *v;  // get_id traces the read
    if (!values.by_key().empty()) {
        if (const auto key = graph->format_cell(id)) {
            const auto it = values.by_key().find(*key);
            if (it != values.by_key().end()) return it->second;
        }
    }
    return ExcelValue::blank();
}

std::optional<ExcelValue> FormulaEvaluator::cell_value_at_id(const ReferenceBounds& bounds, std::uint64_t row_offset,
                                                             std::uint64_t col_offset, bool sheet_known,
                                                             graph::SheetId sheet) {
    if (!sheet_known) return cell_value_at(bounds, row_offset, col_offset);
    const std::uint64_t rows = std::uint64_t{bounds.last_row} - bounds.first_row + 1;
    const std::uint64_t cols = std::uint64_t{bounds.last_col} - bounds.first_col + 1;
    if (row_offset < 1 || row_offset > rows || col_offset < 1 || col_offset > cols) return std::nullopt;
    const std::uint64_t col = bounds.first_col + col_offset - 1;
    if (col > kMaxCol) return std::nullopt;
    return cell_value_by_id(graph::CellId(sheet, static_cast<std::uint32_t>(bounds.first_row + row_offset - 1),
                                          static_cast<std::uint16_t>(col)));
}

std::optional<graph::CellId> FormulaEvaluator::reference_anchor() const {
    if (current_cell) return current_cell;
    if (current_formula_key) return graph->cell_from_reference_known(*current_formula_key, default_sheet);
    return std::nullopt;
}

std::optional<ReferenceBounds> FormulaEvaluator::range_argument(const parser::Expr& e) const {
    if (const auto* rel = e.as<parser::Expr::RelativeReference>()) {
        const auto& r = rel->reference;
        if (r.single_cell) return std::nullopt;
        const auto anchor = reference_anchor();
        if (!anchor) return std::nullopt;
        const auto corners = detail::resolve_corners(r, *anchor);
        if (!corners) return std::nullopt;
        const graph::SheetId sheet = r.sheet.value_or(anchor->sheet());
        if (sheet >= graph->sheet_names().size()) return std::nullopt;
        ReferenceBounds b;
        b.sheet = canonical_sheet_name(graph->sheet_names()[sheet]);
        b.first_row = corners->first_row;
        b.last_row = corners->last_row;
        b.first_col = corners->first_col;
        b.last_col = corners->last_col;
        return b;
    }
    const auto* text = e.as<parser::Expr::Reference>();
    if (!text) return std::nullopt;
    const ref::RefKind kind = ref::parse_ref(text->text);
    const auto rect = detail::text_rectangle(kind, false);
    if (!rect) return std::nullopt;
    const std::optional<ref::SheetPrefix>* prefix = rect->prefix;
    ReferenceBounds b;
    b.first_row = rect->corners.first_row;
    b.last_row = rect->corners.last_row;
    b.first_col = rect->corners.first_col;
    b.last_col = rect->corners.last_col;
    if (*prefix && (*prefix)->last_sheet) return std::nullopt;
    b.sheet = resolve_bounds_sheet(*prefix).sheet;
    return b;
}

std::optional<ErrorKind> FormulaEvaluator::cell_argument(const parser::Expr& e) {
    if (const auto* rel = e.as<parser::Expr::RelativeReference>()) {
        const auto anchor = reference_anchor();
        if (!anchor || !detail::resolve_corners(rel->reference, *anchor)) return ErrorKind::Ref;
        return std::nullopt;
    }
    if (const auto* text = e.as<parser::Expr::Reference>()) {
        if (std::holds_alternative<ref::RefKind::ErrorLiteral>(ref::parse_ref(text->text).value)) {
            const EvalValue v = resolve_reference_text(text->text);
            if (const auto* x = std::get_if<ExcelValue>(&v)) {
                if (const auto* error = std::get_if<ExcelValue::Error>(&x->value)) return error->kind;
            }
        }
    }
    return std::nullopt;
}

std::expected<std::string, ErrorKind> FormulaEvaluator::single_cell_argument_key(const parser::Expr& e) const {
    const auto* text = e.as<parser::Expr::Reference>();
    if (!text) return std::unexpected(ErrorKind::Value);
    const ref::RefKind kind = ref::parse_ref(text->text);
    if (const auto* cell = std::get_if<ref::RefKind::Cell>(&kind.value)) {
        std::optional<std::string_view> sheet;
        if (cell->prefix) sheet = cell->prefix->sheet;
        return canonical_cell_key(sheet, cell->cell.row, cell->cell.col, current_sheet_name());
    }
    if (const auto* error = std::get_if<ref::RefKind::ErrorLiteral>(&kind.value)) {
        return std::unexpected(error_utils::parse_error_literal(error->text));
    }
    return std::unexpected(ErrorKind::Value);
}

BoundsValues FormulaEvaluator::lookup_values_in_bounds(const ReferenceBounds& b) {
    if (auto snapshot = values.shared_range(b.sheet, b.first_row, b.first_col, b.last_row, b.last_col)) {
        return snapshot;
    }
    StoredCells out;
    out.cell_count = cells_of(b.first_row, b.first_col, b.last_row, b.last_col);
    values.values_in_rectangle(b.sheet, {b.first_row, b.first_col}, {b.last_row, b.last_col},
                               [&](std::uint64_t offset, const ExcelValue& v) { out.cells.emplace_back(offset, v); });
    auto by_offset = [](const auto& x, const auto& y) { return x.first < y.first; };
    if (out.cells.size() <= 20) {
        for (std::size_t i = 1; i < out.cells.size(); ++i) {
            for (std::size_t j = i; j > 0 && by_offset(out.cells[j], out.cells[j - 1]); --j) {
                std::swap(out.cells[j], out.cells[j - 1]);
            }
        }
    } else {
        std::sort(out.cells.begin(), out.cells.end(), by_offset);
    }
    return out;
}

std::expected<std::size_t, ErrorKind> FormulaEvaluator::sheet_number(std::optional<std::string_view> text) const {
    std::string sheet = current_sheet_name();
    if (text) {
        const ref::RefKind kind = ref::parse_ref(*text);
        const std::optional<ref::SheetPrefix>* prefix = nullptr;
        if (const auto* c = std::get_if<ref::RefKind::Cell>(&kind.value)) {
            prefix = &c->prefix;
        } else if (const auto* a = std::get_if<ref::RefKind::Area>(&kind.value)) {
            prefix = &a->prefix;
        } else if (const auto* e = std::get_if<ref::RefKind::ErrorLiteral>(&kind.value)) {
            return std::unexpected(error_utils::parse_error_literal(e->text));
        } else {
            return std::unexpected(ErrorKind::Value);
        }
        if (*prefix) sheet = (*prefix)->sheet;
    }
    for (std::size_t i = 0; i < workbook_sheets.size(); ++i) {
        if (base::ascii::equals_ignore_case(workbook_sheets[i], sheet)) return i + 1;
    }
    return std::unexpected(ErrorKind::NA);
}

std::string FormulaEvaluator::sheet_origin_text() const {
    const auto it = sheet_origins->find(current_sheet_name());
    return it != sheet_origins->end() ? it->second : std::string("A1");
}

bool FormulaEvaluator::sheet_is_unknown(std::optional<std::string_view> sheet, std::uint32_t row,
                                        std::uint32_t column) const {
    if (!sheet || !sheets_set) return false;
    if (find_sheet(workbook_sheets, *sheet)) return false;
    return !values.get(join_key(*sheet, row, column));
}

EvalValue FormulaEvaluator::resolve_span_rectangle(std::string_view first, std::string_view last, std::uint32_t row1,
                                                   std::uint32_t col1, std::uint32_t row2, std::uint32_t col2,
                                                   std::string_view current_sheet) {
    const auto span = sheet_span(workbook_sheets, first, last);
    if (!span) return ExcelValue::error(ErrorKind::Ref);
    Areas out;
    for (const auto& sheet : *span) {
        auto range = materialize_range(sheet, row1, col1, row2, col2, current_sheet);
        if (!range) return ExcelValue::error(range.error());
        out.areas.push_back(std::move(*range));
    }
    return out;
}

EvalValue FormulaEvaluator::resolve_reference_text(std::string_view text) {
    const bool plain = row_visibility_mode == 0 && !skip_error_values && !skip_nested_aggregates;
    if (plain) {
        const auto bang = text.rfind('!');
        if (bang != std::string_view::npos && !ref::sheet_name_needs_quoting(text.substr(0, bang))) {
            if (auto v = values.get(text)) return std::move(*v);
        }
    }
    const std::string current = current_sheet_name();
    const ref::RefKind kind = ref::parse_ref(text);

    // Rectangle corners and the prefix they were written with.
    const std::optional<ref::SheetPrefix>* prefix = nullptr;
    std::uint32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    bool single = false;
    if (const auto* e = std::get_if<ref::RefKind::ErrorLiteral>(&kind.value)) {
        return ExcelValue::error(error_utils::parse_error_literal(e->text));
    } else if (const auto* cols = std::get_if<ref::RefKind::Cols>(&kind.value)) {
        prefix = &cols->prefix;
        std::tie(r1, r2) = std::pair{1u, kMaxRow};
        std::tie(c1, c2) = std::minmax(cols->first.col, cols->second.col);
    } else if (const auto* rows = std::get_if<ref::RefKind::Rows>(&kind.value)) {
        prefix = &rows->prefix;
        std::tie(r1, r2) = std::minmax(rows->first.row, rows->second.row);
        std::tie(c1, c2) = std::pair{1u, kMaxCol};
    } else if (const auto* area = std::get_if<ref::RefKind::Area>(&kind.value)) {
        prefix = &area->prefix;
        r1 = area->first.row;
        c1 = area->first.col;
        r2 = area->second.row;
        c2 = area->second.col;
    } else if (const auto* cell = std::get_if<ref::RefKind::Cell>(&kind.value)) {
        prefix = &cell->prefix;
        r1 = r2 = cell->cell.row;
        c1 = c2 = cell->cell.col;
        single = true;
    } else {
        // A name: stored scalars first, then stored ranges.
        if (const auto it = named_scalar_values.find(text); it != named_scalar_values.end()) return it->second;
        if (const auto it = named_range_values.find(text); it != named_range_values.end()) {
            ArrayValue range;
            range.values = it->second;
            return range;
        }
        // A name scoped to a sheet resolves to nothing until defined names
        // are read here; without a sheet there is nothing to read either.
        return ExcelValue::error(ErrorKind::Ref);
    }

    if (*prefix && (*prefix)->last_sheet) {
        if (!find_sheet(workbook_sheets, (*prefix)->sheet) || !find_sheet(workbook_sheets, *(*prefix)->last_sheet)) {
            return ExcelValue::error(ErrorKind::Ref);
        }
        return resolve_span_rectangle((*prefix)->sheet, *(*prefix)->last_sheet, r1, c1, r2, c2, current);
    }
    std::optional<std::string_view> sheet;
    if (*prefix) sheet = (*prefix)->sheet;
    if (sheet_is_unknown(sheet, r1, c1)) return ExcelValue::error(ErrorKind::Ref);
    if (single) {
        const std::string key = canonical_cell_key(sheet, r1, c1, current);
        if (cell_excluded_from_aggregation(key)) {
            ArrayValue empty;
            empty.values.rows = 1;
            empty.values.columns = 1;
            return empty;
        }
        auto v = values.get(key);
        return v ? std::move(*v) : ExcelValue::blank();
    }
    auto range = materialize_range(sheet, r1, c1, r2, c2, current);
    if (!range) return ExcelValue::error(range.error());
    return std::move(*range);
}

}  // namespace pelkxl_calc::evaluator
