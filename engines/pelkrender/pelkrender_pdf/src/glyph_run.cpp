#include "pelkrender_pdf/glyph_run.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace pelkrender_pdf::painter {

namespace ir = pelkrender_ir;
using ir::text::TextRenderMode;
using writer::push_real;

namespace {

bool translucent_gradient(const ir::paint::Paint& paint) {
    auto translucent = [](const std::vector<ir::paint::GradientStop>& stops) {
        return std::any_of(stops.begin(), stops.end(), [](const auto& s) { return s.color.a != 255; });
    };
    if (const auto* l = std::get_if<ir::paint::LinearGradient>(&paint)) return translucent(l->stops);
    if (const auto* r = std::get_if<ir::paint::RadialGradient>(&paint)) return translucent(r->stops);
    return false;
}

bool missing(const font::FontEmbed& embed, std::uint32_t id) {
    return id >= embed.glyph_table.size() || embed.glyph_table[id].flag == font::kNotInSubset;
}

struct Drawable {
    const font::Glyph* glyph = nullptr;
    font::GlyphEntry entry;
    bool dropped = false;
};

}  // namespace

bool paint_glyph_run(Painter& p, const ir::text::GlyphRun& run, std::string_view locator) {
    auto& r = *p.renderer;
    const std::uint32_t index = run.font.value;
    const font::FontEmbed* embed = index < r.fonts.size() ? r.fonts[index].get() : nullptr;
    if (!embed) {
        r.omit(std::string(locator), "font", fmt::format("font[{}] could not be embedded; the run was not painted", index),
               ir::document::Severity::Error);
        return false;
    }
    p.resources.font[index] = embed->font_object;
    const auto glyphs = r.run_glyphs(run);
    const auto absent = std::count_if(glyphs.begin(), glyphs.end(), [&](const auto& g) { return missing(*embed, g.id); });
    if (absent != 0)
        r.omit(std::string(locator), "font",
               fmt::format("{}: glyph id(s) are not in the font face and were not painted", absent),
               ir::document::Severity::Error);
    p.content += fmt::format("/F{} ", index);
    push_real(p.content, run.size);
    p.content += " Tf\n";

    const bool fills = run.fill && ir::text::uses_fill(run.mode);
    const bool strokes = run.stroke && ir::text::uses_stroke(run.mode);
    const bool clips = ir::text::adds_to_clip(run.mode);
    if (strokes) write_stroke_style(p.content, run.stroke->style);
    bool ext_gstate = false;
    auto set = [&](const ir::paint::Paint& paint, bool stroking) {
        const SetPaint result = set_paint(p, paint, stroking, locator);
        const auto* painted = std::get_if<Painted>(&result);
        if (painted) ext_gstate |= painted->ext_gstate;
        return painted != nullptr;
    };

    if (fills && strokes && (translucent_gradient(*run.fill) || translucent_gradient(run.stroke->paint))) {
        const bool fill_set = set(*run.fill, false);
        show_glyphs(p, run, glyphs, *embed,
                    fill_set ? (clips ? TextRenderMode::FillClip : TextRenderMode::Fill)
                             : (clips ? TextRenderMode::Clip : TextRenderMode::Invisible));
        // A translucent gradient fill leaves its soft mask in the state.
        if (fill_set && translucent_gradient(*run.fill)) {
            const auto number = r.intern_ext_gstate("<< /SMask /None >>");
            p.content += "/" + name_ext_gstate(p, number) + " gs\n";
        }
        const bool stroke_set = set(run.stroke->paint, true);
        show_glyphs(p, run, glyphs, *embed,
                    stroke_set ? (clips ? TextRenderMode::StrokeClip : TextRenderMode::Stroke)
                               : (clips ? TextRenderMode::Clip : TextRenderMode::Invisible));
        return ext_gstate;
    }
    const bool fill_set = fills && set(*run.fill, false);
    const bool stroke_set = strokes && set(run.stroke->paint, true);
    const unsigned mode = (fill_set ? (stroke_set ? 2u : 0u) : (stroke_set ? 1u : 3u)) + (clips ? 4u : 0u);
    show_glyphs(p, run, glyphs, *embed, static_cast<TextRenderMode>(mode));
    return ext_gstate;
}

