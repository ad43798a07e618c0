// Implicit intersection, single values of call results and the origins of
// values read from references.
#include <algorithm>
#include <string>

#include "base/ascii.hpp"
#include "corners.hpp"
#include "expr_walk.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_formula/reference.hpp"

namespace pelkxl_calc::evaluator {

namespace ref = pelkxl_formula::reference;

namespace {

constexpr std::string_view kSpillSheetPrefix = "__pelkxl_spill_tmp__";

bool is_spill_sheet(std::string_view sheet) {
    if (!sheet.starts_with(kSpillSheetPrefix)) return false;
    const auto digits = sheet.substr(kSpillSheetPrefix.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return base::ascii::is_digit(c); });
}

// Row and column of the cell named after the key's last "!".
std::optional<ref::CellRef> formula_cell(std::string_view key) {
    const auto bang = key.rfind('!');
    return ref::parse_cell(bang == std::string_view::npos ? key : key.substr(bang + 1));
}

}  // namespace

std::optional<ExcelValue> intersect_with_formula_cell(const ArrayValue& v, std::string_view formula_key) {
    const auto& range = v.values;
    if (range.rows == 1 && range.columns == 1) {
        if (range.values.empty()) return std::nullopt;
        return range.values.front();
    }
    const auto cell = formula_cell(formula_key);
    if (!v.origin || !cell) return std::nullopt;
    const std::uint64_t row0 = v.origin->row();
    const std::uint64_t col0 = v.origin->column();
    auto within = [](std::uint64_t x, std::uint64_t first, std::uint64_t count) {
        return x >= first && x < first + count;
    };
    std::uint64_t index = 0;
    if (range.rows == 1) {
        if (!within(cell->col, col0, range.columns)) return ExcelValue::error(ErrorKind::Value);
        index = cell->col - col0;
    } else if (range.columns == 1) {
        if (!within(cell->row, row0, range.rows)) return ExcelValue::error(ErrorKind::Value);
        index = cell->row - row0;
    } else {
        if (!within(cell->row, row0, range.rows) || !within(cell->col, col0, range.columns)) {
            return ExcelValue::error(ErrorKind::Value);
        }
        index = (cell->row - row0) * range.columns + (cell->col - col0);
    }
    if (index >= range.values.size()) return ExcelValue::error(ErrorKind::Ref);
    return range.values[static_cast<std::size_t>(index)];
}

ExcelValue intersect_to_scalar(const EvalValue& v, std::string_view formula_key) {
    if (const auto* x = std::get_if<ExcelValue>(&v)) return *x;
    const auto* array = std::get_if<ArrayValue>(&v);
    if (!array) return ExcelValue::error(ErrorKind::Value);
    if (auto hit = intersect_with_formula_cell(*array, formula_key)) return std::move(*hit);
    const auto& range = array->values;
    if (range.rows >= 1 && range.columns >= 1 && !range.values.empty()) return range.values.front();
    return ExcelValue::error(ErrorKind::Ref);
}

std::expected<ExcelValue, ErrorKind> single_value(const EvalValue& v) {
    if (const auto* x = std::get_if<ExcelValue>(&v)) return *x;
    const auto* array = std::get_if<ArrayValue>(&v);
    if (!array || array->values.rows != 1 || array->values.columns != 1) return std::unexpected(ErrorKind::Calc);
    return array->values.values.empty() ? ExcelValue::blank() : array->values.values.front();
}

bool expr_contains_reference(const parser::Expr& e) {
    return detail::any_node(e, [](const parser::Expr& x) { return x.is<parser::Expr::RelativeReference>(); });
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> reference_text_origin(std::string_view text) {
    const ref::RefKind kind = ref::parse_ref(text);
    auto spill = [](const std::optional<ref::SheetPrefix>& p) { return p && is_spill_sheet(p->sheet); };
    if (const auto* a = std::get_if<ref::RefKind::Area>(&kind.value)) {
        if (spill(a->prefix)) return std::nullopt;
        return std::pair{std::min(a->first.row, a->second.row), std::min(a->first.col, a->second.col)};
    }
    if (const auto* r = std::get_if<ref::RefKind::Rows>(&kind.value)) {
        if (spill(r->prefix)) return std::nullopt;
        return std::pair{std::min(r->first.row, r->second.row), 1u};
    }
    if (const auto* c = std::get_if<ref::RefKind::Cols>(&kind.value)) {
        if (spill(c->prefix)) return std::nullopt;
        return std::pair{1u, std::min(c->first.col, c->second.col)};
    }
    return std::nullopt;
}

std::string FormulaEvaluator::reference_text(const parser::RelativeReference& r) const {
    const auto anchor = reference_anchor();
    if (!anchor) return "#REF!";
    const auto r1 = detail::resolve_coordinate(r.first_row, anchor->row(), ref::kMaxRow);
    const auto r2 = detail::resolve_coordinate(r.last_row, anchor->row(), ref::kMaxRow);
    const auto c1 = detail::resolve_coordinate(r.first_column, anchor->column(), ref::kMaxCol);
    const auto c2 = detail::resolve_coordinate(r.last_column, anchor->column(), ref::kMaxCol);
    const graph::SheetId sheet = r.sheet.value_or(anchor->sheet());
    if (!r1 || !r2 || !c1 || !c2 || sheet >= graph->sheet_names().size()) return "#REF!";
    std::string out = ref::SheetPrefix{graph->sheet_names()[sheet], std::nullopt, false}.render();
    out += ref::col_letter(*c1) + std::to_string(*r1);
    if (!r.single_cell) out += ":" + ref::col_letter(*c2) + std::to_string(*r2);
    return out;
}

EvalValue FormulaEvaluator::eval_reference(const parser::Expr& e, EvalValue v) const {
    if (auto* array = std::get_if<ArrayValue>(&v); array && !array->origin) {
        std::optional<graph::CellId> origin;
        if (const auto* text = e.as<parser::Expr::Reference>()) {
            if (const auto at = reference_text_origin(text->text)) {
                const auto prefix = ref::strip_sheet_prefix(text->text).prefix;
                const std::string sheet = prefix ? prefix->sheet : current_sheet_name();
                const graph::SheetId id = graph->known_sheet_id(canonical_sheet_name(sheet)).value_or(0);
                origin = graph::CellId(id, at->first, static_cast<std::uint16_t>(at->second));
            }
        } else if (const auto* rel = e.as<parser::Expr::RelativeReference>(); rel && !rel->reference.single_cell) {
            if (const auto b = range_argument(e)) {
                const auto anchor = reference_anchor();
                const graph::SheetId sheet = rel->reference.sheet.value_or(anchor ? anchor->sheet() : 0);
                origin = graph::CellId(sheet, b->first_row, static_cast<std::uint16_t>(b->first_col));
            }
        }
        // Defined names and OFFSET or INDIRECT results give no origin until
        // names and reference functions are evaluated here.
        if (origin) {
            array->origin = origin;
            array->declared_size.reset();
            array->from_reference = false;
        }
    }
    if (implicit_intersection) return intersect_to_scalar(v, current_formula_key.value_or(std::string()));
    return v;
}

}  // namespace pelkxl_calc::evaluator
