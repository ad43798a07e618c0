#include <gtest/gtest.h>

#include <array>
#include <list>

#include "font_builder.hpp"
#include "pelkrender_fonts/reader.hpp"

namespace pelkrender_fonts {
namespace {

using namespace fonts_test;
using reader::ReadErrorKind;

// Readers borrow their bytes; the built fonts live until the tests end.
FontReader must_parse(Bytes bytes, std::uint32_t index = 0) {
    static std::list<Bytes> kept;
    const Bytes& b = kept.emplace_back(std::move(bytes));
    auto r = FontReader::parse(b, index);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
    return *r;
}

TEST(Parse, Errors) {
    auto with = [](auto edit) {
        Tables t = basic();
        edit(t);
        return sfnt(t);
    };
    struct Case {
        const char* what;
        Bytes bytes;
        std::uint32_t index;
        std::optional<ReadErrorKind> want;
    };
    const Tables two = basic();
    const Case cases[] = {
        {"three bytes", Bytes{0, 1, 0}, 0, ReadErrorKind::OutOfBounds},
        {"unknown tag", base::to_bytes("wOFFxxxxxxxx"), 0, ReadErrorKind::InvalidSfnt},
        {"index 1 on a single face", sfnt(basic()), 1, ReadErrorKind::InvalidCollectionIndex},
        {"OTTO", sfnt(basic(), 0x4F54544F), 0, std::nullopt},
        {"true", sfnt(basic(), 0x74727565), 0, std::nullopt},
        {"no head", with([](Tables& t) { t.erase("head"); }), 0, ReadErrorKind::TableMissing},
        {"no hhea", with([](Tables& t) { t.erase("hhea"); }), 0, ReadErrorKind::TableMissing},
        {"no maxp", with([](Tables& t) { t.erase("maxp"); }), 0, ReadErrorKind::TableMissing},
        {"short head", with([](Tables& t) { t["head"].resize(53); }), 0, ReadErrorKind::OutOfBounds},
        {"upem 15", with([](Tables& t) { t["head"] = head(15); }), 0, ReadErrorKind::Validation},
        {"upem 16", with([](Tables& t) { t["head"] = head(16); }), 0, std::nullopt},
        {"upem 16384", with([](Tables& t) { t["head"] = head(16384); }), 0, std::nullopt},
        {"upem 16385", with([](Tables& t) { t["head"] = head(16385); }), 0, ReadErrorKind::Validation},
        {"loc format 2", with([](Tables& t) { t["head"] = head(1000, 2); }), 0, ReadErrorKind::Validation},
        {"short hhea", with([](Tables& t) { t["hhea"].resize(35); }), 0, ReadErrorKind::OutOfBounds},
        {"maxp 2.0", with([](Tables& t) { t["maxp"] = maxp(3, 0x00020000); }), 0, ReadErrorKind::Validation},
        {"maxp 1.0", with([](Tables& t) { t["maxp"] = maxp(3, 0x00010000); }), 0, std::nullopt},
        {"no glyphs", with([](Tables& t) { t["maxp"] = maxp(0); }), 0, ReadErrorKind::Validation},
        {"collection index 1 of 2", ttc({two, two}), 1, std::nullopt},
        {"collection index 2 of 2", ttc({two, two}), 2, ReadErrorKind::InvalidCollectionIndex},
    };
    for (const Case& c : cases) {
        auto r = FontReader::parse(c.bytes, c.index);
        if (c.want) {
            ASSERT_FALSE(r.has_value()) << c.what;
            EXPECT_EQ(r.error().kind, *c.want) << c.what;
        } else {
            EXPECT_TRUE(r.has_value()) << c.what << ": " << (r ? "" : r.error().to_string());
        }
    }
}

TEST(Parse, CollectionMemberMustBeAFace) {
    Bytes b = ttc({basic()});
    b[16] = 'x';  // first member's version
    auto r = FontReader::parse(b, 0);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ReadErrorKind::InvalidSfnt);
}

TEST(Parse, OptionalTablesCountOnlyWhenUsable) {
    struct Case {
        const char* what;
        Tables extra;
        bool os2, post, hmtx;
    };
    auto os = [](unsigned v, std::size_t len) { return os2({.version = v, .length = len}); };
    Bytes post2 = post(0x00020000, 0);
    W p2;
    p2.bytes(post2).u16(3).u16(0).u16(1);  // three glyph name indexes need 6 bytes
    const Case cases[] = {
        {"os2 v0 78", {{"OS/2", os(0, 78)}}, true, false, false},
        {"os2 v0 77", {{"OS/2", os(0, 77)}}, false, false, false},
        {"os2 v1 86", {{"OS/2", os(1, 86)}}, true, false, false},
        {"os2 v1 85", {{"OS/2", os(1, 85)}}, false, false, false},
        {"os2 v4 96", {{"OS/2", os(4, 96)}}, true, false, false},
        {"os2 v5 96", {{"OS/2", os(5, 96)}}, false, false, false},
        {"os2 v5 100", {{"OS/2", os(5, 100)}}, true, false, false},
        {"os2 v6 100", {{"OS/2", os(6, 100)}}, false, false, false},
        {"post 3.0", {{"post", post(0x00030000, 0)}}, false, true, false},
        {"post 2.5", {{"post", post(0x00025000, 0)}}, false, true, false},
        {"post 3.5", {{"post", post(0x00035000, 0)}}, false, false, false},
        {"post 2.0 names cut", {{"post", p2.b}}, false, false, false},
        {"hmtx", {{"hmtx", hmtx({500})}, {"hhea", hhea(1, 1, 1, 1)}}, false, false, true},
        {"hmtx zero metrics", {{"hmtx", hmtx({500})}}, false, false, false},
    };
    for (const Case& c : cases) {
        Tables t = basic();
        for (const auto& [k, v] : c.extra) t[k] = v;
        FontReader r = must_parse(sfnt(t));
        EXPECT_EQ(r.os2.has_value(), c.os2) << c.what;
        EXPECT_EQ(r.post.has_value(), c.post) << c.what;
        EXPECT_EQ(r.hmtx.has_value(), c.hmtx) << c.what;
    }
}

TEST(Parse, VariableWhenFvarHasAxes) {
    auto fvar = [](unsigned major, unsigned axes_offset, unsigned count, std::size_t len) {
        W w;
        w.u16(major).u16(0).u16(axes_offset).u16(2).u16(count).u16(20).u16(0).u16(0);
        w.b.resize(len);
        return w.b;
    };
    struct Case {
        Bytes fvar;
        bool want;
    };
    const Case cases[] = {
        {fvar(1, 16, 1, 36), true},  {fvar(1, 16, 1, 35), false}, {fvar(2, 16, 1, 36), false},
        {fvar(1, 16, 0, 36), false}, {fvar(1, 0, 1, 36), false},  {fvar(1, 16, 1, 15), false},
    };
    for (const Case& c : cases) {
        Tables t = basic();
        t["fvar"] = c.fvar;
        EXPECT_EQ(must_parse(sfnt(t)).is_variable, c.want);
    }
}

FontReader with_cmap(const std::vector<CmapRecord>& recs, Bytes& storage) {
    Tables t = basic(100);
    t["cmap"] = cmap(recs);
    storage = sfnt(t);
    return must_parse(storage);
}

TEST(GlyphIndex, FormatsAndChoice) {
    // Format 2: 0x81 is a lead byte whose subheader maps 0x8140..0x8142.
    W f2;
    {
        f2.u16(2).u16(0).u16(0);
        for (unsigned i = 0; i < 256; ++i) f2.u16(i == 0x81 ? 8 : 0);
        // subheader 0: single bytes 0x20..0x22; subheader 1: 0x40..0x42
        f2.u16(0x20).u16(3).i16(0).u16(10);
        f2.u16(0x40).u16(3).i16(1).u16(8);
        f2.u16(5).u16(0).u16(7);                // 0x20..0x22
        f2.u16(9).u16(10).u16(0);               // 0x8140..0x8142 (+1 delta; 0 stays none)
        f2.put16(2, static_cast<unsigned>(f2.size()));
    }
    struct Case {
        const char* what;
        std::vector<CmapRecord> recs;
        std::uint32_t cp;
        std::optional<std::uint16_t> want;
    };
    const Bytes f12 = cmap_groups(12, {{0x41, 0x43, 5}, {0x1F600, 0x1F600, 70000}, {0x20000, 0x20001, 7}});
    const Case cases[] = {
        {"symbol only", {{3, 0, cmap0({{'A', 5}})}}, 'A', std::nullopt},
        {"mac only", {{1, 0, cmap0({{'A', 5}})}}, 'A', std::nullopt},
        {"format 0", {{3, 1, cmap0({{'A', 5}})}}, 'A', 5},
        {"format 0 zero", {{3, 1, cmap0({{'A', 5}})}}, 'B', std::nullopt},
        {"format 0 above 255", {{0, 3, cmap0({{'A', 5}})}}, 0x141, std::nullopt},
        {"format 2 single byte", {{3, 1, f2.b}}, 0x20, 5},
        {"format 2 single byte 0", {{3, 1, f2.b}}, 0x21, std::nullopt},
        {"format 2 two bytes", {{3, 1, f2.b}}, 0x8140, 10},
        {"format 2 entry 0", {{3, 1, f2.b}}, 0x8142, std::nullopt},
        {"format 2 lead byte alone", {{3, 1, f2.b}}, 0x81, std::nullopt},
        {"format 4 delta", {{3, 1, cmap4({{0x41, 0x5A, -0x40, {}}})}}, 'C', 3},
        {"format 4 delta to 0", {{3, 1, cmap4({{0x41, 0x5A, -0x41, {}}})}}, 'A', 0},
        {"format 4 array", {{3, 1, cmap4({{0x61, 0x63, 0, {7, 0, 9}}})}}, 'c', 9},
        {"format 4 array 0", {{3, 1, cmap4({{0x61, 0x63, 0, {7, 0, 9}}})}}, 'b', std::nullopt},
        {"format 4 gap", {{3, 1, cmap4({{0x61, 0x63, 0, {7, 0, 9}}})}}, 'd', std::nullopt},
        {"format 6", {{0, 4, cmap6(0x100, {4, 0, 6})}}, 0x101, 0},
        {"format 6 outside", {{0, 4, cmap6(0x100, {4, 0, 6})}}, 0x103, std::nullopt},
        {"format 10", {{0, 4, cmap10(0x10000, {11, 12})}}, 0x10001, 12},
        {"format 12", {{3, 10, f12}}, 0x42, 6},
        {"format 12 above 65535 then next", {{3, 10, f12}, {0, 4, cmap10(0x1F600, {3})}}, 0x1F600, 3},
        {"format 13", {{3, 10, cmap_groups(13, {{0x100, 0x1FF, 8}})}}, 0x150, 8},
        {"3,10 of format 4 ignored", {{3, 10, cmap4({{0x41, 0x5A, 0, {}}})}}, 'A', std::nullopt},
        {"first subtable with a glyph wins", {{3, 1, cmap0({{'A', 5}})}, {0, 3, cmap0({{'A', 6}, {'B', 7}})}}, 'B', 7},
        {"record order kept", {{0, 3, cmap0({{'A', 6}})}, {3, 1, cmap0({{'A', 5}})}}, 'A', 6},
        {"format 8 maps nothing", {{0, 4, [] { W w; w.u16(8).u16(0).u32(16).u32(0).u32(0); return w.b; }()},
                                   {0, 3, cmap0({{'A', 2}})}}, 'A', 2},
    };
    for (const Case& c : cases) {
        Bytes storage;
        FontReader r = with_cmap(c.recs, storage);
        EXPECT_EQ(r.glyph_index(c.cp), c.want) << c.what;
        EXPECT_EQ(r.glyph_index(c.cp), c.want) << c.what << " (cached)";
    }
}

TEST(GlyphIndex, UnreadableSubtableIsDropped) {
    Bytes sub = cmap0({{'A', 5}});
    sub[2] = sub[3] = 0xFF;  // length runs past the font
    Bytes storage;
    FontReader r = with_cmap({{3, 1, sub}, {0, 3, cmap0({{'A', 9}})}}, storage);
    EXPECT_EQ(r.glyph_index('A'), 9);
    ASSERT_NE(r.lookups->cmap_subtables(), nullptr);
    EXPECT_EQ(r.lookups->cmap_subtables()->size(), 1u);
}

std::uint32_t glyph_slot(std::uint32_t cp) { return (cp * 0x9E3779B1u) >> 22; }

TEST(GlyphIndex, CollidingCodePointsAndCachedMisses) {
    // Two code points of one slot.
    std::uint32_t a = 'A', b = 'A' + 1;
    while (glyph_slot(b) != glyph_slot(a)) ++b;
    ASSERT_LT(b, 0x10000u);
    Bytes storage;
    FontReader r = with_cmap({{3, 1, cmap4({{a, a, 1, {}}, {b, b, static_cast<int>(2 - b), {}}})}}, storage);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(r.glyph_index(a), static_cast<std::uint16_t>(a + 1));
        EXPECT_EQ(r.glyph_index(b), 2);
    }
    const std::uint64_t word = r.lookups->glyph_cache_word(glyph_slot(b));
    EXPECT_EQ(word, (std::uint64_t{b + 1} << 32) | 0x10000 | 2);

