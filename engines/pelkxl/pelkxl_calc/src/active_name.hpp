#pragma once
// A defined name under evaluation: pushed on the active names (and its
// sheet on the sheet context), popped on every path.
#include <utility>

#include "pelkxl_calc/evaluator/formula_evaluator.hpp"

namespace pelkxl_calc::detail {

class ActiveName {
public:
    ActiveName(evaluator::FormulaEvaluator& ev, evaluator::ScopedName key) : ev_(ev), sheet_(key.scope.has_value()) {
        if (sheet_) ev_.sheet_context.push_back(*key.scope);
        ev_.active_names.push_back(std::move(key));
    }
    ActiveName(const ActiveName&) = delete;
    ActiveName& operator=(const ActiveName&) = delete;
    ~ActiveName() {
        if (sheet_) ev_.sheet_context.pop_back();
        ev_.active_names.pop_back();
    }

private:
    evaluator::FormulaEvaluator& ev_;
    bool sheet_;
};

}  // namespace pelkxl_calc::detail
