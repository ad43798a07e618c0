#include "pelkrender_text/paragraph.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "pelkrender_fonts/set.hpp"

namespace pelkrender_text::paragraph {
namespace {

namespace ir = pelkrender_ir::text;
using pelkrender_fonts::FontFace;
using S = pelkrender_fonts::FontStyle;

const FontFace& builtin(std::string_view family, S style) {
    const FontFace* f = pelkrender_fonts::set::bundled_set().face(family, style);
    EXPECT_NE(f, nullptr) << family;
    return *f;
}

TEST(FontResource, StyleWeightAndUnits) {
    struct Case {
        std::string_view family;
        S style;
        ir::FontStyle want_style;
        std::uint16_t weight;
    };
    const Case cases[] = {
        {"Liberation Sans", S::Regular, ir::font_style::Normal{}, 400},
        {"Liberation Sans", S::Bold, ir::font_style::Normal{}, 700},
        {"Liberation Serif", S::Italic, ir::font_style::Italic{}, 400},
        {"Liberation Serif", S::BoldItalic, ir::font_style::Italic{}, 700},
        {"Noto Sans Arabic ExtCond", S::Regular, ir::font_style::Normal{}, 400},
    };
    for (const Case& c : cases) {
        const FontFace& face = builtin(c.family, c.style);
        const ir::FontResource r = font_resource(face, "Any Family");
        EXPECT_EQ(r.family, "Any Family");
        EXPECT_EQ(r.source, ir::FontSource{ir::NamedFace{face.family}});
        EXPECT_EQ(r.units_per_em, face.metrics().units_per_em());
        EXPECT_EQ(r.style, c.want_style) << c.family;
        EXPECT_EQ(r.weight, c.weight) << c.family;
    }
    EXPECT_EQ(font_resource(builtin("Liberation Sans", S::Regular), "x").source,
              ir::FontSource{ir::NamedFace{"Liberation Sans"}});
    EXPECT_EQ(font_resource(builtin("Liberation Sans", S::Regular), "x").units_per_em, 2048);
}

TEST(FontResource, RequestedFamily) {
    const FontFace& sans = builtin("Liberation Sans", S::Regular);
    struct Case {
        std::string requested;
        std::string want;
    };
    const Case cases[] = {
        {"  Tahoma\u00A0 ", "Tahoma"},  // carried: trimmed of White_Space
        {"tahoma", "tahoma"},
        {"Arial", "Liberation Sans"},    // not carried by this face
        {"Liberation Sans", "Liberation Sans"},
        {"   ", "Liberation Sans"},
        {"", "Liberation Sans"},
    };
    for (const Case& c : cases) EXPECT_EQ(font_resource_requested(sans, c.requested).family, c.want) << c.requested;
    // Impact is carried by the bold face only.
    EXPECT_EQ(font_resource_requested(builtin("Liberation Sans", S::Bold), " Impact ").family, "Impact");
    EXPECT_EQ(font_resource_requested(builtin("Liberation Sans", S::Bold), " Impact ").weight, 700);
}

}  // namespace
}  // namespace pelkrender_text::paragraph

