#include "pelkxl_calc/evaluator/formula_evaluator.hpp"

namespace pelkxl_calc::evaluator {

FormulaEvaluator::FormulaEvaluator(std::string sheet) : host(host_context_default()), workbook_sheets{sheet} {
    default_sheet = std::move(sheet);
}

FormulaEvaluator clone_formula_evaluator(const FormulaEvaluator& source) {
    // Owned collections are copied; shared snapshots, hooks and guarded
    // state are held by shared pointers and so shared.
    FormulaEvaluator copy(source);
    copy.skip_nested_aggregates = false;
    copy.skip_error_values = false;
    copy.implicit_intersection = false;
    copy.row_visibility_mode = 0;
    copy.clamp_whole_ranges = false;
    return copy;
}

}  // namespace pelkxl_calc::evaluator
