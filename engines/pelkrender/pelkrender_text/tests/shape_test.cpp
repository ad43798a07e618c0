#include "pelkrender_text/shape.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../../pelkrender_fonts/tests/font_builder.hpp"
#include "pelkrender_fonts/set.hpp"
#include "pelkrender_fonts/shape_plan.hpp"
#include "../src/office_spans.hpp"

namespace pelkrender_text::shape {
namespace {

using pelkrender_fonts::FontFace;
using S = pelkrender_fonts::FontStyle;

const FontFace& builtin(std::string_view family, S style = S::Regular) {
    const FontFace* f = pelkrender_fonts::set::bundled_set().face(family, style);
    EXPECT_NE(f, nullptr) << family;
    return *f;
}

ShapeRequest request(double size) {
    ShapeRequest r;
    r.size = size;
    return r;
}

hb_feature_t feature(const char* tag, std::uint32_t value) {
    return {hb_tag_from_string(tag, 4), value, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END};
}

ShapedText shaped(const FontFace& face, std::string_view text, const ShapeRequest& r,
                  std::optional<std::string_view> family = std::nullopt) {
    auto out = shape_requested(face, text, r, family);
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message());
    return out ? *out : ShapedText{};
}

double sum(const std::vector<double>& v) {
    double s = 0;
    for (double a : v) s += a;
    return s;
}

TEST(ShapeRequested, SizesRefused) {
    const FontFace& face = builtin("Liberation Sans");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double size : {0.0, -0.0, -1.0, nan, inf, -inf}) {
        auto out = shape_requested(face, "a", request(size), std::nullopt);
        ASSERT_FALSE(out.has_value()) << size;
        const auto* e = std::get_if<error::InvalidSize>(&out.error().kind);
        ASSERT_NE(e, nullptr);
        EXPECT_FALSE(e->run_index);
        EXPECT_EQ(std::signbit(e->size), std::signbit(size));
    }
    EXPECT_EQ(shape_requested(face, "a", request(0), std::nullopt).error().message(), "size 0 is not finite and positive");
    EXPECT_EQ(shape_requested(face, "a", request(-1.5), std::nullopt).error().message(),
              "size -1.5 is not finite and positive");

    const double tiny = std::numeric_limits<double>::denorm_min();
    auto out = shape_requested(face, "ab", request(tiny), std::nullopt);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->glyphs.glyph_ids.size(), 2u);
    EXPECT_GE(out->width, 0.0);
}

TEST(ShapeRequested, ScriptTags) {
    const FontFace& face = builtin("Noto Sans Arabic ExtCond");
    const std::string arabic = "\u0645\u0646";
    struct Case {
        std::string tag;
        bool ok;
    };
    const Case cases[] = {
        {"Arab", true}, {"arab", true}, {"Latn", true}, {"Zinh", true}, {"Zyyy", true}, {"Zzzz", true},
        {"zZZz", true}, {"Arabi", false}, {"Ar", false}, {"", false}, {"Ara\xC3\xA9", false},
        {"Ar\xC3\xA9", false}, {"12 4", false}, {"Ab c", false}, {std::string("Ar\0b", 4), false},
        {"Zzz1", false},
    };
    for (const Case& c : cases) {
        ShapeRequest r = request(10);
        r.script = c.tag;
        auto out = shape_requested(face, arabic, r, std::nullopt);
        EXPECT_EQ(out.has_value(), c.ok) << c.tag;
        if (!c.ok && !out) {
            EXPECT_EQ(out.error(), TextError{error::InvalidScriptTag{c.tag}});
        }
    }
    // The Arabic script joins the letters as the guess does; Latin leaves them isolated.
    ShapeRequest arab = request(10), latn = request(10);
    arab.script = "Arab";
    latn.script = "Latn";
    arab.rtl = latn.rtl = true;
    ShapeRequest guess = request(10);
    guess.rtl = true;
    EXPECT_EQ(shaped(face, arabic, arab).glyphs, shaped(face, arabic, guess).glyphs);
    EXPECT_NE(shaped(face, arabic, latn).glyphs.glyph_ids, shaped(face, arabic, arab).glyphs.glyph_ids);
    EXPECT_EQ(TextError{error::InvalidScriptTag{"Arabi"}}.message(), "\"Arabi\" is not an ISO 15924 script tag");
}

