#pragma once
// An evaluator over one registered sheet, Sheet1, for the evaluator tests.
#include <gtest/gtest.h>

#include "pelkxl_calc/evaluator/formula_evaluator.hpp"

namespace calc_test {

inline pelkxl_calc::evaluator::FormulaEvaluator one_sheet() {
    pelkxl_calc::evaluator::FormulaEvaluator ev("Sheet1");
    ev.workbook_sheets = {"Sheet1"};
    ev.sheets_set = true;
    EXPECT_TRUE(ev.graph->intern_sheet("Sheet1"));
    EXPECT_TRUE(ev.values.seed_sheet(0, "Sheet1"));
    return ev;
}

}  // namespace calc_test
