#pragma once
// The built-in preset definitions text (generated, see scripts/gen_preset_table).
#include <string>

namespace pelkrender_geometry::presets::detail {
std::string preset_text();
}
