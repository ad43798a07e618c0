// The lambda calls of GROUPBY and PIVOTBY.
#include <string>
#include <utility>

#include "base/ascii.hpp"
#include "pelkxl_calc/evaluator/grouping.hpp"
#include "pelkxl_calc/evaluator/value_utils.hpp"

namespace pelkxl_calc::evaluator {

namespace {

using parser::Expr;

const ExcelValue& cell_at(const value::RangeValue& table, std::size_t row, std::size_t column) {
    static const ExcelValue blank = ExcelValue::blank();
    if (row < 1 || column < 1 || row > table.rows || column > table.columns) return blank;
    const std::size_t i = (row - 1) * table.columns + (column - 1);
    return i < table.values.size() ? table.values[i] : blank;
}

EvalValue column_of(std::vector<ExcelValue> values) {
    ArrayValue a;
    const std::size_t rows = values.size();
    a.values = value::RangeValue{std::move(values), rows, 1};
    return a;
}

}  // namespace

EvalValue values_at_rows(const value::RangeValue& table, const std::vector<std::size_t>& rows, std::size_t column) {
    std::vector<ExcelValue> out;
    out.reserve(rows.size());
    for (const std::size_t r : rows) out.push_back(cell_at(table, r, column));
    return column_of(std::move(out));
}

EvalValue parent_group_values(const std::vector<std::size_t>& rows, const value::RangeValue* fields,
                              const std::vector<ExcelValue>& prefix, const value::RangeValue& table,
                              std::size_t column) {
    std::vector<ExcelValue> out;
    for (const std::size_t r : rows) {
        bool match = true;
        if (fields) {
            for (std::size_t level = 0; level < prefix.size() && match; ++level) {
                match = value_utils::value_key_cmp(cell_at(*fields, r, level + 1), prefix[level]) == 0;
            }
        }
        if (match) out.push_back(cell_at(table, r, column));
    }
    return column_of(std::move(out));
}

std::expected<LambdaValue, ErrorKind> aggregation_lambda(FormulaEvaluator& ev, const Expr& e) {
    Callable callable = ev.eval_callable(e);
    if (const auto* k = std::get_if<ErrorKind>(&callable)) return std::unexpected(*k);
    auto* lambda = std::get_if<LambdaValue>(&callable);
    std::optional<LambdaValue> eta;
    if (!lambda) {
        // A bare function name: PERCENTOF takes the total too.
        if (const auto* name = e.as<Expr::Name>()) {
            eta = ev.lambda_argument(e, base::ascii::equals_ignore_case(name->text, "PERCENTOF") ? 2 : 1);
        }
        if (!eta) {
            const EvalValue v = ev.eval(e);
            if (const auto* s = std::get_if<ExcelValue>(&v)) {
                if (const auto* err = std::get_if<ExcelValue::Error>(&s->value)) return std::unexpected(err->kind);
            }
            return std::unexpected(ErrorKind::Value);
        }
        lambda = &*eta;
    }
    if (lambda->params.empty() || lambda->params.size() > 2) return std::unexpected(ErrorKind::Value);
    return std::move(*lambda);
}

ExcelValue aggregate_group_cell(FormulaEvaluator& ev, const LambdaValue& lambda, EvalValue cell_values,
                                const RelativeToContext& context) {
    std::vector<LexicalBinding> bindings;
    bindings.reserve(lambda.params.size());
    bindings.push_back(LexicalBinding{std::move(cell_values)});
    if (lambda.params.size() == 2) {
        const auto& c = context;
        // The other axis's group key without its last level.
        auto parent_prefix = [](const GroupMember& g) {
            return std::vector<ExcelValue>(g.key.begin(), g.key.end() - (g.key.empty() ? 0 : 1));
        };
        EvalValue total;
        switch (c.mode) {
            case 0: total = values_at_rows(c.values, c.column_group.rows, c.value_column); break;
            case 1: total = values_at_rows(c.values, c.row_group.rows, c.value_column); break;
            case 2: total = values_at_rows(c.values, c.rows, c.value_column); break;
            case 3:
                total = parent_group_values(c.row_group.rows, c.column_fields ? &*c.column_fields : nullptr,
                                            parent_prefix(c.column_group), c.values, c.value_column);
                break;
            case 4:
                total = parent_group_values(c.column_group.rows, &c.row_fields, parent_prefix(c.row_group), c.values,
                                            c.value_column);
                break;
            default:
                // The callers refuse other modes before any call.
                return ExcelValue::error(ErrorKind::Value);
        }
        bindings.push_back(LexicalBinding{std::move(total)});
    }
    const auto v = single_value(ev.eval_with_depth_guard(lambda, std::move(bindings)));
    if (!v) return ExcelValue::error(v.error());
    return *v;
}

}  // namespace pelkxl_calc::evaluator