namespace pelkrender_text::paragraph {
namespace {

using pelkrender_fonts::FontFace;
using pelkrender_fonts::Script;
using S = pelkrender_fonts::FontStyle;
using bidi::BaseDirection;

const pelkrender_fonts::FontSet& fonts() { return pelkrender_fonts::set::bundled_set(); }

const FontFace& face_of(std::string_view family) {
    const FontFace* f = fonts().face(family, S::Regular);
    EXPECT_NE(f, nullptr) << family;
    return *f;
}

ParagraphRun run(std::uint64_t start, std::uint64_t end, double size = 11, std::string family = "Liberation Sans") {
    ParagraphRun r;
    r.start = start;
    r.end = end;
    r.size = size;
    r.family = std::move(family);
    return r;
}

ShapedParagraph built(std::string_view text, const std::vector<ParagraphRun>& runs,
                      BaseDirection dir = BaseDirection::LeftToRight) {
    auto p = ShapedParagraph::build(text, runs, dir, fonts());
    EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().message());
    return p ? std::move(*p) : ShapedParagraph(text, dir);
}

ShapedLine line_of(const ShapedParagraph& p, std::uint64_t start, std::uint64_t end) {
    auto l = p.shape_line(start, end);
    EXPECT_TRUE(l.has_value()) << (l ? "" : l.error().message());
    return l ? std::move(*l) : ShapedLine{};
}

std::string text_of(const ShapedParagraph& p, const Grapheme& g) {
    return std::string(p.text.substr(g.start, g.end - g.start));
}

TEST(ValidateRuns, ErrorsInTheirOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min();
    struct Case {
        std::string text;
        std::vector<ParagraphRun> runs;
        std::optional<TextError> want;
    };
    const std::string two_byte = "a\xC3\xA9z";  // a é z
    const Case cases[] = {
        {"abcde", {run(0, 3), run(3, 5)}, std::nullopt},
        {"abcde", {run(0, 3), run(4, 5)}, TextError{error::MisplacedRun{1, 3, 4, 5}}},
        {"abcde", {run(0, 3)}, TextError{error::UncoveredText{3, 5}}},
        {"", {}, std::nullopt},
        {"abc", {}, TextError{error::UncoveredText{0, 3}}},
        {"", {run(0, 0), run(0, 0)}, std::nullopt},
        {"abcde", {run(0, 2), run(2, 1)}, TextError{error::MisplacedRun{1, 2, 2, 1}}},
        {two_byte, {run(0, 2), run(2, 4)}, TextError{error::NotCharBoundary{2}}},
        {two_byte, {run(0, 3), run(3, 4)}, std::nullopt},
        {"abc", {run(0, 4)}, TextError{error::NotCharBoundary{4}}},
        {"abc", {run(0, 1), run(1, 3, 0)}, TextError{error::InvalidSize{0, 1}}},
        {"abc", {run(0, 3, -2)}, TextError{error::InvalidSize{-2, 0}}},
        {"abc", {run(0, 3, inf)}, TextError{error::InvalidSize{inf, 0}}},
        {"abc", {run(0, 3, tiny)}, std::nullopt},
        // The first failing check of a run wins: position, then end, then size.
        {"abc", {run(1, 4, 0)}, TextError{error::MisplacedRun{0, 0, 1, 4}}},
        {"abc", {run(0, 4, 0)}, TextError{error::NotCharBoundary{4}}},
        // An ill-formed byte is a character of its own.
        {"a\x80z", {run(0, 1), run(1, 2), run(2, 3)}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = validate_runs(c.text, c.runs);
        if (!c.want) {
            EXPECT_TRUE(got.has_value()) << c.text << ": " << got.error().message();
        } else {
            ASSERT_FALSE(got.has_value()) << c.text;
            EXPECT_EQ(got.error(), *c.want) << c.text << ": " << got.error().message();
        }
    }
    const auto bad = validate_runs("abc", std::vector{run(0, 3, nan)});
    ASSERT_FALSE(bad.has_value());
    const auto* e = std::get_if<error::InvalidSize>(&bad.error().kind);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(std::isnan(e->size));
    EXPECT_EQ(e->run_index, 0u);
    // The builder stops at the same error.
    EXPECT_EQ(ShapedParagraph::build("abcde", std::vector{run(0, 3), run(4, 5)}, BaseDirection::Auto, fonts()).error(),
              (TextError{error::MisplacedRun{1, 3, 4, 5}}));
}

TEST(ShapedParagraph, InternsByIdentity) {
    ShapedParagraph p("abc", BaseDirection::LeftToRight);
    const FontFace& sans = face_of("Liberation Sans");
    const FontFace clone = sans;  // an equal face, another object
    EXPECT_EQ(p.intern(sans), 0u);
    EXPECT_EQ(p.intern(face_of("Liberation Serif")), 1u);
    EXPECT_EQ(p.intern(sans), 0u);
    EXPECT_EQ(p.intern(clone), 2u);
    ASSERT_EQ(p.faces.size(), 3u);
    EXPECT_EQ(p.faces[0].face, &sans);
    EXPECT_EQ(p.faces[2].face, &clone);
    EXPECT_NE(p.faces[0].shaping, nullptr);
}

// Faces of the clusters of text given candidate families, in order.
struct Assigned {
    ShapedParagraph p;
    std::vector<std::size_t> candidates;
    std::vector<Grapheme> clusters;
};

Assigned assign(std::string_view text, std::initializer_list<std::string_view> families,
                BaseDirection dir = BaseDirection::LeftToRight) {
    Assigned a{ShapedParagraph(text, dir), {}, {}};
    for (std::string_view f : families) a.candidates.push_back(a.p.intern(face_of(f)));
    a.clusters = a.p.assign_faces(0, text.size(), a.candidates);
    return a;
}

TEST(ShapedParagraph, LatinRunWithOneArabicWord) {
    const std::string text = "Hello \u0645\u0631\u062D\u0628\u0627 world";
    ShapedParagraph p(text, BaseDirection::LeftToRight);
    std::vector<std::size_t> candidates{p.intern(face_of("Liberation Sans"))};
    const ParagraphRun request = run(0, text.size());
    const auto added = p.append_script_faces(fonts(), request, 0, text.size(), candidates);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].second, Script::Arabic);
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[1], added[0].first);
    EXPECT_EQ(p.faces[candidates[1]].face->family, "Noto Sans Arabic ExtCond");
    // A second pass finds every character drawn: nothing more is added.
    EXPECT_TRUE(p.append_script_faces(fonts(), request, 0, text.size(), candidates).empty());
    EXPECT_EQ(candidates.size(), 2u);

    const auto clusters = p.assign_faces(0, text.size(), candidates);
    std::string latin, arabic;
    for (const Grapheme& g : clusters) {
        (g.face == candidates[0] ? latin : arabic) += text_of(p, g);
        EXPECT_TRUE(g.missing.empty());
    }
    // The space before the word keeps the primary face; the one after keeps
    // the Arabic face, which has a space.
    EXPECT_EQ(latin, "Hello world");
    EXPECT_EQ(arabic, "\u0645\u0631\u062D\u0628\u0627 ");
    EXPECT_EQ(script_code(clusters[0].script), "Latn");
    EXPECT_EQ(script_code(clusters[6].script), "Arab");
    EXPECT_EQ(clusters[6].level, 1);
    EXPECT_EQ(clusters[5].level, 0);
}

