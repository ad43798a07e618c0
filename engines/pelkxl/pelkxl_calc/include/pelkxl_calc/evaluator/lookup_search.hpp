#pragma once
// Positions in a lookup vector, and the numeric matrices of the linear-model
// functions.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "pelkxl_calc/evaluator/formula_evaluator.hpp"

namespace pelkxl_calc::evaluator {

// A one-dimensional lookup vector: a list, a shared snapshot, or the
// stored cells of a longer vector (the other positions blank).
using LookupVector = std::variant<std::vector<ExcelValue>, std::shared_ptr<const cell_values::SharedRange>, StoredCells>;

// The first position whose value is of the value's class (number, text,
// logical) and equal to it; texts match as wildcard patterns. Blank and
// error values find nothing.
std::optional<std::uint64_t> exact_match_position(const LookupVector& vector, const ExcelValue& value);

// Approximate match by binary search over the elements of the value's
// class: the last of an equal run, else the last element ordering before
// the value; none when every element orders after it.
std::optional<std::uint64_t> collect_lookup_values(const LookupVector& vector, const ExcelValue& value,
                                                   bool descending);

// A matrix argument: a scalar or an array, with its shape.
struct MatrixArgument {
    EvalValue value;
    std::uint64_t rows = 1;
    std::uint64_t columns = 1;
};
// A matrix of finite numbers, row-major.
struct NumericMatrix {
    std::vector<double> values;
    std::uint64_t rows = 0;
    std::uint64_t columns = 0;
};

std::expected<MatrixArgument, ErrorKind> matrix_argument(FormulaEvaluator& ev, const parser::Expr& e);
// A non-number gives #VALUE! (reading goes on), a number that is not finite
// or, with `positive`, not above 0 gives #NUM! at once.
std::expected<NumericMatrix, ErrorKind> numeric_matrix(const MatrixArgument& argument, bool positive);

}  // namespace pelkxl_calc::evaluator
