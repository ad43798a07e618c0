#pragma once
// The lambda calls of GROUPBY and PIVOTBY: a function argument as a lambda
// of one or two parameters, and the call for one result cell with the
// second argument chosen by the relative-to mode.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "pelkxl_calc/evaluator/formula_evaluator.hpp"

namespace pelkxl_calc::evaluator {

// One group of a result axis: its key (one value per grouping level) and
// its 1-based source rows in source order.
struct GroupMember {
    std::vector<ExcelValue> key;
    std::vector<std::size_t> rows;
};

// What a grouping call hands to each cell's lambda call besides the cell's
// values. Modes: 0 column total, 1 row total, 2 grand total, 3 parent
// column total, 4 parent row total.
struct RelativeToContext {
    std::uint8_t mode = 0;
    GroupMember row_group;
    GroupMember column_group;
    std::vector<std::size_t> rows;
    value::RangeValue row_fields;
    std::optional<value::RangeValue> column_fields;
    value::RangeValue values;
    std::size_t value_column = 1;
};

// A one-column array of the values at the listed rows (1-based) in one
// column of the table; blank outside the table.
EvalValue values_at_rows(const value::RangeValue& table, const std::vector<std::size_t>& rows, std::size_t column);

// The values of the group's rows whose first field values on the other axis
// equal `prefix` level by level (every row without a field table (null) or with
// an empty prefix), as a one-column array.
EvalValue parent_group_values(const std::vector<std::size_t>& rows, const value::RangeValue* fields,
                              const std::vector<ExcelValue>& prefix, const value::RangeValue& table,
                              std::size_t column);

// A function argument as a lambda of one or two parameters; its error, or
// #VALUE! for anything else.
std::expected<LambdaValue, ErrorKind> aggregation_lambda(FormulaEvaluator& ev, const parser::Expr& e);

// The value of one result cell: the lambda called with the cell's values
// and, for two parameters, the total the mode selects; reduced to one value.
ExcelValue aggregate_group_cell(FormulaEvaluator& ev, const LambdaValue& lambda, EvalValue cell_values,
                                const RelativeToContext& context);

}  // namespace pelkxl_calc::evaluator
