#pragma once
// Full Unicode lower-casing (root locale, context-sensitive final sigma) of
// valid UTF-8, with an ASCII fast path.
#include <string_view>

#include "pelkxl_rels/text.hpp"

namespace pelkxl_rels::detail {

// `text` itself when lower-casing changes nothing, else the lower-cased copy.
MaybeBorrowed unicode_lower(std::string_view text);

}  // namespace pelkxl_rels::detail