TEST(ShapedParagraph, ClusterFaces) {
    struct Case {
        std::string text;
        std::vector<std::string_view> families;
        // Per cluster: its text, the index of its face in the candidate list
        // and the missing characters.
        std::vector<std::tuple<std::string, std::size_t, std::vector<char32_t>>> want;
    };
    const Case cases[] = {
        // A space after an emoji drawn by the emoji face goes back to the
        // primary face; a comma after a Latin letter keeps the letter's face.
        {"a\U0001F600 b", {"Liberation Sans", "Noto Emoji"},
         {{"a", 0, {}}, {"\U0001F600", 1, {}}, {" ", 0, {}}, {"b", 0, {}}}},
        {"a,", {"Noto Sans Arabic ExtCond", "Liberation Sans"}, {{"a", 1, {}}, {",", 1, {}}}},
        // No candidate covers base and mark: the first with the base letter.
        {"a\u1AB0", {"Noto Sans Hebrew", "Liberation Sans"}, {{"a\u1AB0", 1, {U'\u1AB0'}}}},
        {"\u1AB0", {"Noto Sans Hebrew", "Liberation Sans"}, {{"\u1AB0", 0, {U'\u1AB0'}}}},
        // A soft hyphen or a zero width joiner never changes the face.
        {"\u0645\u00AD\u0631", {"Liberation Sans", "Noto Sans Arabic ExtCond"},
         {{"\u0645", 1, {}}, {"\u00AD", 1, {}}, {"\u0631", 1, {}}}},
        {"\u00AD\u200Da", {"Noto Sans Arabic ExtCond", "Liberation Sans"},
         {{"\u00AD", 0, {}}, {"\u200D", 0, {}}, {"a", 1, {}}}},
        {"\u0645\u200D\u0631", {"Liberation Sans", "Noto Sans Arabic ExtCond"},
         {{"\u0645\u200D", 1, {}}, {"\u0631", 1, {}}}},
        // Nothing covers it: the primary face and the character as missing.
        {"\u0E01", {"Liberation Sans", "Noto Sans Hebrew"}, {{"\u0E01", 0, {U'\u0E01'}}}},
    };
    for (const Case& c : cases) {
        ShapedParagraph p(c.text, BaseDirection::LeftToRight);
        std::vector<std::size_t> candidates;
        for (std::string_view f : c.families) candidates.push_back(p.intern(face_of(f)));
        const auto clusters = p.assign_faces(0, c.text.size(), candidates);
        ASSERT_EQ(clusters.size(), c.want.size()) << c.text;
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            const auto& [t, face, missing] = c.want[i];
            EXPECT_EQ(text_of(p, clusters[i]), t) << c.text << " cluster " << i;
            EXPECT_EQ(clusters[i].face, candidates[face]) << c.text << " cluster " << i;
            EXPECT_EQ(clusters[i].missing, missing) << c.text << " cluster " << i;
        }
    }
    EXPECT_TRUE(assign("abc", {}).clusters.empty());
}

