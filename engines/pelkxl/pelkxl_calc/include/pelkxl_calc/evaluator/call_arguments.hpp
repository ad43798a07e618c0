#pragma once
// Shared argument routines of the function families: optional arguments
// with defaults, elements and result vectors of arrays, lifted arguments,
// numbers of scalar argument lists, evaluated call arguments, value
// iteration, sheet numbers and the inputs of the linear-model functions.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pelkxl_calc/evaluator/eval_value.hpp"
#include "pelkxl_calc/evaluator/evaluator_state.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/parser.hpp"
#include "pelkxl_calc/value.hpp"

namespace pelkxl_calc::evaluator {

// Array bounds of the grid.
inline constexpr std::uint64_t kGridRows = 1'048'576;
inline constexpr std::uint64_t kGridColumns = 16'384;

// The element at the 1-based (row, column): a copy of a stored value that
// is not blank; the number 0 for a blank element and for any position
// outside the rows, the columns or the stored values.
value::ExcelValue array_element(const value::RangeValue& array, std::uint64_t row, std::uint64_t column);

// An empty vector with room for n values (n indices); #NUM! when the byte
// size overflows or the room cannot be had. n = 0 reserves nothing.
std::expected<std::vector<value::ExcelValue>, value::ErrorKind> try_value_vec(std::size_t n);
std::expected<std::vector<std::uint64_t>, value::ErrorKind> try_index_vec(std::size_t n);

// An optional argument: absent, or an omitted argument, when null or Missing.
const parser::Expr* present_argument(const std::vector<parser::Expr>& args, std::size_t i);

// The argument's first value read as a number (blank 0, logicals 1 or 0,
// numeric or date text), or the default when absent; errors as their kind.
std::expected<double, value::ErrorKind> optional_number_argument(const parser::Expr* e, double fallback,
                                                                 FormulaEvaluator& ev);
// The argument's first value unconverted, or the default when absent.
value::ExcelValue optional_value_argument(const parser::Expr* e, value::ExcelValue fallback, FormulaEvaluator& ev);
// The argument evaluated, whatever its kind; `kept` when absent.
EvalValue optional_evaluated_argument(const parser::Expr* e, EvalValue kept, FormulaEvaluator& ev);
// No value: the fallback; a blank without `keep_blank`: the number 0; else the value.
value::ExcelValue value_or_fallback(std::optional<value::ExcelValue> v, value::ExcelValue fallback, bool keep_blank);

// Whether row `row` (1-based) passes a filter: the first-column value of that
// row of the filter read as a logical (a missing row reads as blank, FALSE);
// TRUE without a filter.
std::expected<bool, value::ErrorKind> filter_row_test(const value::RangeValue* filter, std::uint64_t row);

// A group of selected rows under one column key.
struct ColumnGroup {
    std::vector<value::ExcelValue> key;
    std::vector<std::uint64_t> rows;
};
// Without column-field data, one group with an empty key holding every
// selected row in order.
std::vector<ColumnGroup> column_groups(std::span<const std::uint64_t> selected_rows);

// The inputs of LINEST, LOGEST and their trend functions.
struct LinearModelInput {
    std::vector<double> known_y;
    std::vector<double> known_x;
    std::uint64_t x_rows = 0;
    std::uint64_t x_columns = 0;
    std::uint64_t variables = 0;
    // 0 one variable, 1 each column of x is one, 2 each row of x is one.
    std::uint8_t layout = 0;
};
// Known x (when given) and y as finite numbers (#VALUE! for an element that
// is no number, #NUM! for one not finite, and with `logarithm` for a y not
// above 0, whose logarithm is taken); without x, 1 to n in one column.
std::expected<LinearModelInput, value::ErrorKind> linear_model_input(FormulaEvaluator& ev, const parser::Expr& known_y,
                                                                     const parser::Expr* known_x, std::uint8_t layout,
                                                                     bool logarithm);
// One list of the n x values of each variable (n = the number of y values).
std::vector<std::vector<double>> variable_columns(const LinearModelInput& input);

namespace array_lift {
// The evaluated arguments a call lifts over (arrays or ranges of at least two
// cells whose expression is a reference, a reference text, or a name that
// evaluated to a reference) and the others, each in order.
std::pair<std::vector<ValueArgument>, std::vector<ValueArgument>> split_lifted_arguments(
    std::vector<ValueArgument> values, std::span<const parser::Expr> args);
}  // namespace array_lift

// Each argument as one value, read as a number: blank 0, numeric or date
// text; logicals, records and other texts #VALUE!; the first error ends it.
std::expected<std::vector<double>, value::ErrorKind> collect_argument_numbers(FormulaEvaluator& ev,
                                                                             std::span<const parser::Expr> args);
// The cash flows of the financial functions: as above, but a logical gives 1 or 0.
std::expected<std::vector<double>, value::ErrorKind> collect_cash_flows(FormulaEvaluator& ev,
                                                                       std::span<const parser::Expr> args);

// One evaluated argument of a call of an expression.
struct CallArgument {
    struct Missing {};
    using Value = std::variant<Missing, LambdaValue, EvalValue>;
    Value value;
};
// Omitted arguments Missing, function values Callable (not evaluated), the
// others their values; appended to `out`.
void evaluate_call_arguments(FormulaEvaluator& ev, std::span<const parser::Expr> args, std::vector<CallArgument>& out);
std::vector<CallArgument> evaluate_call_arguments(FormulaEvaluator& ev, std::span<const parser::Expr> args);

// Every value of the arguments in order, one argument evaluated at a time:
// a scalar itself, a range or array row by row, areas one after another.
// `visit` returns false to stop.
void flatten_argument_values(FormulaEvaluator& ev, std::span<const parser::Expr> args,
                             const std::function<bool(const value::ExcelValue&)>& visit);
// The values of a range or array in stored order, of areas area after area;
// nothing for a single value.
std::vector<value::ExcelValue> flatten_values(const EvalValue& v);
// Every value of the rows, row after row, then of the trailing list.
std::vector<value::ExcelValue> flatten_row_values(const std::vector<std::vector<value::ExcelValue>>& rows,
                                                  const std::vector<value::ExcelValue>& trailing);
// The display texts of the values that have one (blanks are skipped); the
// first error ends the list as its kind.
std::expected<std::vector<std::string>, value::ErrorKind> value_texts(std::span<const value::ExcelValue> values);

// The non-empty pieces of a text between Unicode white space, commas and hyphens.
std::vector<std::string> split_date_words(std::string_view text);
// The column letters of the columns first to last (1-based); none when first > last.
std::vector<std::string> column_letters_range(std::uint32_t first, std::uint32_t last);
std::vector<value::ExcelValue> numbers_to_values(std::span<const double> numbers);
// The ASCII digits of a text, in order.
std::string ascii_digits(std::string_view text);
// The cells of rows first to last (1-based) of an array, every column of
// each, row by row, each mapped by `cell` (blank past the stored values).
std::vector<value::ExcelValue> array_cells_row_major(
    const value::RangeValue& array, std::uint64_t first_row, std::uint64_t last_row,
    const std::function<value::ExcelValue(const value::ExcelValue&)>& cell);
// The T function's cell mapping: texts and errors stay, the rest become empty text.
value::ExcelValue t_cell(const value::ExcelValue& v);

// Whether an expression evaluates to a whole number from 1 to `limit`
// (blank 0, logicals 1 or 0, numeric text; errors and other texts no).
bool is_whole_count(FormulaEvaluator& ev, const parser::Expr& e, std::uint64_t limit);

// SHEET: the number of the current sheet, of a referenced sheet, or of a
// sheet named by text (#N/A for a name with / ? * : [ \ or ]).
ExcelValue sheet_number_of(FormulaEvaluator& ev, const parser::Expr* sheet);
// SHEETS: the number of sheets of the workbook, or of a reference's sheet
// span; #N/A for a plain text.
ExcelValue sheet_count_of(FormulaEvaluator& ev, const parser::Expr* sheet);

// Name predicates handed to the parser.
bool is_custom_function_name(const FormulaEvaluator& ev, std::string_view name);
bool no_custom_functions(std::string_view name);

}  // namespace pelkxl_calc::evaluator
