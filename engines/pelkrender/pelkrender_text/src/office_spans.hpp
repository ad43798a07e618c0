#pragma once
// The Office advance pass of the shaper's output.
#include <string_view>

#include "pelkrender_fonts/profiles.hpp"
#include "pelkrender_ir/text.hpp"

namespace pelkrender_text::shape::detail {

// Merges the entries into spans that end on cluster boundaries and gives each
// span whose entries all have an advance its Office width (size × ems), the
// difference going onto the span's last glyph. Spans holding a control
// character are left alone. True when an advance changed.
bool apply_office_advances(pelkrender_ir::text::ShapedGlyphs& glyphs, std::string_view text, double size,
                           const pelkrender_fonts::OfficeAdvances& entries);

}  // namespace pelkrender_text::shape::detail
