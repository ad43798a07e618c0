#include "pelkrender_ir/text.hpp"

#include <gtest/gtest.h>

#include "pelkrender_ir/annotation.hpp"

namespace {

namespace ir = pelkrender_ir;
using ir::text::TextRenderMode;

TEST(TextRenderMode, FillStrokeAndClipColumns) {
    struct Row {
        TextRenderMode mode;
        bool fill, stroke, clip;
    };
    const Row table[] = {
        {TextRenderMode::Fill, true, false, false},          {TextRenderMode::Stroke, false, true, false},
        {TextRenderMode::FillStroke, true, true, false},     {TextRenderMode::Invisible, false, false, false},
        {TextRenderMode::FillClip, true, false, true},       {TextRenderMode::StrokeClip, false, true, true},
        {TextRenderMode::FillStrokeClip, true, true, true},  {TextRenderMode::Clip, false, false, true},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(ir::text::wire_name(r.mode));
        EXPECT_EQ(ir::text::uses_fill(r.mode), r.fill);
        EXPECT_EQ(ir::text::uses_stroke(r.mode), r.stroke);
        EXPECT_EQ(ir::text::adds_to_clip(r.mode), r.clip);
    }
}

TEST(PlaceGlyphs, VerticalPenMovesDownAndOffsetsDoNotAccumulate) {
    ir::text::GlyphRun run;
    run.origin = {100, 50};
    run.writing_mode = ir::text::WritingMode::Vertical;
    const ir::text::ShapedGlyphs glyphs{{1, 2}, {10, 12}, {{0, 0}, {3, -1}}, {0, 1}};
    const auto placed = ir::text::place_glyphs(run, glyphs);
    ASSERT_EQ(placed.origins.size(), 2u);
    EXPECT_EQ(placed.origins[0], (ir::geometry::Point{100, 50}));
    EXPECT_EQ(placed.origins[1], (ir::geometry::Point{103, 59}));  // pen (100, 60) + offset
    EXPECT_EQ(placed.end_pen, (ir::geometry::Point{100, 72}));
}

TEST(PlaceGlyphs, HorizontalAndEmpty) {
    ir::text::GlyphRun run;
    run.origin = {10, 20};
    const ir::text::ShapedGlyphs glyphs{{7, 8, 9}, {5, 6, 7}, {{1, 1}, {0, 0}, {0, 2}}, {0, 0, 1}};
    const auto placed = ir::text::place_glyphs(run, glyphs);
    ASSERT_EQ(placed.origins.size(), 3u);
    EXPECT_EQ(placed.origins[0], (ir::geometry::Point{11, 21}));
    EXPECT_EQ(placed.origins[1], (ir::geometry::Point{15, 20}));
    EXPECT_EQ(placed.origins[2], (ir::geometry::Point{21, 22}));
    EXPECT_EQ(placed.end_pen, (ir::geometry::Point{28, 20}));

    const auto none = ir::text::place_glyphs(run, ir::text::ShapedGlyphs{});
    EXPECT_TRUE(none.origins.empty());
    EXPECT_EQ(none.end_pen, run.origin);

    // Arrays of unequal length (refused by validation) place only what both hold.
    const ir::text::ShapedGlyphs ragged{{1, 2, 3}, {5, 6, 7}, {{0, 0}}, {0, 0, 0}};
    EXPECT_EQ(ir::text::place_glyphs(run, ragged).origins.size(), 1u);
}

TEST(FontStyle, DebugText) {
    using namespace ir::text::font_style;
    EXPECT_EQ(ir::text::debug_text(Normal{}), "Normal");
    EXPECT_EQ(ir::text::debug_text(Italic{}), "Italic");
    EXPECT_EQ(ir::text::debug_text(Oblique{}), "Oblique");
    EXPECT_EQ(ir::text::debug_text(SyntheticOblique{200}), "SyntheticOblique { skew_milli: 200 }");
}

TEST(FontResource, Defaults) {
    const ir::text::FontResource font;
    EXPECT_EQ(font.weight, 400);
    EXPECT_EQ(font.style.index(), 0u);
    EXPECT_FALSE(font.units_per_em.has_value());
}

TEST(Annotation, MarkupOfEveryKindButLink) {
    namespace an = ir::annotation;
    an::Highlight h;
    h.markup.id = "h1";
    EXPECT_EQ(an::markup_of(an::Annotation(h))->id, "h1");
    EXPECT_EQ(an::markup_of(an::Annotation(an::LinkAnnotation{})), nullptr);
    EXPECT_NE(an::markup_of(an::Annotation(an::TextAnnotation{})), nullptr);
    EXPECT_NE(an::markup_of(an::Annotation(an::FreeTextAnnotation{})), nullptr);
    // The three markup kinds share a payload but are different annotations.
    an::Underline u;
    static_cast<an::TextMarkupAnnotation&>(u) = h;
    EXPECT_NE(an::Annotation(h), an::Annotation(u));
    EXPECT_EQ(an::wire_name(an::Annotation(u)), "underline");
}

TEST(Annotation, RoleAtBuildsEachVariant) {
    namespace an = ir::annotation;
    for (std::size_t i = 0; i < 15; ++i) {
        const auto role = an::role_at(i);
        ASSERT_TRUE(role.has_value());
        EXPECT_EQ(role->index(), i);
    }
    EXPECT_EQ(std::get<an::role::Heading>(*an::role_at(1)).level, 1);
    EXPECT_FALSE(an::role_at(15).has_value());
}

}  // namespace
