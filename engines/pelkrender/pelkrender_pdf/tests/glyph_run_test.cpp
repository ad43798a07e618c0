#include "pelkrender_pdf/glyph_run.hpp"

#include <gtest/gtest.h>

#include "font_test_util.hpp"
#include "pelkrender_pdf/renderer.hpp"

namespace {

namespace ir = pelkrender_ir;
using namespace pelkrender_pdf;
using namespace pdf_font_test;
using ir::text::TextRenderMode;

// An embedded font of glyphs 1 to 9 with new id = old id + 2, width 500;
// glyph 8 is ambiguous, glyph 9 is not in the subset.
std::shared_ptr<const font::FontEmbed> test_embed() {
    auto e = std::make_shared<font::FontEmbed>();
    e->glyph_table.resize(10);
    for (std::uint16_t g = 1; g < 9; ++g) e->glyph_table[g] = font::GlyphEntry{500, static_cast<std::uint16_t>(g + 2), 0};
    e->glyph_table[8].flag = font::kAmbiguousText;
    e->font_object = 42;
    e->ascent = 0.8;
    e->descent = 0.2;
    return e;
}

struct Output {
    std::string content;
    std::vector<ir::document::Omission> omissions;
    bool ext_gstate = false;
};

Output paint_run(const ir::text::GlyphRun& run, bool text_switch = false,
                 ir::text::FontStyle style = ir::text::font_style::Normal{}, bool embedded_font = true) {
    auto doc = document({named("x", "x", 400, style)}, {}, 300, 200);
    const PdfBackend backend;
    auto r = renderer::Renderer::make(doc, backend);
    r.text_switch = text_switch;
    r.fonts = {embedded_font ? test_embed() : nullptr};
    auto p = painter::Painter::for_page(r, 0, 200);
    Output o;
    o.ext_gstate = painter::paint_glyph_run(p, run, "page[0]/op[0]");
    o.content = p.content;
    o.omissions = r.omissions;
    if (embedded_font) {
        EXPECT_EQ(p.resources.font.at(0), 42u);
    }
    return o;
}

// A run of glyphs at given x positions (y 20, size 10) with one-letter texts.
ir::text::GlyphRun run_at(std::vector<std::uint32_t> ids, std::vector<double> xs, std::string text) {
    std::vector<double> advances;
    std::vector<std::uint32_t> clusters;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        advances.push_back(i + 1 < xs.size() ? xs[i + 1] - xs[i] : 5);
        clusters.push_back(static_cast<std::uint32_t>(i));
    }
    return shaped(0, std::move(text), std::move(ids), std::move(advances), std::move(clusters), 10, {xs.at(0), 20});
}