    EXPECT_EQ(r.glyph_index('z'), std::nullopt);
    EXPECT_EQ(r.lookups->glyph_cache_word(glyph_slot('z')), std::uint64_t{'z' + 1} << 32);
    EXPECT_EQ(r.glyph_index('z'), std::nullopt);
    // The highest code point cannot be keyed and is looked up each time.
    EXPECT_EQ(r.glyph_index(0xFFFFFFFF), std::nullopt);
}

TEST(Advance, Ranges) {
    Tables t = basic(6);
    t["hhea"] = hhea(800, -200, 0, 3);
    t["hmtx"] = hmtx({100, 200, 300});
    FontReader r = must_parse(sfnt(t));
    struct Case {
        std::uint16_t glyph;
        std::optional<std::uint16_t> want;
    };
    for (const Case& c : {Case{0, 100}, Case{2, 300}, Case{3, 300}, Case{5, 300}, Case{6, std::nullopt}})
        EXPECT_EQ(r.glyph_hor_advance(c.glyph), c.want) << c.glyph;

    // More metrics than glyphs: the larger bound holds.
    t["maxp"] = maxp(1);
    EXPECT_EQ(must_parse(sfnt(t)).glyph_hor_advance(2), 300);
    // hmtx shorter than the metrics it claims.
    t["hmtx"] = hmtx({100, 200});
    EXPECT_EQ(must_parse(sfnt(t)).glyph_hor_advance(0), std::nullopt);
}

