#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "pelkrender_fonts/set.hpp"

namespace pelkrender_fonts::set {
namespace {

using S = FontStyle;
using K = SubstitutionKind;
using G = GenericFamily;

struct TextCase {
    std::string family;
    std::string text;
    S style;
    std::string used;
    S used_style;
    std::optional<K> kind;
    std::optional<Script> script;
};

TEST(ResolveTextTest, ScriptFallbacks) {
    const TextCase cases[] = {
        // Controls and marks the face lacks take no part in the coverage test.
        {"Arial", "a\u200Db\u202Ec\uFEFFd\u2066e\uFE0F", S::Regular, "Liberation Sans", S::Regular,
         K::MetricCompatibleSubstitute, std::nullopt},
        {"Arial", "\u0645\u0631\u062D\u0628\u0627", S::Regular, "Noto Sans Arabic ExtCond", S::Regular,
         K::ScriptFallback, Script::Arabic},
        {"Arial", "\u0645\u0631\u062D\u0628\u0627", S::BoldItalic, "Noto Sans Arabic ExtCond", S::Bold,
         K::ScriptFallback, Script::Arabic},
        {"Traditional Arabic", "\u0645\u0631\u062D\u0628\u0627", S::Regular, "Lateef", S::Regular, K::ScriptFallback,
         Script::Arabic},
        {"Times New Roman", "\u05E9\u05DC\u05D5\u05DD", S::Regular, "Libertinus Serif", S::Regular, K::ScriptFallback,
         Script::Hebrew},
        {"Times New Roman", "\u05E9\u05DC\u05D5\u05DD", S::Italic, "Libertinus Serif", S::Regular, K::ScriptFallback,
         Script::Hebrew},
        {"Calibri", "\u65E5\u672C\u8A9E", S::Italic, "Noto Serif CJK JP", S::Regular, K::ScriptFallback, Script::Cjk},
        {"Calibri", "\u65E5\u672C\u8A9E", S::BoldItalic, "Noto Serif CJK JP", S::Bold, K::ScriptFallback,
         Script::Cjk},
        {"Calibri", "\u0928\u092E\u0938\u094D\u0924\u0947", S::Bold, "Noto Sans Devanagari", S::Bold,
         K::ScriptFallback, Script::Devanagari},
        // No single face covers Devanagari and Thai together.
        {"Calibri", "\u0928\u092E \u0E2A\u0E27", S::Regular, "Carlito", S::Regular, K::MetricCompatibleSubstitute,
         std::nullopt},
        // A missing private-use character without script characters.
        {"Calibri", "a\uF041", S::Regular, "Carlito", S::Regular, K::MetricCompatibleSubstitute, std::nullopt},
        {"Carlito", "abc", S::Regular, "Carlito", S::Regular, std::nullopt, std::nullopt},
    };
    const FontSet& set = bundled_set();
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.family + " / " + c.text + " / " + std::string(style::name(c.style)));
        const FaceResolution r = set.resolve_text(c.family, c.text, c.style, G::SansSerif);
        EXPECT_EQ(r.face->family, c.used);
        EXPECT_EQ(r.face->style, c.used_style);
        ASSERT_EQ(r.substitution.has_value(), c.kind.has_value());
        if (!c.kind) continue;
        EXPECT_EQ(r.substitution->kind, *c.kind);
        EXPECT_EQ(r.substitution->script, c.script);
        EXPECT_EQ(r.substitution->requested_family, c.family);
        EXPECT_EQ(r.substitution->requested_style, c.style);
        if (*c.kind == K::ScriptFallback) {
            EXPECT_FALSE(r.office_carrier);
        }
    }
}

TEST(ResolveTextTest, MetricsCarriedToTheFallbackFace) {
    const FontSet& set = bundled_set();
    const std::string arabic = "\u0645\u0631\u062D\u0628\u0627";
    // Arial has no line metrics of its own here; the Arabic fallback takes Arial's.
    auto arial = set.resolve_text("Arial", arabic, S::Regular, G::SansSerif);
    ASSERT_TRUE(arial.vertical);
    EXPECT_EQ(*arial.vertical, (VerticalMetrics{2048, 1854, -434, 67, 1854, 434, 1491, -431, 307, MetricsSource::Win}));
    EXPECT_FALSE(set.resolve_text("Arial", "abc", S::Regular, G::SansSerif).vertical);
    // Traditional Arabic keeps its own.
    auto traditional = set.resolve_text("Traditional Arabic", arabic, S::Bold, G::SansSerif);
    EXPECT_EQ(traditional.face->family, "Lateef");
    ASSERT_TRUE(traditional.vertical);
    EXPECT_EQ(traditional.vertical->ascender, 2095);
    // Times New Roman's decoration stays with the Hebrew face.
    auto hebrew = set.resolve_text("Times New Roman", "\u05E9", S::Bold, G::SansSerif);
    ASSERT_TRUE(hebrew.decoration);
    EXPECT_EQ(hebrew.decoration->underline_thickness, 195);
}

TEST(ResolveTextTest, GenericFallbackForCharactersWithoutScript) {
    FontSet set = FontSet::bundled();
    // A face without Latin letters: Liberation Sans covers them (pass one, style s).
    const FontFace* hebrew = set.face("Noto Sans Hebrew", S::Regular);
    const base::ByteView b = hebrew->bytes();
    set.supplied_faces.push_back(
        FontFace::from_memory("Hebrew Only", S::Regular, base::share(base::Bytes(b.begin(), b.end())), 0));
    auto r = set.resolve_text("Hebrew Only", "xyz", S::Regular, G::SansSerif);
    EXPECT_EQ(r.face->family, "Liberation Sans");
    ASSERT_TRUE(r.substitution);
    EXPECT_EQ(r.substitution->kind, K::GenericFallback);
    EXPECT_EQ(r.substitution->generic, G::SansSerif);
    // The serif hint follows a serif primary face.
    auto serif = set.resolve_text("Hebrew Only", "xyz", S::Regular, G::Serif);
    EXPECT_EQ(serif.face->family, "Liberation Serif");
}

TEST(ResolveTextTest, SuppliedAndLoadedFacesComeBeforeBuiltInScriptFaces) {
    FontSet set = FontSet::bundled();
    const base::ByteView b = set.face("Noto Sans Arabic ExtCond", S::Bold)->bytes();
    const auto bytes = base::share(base::Bytes(b.begin(), b.end()));
    set.loaded_faces.push_back(FontFace::from_file("House Arabic", S::Bold, "/fonts/a.ttf", bytes, 0));
    const std::string arabic = "\u0645\u0631\u062D\u0628\u0627";
    auto loaded = set.resolve_text("Arial", arabic, S::Bold, G::SansSerif);
    EXPECT_EQ(loaded.face, &set.loaded_faces[0]);
    EXPECT_EQ(loaded.substitution->script, Script::Arabic);
    // Arial's metrics go only to built-in fallback faces.
    EXPECT_FALSE(loaded.vertical);
    // A supplied face in another style still comes first: styles are tried per list.
    set.supplied_faces.push_back(FontFace::from_memory("Mine", S::Regular, bytes, 0));
    EXPECT_EQ(set.resolve_text("Arial", arabic, S::Bold, G::SansSerif).face, &set.supplied_faces[0]);
}

}  // namespace
}  // namespace pelkrender_fonts::set