TEST(GlyphRuns, JoiningAndAdjustments) {
    struct Case {
        std::string name;
        ir::text::GlyphRun run;
        bool text_switch;
        std::string glyphs;  // the lines after "0 Tr\n"
    };
    auto vertical = run_at({1, 2}, {0, 5}, "ab");
    vertical.writing_mode = ir::text::WritingMode::Vertical;
    const Case cases[] = {
        {"adjacent", run_at({1, 2}, {0, 5}, "ab"), false, "1 0 0 -1 0 20 Tm <00030004> Tj\n"},
        {"gap of a quarter em", run_at({1, 2}, {0, 7.5}, "ab"), false, "1 0 0 -1 0 20 Tm [<0003> -250 <0004>] TJ\n"},
        {"mixed", run_at({1, 2, 3}, {0, 7.5, 12.5}, "abc"), false, "1 0 0 -1 0 20 Tm [<0003> -250 <00040005>] TJ\n"},
        {"co-op, switch off", run_at({1, 2, 3, 4, 5}, {0, 5, 10, 15, 20}, "co-op"), false,
         "1 0 0 -1 0 20 Tm <00030004> Tj\n1 0 0 -1 10 20 Tm <0005> Tj\n1 0 0 -1 15 20 Tm <00060007> Tj\n"},
        {"co-op, switch on", run_at({1, 2, 3, 4, 5}, {0, 5, 10, 15, 20}, "co-op"), true,
         "1 0 0 -1 0 20 Tm <00030004000500060007> Tj\n"},
        {"ambiguous glyph", run_at({1, 8, 2}, {0, 5, 10}, "abc"), false,
         "1 0 0 -1 0 20 Tm <0003> Tj\n/Span << /ActualText (b) >> BDC\n1 0 0 -1 5 20 Tm <000A> Tj\nEMC\n"
         "1 0 0 -1 10 20 Tm <0004> Tj\n"},
        {"missing glyph skipped", run_at({1, 9, 2}, {0, 5, 5}, "abc"), false, "1 0 0 -1 0 20 Tm <00030004> Tj\n"},
        {"vertical", vertical, false, "1 0 0 -1 0 20 Tm <0003> Tj\n1 0 0 -1 0 25 Tm <0004> Tj\n"},
        {"beyond the page", run_at({1, 2}, {320, 325}, "ab"), false, ""},
        {"within the margin", run_at({1, 2}, {305, 310}, "ab"), false, "1 0 0 -1 305 20 Tm <00030004> Tj\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto o = paint_run(c.run, c.text_switch);
        std::string expected = "/F0 10 Tf\n0 0 0 rg\n0 Tr\n" + c.glyphs;
        EXPECT_EQ(o.content, expected);
    }
}

TEST(GlyphRuns, ModesAndPaints) {
    auto invisible = run_at({1}, {0}, "a");
    invisible.mode = TextRenderMode::Invisible;
    invisible.fill.reset();
    auto image_fill = run_at({1}, {0}, "a");
    image_fill.fill = ir::paint::Paint{ir::paint::ImagePaint{}};
    auto stroked = run_at({1}, {0}, "a");
    stroked.mode = TextRenderMode::FillStroke;
    stroked.stroke = ir::text::TextStroke{ir::paint::Rgba{255, 0, 0, 128}, ir::paint::StrokeStyle{}};
    ir::paint::LinearGradient gradient;
    gradient.stops = {{0, {0, 0, 0, 255}, {}}, {1, {0, 0, 255, 100}, {}}};
    auto translucent = stroked;
    translucent.fill = ir::paint::Paint{gradient};
    struct Case {
        std::string name;
        ir::text::GlyphRun run;
        std::vector<std::string> modes;  // Tr lines in order
        bool sets_colour;
    };
    const Case cases[] = {
        {"invisible", invisible, {"3 Tr"}, false},
        {"unavailable fill", image_fill, {"3 Tr"}, false},
        {"fill and stroke", stroked, {"2 Tr"}, true},
        {"translucent gradient", translucent, {"0 Tr", "1 Tr"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto o = paint_run(c.run);
        std::vector<std::string> modes;
        for (std::size_t at = o.content.find(" Tr\n"); at != std::string::npos; at = o.content.find(" Tr\n", at + 1))
            modes.push_back(o.content.substr(at - 1, 4));
        EXPECT_EQ(modes, c.modes) << o.content;
        EXPECT_EQ(o.content.find(" rg\n") != std::string::npos || o.content.find(" RG\n") != std::string::npos,
                  c.sets_colour);
        // Every pass shows the glyph.
        std::size_t shown = 0;
        for (std::size_t at = o.content.find(" Tj\n"); at != std::string::npos; at = o.content.find(" Tj\n", at + 1)) ++shown;
        EXPECT_EQ(shown, c.modes.size());
    }
    const auto alpha = paint_run(stroked);
    EXPECT_TRUE(alpha.ext_gstate);
    EXPECT_NE(alpha.content.find("1 w\n"), std::string::npos);
}

TEST(GlyphRuns, SkewMissingGlyphsAndMissingFonts) {
    const auto skewed = paint_run(run_at({1}, {0}, "a"), false, ir::text::font_style::SyntheticOblique{200});
    EXPECT_NE(skewed.content.find("1 0 0.2 -1 0 20 Tm <0003> Tj\n"), std::string::npos);

    const auto missing = paint_run(run_at({1, 9, 42}, {0, 5, 10}, "abc"));
    ASSERT_EQ(missing.omissions.size(), 1u);
    EXPECT_EQ(missing.omissions[0].reason, "2: glyph id(s) are not in the font face and were not painted");
    EXPECT_EQ(missing.omissions[0].kind, "font");
    EXPECT_EQ(missing.omissions[0].locator, "page[0]/op[0]");

    const auto none = paint_run(run_at({1}, {0}, "a"), false, ir::text::font_style::Normal{}, false);
    EXPECT_EQ(none.content, "");
    ASSERT_EQ(none.omissions.size(), 1u);
    EXPECT_EQ(none.omissions[0].reason, "font[0] could not be embedded; the run was not painted");
    EXPECT_EQ(none.omissions[0].severity, ir::document::Severity::Error);
}

}  // namespace
