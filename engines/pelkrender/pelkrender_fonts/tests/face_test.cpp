#include <gtest/gtest.h>

#include "font_builder.hpp"
#include "pelkrender_fonts/face.hpp"

namespace pelkrender_fonts {
namespace {

using namespace fonts_test;
using face::FontFaceErrorKind;

Tables named(const std::vector<NameRec>& recs) {
    Tables t = basic();
    t["name"] = name(recs);
    return t;
}

TEST(ReadFaceKey, FamilyRanking) {
    struct Case {
        const char* what;
        std::vector<NameRec> recs;
        std::optional<std::string> want;  // none: no family name
    };
    const Case cases[] = {
        {"typographic english loses to family in another language",
         {{3, 1, 0x409, 16, u"Typo"}, {3, 1, 0x407, 1, u"Familie"}}, "Familie"},
        {"english family beats other language", {{3, 1, 0x407, 1, u"Familie"}, {3, 1, 0x409, 1, u"Family"}}, "Family"},
        {"unicode platform counts as preferred", {{3, 1, 0x40C, 1, u"Famille"}, {0, 3, 0x20, 1, u"Uni"}}, "Uni"},
        {"earlier of equals wins", {{3, 1, 0x409, 1, u"First"}, {3, 1, 0x409, 1, u"Second"}}, "First"},
        {"spaces only skipped", {{3, 1, 0x409, 1, u"  \u3000 "}, {3, 1, 0x409, 16, u"Typo"}}, "Typo"},
        {"trimmed", {{3, 1, 0x409, 1, u"\u00A0 Liberation Sans \t"}}, "Liberation Sans"},
        {"spaces only and nothing else", {{3, 1, 0x409, 1, u"   "}}, std::nullopt},
        {"undecodable skipped", {{3, 1, 0x409, 1, u"\xD800"}, {1, 0, 0, 1, u"Mac"}, {3, 1, 0x411, 1, u"Jp"}}, "Jp"},
        {"no records", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const Bytes b = sfnt(named(c.recs));
        auto key = face::read_face_key(b, 0);
        if (c.want) {
            ASSERT_TRUE(key.has_value()) << c.what << ": " << key.error().to_string();
            EXPECT_EQ(key->first, *c.want) << c.what;
        } else {
            ASSERT_FALSE(key.has_value()) << c.what;
            EXPECT_EQ(key.error().to_string(), "face has no family name") << c.what;
        }
    }
}

TEST(ReadFaceKey, Style) {
    struct Case {
        std::optional<unsigned> fs_selection;
        std::optional<std::int32_t> angle;
        FontStyle want;
    };
    const Case cases[] = {
        {0x20, -12 << 16, FontStyle::BoldItalic}, {0x21, std::nullopt, FontStyle::BoldItalic},
        {0x20, std::nullopt, FontStyle::Bold},    {0x01, std::nullopt, FontStyle::Italic},
        {0x00, std::nullopt, FontStyle::Regular}, {std::nullopt, std::nullopt, FontStyle::Regular},
        {std::nullopt, 1, FontStyle::Italic},
    };
    for (const Case& c : cases) {
        Tables t = named({{3, 1, 0x409, 1, u"Bold Family"}, {3, 1, 0x409, 2, u"Bold"}});
        if (c.fs_selection) t["OS/2"] = os2({.fs_selection = *c.fs_selection});
        if (c.angle) t["post"] = post(0x00030000, *c.angle);
        const Bytes b = sfnt(t);
        auto key = face::read_face_key(b, 0);
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->second, c.want);
    }
}

TEST(ReadFaceKey, Errors) {
    const Tables one = named({{3, 1, 0x409, 1, u"F"}});
    struct Case {
        Bytes bytes;
        std::uint32_t index;
        FontFaceErrorKind kind;
        std::string text;
    };
    const Case cases[] = {
        {sfnt(one), 1, FontFaceErrorKind::IndexOutOfRange, "face index 1 is out of range for 1 face(s)"},
        {ttc({one, one, one}), 3, FontFaceErrorKind::IndexOutOfRange, "face index 3 is out of range for 3 face(s)"},
        {Bytes{1, 2}, 0, FontFaceErrorKind::Parse, "font data does not parse: font data is truncated"},
    };
    for (const Case& c : cases) {
        auto key = face::read_face_key(c.bytes, c.index);
        ASSERT_FALSE(key.has_value());
        EXPECT_EQ(key.error().kind, c.kind);
        EXPECT_EQ(key.error().to_string(), c.text);
    }
    auto member = face::read_face_key(ttc({one, named({{3, 1, 0x409, 1, u"Second"}})}), 1);
    ASSERT_TRUE(member.has_value());
    EXPECT_EQ(member->first, "Second");
}

TEST(FontFace, NormalisedFamilyKey) {
    struct Case {
        const char* family;
        const char* key;
    };
    for (const Case& c : {Case{" Liberation Sans ", "liberation sans"}, Case{"\xC3\x89LAN", "\xC3\xA9lan"},
                          Case{"\xC4\xB0stanbul", "i\xCC\x87stanbul"}, Case{"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x83"}})
        EXPECT_EQ(face::normalize_family(c.family), c.key) << c.family;
}

Bytes face_bytes() {
    Tables t = named({{3, 1, 0x409, 1, u"F"}});
    t["cmap"] = cmap({{3, 1, cmap0({{'A', 5}})}});
    return sfnt(t);
}

TEST(FontFace, ClonesShareCaches) {
    FontFace f = FontFace::from_memory("F", FontStyle::Bold, base::share(face_bytes()), 0);
    const FontFace clone = f;
    EXPECT_EQ(f.metrics().glyph_index('A'), 5);
    const std::uint32_t slot = ('A' * 0x9E3779B1u) >> 22;
    EXPECT_EQ(clone.metrics().lookups->glyph_cache_word(slot), (std::uint64_t{'A' + 1} << 32) | 0x10005);
    EXPECT_EQ(clone.reading, f.reading);
    EXPECT_EQ(clone.shaping, f.shaping);
    EXPECT_TRUE(std::holds_alternative<face::Memory>(clone.source));
}

TEST(FontFace, SharedBytesBuildTheCmapListOnce) {
    const FontFace f = FontFace::from_memory("F", FontStyle::Regular, base::share(face_bytes()), 0);
    FontReader a = f.metrics();
    EXPECT_EQ(a.glyph_index('A'), 5);
    const auto* list = a.lookups->cmap_subtables();
    ASSERT_NE(list, nullptr);
    FontReader b = f.metrics();
    EXPECT_EQ(b.glyph_index('B'), std::nullopt);
    EXPECT_EQ(b.lookups->cmap_subtables(), list);
    EXPECT_EQ(b.lookups, a.lookups);
}

TEST(FontFace, StaticBytesKeepOneReader) {
    static const Bytes bytes = face_bytes();
    const FontFace f = FontFace::from_static("F", FontStyle::Italic, "f.ttf", bytes);
    EXPECT_EQ(f.index, 0u);
    EXPECT_EQ(std::get<face::BuiltIn>(f.source).manifest_file, "f.ttf");
    EXPECT_EQ(f.metrics().glyph_index('A'), 5);
    EXPECT_EQ(f.metrics().head.data(), f.metrics().head.data());
    EXPECT_NE(f.shaping_font(), nullptr);
    EXPECT_EQ(f.shaping_font(), f.shaping_font());
}

TEST(FontFaceDeathTest, BrokenInvariantStops) {
    const FontFace f = FontFace::from_memory("Broken", FontStyle::BoldItalic, base::share(Bytes{1, 2, 3}), 0);
    EXPECT_DEATH(f.metrics(), "face Broken bold_italic was validated when constructed and must parse: ");
}

}  // namespace
}  // namespace pelkrender_fonts
