// Readers that turn function arguments into sums, and the array scans SORT
// and TRIMRANGE use.
#include <cmath>

#include "pelkxl_calc/evaluator/coercion.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/evaluator/signatures.hpp"

namespace pelkxl_calc::evaluator {

std::optional<NonBlankExtent> non_blank_extent(const value::RangeValue& a) {
    std::optional<NonBlankExtent> e;
    for (std::size_t i = 0; i < a.values.size() && a.columns != 0; ++i) {
        if (a.values[i].tag() == 0) continue;
        const std::size_t r = i / a.columns, c = i % a.columns;
        if (r >= a.rows) break;
        if (!e) {
            e = NonBlankExtent{r, r, c, c};
            continue;
        }
        e->last_row = r;
        e->first_column = std::min(e->first_column, c);
        e->last_column = std::max(e->last_column, c);
    }
    return e;
}

std::expected<std::vector<std::pair<std::size_t, bool>>, ErrorKind> sort_keys(const value::RangeValue& a,
                                                                              const std::vector<double>& indexes,
                                                                              const std::vector<double>& orders,
                                                                              bool by_column) {
    if (indexes.empty() || orders.empty() || (orders.size() != 1 && orders.size() != indexes.size())) {
        return std::unexpected(ErrorKind::Value);
    }
    const std::size_t lines = by_column ? a.rows : a.columns;
    std::vector<std::pair<std::size_t, bool>> keys;
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        const double index = indexes[i];
        const double order = orders.size() == 1 ? orders.front() : orders[i];
        if (!(index >= 1 && index <= static_cast<double>(lines)) || (order != 1 && order != -1)) {
            return std::unexpected(ErrorKind::Value);
        }
        keys.emplace_back(static_cast<std::size_t>(index) - 1, order == -1);
    }
    return keys;
}

std::expected<double, ErrorKind> FormulaEvaluator::sum_argument_numbers(const parser::Expr& e) {
    const EvalValue v = eval_aggregate_argument(e);
    double sum = 0;
    auto add = [&](const ExcelValue& x, ArgumentOrigin origin) -> std::optional<ErrorKind> {
        const auto n = convert_value(ValueParameterClass::AggregateNumbers, x, origin, date1904);
        if (!n) return n.error();
        if (*n) sum += **n;
        return std::nullopt;
    };
    if (const auto* s = std::get_if<ExcelValue>(&v)) {
        const auto origin = coercion::is_reference_expr(e) ? ArgumentOrigin::FromReference : ArgumentOrigin::Direct;
        if (const auto error = add(*s, origin)) return std::unexpected(*error);
        return sum;
    }
    auto add_all = [&](const ArrayValue& a) -> std::optional<ErrorKind> {
        for (const auto& x : a.values.values) {
            if (const auto error = add(x, ArgumentOrigin::FromReference)) return error;
        }
        return std::nullopt;
    };
    if (const auto* a = std::get_if<ArrayValue>(&v)) {
        if (const auto error = add_all(*a)) return std::unexpected(*error);
    } else if (const auto* list = std::get_if<Areas>(&v)) {
        for (const auto& a : list->areas) {
            if (const auto error = add_all(a)) return std::unexpected(*error);
        }
    }
    return sum;
}

}  // namespace pelkxl_calc::evaluator
