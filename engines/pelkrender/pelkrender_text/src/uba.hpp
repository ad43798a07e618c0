#pragma once
// Level resolution of one bidi paragraph: explicit embeddings and isolates,
// isolating run sequences, weak and neutral types, bracket pairs and implicit
// levels.
#include <cstdint>
#include <vector>

#include "pelkrender_text/bidi.hpp"

namespace pelkrender_text::bidi::detail {

// `classes` per character, first-strong isolates already resolved to LRI or
// RLI; `code_points` for the bracket pairs. Writes one level per character.
// Characters that take no part (embedding marks, boundary neutrals) get the
// level of the character before them, or the paragraph level.
void resolve_levels(const std::vector<BidiClass>& classes, const std::vector<char32_t>& code_points,
                    std::uint8_t paragraph_level, std::vector<std::uint8_t>& levels);

}  // namespace pelkrender_text::bidi::detail