void show_glyphs(Painter& p, const ir::text::GlyphRun& run, const std::vector<font::Glyph>& glyphs,
                 const font::FontEmbed& embed, TextRenderMode mode) {
    auto& r = *p.renderer;
    std::string& out = p.content;
    out += fmt::format("{} Tr\n", static_cast<unsigned>(mode));
    double skew = 0.0;
    if (run.font.value < r.document->fonts.size())
        if (const auto* s = std::get_if<ir::text::font_style::SyntheticOblique>(&r.document->fonts[run.font.value].style))
            skew = s->skew_milli / 1000.0;
    const std::string k = writer::real(skew);

    std::vector<Drawable> drawable;
    drawable.reserve(glyphs.size());
    for (const auto& g : glyphs)
        if (!missing(embed, g.id)) drawable.push_back(Drawable{&g, embed.glyph_table[g.id], false});

    const double size = run.size;
    const bool sized = std::isfinite(size) && size > 0;
    const bool horizontal = run.writing_mode == ir::text::WritingMode::Horizontal;
    auto is_hyphen = [](const Drawable& d) { return d.glyph->text_view() == "-"; };
    if (static_cast<unsigned>(mode) < 4 && sized && horizontal) {
        const auto& page = r.pages.at(p.page_index);
        if (const auto area = page_area_in_user_space(full_transform(p), page.width, page.height, 11)) {
            std::size_t start = 0;
            while (start < drawable.size()) {
                std::size_t end = start + 1;
                if (!is_hyphen(drawable[start]))
                    while (end < drawable.size() && !is_hyphen(drawable[end])) ++end;
                double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
                for (std::size_t i = start; i < end; ++i) {
                    const auto& d = drawable[i];
                    x0 = std::min(x0, d.glyph->x);
                    x1 = std::max(x1, d.glyph->x + size * d.entry.width / 1000.0);
                    y0 = std::min(y0, d.glyph->y - size * embed.ascent);
                    y1 = std::max(y1, d.glyph->y + size * embed.descent);
                }
                const bool overlaps = x1 > area->x0 && x0 < area->x1 && y1 > area->y0 && y0 < area->y1;
                if (!overlaps)
                    for (std::size_t i = start; i < end; ++i) drawable[i].dropped = true;
                start = end;
            }
        }
    }

    auto hex = [](std::uint16_t id) { return fmt::format("{:04X}", id); };
    for (std::size_t i = 0; i < drawable.size(); ++i) {
        const auto& g = drawable[i];
        if (g.dropped) continue;
        const bool ambiguous = g.entry.flag == font::kAmbiguousText;
        if (ambiguous) out += "/Span << /ActualText " + writer::text_string(g.glyph->text_view()) + " >> BDC\n";
        out += "1 0 " + k + " -1 ";
        push_real(out, g.glyph->x);
        out += ' ';
        push_real(out, g.glyph->y);
        out += " Tm ";
        std::string body = "<" + hex(g.entry.new_id);
        bool adjusted = false;
        if (sized && horizontal && !ambiguous) {
            double pen = g.glyph->x + size * g.entry.width / 1000.0;
            while (i + 1 < drawable.size()) {
                const auto& h = drawable[i + 1];
                if (h.dropped || h.entry.flag == font::kAmbiguousText) break;
                if (std::fabs(h.glyph->y - g.glyph->y) > 1e-9) break;
                if (!r.text_switch && (is_hyphen(drawable[i]) || is_hyphen(h))) break;
                const std::string a = writer::real((pen - h.glyph->x) * 1000.0 / size);
                if (a != "0") {
                    body += "> " + a + " <";
                    adjusted = true;
                }
                body += hex(h.entry.new_id);
                pen = h.glyph->x + size * h.entry.width / 1000.0;
                ++i;
            }
        }
        out += adjusted ? "[" + body + ">] TJ\n" : body + "> Tj\n";
        if (ambiguous) out += "EMC\n";
    }
}

}  // namespace pelkrender_pdf::painter
