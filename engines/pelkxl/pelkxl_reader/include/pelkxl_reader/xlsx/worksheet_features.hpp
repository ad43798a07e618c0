#pragma once
// Worksheet-level completion of cells: shared formulas filled over their blocks.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pelkxl_reader/xlsx/models.hpp"

namespace pelkxl_reader::xlsx::worksheet_features {

// Relative rows and columns moved by the offsets, "$" ones kept; a text that
// does not translate comes back unchanged. A leading "=" is kept only when
// the text had one.
std::string translate_shared_formula(std::string_view formula, std::int32_t row_offset, std::int32_t column_offset);

// Every follower of a shared block (type "shared", an `si`, no text) gets its
// master's text moved by its offset from the master; the first cell with a
// text for an `si` is its master.
void complete_shared_formulas(std::vector<models::Cell>& cells);

}  // namespace pelkxl_reader::xlsx::worksheet_features
