#pragma once
// The text of a shared formula at one of its cells: the master's formula
// moved by the cell's distance from the master (absolute parts kept).
#include <cstdint>
#include <optional>
#include <string>

#include "pelkxl_formula/reference.hpp"
#include "pelkxl_formula/translate.hpp"

namespace calc_corpus {

inline std::optional<std::string> moved_shared_formula(const std::string& master_text,
                                                       const pelkxl_formula::reference::CellRef& master_at,
                                                       const pelkxl_formula::reference::CellRef& at) {
    auto delta = pelkxl_formula::translate::RefDelta::empty();
    delta.row_delta = static_cast<std::int32_t>(at.row) - static_cast<std::int32_t>(master_at.row);
    delta.col_delta = static_cast<std::int32_t>(at.col) - static_cast<std::int32_t>(master_at.col);
    delta.row_from = 1;
    delta.col_from = 1;
    delta.keep_absolute = true;
    auto moved = pelkxl_formula::translate::translate_with_meta("=" + master_text, delta);
    if (!moved) return std::nullopt;
    return moved->formula.substr(1);
}

}  // namespace calc_corpus