TEST(Metrics, Fallbacks) {
    struct Case {
        const char* what;
        int asc, desc, gap;
        std::optional<Os2> os;
        std::array<int, 3> want;
    };
    const Os2 typo{.version = 4, .length = 96, .fs_selection = 0x80, .typo_asc = 700, .typo_desc = -300,
                   .typo_gap = 50, .win_asc = 900, .win_desc = 400};
    Os2 no_flag = typo;
    no_flag.fs_selection = 0;
    Os2 v3 = typo;
    v3.version = 3;
    Os2 no_typo = no_flag;
    no_typo.typo_asc = no_typo.typo_desc = 0;
    Os2 v5_short = typo;
    v5_short.version = 5;
    const Case cases[] = {
        {"no os2", 800, -200, 90, std::nullopt, {800, -200, 90}},
        {"typo metrics", 800, -200, 90, typo, {700, -300, 50}},
        {"flag below version 4", 800, -200, 90, v3, {800, -200, 90}},
        {"hhea zero uses typo", 0, 0, 90, no_flag, {700, -300, 50}},
        {"hhea and typo zero use win", 0, 0, 90, no_typo, {900, -400, 0}},
        {"descender zero drops hhea gap", 800, 0, 90, no_flag, {800, -300, 50}},
        {"version 5 of 96 bytes is absent", 800, -200, 90, v5_short, {800, -200, 90}},
    };
    for (const Case& c : cases) {
        Tables t = basic();
        t["hhea"] = hhea(c.asc, c.desc, c.gap, 0);
        if (c.os) t["OS/2"] = os2(*c.os);
        FontReader r = must_parse(sfnt(t));
        EXPECT_EQ(r.ascender(), c.want[0]) << c.what;
        EXPECT_EQ(r.descender(), c.want[1]) << c.what;
        EXPECT_EQ(r.line_gap(), c.want[2]) << c.what;
    }
}

