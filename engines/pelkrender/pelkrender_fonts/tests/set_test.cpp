#include "pelkrender_fonts/set.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pelkrender_fonts/embedded.hpp"

namespace pelkrender_fonts::set {
namespace {

using S = FontStyle;
using K = SubstitutionKind;
using G = GenericFamily;
using office_families::DecorationMetrics;
using office_families::VerticalMetrics;

// A face of another family made of a built-in face's bytes.
FontFace renamed(std::string family, S style, std::string_view data_family = "Liberation Sans") {
    const FontFace* source = bundled_set().face(data_family, style);
    if (!source) source = bundled_set().face(data_family, S::Regular);
    const base::ByteView b = source->bytes();
    return FontFace::from_memory(std::move(family), style, base::share(base::Bytes(b.begin(), b.end())), 0);
}

struct ResolveCase {
    std::string family;
    S style;
    G generic;
    std::string used;
    S used_style;
    std::optional<K> kind;
    std::optional<G> payload;
    bool carrier;
    bool has_vertical;
    bool has_decoration;
};

TEST(FontSetTest, ResolutionChain) {
    const ResolveCase cases[] = {
        {"Carlito", S::Bold, G::SansSerif, "Carlito", S::Bold, std::nullopt, std::nullopt, false, false, false},
        {" \tCALIBRI\u3000", S::Italic, G::SansSerif, "Carlito", S::Italic, K::MetricCompatibleSubstitute,
         std::nullopt, false, false, true},
        {"Courier New", S::Bold, G::SansSerif, "Liberation Mono", S::Bold, K::MetricCompatibleSubstitute,
         std::nullopt, false, false, false},
        {"Cambria", S::Regular, G::SansSerif, "Caladea", S::Regular, K::MetricCompatibleSubstitute, std::nullopt,
         false, true, true},
        {"Tahoma", S::Bold, G::Serif, "Liberation Sans", S::Bold, K::GenericFallback, G::SansSerif, true, true, true},
        {"Impact", S::Regular, G::SansSerif, "Liberation Sans", S::Bold, K::GenericFallback, G::SansSerif, true, true,
         true},
        {"Impact", S::Italic, G::SansSerif, "Liberation Sans", S::BoldItalic, K::GenericFallback, G::SansSerif, true,
         true, true},
        {"Georgia", S::Regular, G::SansSerif, "Caladea", S::Regular, K::GenericFallback, G::Serif, true, true, true},
        {"Consolas", S::Italic, G::SansSerif, "Liberation Mono", S::Italic, K::GenericFallback, G::Monospace, true,
         true, true},
        {"Baskerville", S::Regular, G::SansSerif, "Liberation Serif", S::Regular, K::GenericFallback, G::Serif, false,
         false, false},
        {"Segoe UI", S::Italic, G::SansSerif, "Liberation Sans", S::Italic, K::GenericFallback, G::SansSerif, false,
         true, false},
        {"Segoe UI", S::Bold, G::SansSerif, "Selawik", S::Bold, K::GenericFallback, G::SansSerif, false, true, false},
        {"Segoe UI Light", S::Bold, G::SansSerif, "Selawik Light", S::Regular, K::GenericFallback, G::SansSerif,
         false, true, false},
        {"Aptos", S::Bold, G::SansSerif, "Sarabun", S::Bold, K::GenericFallback, G::SansSerif, true, true, true},
        {"Mangal", S::Bold, G::SansSerif, "Noto Sans Devanagari", S::Bold, K::GenericFallback, G::SansSerif, false,
         true, false},
        {"Wingdings", S::Regular, G::SansSerif, "PelkRender Dingbats", S::Regular, K::MetricCompatibleSubstitute,
         std::nullopt, false, true, false},
        {"Webdings", S::Bold, G::SansSerif, "PelkRender Webdings", S::Regular, K::MetricCompatibleSubstitute,
         std::nullopt, false, true, false},
        {"Noto Sans Hebrew", S::Italic, G::SansSerif, "Noto Sans Hebrew", S::Regular, K::StyleFallback, std::nullopt,
         false, false, false},
        {"Unknown Family", S::BoldItalic, G::Monospace, "Liberation Mono", S::BoldItalic, K::GenericFallback,
         G::Monospace, false, false, false},
        {"", S::Regular, G::SansSerif, "Liberation Sans", S::Regular, K::GenericFallback, G::SansSerif, false, false,
         false},
    };
    const FontSet& set = bundled_set();
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(c.family + " " + std::string(style::name(c.style)));
        const FaceResolution r = set.resolve_with_generic(c.family, c.style, c.generic);
        ASSERT_NE(r.face, nullptr);
        EXPECT_EQ(r.face->family, c.used);
        EXPECT_EQ(r.face->style, c.used_style);
        ASSERT_EQ(r.substitution.has_value(), c.kind.has_value());
        if (c.kind) {
            EXPECT_EQ(r.substitution->kind, *c.kind);
            EXPECT_EQ(r.substitution->generic, c.payload);
            EXPECT_EQ(r.substitution->requested_family, c.family);
            EXPECT_EQ(r.substitution->requested_style, c.style);
            EXPECT_EQ(r.substitution->used_family, c.used);
            EXPECT_EQ(r.substitution->used_style, c.used_style);
        }
        EXPECT_EQ(r.office_carrier, c.carrier);
        EXPECT_EQ(r.vertical.has_value(), c.has_vertical);
        EXPECT_EQ(r.decoration.has_value(), c.has_decoration);
    }
}

TEST(FontSetTest, OfficeMetricsOfTheRequestedFamily) {
    const FontSet& set = bundled_set();
    auto calibri = set.resolve_with_generic("  CALIBRI ", S::Regular, G::SansSerif);
    EXPECT_EQ(calibri.decoration, (DecorationMetrics{2048, -232, 134, 512, 134}));
    EXPECT_FALSE(calibri.vertical);
    auto calibri_bold = set.resolve_with_generic("Calibri", S::Bold, G::SansSerif);
    EXPECT_EQ(calibri_bold.decoration, (DecorationMetrics{2048, -232, 134, 512, 186}));

    auto tahoma = set.resolve_with_generic("Tahoma", S::Bold, G::SansSerif);
    EXPECT_EQ(tahoma.vertical,
              (VerticalMetrics{2048, 2049, -423, 0, 2049, 423, 1566, -423, 59, office_families::MetricsSource::Win}));
    EXPECT_EQ(tahoma.decoration, (DecorationMetrics{2048, -144, 201, 689, 201}));

    auto segoe = set.resolve_with_generic("Segoe UI", S::Italic, G::SansSerif);
    EXPECT_EQ(segoe.vertical,
              (VerticalMetrics{2048, 2210, -514, 0, 2210, 514, 1491, -431, 269, office_families::MetricsSource::Win}));
}

TEST(FontSetTest, SubstitutionCodes) {
    EXPECT_EQ(code(K::MetricCompatibleSubstitute), "font_metric_compatible_substitute");
    EXPECT_EQ(code(K::StyleFallback), "font_style_fallback");
    EXPECT_EQ(code(K::GenericFallback), "font_generic_fallback");
    EXPECT_EQ(code(K::ScriptFallback), "font_script_fallback");
    EXPECT_EQ(code(K::DefaultSubstitute), "font_default_substitute");
}

TEST(FontSetTest, NearestStyleOfAFamilyHeldInSomeStyles) {
    struct Case {
        std::vector<S> held;
        S requested;
        S expected;
    };
    const Case cases[] = {
        {{S::Regular, S::Bold}, S::Italic, S::Regular},
        {{S::Bold}, S::Italic, S::Bold},
        {{S::Regular, S::Bold}, S::BoldItalic, S::Bold},
        {{S::Italic, S::Bold}, S::Regular, S::Italic},
        {{S::Regular, S::Italic}, S::Bold, S::Regular},
    };
    for (const Case& c : cases) {
        FontSet set = FontSet::bundled();
        for (S s : c.held) set.supplied_faces.push_back(renamed("House Sans", s));
        const FaceResolution r = set.resolve_with_generic("House Sans", c.requested, G::SansSerif);
        EXPECT_EQ(r.face->family, "House Sans");
        EXPECT_EQ(r.face->style, c.expected) << style::name(c.requested);
        ASSERT_TRUE(r.substitution);
        EXPECT_EQ(r.substitution->kind, K::StyleFallback);
        EXPECT_FALSE(r.vertical);
        EXPECT_EQ(set.style_tolerant_face("house sans", c.requested)->style, c.expected);
    }
}

TEST(FontSetTest, DefaultFamilies) {
    FontSet set = FontSet::bundled();
    set.supplied_faces.push_back(renamed("House Serif", S::Bold, "Liberation Serif"));
    set.supplied_faces.push_back(renamed("Second", S::Regular));
    set.supplied_faces.push_back(renamed("Known", S::Bold));
    set.default_family = "House Serif";
    set.secondary_default_family = "Second";

    auto bold = set.resolve_with_generic("Missing", S::Bold, G::SansSerif);
    EXPECT_EQ(bold.face->family, "House Serif");
    EXPECT_EQ(bold.substitution->kind, K::DefaultSubstitute);
    EXPECT_FALSE(bold.decoration);
    // No default face in italic: the secondary family's regular face.
    auto italic = set.resolve_with_generic("Missing", S::Italic, G::SansSerif);
    EXPECT_EQ(italic.face->family, "Second");
    EXPECT_EQ(italic.face->style, S::Regular);
    // Without the secondary family the default family's nearest style.
    set.secondary_default_family.reset();
    auto nearest = set.resolve_with_generic("Missing", S::Italic, G::SansSerif);
    EXPECT_EQ(nearest.face->family, "House Serif");
    EXPECT_EQ(nearest.face->style, S::Bold);
    // Symbol families and families held in another style do not take it.
    EXPECT_EQ(set.resolve_with_generic("Wingdings", S::Regular, G::SansSerif).face->family, "PelkRender Dingbats");
    auto known = set.resolve_with_generic("Known", S::Regular, G::SansSerif);
    EXPECT_EQ(known.face->family, "Known");
    EXPECT_EQ(known.substitution->kind, K::StyleFallback);
    // "Calibri" is not held in any style either: the default family wins over the substitute.
    EXPECT_EQ(set.resolve_with_generic("Calibri", S::Bold, G::SansSerif).face->family, "House Serif");
}

TEST(FontSetTest, ExactLookupAndContains) {
    const FontSet& set = bundled_set();
    ASSERT_NE(set.face(" Liberation SANS ", S::Italic), nullptr);
    EXPECT_EQ(set.face("Liberation Sans", S::Italic)->style, S::Italic);
    EXPECT_EQ(set.face("Calibri", S::Regular), nullptr);  // exact: no substitute
    EXPECT_EQ(set.exact_face("Liberation Sans", S::Regular), nullptr);  // keys are normalised
    EXPECT_NE(set.exact_face("stix two math", S::Regular), nullptr);
    EXPECT_TRUE(set.contains_family("caladea"));
    EXPECT_FALSE(set.contains_family("Calibri"));
    EXPECT_FALSE(embedded::is_decoded(0));
    EXPECT_FALSE(embedded::is_decoded(1));
}

TEST(FontSetTest, CjkFacesAreDecodedOnlyWhenAskedForByName) {
    const FontSet& set = bundled_set();
    std::size_t count = 0;
    for (auto seq = set.postscript_name_candidates("Arial"); seq.next();) ++count;
    EXPECT_EQ(count, set.builtin_faces.size() + 1);  // and the math face
    EXPECT_FALSE(embedded::is_decoded(0));
    EXPECT_FALSE(embedded::is_decoded(1));

    auto seq = set.postscript_name_candidates("  notoserifcjkJP-Bold ");
    EXPECT_EQ(seq.size_hint(), count);
    const FontFace* last = nullptr;
    while (const FontFace* f = seq.next()) last = f;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->family, "Noto Serif CJK JP");
    EXPECT_EQ(last->style, S::Bold);
}

