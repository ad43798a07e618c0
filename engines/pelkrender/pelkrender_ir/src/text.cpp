#include "pelkrender_ir/text.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace pelkrender_ir::text {

std::string debug_text(const FontStyle& style) {
    switch (style.index()) {
        case 0:
            return "Normal";
        case 1:
            return "Italic";
        case 2:
            return "Oblique";
        default:
            return fmt::format("SyntheticOblique {{ skew_milli: {} }}",
                               std::get<font_style::SyntheticOblique>(style).skew_milli);
    }
}

GlyphPlacement place_glyphs(const GlyphRun& run, const ShapedGlyphs& glyphs) {
    GlyphPlacement out;
    const std::size_t count = std::min(glyphs.advances.size(), glyphs.offsets.size());
    out.origins.reserve(count);
    Point pen = run.origin;
    for (std::size_t i = 0; i < count; ++i) {
        out.origins.push_back(Point{pen.x + glyphs.offsets[i].x, pen.y + glyphs.offsets[i].y});
        if (run.writing_mode == WritingMode::Horizontal) {
            pen.x += glyphs.advances[i];
        } else {
            pen.y += glyphs.advances[i];
        }
    }
    out.end_pen = pen;
    return out;
}

}  // namespace pelkrender_ir::text
