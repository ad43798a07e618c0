#pragma once
// The result of evaluating an expression.
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include <vector>

#include "pelkxl_calc/graph.hpp"
#include "pelkxl_calc/value.hpp"

namespace pelkxl_calc::evaluator {

// An array result. `origin` is the sheet position of its first cell when it
// was read from one; `from_reference` is set for values read from a
// referenced range (blank cells stay blank only then); `declared_size` holds
// the rows and columns of a whole-row or whole-column reference before it was
// trimmed to the used extent.
struct ArrayValue {
    value::RangeValue values;
    std::optional<graph::CellId> origin;
    bool from_reference = false;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> declared_size;
};

// Several rectangles (a union of references), each with its values.
struct Areas {
    std::vector<ArrayValue> areas;
};

using EvalValue = std::variant<value::ExcelValue, ArrayValue, Areas>;

}  // namespace pelkxl_calc::evaluator
