#pragma once
// The part-name grammar without building the URI form.
#include <optional>
#include <string_view>

#include "pelkxl_rels/opc_grammar.hpp"

namespace pelkxl_rels::opc_grammar::part_name {

// The first fault of `text` against the grammar, or none.
std::optional<GrammarError> check(std::string_view text);

}  // namespace pelkxl_rels::opc_grammar::part_name
