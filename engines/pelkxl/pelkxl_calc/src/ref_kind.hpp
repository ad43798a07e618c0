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

inline bool is_reference_text(std::string_view text) {
    return is_reference(pelkxl_formula::reference::parse_ref(text));
}

}  // namespace pelkxl_calc::detail
