#include "pelkrender_text/paragraph.hpp"

#include <string>

#include "base/utf8.hpp"

namespace pelkrender_text::paragraph {

namespace ir = pelkrender_ir::text;
using pelkrender_fonts::FontStyle;

ir::FontResource font_resource(const pelkrender_fonts::FontFace& face, std::string_view family) {
    const bool italic = face.style == FontStyle::Italic || face.style == FontStyle::BoldItalic;
    const bool bold = face.style == FontStyle::Bold || face.style == FontStyle::BoldItalic;
    ir::FontResource r;
    r.family = std::string(family);
    r.source = ir::NamedFace{face.family};
    r.units_per_em = face.metrics().units_per_em();
    if (italic)
        r.style = ir::font_style::Italic{};
    else
        r.style = ir::font_style::Normal{};
    r.weight = bold ? 700 : 400;
    return r;
}

ir::FontResource font_resource_requested(const pelkrender_fonts::FontFace& face, std::string_view requested) {
    if (face.carries_office_family(requested)) return font_resource(face, base::utf8::trim_white_space(requested));
    return font_resource(face, face.family);
}

}  // namespace pelkrender_text::paragraph