TEST(ShapeRequested, ScaledOutputAndEmptyText) {
    const FontFace& face = builtin("Liberation Sans");
    const auto metrics = face.metrics();
    auto out = shaped(face, "AV", request(12));
    ASSERT_EQ(out.glyphs.glyph_ids.size(), 2u);
    EXPECT_EQ(out.glyphs.glyph_ids[0], *metrics.glyph_index('A'));
    EXPECT_EQ(out.glyphs.clusters, (std::vector<std::uint32_t>{0, 1}));
    // The 'V' after 'A' is kerned closer than its own advance.
    EXPECT_LT(out.glyphs.advances[0], 12.0 * *metrics.glyph_hor_advance(*metrics.glyph_index('A')) / 2048);
    EXPECT_EQ(out.width, sum(out.glyphs.advances));

    auto empty = shaped(face, "", request(12));
    EXPECT_TRUE(empty.glyphs.glyph_ids.empty());
    EXPECT_EQ(empty.width, 0.0);
}

TEST(ShapeRequested, ControlCharactersAsZeroWidthSpaces) {
    const FontFace& face = builtin("Liberation Sans");
    const auto metrics = face.metrics();
    const std::uint32_t space = *metrics.glyph_index(0x20);
    const double plain = shaped(face, "ab", request(10)).width;
    for (std::string control : {"\t", "\n", "\r", "\x7F", "\u0085", "\u009F", "\u2028", "\u2029"}) {
        const std::string text = "a" + control + "b";
        auto out = shaped(face, text, request(10));
        ASSERT_EQ(out.glyphs.glyph_ids.size(), 3u) << text;
        EXPECT_EQ(out.glyphs.glyph_ids[1], space);
        EXPECT_EQ(out.glyphs.advances[1], 0.0);
        EXPECT_EQ(out.glyphs.offsets[1], (pelkrender_ir::text::Vector{0, 0}));
        EXPECT_EQ(out.glyphs.clusters[2], 1 + control.size());
        EXPECT_DOUBLE_EQ(out.width, plain) << text;
    }
    // U+00A0 is not a control character.
    EXPECT_GT(shaped(face, "a\u00A0b", request(10)).width, plain);
}

TEST(ShapeRequested, ControlCharacterWithoutSpaceGlyph) {
    using namespace fonts_test;
    Tables t = basic(4);
    t["cmap"] = cmap({{3, 1, cmap4({{'a', 'b', -('a' - 1), {}}})}});
    t["hmtx"] = hmtx({500, 600, 700, 800});
    t["hhea"] = hhea(800, -200, 90, 4);
    const FontFace face = FontFace::from_memory("Tiny", S::Regular, base::share(sfnt(t)), 0);
    auto out = shaped(face, "a\tb", request(1000));
    ASSERT_EQ(out.glyphs.glyph_ids.size(), 3u);
    EXPECT_EQ(out.glyphs.glyph_ids, (std::vector<std::uint32_t>{1, 0, 2}));
    EXPECT_EQ(out.glyphs.advances, (std::vector<double>{600, 0, 700}));
    EXPECT_EQ(out.width, 1300);
}

TEST(ShapeRequested, LanguageNormalised) {
    struct Case {
        std::optional<std::string> given;
        std::string seen;  // empty: the language is left unset
    };
    const Case cases[] = {{"en_US", "en-us"}, {"SR-Latn", "sr-latn"}, {"", ""}, {std::nullopt, ""}};
    for (const Case& c : cases) {
        // A face of its own, so that its plan cache holds only this run's plan.
        const FontFace& source = builtin("Liberation Sans");
        const FontFace face =
            FontFace::from_memory("Liberation Sans", S::Regular, base::share(base::Bytes(source.bytes().begin(),
                                                                                          source.bytes().end())),
                                  0);
        ShapeRequest r = request(10);
        r.language = c.given;
        shaped(face, "abc", r);
        const auto keys = face.plans().keys();
        ASSERT_EQ(keys.size(), 1u);
        const hb_language_t lang = keys[0].props.language;
        if (c.seen.empty())
            EXPECT_EQ(lang, hb_language_get_default());
        else
            EXPECT_STREQ(hb_language_to_string(lang), c.seen.c_str());
    }
}

TEST(ShapeRequested, ContextReachesTheShaper) {
    // An Arabic letter takes its final form after a joining letter in the context.
    const FontFace& face = builtin("Noto Sans Arabic ExtCond");
    ShapeRequest alone = request(10), after = request(10);
    alone.rtl = after.rtl = true;
    after.pre_context = "\u0645";
    const auto a = shaped(face, "\u0645", alone);
    const auto b = shaped(face, "\u0645", after);
    ASSERT_EQ(a.glyphs.glyph_ids.size(), 1u);
    ASSERT_EQ(b.glyphs.glyph_ids.size(), 1u);
    EXPECT_NE(a.glyphs.glyph_ids[0], b.glyphs.glyph_ids[0]);
}