TEST(FontSetTest, CandidatesFollowTheSetsOrder) {
    FontSet set = FontSet::bundled();
    set.loaded_faces.push_back(renamed("Loaded", S::Regular));
    set.supplied_faces.push_back(renamed("Supplied", S::Regular));
    auto seq = set.postscript_name_candidates("LiberationSans");
    EXPECT_EQ(seq.next(), &set.supplied_faces[0]);
    EXPECT_EQ(seq.next(), &set.loaded_faces[0]);
    EXPECT_EQ(seq.next(), &set.builtin_faces[0]);
    EXPECT_EQ(seq.size_hint(), set.builtin_faces.size() + 3);
}

TEST(FontSetDeathTest, ASetWithoutTheBuiltInFacesIsABrokenInvariant) {
    FontSet set = FontSet::bundled();
    set.builtin_faces.clear();
    EXPECT_DEATH(set.resolve_with_generic("Anything", S::Regular, G::SansSerif),
                 "a FontSet always holds the bundled faces, which cover every generic fallback family in every style");
}

TEST(FontSetTest, RequestedFixedAdvance) {
    const FontSet& set = bundled_set();
    EXPECT_EQ(set.requested_fixed_advance("Consolas", "abc"), 1126.0 / 2048.0);
    EXPECT_EQ(set.requested_fixed_advance(" CONSOLAS", "a~ b"), 1126.0 / 2048.0);
    EXPECT_FALSE(set.requested_fixed_advance("Consolas", ""));
    EXPECT_FALSE(set.requested_fixed_advance("Consolas", "ab\u4E00"));
    EXPECT_FALSE(set.requested_fixed_advance("Consolas", "a\tb"));
    EXPECT_FALSE(set.requested_fixed_advance("Arial", "abc"));
    EXPECT_FALSE(set.requested_fixed_advance("Tahoma", " "));
}