TEST(Metrics, Italic) {
    struct Case {
        std::optional<unsigned> fs_selection;
        std::optional<std::int32_t> angle;
        bool want;
    };
    for (const Case& c : {Case{1u, std::nullopt, true}, Case{0u, -12 << 16, true}, Case{0u, 0, false},
                          Case{std::nullopt, -12 << 16, true}, Case{std::nullopt, 0, false},
                          Case{std::nullopt, std::nullopt, false}}) {
        Tables t = basic();
        if (c.fs_selection) t["OS/2"] = os2({.fs_selection = *c.fs_selection});
        if (c.angle) t["post"] = post(0x00030000, *c.angle);
        EXPECT_EQ(must_parse(sfnt(t)).is_italic(), c.want);
    }
}

TEST(Names, DecodingAndPostScriptName) {
    struct Case {
        const char* what;
        std::vector<NameRec> recs;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"windows unicode", {{3, 1, 0x409, 6, u"Abc-Bold"}}, "Abc-Bold"},
        {"unicode platform", {{0, 3, 0, 6, u"Zz\u00e9"}}, "Zz\xc3\xa9"},
        {"odd length drops last byte", {{3, 1, 0x409, 6, u"Abc", -1}}, "Ab"},
        {"lone surrogate skips record", {{3, 1, 0x409, 6, u"A\xD800"}, {3, 1, 0x409, 6, u"Next"}}, "Next"},
        {"reversed surrogates", {{3, 1, 0x409, 6, u"\xDC00\xD800"}}, std::nullopt},
        {"pair", {{3, 1, 0x409, 6, u"\xD83D\xDE00"}}, "\xF0\x9F\x98\x80"},
        {"mac skipped", {{1, 0, 0, 6, u"Mac"}}, std::nullopt},
        {"windows symbol encoding", {{3, 0, 0x409, 6, u"Sym"}}, "Sym"},
        {"other id", {{3, 1, 0x409, 4, u"Full"}}, std::nullopt},
        {"empty", {{3, 1, 0x409, 6, u""}}, ""},
        {"past the table", {{3, 1, 0x409, 6, u"A", 200}, {0, 3, 0, 6, u"B"}}, "B"},
    };
    for (const Case& c : cases) {
        Tables t = basic();
        t["name"] = name(c.recs);
        EXPECT_EQ(must_parse(sfnt(t)).postscript_name(), c.want) << c.what;
    }
    Tables t = basic();
    EXPECT_EQ(must_parse(sfnt(t)).postscript_name(), std::nullopt);
    t["name"] = Bytes{0, 0, 0, 9, 0, 0};  // nine records that are not there
    EXPECT_EQ(must_parse(sfnt(t)).postscript_name(), std::nullopt);
}

TEST(Lookups, ParseWithLookupsSharesCaches) {
    Tables t = basic();
    t["cmap"] = cmap({{3, 1, cmap0({{'A', 5}})}});
    const Bytes b = sfnt(t);
    FontReader first = must_parse(b);
    EXPECT_EQ(first.glyph_index('A'), 5);
    auto second = FontReader::parse_with_lookups(b, 0, first.lookups);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->lookups, first.lookups);
    EXPECT_EQ(second->lookups->glyph_cache_word(glyph_slot('A')), (std::uint64_t{'A' + 1} << 32) | 0x10005);
    EXPECT_NE(must_parse(b).lookups, first.lookups);
}

}  // namespace
}  // namespace pelkrender_fonts