// Office advances of a text in ems, in entry order.
std::vector<double> office_ems(const FontFace& face, std::string_view text, std::string_view family, bool kerning) {
    std::vector<double> out;
    const auto entries = face.office_advances(text, family, kerning);
    for (const auto& e : *entries) out.push_back(e.advance.value_or(-1));
    return out;
}

TEST(ShapeOffice, SpansOverClusters) {
    using pelkrender_fonts::OfficeAdvance;
    const std::optional<double> none;
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::uint32_t> clusters;
        std::vector<double> advances;
        std::vector<OfficeAdvance> entries;
        std::vector<double> want;
    };
    const Case cases[] = {
        {"one glyph per character", "abc", {0, 1, 2}, {1, 1, 1}, {{0, 1, 0.2}, {1, 2, 0.3}, {2, 3, 0.4}}, {2, 3, 4}},
        {"ligature takes both advances", "fia", {0, 2}, {6, 3}, {{0, 1, 0.3}, {1, 2, 0.2}, {2, 3, 0.4}}, {5, 4}},
        {"entry without advance keeps the span", "fia", {0, 2}, {6, 3}, {{0, 1, 0.3}, {1, 2, none}, {2, 3, 0.4}},
         {6, 4}},
        {"mark: the difference goes on the last glyph", "e\u0301", {0, 0}, {5, 0}, {{0, 1, 0.6}, {1, 3, 0.1}},
         {5, 2}},
        {"right to left", "abc", {2, 1, 0}, {1, 1, 1}, {{0, 1, 0.2}, {1, 2, 0.3}, {2, 3, 0.4}}, {4, 3, 2}},
        {"right-to-left ligature", "abc", {2, 0}, {1, 3}, {{0, 1, 0.1}, {1, 2, 0.1}, {2, 3, 0.1}}, {1, 2}},
        {"control character spans stay", "a\tb", {0, 1, 2}, {3, 0, 3}, {{0, 1, 0.5}, {1, 2, 0.5}, {2, 3, 0.5}},
         {5, 0, 5}},
        {"entries after the last span are dropped", "abcd", {0, 2}, {1, 1}, {{0, 1, 0.3}, {1, 2, 0.3}, {2, 3, 0.3}},
         {6, 1}},
        {"equal advances change nothing", "ab", {0, 1}, {2, 3}, {{0, 1, 0.2}, {1, 2, 0.3}}, {2, 3}},
        {"no entries", "ab", {0, 1}, {2, 3}, {}, {2, 3}},
    };
    for (const Case& c : cases) {
        pelkrender_ir::text::ShapedGlyphs g;
        g.clusters = c.clusters;
        g.advances = c.advances;
        g.glyph_ids.assign(c.clusters.size(), 7);
        g.offsets.assign(c.clusters.size(), {1, 2});
        const bool changed = detail::apply_office_advances(g, c.text, 10, c.entries);
        ASSERT_EQ(g.advances.size(), c.want.size()) << c.name;
        for (std::size_t i = 0; i < c.want.size(); ++i) EXPECT_DOUBLE_EQ(g.advances[i], c.want[i]) << c.name << " " << i;
        EXPECT_EQ(changed, c.want != c.advances) << c.name;
        EXPECT_EQ(g.offsets, std::vector<pelkrender_ir::text::Vector>(c.clusters.size(), {1, 2})) << c.name;
        EXPECT_EQ(g.clusters, c.clusters) << c.name;
    }
}

