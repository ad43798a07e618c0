// INDIRECT and OFFSET where values are wanted: INDIRECT's texts in A1 or
// R1C1 form, the values they name, OFFSET's rectangle read, and the trace
// of the cells they reach while dynamic dependencies are discovered.
#include <algorithm>
#include <charconv>
#include <limits>
#include <mutex>
#include <string>

#include "base/ascii.hpp"
#include "corners.hpp"
#include "filters_off.hpp"
#include "pelkxl_calc/evaluator/coercion.hpp"
#include "pelkxl_calc/evaluator/dispatch.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/evaluator/value_utils.hpp"
#include "pelkxl_formula/reference.hpp"

namespace pelkxl_calc::evaluator {

namespace {

using parser::Expr;
namespace ref = pelkxl_formula::reference;

ExcelValue error(ErrorKind k) { return ExcelValue::error(k); }

// One part of an R1C1 reference: a cell, a whole row or a whole column.
struct R1C1Part {
    enum class Kind : std::uint8_t { Cell, Row, Column };
    Kind kind;
    std::uint32_t row = 0;
    std::uint32_t column = 0;
};

// The coordinate after an R or C at `pos`: "[offset]" from the anchor,
// digits, or the anchor itself; within 1..limit.
std::optional<std::uint32_t> r1c1_coordinate(std::string_view s, std::size_t& pos, std::uint32_t anchor,
                                             std::uint32_t limit) {
    std::int64_t value = anchor;
    auto digits = [&](std::int64_t& out) {
        const std::size_t start = pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < 10) ++pos;
        if (pos == start || (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')) return false;
        std::from_chars(s.data() + start, s.data() + pos, out);
        return true;
    };
    if (pos < s.size() && s[pos] == '[') {
        ++pos;
        bool negative = false;
        if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) negative = s[pos++] == '-';
        std::int64_t offset = 0;
        if (!digits(offset) || pos >= s.size() || s[pos] != ']') return std::nullopt;
        ++pos;
        value = anchor + (negative ? -offset : offset);
    } else if (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        if (!digits(value)) return std::nullopt;
    }
    if (value < 1 || value > limit) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<R1C1Part> r1c1_part(std::string_view s, std::uint32_t anchor_row, std::uint32_t anchor_column) {
    std::size_t pos = 0;
    std::optional<std::uint32_t> row, column;
    if (pos < s.size() && (s[pos] == 'R' || s[pos] == 'r')) {
        ++pos;
        row = r1c1_coordinate(s, pos, anchor_row, ref::kMaxRow);
        if (!row) return std::nullopt;
    }
    if (pos < s.size() && (s[pos] == 'C' || s[pos] == 'c')) {
        ++pos;
        column = r1c1_coordinate(s, pos, anchor_column, ref::kMaxCol);
        if (!column) return std::nullopt;
    }
    if (pos != s.size() || (!row && !column)) return std::nullopt;
    if (row && column) return R1C1Part{R1C1Part::Kind::Cell, *row, *column};
    if (row) return R1C1Part{R1C1Part::Kind::Row, *row, 0};
    return R1C1Part{R1C1Part::Kind::Column, 0, *column};
}

std::string a1_text(const R1C1Part& p) {
    switch (p.kind) {
        case R1C1Part::Kind::Cell: return ref::col_letter(p.column) + std::to_string(p.row);
        case R1C1Part::Kind::Row: return std::to_string(p.row);
        case R1C1Part::Kind::Column: return ref::col_letter(p.column);
    }
    return {};
}

// An R1C1 text in A1 form, relative to the anchor cell; none when it is not one.
std::optional<std::string> r1c1_to_a1(std::string_view text, std::uint32_t anchor_row, std::uint32_t anchor_column) {
    const std::size_t bang = text.rfind('!');
    const std::string_view sheet = bang == std::string_view::npos ? std::string_view() : text.substr(0, bang);
    const std::string_view rest = bang == std::string_view::npos ? text : text.substr(bang + 1);
    const std::size_t colon = rest.find(':');
    const auto left = r1c1_part(rest.substr(0, colon), anchor_row, anchor_column);
    if (!left) return std::nullopt;
    std::string out;
    if (colon != std::string_view::npos) {
        const auto right = r1c1_part(rest.substr(colon + 1), anchor_row, anchor_column);
        if (!right || right->kind != left->kind) return std::nullopt;
        out = a1_text(*left) + ":" + a1_text(*right);
    } else if (left->kind == R1C1Part::Kind::Cell) {
        out = a1_text(*left);
    } else {
        out = a1_text(*left) + ":" + a1_text(*left);
    }
    if (!sheet.empty()) out = std::string(sheet) + "!" + out;
    return out;
}

// The text with its sheet part quoted when the name needs it.
std::string quote_sheet_part(std::string text) {
    const std::size_t bang = text.rfind('!');
    if (bang == std::string::npos || bang == 0 || text.front() == '\'') return text;
    const std::string sheet = text.substr(0, bang);
    if (!ref::sheet_name_needs_quoting(sheet)) return text;
    std::string quoted = "'";
    for (const char c : sheet) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'!" + text.substr(bang + 1);
}

}  // namespace

std::expected<IndirectTexts, ErrorKind> FormulaEvaluator::indirect_reference_texts(const std::vector<Expr>& args) {
    if (args.empty() || args.size() > 2) return std::unexpected(ErrorKind::Value);
    EvalValue v;
    bool a1 = true;
    {
        const detail::AggregationFiltersOff filters_off(*this);
        const bool clamp = clamp_whole_ranges;
        clamp_whole_ranges = false;
        v = eval(args[0]);
        std::optional<ErrorKind> flag_error;
        const bool first_error = std::holds_alternative<ExcelValue>(v) &&
                                 std::get<ExcelValue>(v).tag() == 4;
        if (!first_error && args.size() == 2) {
            const auto b = coercion::to_bool(eval_single_value(args[1]));
            if (const auto* k = std::get_if<ErrorKind>(&b)) {
                flag_error = *k;
            } else {
                a1 = std::get<bool>(b);
            }
        }
        clamp_whole_ranges = clamp;
        if (first_error) return std::unexpected(std::get<ExcelValue::Error>(std::get<ExcelValue>(v).value).kind);
        if (flag_error) return std::unexpected(*flag_error);
    }
    IndirectTexts out;
    if (const auto* s = std::get_if<ExcelValue>(&v)) {
        auto t = indirect_reference_text(*s, a1);
        if (!t) return std::unexpected(t.error());
        out.texts.push_back(std::move(*t));
        return out;
    }
    const auto* a = std::get_if<ArrayValue>(&v);
    if (!a) return std::unexpected(ErrorKind::Value);
    out.rows = a->values.rows;
    out.columns = a->values.columns;
    const std::size_t n = out.rows * out.columns;
    out.texts.reserve(n);
    static const ExcelValue blank = ExcelValue::blank();
    for (std::size_t i = 0; i < n; ++i) {
        auto t = indirect_reference_text(i < a->values.values.size() ? a->values.values[i] : blank, a1);
        if (!t) return std::unexpected(t.error());
        out.texts.push_back(std::move(*t));
    }
    return out;
}

std::expected<std::string, ErrorKind> FormulaEvaluator::indirect_reference_text(const ExcelValue& v, bool a1) {
    if (const auto* e = std::get_if<ExcelValue::Error>(&v.value)) return std::unexpected(e->kind);
    std::string text = value_utils::value_to_text(v);
    if (!a1) {
        std::uint32_t row = 1, column = 1;
        if (current_formula_key) {
            const std::string_view key = *current_formula_key;
            const std::size_t bang = key.rfind('!');
            if (const auto cell = ref::parse_cell(bang == std::string_view::npos ? key : key.substr(bang + 1))) {
                row = cell->row;
                column = cell->col;
            }
        }
        auto converted = r1c1_to_a1(text, row, column);
        if (!converted) return std::unexpected(ErrorKind::Ref);
        text = std::move(*converted);
    }
    text = quote_sheet_part(std::move(text));
    ref::RefKind kind = ref::parse_ref(text);
    if (!detail::text_rectangle(kind, true)) {
        if (lookup_lexical_binding(text)) return std::unexpected(ErrorKind::Ref);
        const auto record = lookup_defined_name(text);
        if (!record) return std::unexpected(ErrorKind::Ref);
        const auto parsed = parse_name_formula(record->formula);
        const auto* reference = parsed ? parsed->as<Expr::Reference>() : nullptr;
        if (!reference) return std::unexpected(ErrorKind::Ref);
        kind = ref::parse_ref(reference->text);
        if (!detail::text_rectangle(kind, true)) return std::unexpected(ErrorKind::Ref);
        text = reference->text;
    }
    const auto& prefix = *detail::text_rectangle(kind, true)->prefix;
    if (!prefix) return text;
    if (prefix->last_sheet) return std::unexpected(ErrorKind::Ref);
    const bool known = std::any_of(workbook_sheets.begin(), workbook_sheets.end(), [&](const std::string& s) {
        return base::ascii::equals_ignore_case(s, prefix->sheet);
    });
    if (!known) return std::unexpected(ErrorKind::Ref);
    return text;
}

EvalValue FormulaEvaluator::indirect_value(std::string_view text) {
    const ref::RefKind kind = ref::parse_ref(text);
    if (const auto rect = detail::text_rectangle(kind, true)) {
        const auto& prefix = *rect->prefix;
        record_dynamic_dependency(prefix ? std::optional<std::string_view>(prefix->sheet) : std::nullopt,
                                  rect->corners.first_row, rect->corners.first_col, rect->corners.last_row,
                                  rect->corners.last_col);
    }
    // The range keeps its place, so that implicit intersection uses it.
    return eval_reference(Expr::reference(std::string(text)), resolve_reference_text(text));
}

void FormulaEvaluator::indirect_values(const std::vector<std::string>& texts, std::vector<value::RangeValue>& out) {
    for (const auto& text : texts) {
        EvalValue v = indirect_value(text);
        if (auto* a = std::get_if<ArrayValue>(&v)) {
            out.push_back(std::move(a->values));
        } else if (auto* s = std::get_if<ExcelValue>(&v)) {
            out.push_back(value::RangeValue{{std::move(*s)}, 1, 1});
        } else {
            out.push_back(value::RangeValue{{error(ErrorKind::Value)}, 1, 1});
        }
    }
}

EvalValue FormulaEvaluator::offset_values(const std::vector<Expr>& args) {
    const auto b = offset_reference(args);
    if (!b) return error(b.error());
    record_dynamic_dependency(b->sheet, b->first_row, b->first_col, b->last_row, b->last_col);
    auto range = materialize_range(b->sheet, b->first_row, b->first_col, b->last_row, b->last_col,
                                   current_sheet_name());
    if (!range) return error(range.error());
    // The rectangle keeps its place, so that implicit intersection uses it.
    if (const auto id = graph->known_sheet_id(b->sheet); id && b->first_col <= 0xFFFF) {
        range->origin = graph::CellId(*id, b->first_row, static_cast<std::uint16_t>(b->first_col));
    }
    return std::move(*range);
}

void FormulaEvaluator::record_dynamic_dependency(std::optional<std::string_view> sheet, std::uint32_t row1,
                                                 std::uint32_t col1, std::uint32_t row2, std::uint32_t col2) {
    if (!dynamic_trace) return;
    const auto [r1, r2] = std::minmax(row1, row2);
    const auto [c1, c2] = std::minmax(col1, col2);
    std::uint32_t last_row = r2;
    std::uint32_t last_col = c2;
    const std::uint64_t cells = (std::uint64_t{r2} - r1 + 1) * (std::uint64_t{c2} - c1 + 1);
    const auto [used_rows, used_cols] = used_extent();
    if (cells > 16'384) {
        last_row = std::clamp(used_rows, r1, r2);
        last_col = std::clamp(used_cols, c1, c2);
    } else {
        if (r2 == ref::kMaxRow) last_row = std::clamp(used_rows, r1, ref::kMaxRow);
        if (c2 == ref::kMaxCol) last_col = std::clamp(used_cols, c1, ref::kMaxCol);
    }
    const std::string name = canonical_sheet_name(sheet ? *sheet : current_sheet_name());
    const std::uint64_t cut = (std::uint64_t{last_row} - r1 + 1) * (std::uint64_t{last_col} - c1 + 1);
    const std::lock_guard lock(dynamic_trace->lock);
    DynamicTrace& trace = dynamic_trace->value;
    if (trace.budget_error) return;
    std::uint64_t total = 0;
    if (__builtin_add_overflow(trace.counted, cut, &total)) total = std::numeric_limits<std::uint64_t>::max();
    if (total > kMaxDynamicCells) {
        trace.budget_error = graph::budget::DependencyBudgetError{
            total, kMaxDynamicCells, static_cast<std::uint8_t>(graph::budget::BudgetKind::DynamicCells)};
        return;
    }
    trace.counted = total;
    for (std::uint32_t r = r1; r <= last_row; ++r) {
        for (std::uint32_t c = c1; c <= last_col; ++c) trace.reads.insert(canonical_cell_key(name, r, c, name));
    }
}

namespace table {

std::optional<EvalValue> dispatch_lookup_function(FormulaEvaluator& ev, std::string_view name,
                                                  const std::vector<Expr>& args) {
    if (name == "OFFSET") return ev.offset_values(args);
    if (name != "INDIRECT") return std::nullopt;
    const auto texts = ev.indirect_reference_texts(args);
    if (!texts) return error(texts.error());
    if (texts->rows == 1 && texts->columns == 1 && texts->texts.size() == 1) {
        return ev.indirect_value(texts->texts.front());
    }
    // Several texts: each must name one cell.
    std::vector<value::RangeValue> parts;
    parts.reserve(texts->texts.size());
    ev.indirect_values(texts->texts, parts);
    std::vector<ExcelValue> out;
    out.reserve(parts.size());
    for (auto& p : parts) {
        if (p.rows == 1 && p.columns == 1) {
            out.push_back(p.values.empty() ? ExcelValue::blank() : std::move(p.values.front()));
        } else {
            out.push_back(error(ErrorKind::Value));
        }
    }
    ArrayValue a;
    a.values = value::RangeValue{std::move(out), texts->rows, texts->columns};
    return a;
}

}  // namespace table

}  // namespace pelkxl_calc::evaluator