TEST(ShapedParagraph, ClusterBoundaries) {
    struct Case {
        std::string text;
        std::vector<std::string> clusters;
    };
    const Case cases[] = {
        {"e\u0301x", {"e\u0301", "x"}},
        {"\U0001F469\u200D\U0001F469 a", {"\U0001F469\u200D\U0001F469", " ", "a"}},  // one emoji sequence
        {"\r\nb", {"\r\n", "b"}},
        {"\U0001F1EB\U0001F1F7\U0001F1EB", {"\U0001F1EB\U0001F1F7", "\U0001F1EB"}},  // flag pairs
        {"\u0915\u094D\u0937 ", {"\u0915\u094D\u0937", " "}},  // ICU keeps the conjunct whole
        // Each ill-formed byte is a character and a cluster of its own.
        {"a\x80\xE2\x82" "b", {"a", "\x80", "\xE2", "\x82", "b"}},
        {"\xF0\x9F\x98", {"\xF0", "\x9F", "\x98"}},
    };
    for (const Case& c : cases) {
        const auto a = assign(c.text, {"Liberation Sans"});
        std::vector<std::string> got;
        for (const Grapheme& g : a.clusters) got.push_back(text_of(a.p, g));
        EXPECT_EQ(got, c.clusters) << c.text;
    }
    // A range inside the text: the clusters of that range only.
    const std::string text = "abc\u0301d";
    ShapedParagraph p(text, BaseDirection::LeftToRight);
    const std::size_t face[] = {p.intern(face_of("Liberation Sans"))};
    const auto part = p.assign_faces(1, 5, face);
    ASSERT_EQ(part.size(), 2u);
    EXPECT_EQ(part[0].start, 1u);
    EXPECT_EQ(part[1].end, 5u);
}

TEST(ShapedParagraph, ClusterScripts) {
    struct Case {
        std::string text;
        std::vector<std::string_view> codes;
    };
    const Case cases[] = {
        {"12 34", {"Zyyy", "Zyyy", "Zyyy", "Zyyy", "Zyyy"}},
        {"1 \u05D0", {"Hebr", "Hebr", "Hebr"}},
        {"\u05D0 1a", {"Hebr", "Hebr", "Hebr", "Latn"}},
        {"a\u0301.", {"Latn", "Latn"}},      // the mark is in the letter's cluster
        {"\u0301", {"Zyyy"}},                 // Inherited alone becomes Common
        {"\u0627\u064B 2", {"Arab", "Arab", "Arab"}},
    };
    for (const Case& c : cases) {
        const auto a = assign(c.text, {"Liberation Sans"});
        ASSERT_EQ(a.clusters.size(), c.codes.size()) << c.text;
        for (std::size_t i = 0; i < c.codes.size(); ++i)
            EXPECT_EQ(script_code(a.clusters[i].script), c.codes[i]) << c.text << " cluster " << i;
    }
}

