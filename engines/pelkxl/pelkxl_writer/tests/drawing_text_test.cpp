#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "pelkxl_writer/model/drawing.hpp"

namespace md = pelkxl_writer::model::drawing;

namespace {

md::DrawingTextWarp warp(std::string preset, std::vector<std::pair<std::string, std::string>> guides = {}) {
    return md::DrawingTextWarp{std::move(preset), std::move(guides)};
}

md::DrawingTextParagraph picture_bullet_paragraph() {
    md::DrawingTextParagraph p;
    p.bullet = md::DrawingTextBullet{md::DrawingTextBulletPicture{}, {}};
    return p;
}

constexpr std::string_view kRunMessage =
    "shape underline, strike, kerning, baseline, highlight, font-slot and field text is not qualified";

}  // namespace

TEST(DrawingText, ParseGuideValue) {
    const struct {
        std::string text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"val 50000", 50000},
        {"val -12", -12},
        {" val   +7 ", 7},
        {"\tval\n0", 0},
        {"val\u3000" "5", 5},  // ideographic space
        {"val\u00a0" "5", 5},  // no-break space counts as white space
        {"val 9223372036854775807", INT64_MAX},
        {"val -9223372036854775808", INT64_MIN},
        {"val 9223372036854775808", std::nullopt},
        {"val -9223372036854775809", std::nullopt},
        {"val", std::nullopt},
        {"", std::nullopt},
        {"val 1 2", std::nullopt},
        {"Val 1", std::nullopt},
        {"val 1.5", std::nullopt},
        {"val +", std::nullopt},
        {"val -", std::nullopt},
        {"val50000", std::nullopt},
        {"val 0x10", std::nullopt},
        {"*/ 1 2 3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(md::parse_guide_value(c.text), c.value) << c.text;
}

TEST(DrawingText, WarpAdjustUsesFirstGuide) {
    const auto w = warp("textWave1", {{"adj1", "val 7"}, {"adj1", "val 9"}, {"adj2", "bad"}});
    EXPECT_EQ(w.adjust("adj1"), 7);
    EXPECT_EQ(w.adjust("adj2"), std::nullopt);
    EXPECT_EQ(w.adjust("ADJ1"), std::nullopt);
    EXPECT_EQ(w.adjust("adj"), std::nullopt);
}

TEST(DrawingText, WarpStraightAndUnrendered) {
    const std::optional<std::string_view> none;
    const struct {
        md::DrawingTextWarp warp;
        bool straight;
        std::optional<std::string_view> message;
    } cases[] = {
        {warp("textNoShape"), true, none},
        {warp("textPlain"), true, none},
        {warp("textPlain", {{"adj", "val 50000"}}), true, none},
        {warp("textPlain", {{"adj", "val 40000"}}), false, "shape text warp textPlain adjustment is not qualified"},
        {warp("textPlain", {{"adj", "val50000"}}), true, "shape text warp guide formula is not qualified"},
        {warp("textWave1", {{"adj1", "val 1"}, {"adj1", "val 2"}}), false,
         "shape text warp adjust guide is not qualified"},
        {warp("textWave2", {{"adj1", "val 1"}, {"adj2", "val 2"}}), false, none},
        {warp("textWave1", {{"adj", "val 1"}}), false, "shape text warp adjust guide is not qualified"},
        {warp("textNoShape", {{"adj", "val 1"}}), true, "shape text warp adjust guide is not qualified"},
        {warp("textArchUp", {{"adj", "val 1"}}), false, none},
        {warp("textArchDown"), false, none},
        {warp("textTriangle", {{"adj", "x"}}), false, "shape text warp guide formula is not qualified"},
        {warp("textTriangleInverted"), false, none},
        {warp("textCircle"), false, "shape text warp preset is not qualified"},
        {warp("textplain"), false, "shape text warp preset is not qualified"},
        {warp(""), false, "shape text warp preset is not qualified"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.warp.draws_straight(), c.straight) << c.warp.preset;
        EXPECT_EQ(c.warp.unrendered_feature(), c.message) << c.warp.preset;
    }
}

TEST(DrawingText, BodyUnrenderedFeatures) {
    md::DrawingTextBody plain;
    plain.paragraphs.emplace_back();
    EXPECT_EQ(plain.unrendered_feature(), std::nullopt);

    // Picture bullets only matter under a bent warp.
    auto bullets = plain;
    bullets.paragraphs.push_back(picture_bullet_paragraph());
    EXPECT_EQ(bullets.unrendered_feature(), std::nullopt);
    bullets.warp = warp("textPlain");
    EXPECT_EQ(bullets.unrendered_feature(), std::nullopt);
    bullets.warp = warp("textArchUp");
    EXPECT_EQ(bullets.unrendered_feature(), "shape text warp of picture bullets is not qualified");

    auto level_bullet = plain;
    level_bullet.warp = warp("textArchUp");
    level_bullet.list_style_levels.push_back({1, picture_bullet_paragraph()});
    EXPECT_EQ(level_bullet.unrendered_feature(), "shape text warp of picture bullets is not qualified");

    // The warp's own message comes first.
    level_bullet.warp = warp("textCircle");
    EXPECT_EQ(level_bullet.unrendered_feature(), "shape text warp preset is not qualified");
}

TEST(DrawingText, BodyMessagesInOrder) {
    // Each step adds one more fault; the earliest step's message wins.
    md::DrawingTextBody body;
    md::DrawingTextParagraph p;
    md::DrawingTextRun run;
    run.kerning = 0;  // presence counts, not the value
    p.runs.push_back(run);
    body.paragraphs.push_back(p);
    EXPECT_EQ(body.unrendered_feature(), kRunMessage);

    body.paragraphs[0].end_paragraph_run = md::DrawingTextRun{};
    body.paragraphs[0].end_paragraph_run->bold = true;
    EXPECT_EQ(body.unrendered_feature(), "shape end-of-paragraph run properties are not qualified");

    md::DrawingTextParagraph level;
    level.alignment = "ctr";
    body.list_style_levels.push_back({1, level});
    EXPECT_EQ(body.unrendered_feature(), "shape list-style text inheritance is not qualified");

    body.warp = warp("textWave1", {{"adj", "val 1"}});
    EXPECT_EQ(body.unrendered_feature(), "shape text warp adjust guide is not qualified");
}

TEST(DrawingText, ListLevelInheritance) {
    using Set = void (*)(md::DrawingTextParagraph&);
    const Set carried[] = {
        [](md::DrawingTextParagraph& p) { p.default_run = md::DrawingTextRun{}; },
        [](md::DrawingTextParagraph& p) { p.font_alignment = "base"; },
        [](md::DrawingTextParagraph& p) { p.level = 2; },
        [](md::DrawingTextParagraph& p) { p.indent = 0; },
        [](md::DrawingTextParagraph& p) { p.left_margin = 0; },
        [](md::DrawingTextParagraph& p) { p.right_margin = 0; },
        [](md::DrawingTextParagraph& p) { p.default_tab_size = 0; },
        [](md::DrawingTextParagraph& p) { p.line_spacing = md::DrawingTextSpacing{}; },
        [](md::DrawingTextParagraph& p) { p.space_before = md::DrawingTextSpacing{}; },
        [](md::DrawingTextParagraph& p) { p.space_after = md::DrawingTextSpacing{}; },
        [](md::DrawingTextParagraph& p) { p.right_to_left = false; },
        [](md::DrawingTextParagraph& p) { p.tab_stops.emplace_back(); },
        [](md::DrawingTextParagraph& p) { p.bullet = md::DrawingTextBullet{md::DrawingTextBulletCharacter{"*"}, {}}; },
        [](md::DrawingTextParagraph& p) { p.bullet = md::DrawingTextBullet{md::DrawingTextBulletAutoNumber{}, {}}; },
    };
    for (std::size_t i = 0; i < std::size(carried); ++i) {
        md::DrawingTextBody body;
        body.paragraphs.emplace_back();
        md::DrawingTextListLevel level{3, {}};
        carried[i](level.paragraph);
        body.list_style_levels.push_back(level);
        EXPECT_EQ(body.unrendered_feature(), "shape list-style text inheritance is not qualified") << i;
    }
    md::DrawingTextBody bare;
    bare.paragraphs.emplace_back();
    bare.list_style_levels.push_back({1, {}});
    bare.list_style_levels.push_back({2, {}});
    bare.list_style_levels[1].paragraph.bullet = md::DrawingTextBullet{md::DrawingTextBulletNone{}, {}};
    EXPECT_EQ(bare.unrendered_feature(), std::nullopt);
}

TEST(DrawingText, RunFeatures) {
    using Set = void (*)(md::DrawingTextRun&);
    const Set blocking[] = {
        [](md::DrawingTextRun& r) { r.underline = "sng"; },
        [](md::DrawingTextRun& r) { r.underline_line = md::DrawingTextUnderlineLine{}; },
        [](md::DrawingTextRun& r) { r.underline_fill = "FF0000"; },
        [](md::DrawingTextRun& r) { r.strike = "noStrike"; },
        [](md::DrawingTextRun& r) { r.kerning = 0; },
        [](md::DrawingTextRun& r) { r.baseline = 0; },
        [](md::DrawingTextRun& r) { r.highlight = "FFFF00"; },
        [](md::DrawingTextRun& r) { r.east_asian_typeface = "MS Gothic"; },
        [](md::DrawingTextRun& r) { r.complex_script_typeface = "Arial"; },
        [](md::DrawingTextRun& r) { r.symbol_typeface = "Symbol"; },
        [](md::DrawingTextRun& r) { r.field = md::DrawingTextField{"{00000000-0000-0000-0000-000000000000}", {}}; },
    };
    for (std::size_t i = 0; i < std::size(blocking); ++i) {
        for (const bool as_default : {false, true}) {
            md::DrawingTextBody body;
            md::DrawingTextRun run;
            blocking[i](run);
            body.paragraphs.emplace_back();
            if (as_default)
                body.paragraphs[0].default_run = run;
            else
                body.paragraphs[0].runs.push_back(run);
            EXPECT_EQ(body.unrendered_feature(), kRunMessage) << i << as_default;
        }
    }
    // Drawable features, in runs and default runs alike.
    md::DrawingTextRun drawable;
    drawable.text = "x";
    drawable.size = 1200;
    drawable.bold = true;
    drawable.italic = false;
    drawable.color = "00FF00";
    drawable.caps = "all";
    drawable.latin_typeface = "Calibri";
    drawable.language = "de-DE";
    md::DrawingTextBody body;
    body.paragraphs.emplace_back();
    body.paragraphs[0].runs.push_back(drawable);
    body.paragraphs[0].default_run = drawable;
    body.paragraphs[0].default_run->text.clear();
    EXPECT_EQ(body.unrendered_feature(), std::nullopt);
}

TEST(DrawingText, EndParagraphRun) {
    md::DrawingTextBody body;
    body.paragraphs.emplace_back();
    body.paragraphs[0].end_paragraph_run = md::DrawingTextRun{};
    body.paragraphs[0].end_paragraph_run->language = "en-GB";
    EXPECT_EQ(body.unrendered_feature(), std::nullopt);
    using Set = void (*)(md::DrawingTextRun&);
    const Set refused[] = {
        [](md::DrawingTextRun& r) { r.text = "x"; },          [](md::DrawingTextRun& r) { r.bold = false; },
        [](md::DrawingTextRun& r) { r.italic = true; },       [](md::DrawingTextRun& r) { r.size = 1100; },
        [](md::DrawingTextRun& r) { r.color = "000000"; },    [](md::DrawingTextRun& r) { r.caps = "none"; },
        [](md::DrawingTextRun& r) { r.latin_typeface = "A"; }, [](md::DrawingTextRun& r) { r.kerning = 0; },
    };
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        auto copy = body;
        refused[i](*copy.paragraphs[0].end_paragraph_run);
        EXPECT_EQ(copy.unrendered_feature(), "shape end-of-paragraph run properties are not qualified") << i;
    }
}

TEST(DrawingText, SupportedShapePresets) {
    for (const char* name : {"arc", "star5", "cloud", "diamond", "hexagon", "triangle", "pentagon", "callout1",
                             "roundRect", "rightArrow", "leftRightArrow"})
        EXPECT_TRUE(md::is_supported_shape_preset(name)) << name;
    for (const char* name : {"rect", "RoundRect", "", "roundRect ", "ellipse"})
        EXPECT_FALSE(md::is_supported_shape_preset(name)) << name;
}
