#pragma once
// Switches the aggregation filters off for a scope and puts them back.
#include <cstdint>

#include "pelkxl_calc/evaluator/formula_evaluator.hpp"

namespace pelkxl_calc::detail {

class AggregationFiltersOff {
public:
    explicit AggregationFiltersOff(evaluator::FormulaEvaluator& ev)
        : ev_(ev), mode_(ev.row_visibility_mode), nested_(ev.skip_nested_aggregates), errors_(ev.skip_error_values) {
        ev_.row_visibility_mode = 0;
        ev_.skip_nested_aggregates = false;
        ev_.skip_error_values = false;
    }
    AggregationFiltersOff(const AggregationFiltersOff&) = delete;
    AggregationFiltersOff& operator=(const AggregationFiltersOff&) = delete;
    ~AggregationFiltersOff() {
        ev_.row_visibility_mode = mode_;
        ev_.skip_nested_aggregates = nested_;
        ev_.skip_error_values = errors_;
    }

private:
    evaluator::FormulaEvaluator& ev_;
    std::uint8_t mode_;
    bool nested_;
    bool errors_;
};

}  // namespace pelkxl_calc::detail
