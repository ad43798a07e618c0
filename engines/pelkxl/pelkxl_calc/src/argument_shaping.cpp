// Shaping of function arguments: rectangles to values, one value of an
// argument, and a one-cell reference widened to a given size.
#include <string>

#include "filters_off.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_formula/reference.hpp"

namespace pelkxl_calc::evaluator {

namespace ref = pelkxl_formula::reference;

EvalValue FormulaEvaluator::values_of_areas(const std::vector<ReferenceBounds>& list) {
    const std::string fallback = current_sheet_name();
    Areas areas;
    for (const auto& b : list) {
        auto range = materialize_range(b.sheet, b.first_row, b.first_col, b.last_row, b.last_col, fallback);
        if (!range) return ExcelValue::error(range.error());
        areas.areas.push_back(std::move(*range));
    }
    if (areas.areas.size() == 1) return std::move(areas.areas.front());
    return areas;
}

ExcelValue FormulaEvaluator::eval_single_value(const parser::Expr& e) {
    const detail::AggregationFiltersOff filters_off(*this);

    // Names do not give ranges until defined names are evaluated.
    if (const auto range = range_argument(e)) {
        std::uint64_t row = 1;
        std::uint64_t column = 1;
        const bool single = range->first_row == range->last_row && range->first_col == range->last_col;
        if (implicit_intersection && !single) {
            const std::string_view key = current_formula_key ? std::string_view(*current_formula_key) : "";
            const auto bang = key.rfind('!');
            const ref::RefKind kind = ref::parse_ref(bang == std::string_view::npos ? key : key.substr(bang + 1));
            if (const auto* cell = std::get_if<ref::RefKind::Cell>(&kind.value)) {
                const auto at = cell->cell;
                if (range->first_row == range->last_row && at.col >= range->first_col && at.col <= range->last_col) {
                    column = at.col - range->first_col + 1;
                } else if (range->first_col == range->last_col && at.row >= range->first_row &&
                           at.row <= range->last_row) {
                    row = at.row - range->first_row + 1;
                } else {
                    return ExcelValue::error(ErrorKind::Value);
                }
            }
        }
        return cell_value_at(*range, row, column).value_or(ExcelValue::blank());
    }
    const EvalValue v = eval(e);
    if (const auto* s = std::get_if<ExcelValue>(&v)) return *s;
    if (const auto* a = std::get_if<ArrayValue>(&v)) {
        if (a->values.rows >= 1 && a->values.columns >= 1 && !a->values.values.empty()) return a->values.values.front();
        return ExcelValue::blank();
    }
    return ExcelValue::error(ErrorKind::Value);
}

std::vector<ExcelValue> FormulaEvaluator::expand_single_cell_range(const parser::Expr& e, std::uint64_t rows,
                                                                   std::uint64_t columns) {
    const EvalValue v = eval(e);
    std::vector<ExcelValue> list;
    bool larger = false;
    if (const auto* s = std::get_if<ExcelValue>(&v)) {
        list.push_back(*s);
    } else if (const auto* a = std::get_if<ArrayValue>(&v)) {
        list = a->values.values;
        larger = !(a->values.rows == 1 && a->values.columns == 1);
    } else {
        list.push_back(ExcelValue::error(ErrorKind::Value));
    }
    if ((rows == 1 && columns == 1) || larger) return list;

    const auto* text = e.as<parser::Expr::Reference>();
    if (!text) return list;
    const ref::RefKind kind = ref::parse_ref(text->text);
    std::optional<ref::SheetPrefix> prefix;
    ref::CellRef at;
    if (const auto* cell = std::get_if<ref::RefKind::Cell>(&kind.value)) {
        prefix = cell->prefix;
        at = cell->cell;
    } else if (const auto* area = std::get_if<ref::RefKind::Area>(&kind.value);
               area && area->first.row == area->second.row && area->first.col == area->second.col) {
        prefix = area->prefix;
        at = area->first;
    } else {
        return list;
    }
    // Never more cells than the largest rectangle a reference may read.
    if (rows == 0 || columns == 0 || rows > kMaxRangeCells / columns) return {ExcelValue::error(ErrorKind::Value)};
    const std::string sheet = canonical_sheet_name(prefix ? std::string_view(prefix->sheet)
                                                          : std::string_view(current_sheet_name()));
    std::vector<ExcelValue> out;
    out.reserve(static_cast<std::size_t>(rows * columns));
    for (std::uint64_t r = 0; r < rows; ++r) {
        for (std::uint64_t c = 0; c < columns; ++c) {
            const std::uint64_t row = at.row + r;
            const std::uint64_t column = at.col + c;
            if (row > ref::kMaxRow || column > ref::kMaxCol) {  // past the sheet's edge
                out.push_back(ExcelValue::blank());
                continue;
            }
            const std::string key = canonical_cell_key(sheet, static_cast<std::uint32_t>(row),
                                                       static_cast<std::uint32_t>(column), sheet);
            if (const auto id = values.cell_id_from_key(key)) {
                out.push_back(cell_value_by_id(*id));  // traces the read
            } else {
                out.push_back(values.get(key).value_or(ExcelValue::blank()));
            }
        }
    }
    return out;
}

}  // namespace pelkxl_calc::evaluator
