#pragma once
// What the calc engine counts as a reference among the readings of parse_ref.
#include <string_view>
#include <variant>

#include "pelkxl_formula/reference.hpp"

namespace pelkxl_calc::detail {

using pelkxl_formula::reference::RefKind;

// Cells, areas, whole rows and columns, structured and external references;
// error literals and unparsed text are not references.
inline bool is_reference(const RefKind& kind) {
    return !std::holds_alternative<RefKind::Unparsed>(kind.value) &&
           !std::holds_alternative<RefKind::ErrorLiteral>(kind.value);
}

// A cell, or two cells around one colon, with no sheet: parse_ref reads
// these as a cell or an area, so the common operands skip its full reading.
inline bool is_plain_cell_or_area(std::string_view text) {
    using pelkxl_formula::reference::parse_cell;
    if (parse_cell(text)) return true;
    const auto colon = text.find(':');
    return colon != std::string_view::npos && parse_cell(text.substr(0, colon)) && parse_cell(text.substr(colon + 1));
}

inline bool is_reference_text(std::string_view text) {
    return is_plain_cell_or_area(text) || is_reference(pelkxl_formula::reference::parse_ref(text));
}

}  // namespace pelkxl_calc::detail