TEST(ShapedParagraph, BuildRecordsSubstitutionsAndClusterReports) {
    const std::string text = "ab \u0645\u0631 \u1200";
    std::vector<ParagraphRun> runs{run(0, 3, 11, "Arial"), run(3, text.size(), 11, "Liberation Sans")};
    runs[1].fallback_families = {"No Such Family", "Noto Sans Hebrew"};
    const ShapedParagraph p = built(text, runs);
    ASSERT_EQ(p.runs.size(), 2u);
    EXPECT_TRUE(p.runs[0].office_metrics);
    EXPECT_EQ(p.runs[0].family, "Arial");
    ASSERT_FALSE(p.substitutions.empty());
    EXPECT_EQ(p.substitutions[0], (FontSubstitution{"Arial", "Liberation Sans", 0, 3}));
    ASSERT_FALSE(p.omissions.empty());
    EXPECT_EQ(p.omissions[0].kind, "font_substitution");
    EXPECT_EQ(p.omissions[0].locator, "text[0..3]");
    EXPECT_EQ(p.omissions[0].reason,
              "font \"Arial\" replaced by \"Liberation Sans\" (font_metric_compatible_substitute)");
    // Faces: Liberation Sans once for both runs, the Hebrew fallback family,
    // the Arabic script face.
    ASSERT_EQ(p.faces.size(), 3u);
    EXPECT_EQ(p.faces[1].face->family, "Noto Sans Hebrew");
    EXPECT_EQ(p.faces[2].face->family, "Noto Sans Arabic ExtCond");
    // Two Arabic clusters and the space after them drawn by the fallback;
    // the Thai letter missing from the primary face.
    std::vector<std::string> kinds;
    for (const auto& o : p.omissions) kinds.push_back(o.kind + " " + o.locator);
    EXPECT_EQ(kinds, (std::vector<std::string>{"font_substitution text[0..3]", "font_fallback text[3..5]",
                                               "font_fallback text[5..7]", "font_fallback text[7..8]",
                                               "missing_glyph text[8..11]"}));
    EXPECT_EQ(p.omissions.back().reason, "no glyph for U+1200 in font \"Liberation Sans\"");
    EXPECT_EQ(p.omissions[1].reason,
              "text drawn with fallback font \"Noto Sans Arabic ExtCond\" in place of \"Liberation Sans\"");
    EXPECT_EQ(p.substitutions.back(), (FontSubstitution{"Liberation Sans", "Noto Sans Arabic ExtCond", 7, 8}));
    // An empty run gets a style and nothing else.
    const ShapedParagraph empty = built("", {run(0, 0)});
    EXPECT_EQ(empty.runs.size(), 1u);
    EXPECT_TRUE(empty.faces.empty());
    EXPECT_TRUE(empty.items.empty());
}

TEST(ShapedParagraph, FallbackFamiliesInNearestStyle) {
    // Noto Sans Hebrew has no italic: the bold italic request flips italic first.
    ParagraphRun r = run(0, 1);
    r.style = S::BoldItalic;
    r.fallback_families = {"Noto Sans Hebrew", "Liberation Sans"};
    const ShapedParagraph p = built("a", {r});
    ASSERT_GE(p.faces.size(), 2u);
    EXPECT_EQ(p.faces[0].face->style, S::BoldItalic);
    EXPECT_EQ(p.faces[1].face->family, "Noto Sans Hebrew");
    EXPECT_EQ(p.faces[1].face->style, fonts().face("Noto Sans Hebrew", S::Bold) ? S::Bold : S::Regular);
    // Liberation Sans bold italic is the primary face already.
    EXPECT_EQ(p.faces.size(), 2u);
}

std::vector<std::string> item_texts(const ShapedParagraph& p) {
    std::vector<std::string> out;
    for (const ShapedRun& r : p.items) out.push_back(std::string(r.text) + "|" + r.script + "|" +
                                                     std::to_string(r.face_index) + "|" + std::to_string(r.level));
    return out;
}

TEST(ShapedParagraph, ItemsByFaceLevelAndScript) {
    const std::string text = "Hello \u0645\u0631\u062D\u0628\u0627 world 12";
    const ShapedParagraph p = built(text, {run(0, 8), run(8, text.size())});
    EXPECT_EQ(item_texts(p), (std::vector<std::string>{"Hello |Latn|0|0", "\u0645|Arab|1|1",
                                                       "\u0631\u062D\u0628\u0627|Arab|1|1", " |Arab|1|0",
                                                       "world 12|Latn|0|0"}));
    for (const ShapedRun& r : p.items) {
        EXPECT_EQ(r.text, std::string_view(text).substr(r.start, r.end - r.start));
        EXPECT_EQ(r.face, p.faces[r.face_index].face);
        EXPECT_EQ(r.size, 11);
        EXPECT_FALSE(r.office_family);
        double width = 0;
        for (double a : r.glyphs.advances) width += a;
        EXPECT_EQ(r.width, width);
    }
    EXPECT_EQ(p.items[0].run, 0u);
    EXPECT_EQ(p.items[2].run, 1u);

    // Each item is shaped with the whole paragraph as context: the Arabic
    // letters keep their joined forms though the runs split the word.
    shape::ShapeRequest whole;
    whole.size = 11;
    whole.rtl = true;
    whole.pre_context = text.substr(0, 6);
    whole.post_context = text.substr(16);
    const auto word = shape::shape_requested(*p.faces[1].face, text.substr(6, 10), whole, std::nullopt);
    ASSERT_TRUE(word.has_value());
    std::vector<std::uint32_t> joined = p.items[2].glyphs.glyph_ids;
    joined.insert(joined.end(), p.items[1].glyphs.glyph_ids.begin(), p.items[1].glyphs.glyph_ids.end());
    EXPECT_EQ(joined, word->glyphs.glyph_ids);
}