TEST(ShapeOffice, AdvancesFollowTheOfficeFamily) {
    const FontFace& sans = builtin("Liberation Sans");
    ASSERT_TRUE(sans.carries_office_family("Tahoma"));
    // ' A is a kerned pair of the Tahoma tables; A itself has no Office advance.
    const std::string text = " !'A";
    const auto own = shaped(sans, text, request(12));
    for (bool kerning : {true, false}) {
        ShapeRequest r = request(12);
        if (!kerning) r.features.push_back(feature("kern", 0));
        const auto out = shaped(sans, text, r, "Tahoma");
        const auto ems = office_ems(sans, text, "Tahoma", kerning);
        ASSERT_EQ(out.glyphs.advances.size(), 4u);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(out.glyphs.advances[i], 12 * ems[i]) << i;
        EXPECT_EQ(out.glyphs.advances[3], shaped(sans, text, r).glyphs.advances[3]);
        EXPECT_DOUBLE_EQ(out.width, sum(out.glyphs.advances));
    }
    // The last 'kern' setting wins.
    ShapeRequest on = request(12);
    on.features = {feature("kern", 0), feature("kern", 1)};
    EXPECT_DOUBLE_EQ(shaped(sans, text, on, "Tahoma").glyphs.advances[2], 12 * (432.0 - 94.0) / 2048);
    // The face's own family or none: the shaper's advances.
    EXPECT_EQ(shaped(sans, text, request(12), " Liberation Sans").glyphs, own.glyphs);
    EXPECT_NE(shaped(sans, text, request(12), "Tahoma").glyphs.advances, own.glyphs.advances);

    // Consolas on Liberation Mono: every printable ASCII character is 1126 units wide.
    const FontFace& mono = builtin("Liberation Mono");
    const auto line = shaped(mono, "Hello, world!", request(10), "Consolas");
    ASSERT_EQ(line.glyphs.advances.size(), 13u);
    for (double a : line.glyphs.advances) EXPECT_DOUBLE_EQ(a, 10 * 1126.0 / 2048);
    EXPECT_DOUBLE_EQ(line.width, 13 * 10 * 1126.0 / 2048);
}

TEST(ShapeOffice, EntriesWithoutAdvanceAndControlsKeepTheShaper) {
    const FontFace& face = builtin("Liberation Sans");
    // U+4E00 has no Office advance; the characters around it do.
    const std::string text = " \u4E00!";
    const auto own = shaped(face, text, request(10));
    const auto out = shaped(face, text, request(10), "Tahoma");
    const auto ems = office_ems(face, text, "Tahoma", true);
    ASSERT_EQ(out.glyphs.advances.size(), 3u);
    EXPECT_DOUBLE_EQ(out.glyphs.advances[0], 10 * ems[0]);
    EXPECT_EQ(out.glyphs.advances[1], own.glyphs.advances[1]);
    EXPECT_DOUBLE_EQ(out.glyphs.advances[2], 10 * ems[2]);

    // A tab keeps its zero advance although Consolas gives it none.
    const auto tab = shaped(builtin("Liberation Mono"), "a\tb", request(10), "Consolas");
    EXPECT_EQ(tab.glyphs.advances[1], 0.0);
    EXPECT_DOUBLE_EQ(tab.glyphs.advances[2], 10 * 1126.0 / 2048);
    EXPECT_DOUBLE_EQ(tab.width, sum(tab.glyphs.advances));
}

TEST(ShapeOffice, ArabicAdvancesUnlessJoiningFeaturesChange) {
    const FontFace& face = builtin("Noto Sans Arabic ExtCond");
    const std::string text = "\u0645\u0646 \u0647";
    ShapeRequest r = request(10);
    r.rtl = true;
    const auto own = shaped(face, text, r);
    const auto office = shaped(face, text, r, "Arial");
    ASSERT_TRUE(face.office_arabic_advances(text, "Arial", "", ""));
    EXPECT_NE(office.glyphs.advances, own.glyphs.advances);

    // 'init' set to 0 skips the Arabic advances: the general ones (none for this face) apply.
    ShapeRequest init_off = r;
    init_off.features.push_back(feature("init", 0));
    ASSERT_FALSE(face.office_advances(text, "Arial", true));
    EXPECT_EQ(shaped(face, text, init_off, "Arial").glyphs, shaped(face, text, init_off).glyphs);
    // Set to 1 the feature changes nothing.
    ShapeRequest init_on = r;
    init_on.features.push_back(feature("init", 1));
    EXPECT_EQ(shaped(face, text, init_on, "Arial").glyphs, office.glyphs);
}

TEST(ShapeWithFace, EntrySharesTheFaceShaping) {
    const FontFace& face = builtin("Liberation Serif");
    const FaceEntry entry = FaceEntry::make(face);
    EXPECT_EQ(entry.face, &face);
    EXPECT_EQ(entry.shaping, face.shaping);
    EXPECT_EQ(entry.metrics.units_per_em(), 2048);
    const auto out = shape_with_face(entry, "Hi", request(20), HB_SCRIPT_LATIN, std::nullopt);
    EXPECT_EQ(out.glyphs, shaped(face, "Hi", request(20)).glyphs);
}

}  // namespace
}  // namespace pelkrender_text::shape
