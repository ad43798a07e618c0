#pragma once
// Glyph runs in content streams: font, colours, render mode and the glyphs as
// hexadecimal glyph strings.
#include <string_view>
#include <vector>

#include "pelkrender_ir/text.hpp"
#include "pelkrender_pdf/font.hpp"
#include "pelkrender_pdf/painter.hpp"

namespace pelkrender_pdf::painter {

// Writes the run between BT and ET; true when a paint named an ExtGState.
bool paint_glyph_run(Painter& p, const pelkrender_ir::text::GlyphRun& run, std::string_view locator);

// The Tr line and the glyphs in mode `mode`; glyphs missing from the table
// are skipped, glyphs beyond the page are culled.
void show_glyphs(Painter& p, const pelkrender_ir::text::GlyphRun& run, const std::vector<font::Glyph>& glyphs,
                 const font::FontEmbed& embed, pelkrender_ir::text::TextRenderMode mode);

}  // namespace pelkrender_pdf::painter