TEST(ShapedParagraph, DigitsAreShapedWithoutScript) {
    const ShapedParagraph p = built("12.5", {run(0, 4)});
    ASSERT_EQ(p.items.size(), 1u);
    EXPECT_EQ(p.items[0].script, "Zyyy");
    shape::ShapeRequest r;
    r.size = 11;
    const auto direct = shape::shape_requested(face_of("Liberation Sans"), "12.5", r, std::nullopt);
    EXPECT_EQ(p.items[0].glyphs, direct->glyphs);
}

TEST(ShapeLine, OneLineIsTheItem) {
    const ShapedParagraph p = built("Hello world", {run(0, 11)});
    ASSERT_EQ(p.items.size(), 1u);
    const ShapedLine line = line_of(p, 0, 11);
    ASSERT_EQ(line.runs.size(), 1u);
    EXPECT_EQ(line.runs[0].glyphs, p.items[0].glyphs);
    EXPECT_EQ(line.width, p.items[0].width);
}

TEST(ShapeLine, CutPiecesAndTheTrailingSpace) {
    // Liberation Sans kerns A before a space: the piece before the line end
    // keeps the item's kerned advance for its last letter.
    const std::string text = "VA AV";
    const ShapedParagraph p = built(text, {run(0, 5)});
    ASSERT_EQ(p.items.size(), 1u);
    const auto& item = p.items[0].glyphs;
    const ShapedLine first = line_of(p, 0, 2);
    ASSERT_EQ(first.runs.size(), 1u);
    const ShapedRun& piece = first.runs[0];
    EXPECT_EQ(piece.text, "VA");
    EXPECT_EQ(piece.start, 0u);
    EXPECT_EQ(piece.end, 2u);
    ASSERT_EQ(piece.glyphs.glyph_ids.size(), 2u);
    EXPECT_EQ(piece.glyphs.advances[1], item.advances[1]);
    shape::ShapeRequest r;
    r.size = 11;
    const auto alone = shape::shape_requested(face_of("Liberation Sans"), "VA", r, std::nullopt);
    EXPECT_NE(alone->glyphs.advances[1], item.advances[1]);  // the kerning the rule keeps
    EXPECT_EQ(piece.width, alone->width - alone->glyphs.advances[1] + item.advances[1]);
    EXPECT_EQ(first.width, piece.width);

    // The second line ends the text: no trailing rule, a fresh shaping.
    const ShapedLine second = line_of(p, 3, 5);
    ASSERT_EQ(second.runs.size(), 1u);
    EXPECT_EQ(second.runs[0].text, "AV");
    const auto av = shape::shape_requested(face_of("Liberation Sans"), "AV", r, std::nullopt);
    EXPECT_EQ(second.runs[0].glyphs, av->glyphs);
    EXPECT_EQ(second.runs[0].width, av->width);

    // Hello world as two lines: both pieces shaped again.
    const ShapedParagraph hello = built("Hello world", {run(0, 11)});
    const ShapedLine h1 = line_of(hello, 0, 5), h2 = line_of(hello, 6, 11);
    ASSERT_EQ(h1.runs.size(), 1u);
    ASSERT_EQ(h2.runs.size(), 1u);
    EXPECT_EQ(h1.runs[0].glyphs.advances[4], hello.items[0].glyphs.advances[4]);
    EXPECT_EQ(h2.runs[0].text, "world");
    EXPECT_EQ(h2.runs[0].glyphs.clusters, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
}

TEST(ShapeLine, RightToLeftOrderAndReuse) {
    // Two items of one level in a right-to-left line come out in reverse
    // text order, both reused.
    const std::string text = "\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627";
    const ShapedParagraph p = built(text, {run(0, text.size())}, BaseDirection::RightToLeft);
    ASSERT_EQ(p.items.size(), 2u);
    const ShapedLine line = line_of(p, 0, text.size());
    ASSERT_EQ(line.runs.size(), 2u);
    EXPECT_EQ(line.runs[0].glyphs, p.items[1].glyphs);
    EXPECT_EQ(line.runs[1].glyphs, p.items[0].glyphs);
    EXPECT_EQ(line.width, p.items[0].width + p.items[1].width);

    // A Latin item inside a right-to-left paragraph, touching neither line
    // end, is reused at its place in the bidi order.
    const std::string mixed = "\u05D0\u05D1 abc \u05D2\u05D3 \u05D4";
    const ShapedParagraph m = built(mixed, {run(0, mixed.size())}, BaseDirection::RightToLeft);
    const auto latin = std::find_if(m.items.begin(), m.items.end(), [](const ShapedRun& r) { return r.script == "Latn"; });
    ASSERT_NE(latin, m.items.end());
    EXPECT_EQ(latin->level, 2);
    const ShapedLine ml = line_of(m, 0, mixed.size());
    std::vector<std::string> order;
    for (const ShapedRun& r : ml.runs) order.push_back(std::string(r.text));
    // Display order: the last Hebrew words, the space after the Latin word
    // (Latin by script, so an item of its own), the Latin word, the first word.
    EXPECT_EQ(order, (std::vector<std::string>{"\u05D2\u05D3 \u05D4", " ", "abc", "\u05D0\u05D1 "}));
    ASSERT_EQ(ml.runs.size(), 4u);
    EXPECT_EQ(ml.runs[2].glyphs, latin->glyphs);
    EXPECT_EQ(ml.runs[2].level, 2);
}

TEST(ShapeLine, EmptyAndRefusedLines) {
    const ShapedParagraph p = built("Hello world", {run(0, 11)});
    const ShapedLine empty = line_of(p, 0, 0);
    EXPECT_TRUE(empty.runs.empty());
    EXPECT_EQ(empty.width, 0);
    EXPECT_TRUE(std::signbit(empty.width));
    EXPECT_TRUE(std::signbit(line_of(p, 4, 4).width));
    EXPECT_EQ(p.shape_line(5, 3).error(), (TextError{error::LineOutsideParagraph{5, 3}}));
    EXPECT_EQ(p.shape_line(0, 12).error(), (TextError{error::LineOutsideParagraph{0, 12}}));
    const std::string two = "a\xC3\xA9";
    const ShapedParagraph q = built(two, {run(0, 3)});
    EXPECT_EQ(q.shape_line(0, 2).error(), (TextError{error::NotCharBoundary{2}}));
}

TEST(ShapeLine, OfficeSizeAdjustmentAndInkOffsets) {
    // Tahoma is drawn by Liberation Sans with Office metrics: a smaller size
    // and ink offsets on the glyphs, advances from the shaping at the run's size.
    const std::string text = "!a\"";
    const ShapedParagraph p = built(text, {run(0, 3, 10, "Tahoma")});
    ASSERT_TRUE(p.runs[0].office_metrics);
    ASSERT_EQ(p.items.size(), 1u);
    const ShapedRun& item = p.items[0];
    const FontFace& sans = face_of("Liberation Sans");
    const auto factor = sans.office_size_adjust("Tahoma");
    ASSERT_TRUE(factor);
    EXPECT_EQ(item.size, 10 * *factor);
    EXPECT_TRUE(item.office_family);
    const auto ink = sans.office_ink_offsets(text, "Tahoma");
    ASSERT_TRUE(ink);
    shape::ShapeRequest r;
    r.size = 10;
    const auto plain = shape::shape_requested(sans, text, r, "Tahoma");
    ASSERT_EQ(item.glyphs.glyph_ids.size(), 3u);
    EXPECT_EQ(item.glyphs.advances, plain->glyphs.advances);
    const double want[] = {(*ink)[0].advance.value_or(0), 0, (*ink)[2].advance.value_or(0)};
    EXPECT_NE(want[0], 0);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(item.glyphs.offsets[i].x, plain->glyphs.offsets[i].x + 10 * want[i]) << i;
    // A cut piece keeps the item's size and Office flag without ink offsets.
    const ShapedLine line = line_of(p, 0, 2);
    ASSERT_EQ(line.runs.size(), 1u);
    EXPECT_EQ(line.runs[0].size, item.size);
    EXPECT_TRUE(line.runs[0].office_family);
    EXPECT_EQ(line.runs[0].glyphs.offsets[0].x, plain->glyphs.offsets[0].x);
}

}  // namespace
}  // namespace pelkrender_text::paragraph
