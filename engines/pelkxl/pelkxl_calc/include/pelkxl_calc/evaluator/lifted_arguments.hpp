#pragma once
// Element access of arguments that a function lifts itself (IF, IFS,
// SWITCH, IFERROR and IFNA), the matching of SWITCH and the element rule of
// IFERROR and IFNA.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "pelkxl_calc/evaluator/eval_value.hpp"
#include "pelkxl_calc/parser.hpp"
#include "pelkxl_calc/value.hpp"

namespace pelkxl_calc::evaluator {

class FormulaEvaluator;

namespace array_lift {

// The arguments of one call, each evaluated on first use (with `eval`, then
// `eval_reference`) and kept. With them go the call's array-met flag (a
// fetched argument was a range or array) and its first error (the kind of
// the first argument that was a scalar error while no array had been met).
class LazyArguments {
public:
    LazyArguments(FormulaEvaluator& ev, std::span<const parser::Expr> args);

    std::size_t size() const { return args_.size(); }
    const EvalValue& fetch(std::size_t i);
    bool array_met() const { return array_met_; }
    std::optional<value::ErrorKind> first_error() const { return first_error_; }
    // The largest rows and columns among the fetched ranges and arrays, at least 1 each.
    std::pair<std::uint64_t, std::uint64_t> shape() const;

private:
    FormulaEvaluator& ev_;
    std::span<const parser::Expr> args_;
    std::vector<std::optional<EvalValue>> slots_;
    bool array_met_ = false;
    std::optional<value::ErrorKind> first_error_;
};

// A value's element at the 1-based (row, column): a scalar everywhere; a
// range or array with a single row (column) repeats it along every row
// (column); outside its rows or columns #N/A, inside but past the stored
// values blank; areas #VALUE!.
// The reference stays valid while `v` does.
const value::ExcelValue& element_at(const EvalValue& v, std::uint64_t row, std::uint64_t column);
// The element at (1, 1), or #N/A for a range or array without one.
const value::ExcelValue& first_element(const EvalValue& v);

// The first element, and the element at a position, of argument i, which is
// evaluated on first use.
const value::ExcelValue& lifted_argument_first(LazyArguments& slots, std::size_t i);
const value::ExcelValue& lifted_argument_at(LazyArguments& slots, std::size_t i, std::uint64_t row,
                                            std::uint64_t column);

}  // namespace array_lift

// Whether a SWITCH case value matches the expression: blank with blank or
// 0, equal numbers, texts of the same length equal ignoring ASCII case,
// equal logicals; never across kinds otherwise.
bool switch_values_match(const value::ExcelValue& expression, const value::ExcelValue& case_value);

// SWITCH over argument values fetched on demand (`fetch(i)` gives argument
// i; a reference it returns must stay valid through the call): an error in the expression or a case before the match is the result;
// the matching case's result, else the default (an even argument count),
// else #N/A. At least 3 arguments, else #VALUE!.
template <class Fetch>
value::ExcelValue switch_match(std::size_t count, Fetch&& fetch) {
    using value::ExcelValue;
    if (count < 3) return ExcelValue::error(value::ErrorKind::Value);
    const ExcelValue& expression = fetch(0);
    if (expression.tag() == 4) return expression;
    const std::size_t pairs = (count - 1) / 2;
    for (std::size_t k = 0; k < pairs; ++k) {
        const ExcelValue& case_value = fetch(1 + 2 * k);
        if (case_value.tag() == 4) return case_value;
        if (switch_values_match(expression, case_value)) return fetch(2 + 2 * k);
    }
    if (count % 2 == 0) return fetch(count - 1);
    return ExcelValue::error(value::ErrorKind::NA);
}

// One element of IFERROR (IFNA with `only_na`): the value's element at the
// 1-based position when it is no error (or, for IFNA, an error other than
// #N/A), else the fallback's element there.
value::ExcelValue iferror_element(std::uint64_t row, std::uint64_t column, const EvalValue& value,
                                  const EvalValue& fallback, bool only_na);

}  // namespace pelkxl_calc::evaluator
