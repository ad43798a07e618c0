#pragma once
// Four-letter script codes as the shaper reads them.
#include <optional>
#include <string_view>

#include <hb.h>

namespace pelkrender_text::shape::detail {

// The shaper's script for an ISO 15924 code; none when the text is not one.
std::optional<hb_script_t> parse_script(std::string_view tag);

}  // namespace pelkrender_text::shape::detail
