// Classified arguments, the dimensions of reference arguments, and ROW,
// COLUMN and COLUMNS built on them.
#include <cstdlib>

#include "corners.hpp"
#include "pelkxl_calc/evaluator/coercion.hpp"
#include "pelkxl_calc/evaluator/error_utils.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_formula/reference.hpp"

namespace pelkxl_calc::evaluator {

namespace {

namespace ref = pelkxl_formula::reference;
using Dimensions = std::pair<std::uint64_t, std::uint64_t>;

// The numbers from `first` to `last` (one when implicit intersection is on):
// a column for the row form, a row for the column form.
EvalValue row_column_sequence(bool implicit_intersection, bool row, std::uint32_t first, std::uint32_t last) {
    if (implicit_intersection || first == last) return ExcelValue::number(first);
    ArrayValue a;
    const std::size_t n = std::size_t{last} - first + 1;
    a.values.values.reserve(n);
    for (std::uint32_t i = first; i <= last; ++i) a.values.values.push_back(ExcelValue::number(i));
    a.values.rows = row ? n : 1;
    a.values.columns = row ? 1 : n;
    return a;
}

}  // namespace

std::expected<double, ErrorKind> FormulaEvaluator::eval_classified_argument(ValueParameterClass c,
                                                                            const parser::Expr& e) {
    const ExcelValue v = eval_scalar(e);
    const auto origin = coercion::is_reference_expr(e) ? ArgumentOrigin::FromReference : ArgumentOrigin::Direct;
    const auto x = convert_value(c, v, origin, date1904);
    if (!x) return std::unexpected(x.error());
    if (!*x) return std::unexpected(ErrorKind::Value);
    return **x;
}

std::expected<Dimensions, ErrorKind> FormulaEvaluator::reference_argument(const parser::Expr& e,
                                                                          std::optional<Dimensions> fallback) {
    if (const auto* text = e.as<parser::Expr::Reference>()) {
        const ref::RefKind kind = ref::parse_ref(text->text);
        if (std::holds_alternative<ref::RefKind::Cell>(kind.value)) return Dimensions{1, 1};
        if (const auto rect = detail::text_rectangle(kind, false)) {
            return Dimensions{std::uint64_t{rect->corners.last_row} - rect->corners.first_row + 1,
                              std::uint64_t{rect->corners.last_col} - rect->corners.first_col + 1};
        }
        if (const auto* literal = std::get_if<ref::RefKind::ErrorLiteral>(&kind.value)) {
            return std::unexpected(error_utils::parse_error_literal(literal->text));
        }
        return std::unexpected(ErrorKind::Value);
    }
    const EvalValue v = eval(e);
    if (const auto* s = std::get_if<ExcelValue>(&v)) {
        if (const auto* error = std::get_if<ExcelValue::Error>(&s->value)) return std::unexpected(error->kind);
        if (fallback) return *fallback;
        return std::unexpected(ErrorKind::Value);
    }
    if (const auto* a = std::get_if<ArrayValue>(&v)) {
        if (a->declared_size) return Dimensions{a->declared_size->first, a->declared_size->second};
        return Dimensions{a->values.rows, a->values.columns};
    }
    return std::unexpected(ErrorKind::Value);
}

ExcelValue FormulaEvaluator::eval_columns(const std::vector<parser::Expr>& args) {
    if (args.size() != 1) return ExcelValue::error(ErrorKind::Value);
    const auto d = reference_argument(args[0], Dimensions{1, 1});
    if (!d) return ExcelValue::error(d.error());
    return ExcelValue::number(static_cast<double>(d->second));
}

EvalValue FormulaEvaluator::eval_row_or_column(const std::vector<parser::Expr>& args, bool row) {
    if (args.size() > 1) return ExcelValue::error(ErrorKind::Value);
    std::string_view text;
    if (args.empty()) {
        if (!current_formula_key) return ExcelValue::error(ErrorKind::Value);
        text = *current_formula_key;
        if (const auto bang = text.rfind('!'); bang != std::string_view::npos) text.remove_prefix(bang + 1);
    } else if (const auto* reference = args[0].as<parser::Expr::Reference>()) {
        text = reference->text;
    } else {
        const auto list = eval_reference_method(args[0]);
        if (!list) return ExcelValue::error(list.error());
        if (list->size() != 1) return ExcelValue::error(ErrorKind::Value);
        const ReferenceBounds& b = list->front();
        // One row or column still gives a one-element array here.
        if (implicit_intersection) return ExcelValue::number(row ? b.first_row : b.first_col);
        const std::uint32_t first = row ? b.first_row : b.first_col;
        const std::uint32_t last = row ? b.last_row : b.last_col;
        ArrayValue a;
        for (std::uint32_t i = first; i <= last; ++i) a.values.values.push_back(ExcelValue::number(i));
        a.values.rows = row ? last - first + 1 : 1;
        a.values.columns = row ? 1 : last - first + 1;
        return a;
    }
    const ref::RefKind kind = ref::parse_ref(text);
    if (const auto* cell = std::get_if<ref::RefKind::Cell>(&kind.value)) {
        return ExcelValue::number(row ? cell->cell.row : cell->cell.col);
    }
    const auto rect = detail::text_rectangle(kind, false);
    if (!rect) return ExcelValue::error(ErrorKind::Value);
    const std::uint32_t first = row ? rect->corners.first_row : rect->corners.first_col;
    const std::uint32_t last = row ? rect->corners.last_row : rect->corners.last_col;
    return row_column_sequence(implicit_intersection, row, first, last);
}

}  // namespace pelkxl_calc::evaluator