TEST(FontSetTest, NameTables) {
    EXPECT_EQ(metric_substitute(" Wingdings-Regular"), "PelkRender Dingbats");
    EXPECT_EQ(metric_substitute("TIMES"), "Liberation Serif");
    EXPECT_FALSE(metric_substitute("Tahoma"));
    EXPECT_TRUE(is_symbol_family("Wingdings 3"));
    EXPECT_TRUE(is_symbol_family("MARLETT"));
    EXPECT_FALSE(is_symbol_family("Segoe UI Symbol"));
}

TEST(FontSetTest, FamilyKeysBorrowTrimmedLowerCaseAscii) {
    struct Case {
        std::string_view family;
        std::string_view key;
        bool borrowed;
    };
    const Case cases[] = {
        {"arial", "arial", true},
        {"  times new roman\t", "times new roman", true},
        {"Arial", "arial", false},
        {"  Segoe UI Semibold  ", "segoe ui semibold", false},
        {std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ"),
         "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz", false},
        {"\u00A0ＭＳ ゴシック", "ｍｓ ゴシック", false},
        {" \u3000 ", "", true},
    };
    for (const Case& c : cases) {
        const FamilyKey key(c.family);
        EXPECT_EQ(key.view(), c.key);
        EXPECT_EQ(key.borrowed(), c.borrowed) << c.family;
        FamilyKey copy(key);
        EXPECT_EQ(copy.view(), c.key);  // a copy keeps its own text
        EXPECT_NE(copy.view().data(), key.borrowed() ? nullptr : key.view().data());
    }
}

}  // namespace
}  // namespace pelkrender_fonts::set
