#include "pelkrender_fonts/symbol_faces.hpp"

#include <gtest/gtest.h>

#include <set>

#include "font_builder.hpp"
#include "pelkrender_fonts/embedded.hpp"
#include "pelkrender_fonts/reader.hpp"

namespace pelkrender_fonts::symbol_faces {
namespace {

using namespace fonts_test;

std::uint16_t be16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]); }
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{be16(b, at)} << 16) | be16(b, at + 2);
}

// The bytes of a table of a built font.
Bytes table(const Bytes& font, const char* t) {
    const std::uint16_t n = be16(font, 4);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t rec = 12 + 16 * i;
        if (std::equal(t, t + 4, font.begin() + static_cast<std::ptrdiff_t>(rec)))
            return Bytes(font.begin() + be32(font, rec + 8), font.begin() + be32(font, rec + 8) + be32(font, rec + 12));
    }
    return {};
}

// Glyph 0 empty, glyph 1 box (100, 0, 500, 700), glyph 2 box (0, 0, 200, 200); the glyf table is 23 bytes long.
Bytes source_glyf() {
    W w;
    w.i16(1).i16(100).i16(0).i16(500).i16(700);  // glyph 1 header (outline data left out)
    w.i16(1).i16(0).i16(0).i16(200).i16(200).u8(0).u16(0);  // glyph 2, 13 bytes
    return w.b;
}

struct Source {
    std::uint32_t maxp_version = 0x00005000;
    bool odd_long_loca = true;
    Tables tables() const {
        Tables t;
        t["head"] = head(1000, 1);
        t["hhea"] = hhea(800, -200, 0, 3);
        W m;
        m.u32(maxp_version).u16(3);
        if (maxp_version == 0x00010000) m.u16(40).u16(3).u16(0).u16(0).zeros(18);
        t["maxp"] = m.b;
        t["OS/2"] = os2({});
        t["glyf"] = source_glyf();
        W loca;
        for (unsigned o : {0u, 0u, 10u, 23u}) loca.u32(o);
        t["loca"] = loca.b;
        t["hmtx"] = hmtx({500, 600, 700});
        t["cmap"] = cmap({{3, 1, cmap4({{0x41, 0x41, 1 - 0x41, {}}, {0xBD, 0xBD, 2 - 0xBD, {}},
                                        {0x2460, 0x2460, 2 - 0x2460, {}}})}});
        t["name"] = name({{3, 1, 0x409, 0, u"Copyright"}, {3, 1, 0x409, 1, u"Source"}, {3, 1, 0x409, 5, u"Version 1"},
                          {1, 0, 0, 5, u"mac"}});
        t["post"] = post(0x00030000, 0);
        return t;
    }
    Bytes bytes() const { return sfnt(tables()); }
};

SymbolFaceSpec spec() {
    SymbolFaceSpec s;
    s.family = "Sym Test 2";
    s.win_ascent = 900;
    s.win_descent = 300;
    s.ascender = 880;
    s.descender = -220;
    s.line_gap = 10;
    s.typo_ascender = 700;
    s.typo_descender = -250;
    s.typo_line_gap = 5;
    return s;
}

const std::vector<SymbolSlot> kSlots = {
    {Blank{}, {}, 500, 0x20},
    {Blank{}, {}, 500, 0x21},
    {Blank{}, {}, 650, 0x22},
    {Bar{}, {10, 20, 110, 220}, 300, 0x60},
    {Char{U'\u2460'}, {0, 0, 200, 200}, 250, 0xB1},
    {Char{U'A'}, {0, -100, 201, 250}, 260, 0x41},
    {Bar{}, {0, 0, 5, 5}, 10, 0x7F},
};

TEST(SymbolFaceBuilder, GlyphsOfTheSlots) {
    const Bytes font = *build_symbol_face(Source{}.bytes(), kSlots, spec());
    auto r = FontReader::parse(font, 0);
    ASSERT_TRUE(r) << r.error().to_string();
    // Glyphs 0-2 are the source's; blanks 3 (500, shared) and 4 (650); bar 5; composites 6 and 7; bar 8.
    EXPECT_EQ(r->num_glyphs, 9);
    EXPECT_EQ(r->glyph_index(0xF020), 3);
    EXPECT_EQ(r->glyph_index(0xF021), 3);
    EXPECT_EQ(r->glyph_index(0xF022), 4);
    EXPECT_EQ(r->glyph_index(0x20), 3);
    EXPECT_EQ(r->glyph_index(0xF060), 5);
    EXPECT_EQ(r->glyph_index(0x60), 5);
    EXPECT_EQ(r->glyph_index(0xF0B1), 6);
    EXPECT_EQ(r->glyph_index(0xB1), 6);
    EXPECT_EQ(r->glyph_index(0x41), 7);  // only as the alias of slot 0x41
    EXPECT_EQ(r->glyph_index(0xF07F), 8);
    EXPECT_FALSE(r->glyph_index(0x7F));
    EXPECT_FALSE(r->glyph_index(0xBD));  // a new face maps nothing but its slots
    EXPECT_FALSE(r->glyph_index(0x2460));
    EXPECT_EQ(r->glyph_hor_advance(4), 650);
    EXPECT_EQ(r->glyph_hor_advance(7), 260);

    const Bytes glyf = table(font, "glyf");
    const Bytes loca = table(font, "loca");
    ASSERT_EQ(loca.size(), 10u * 4);  // long offsets always
    // The source glyf was 23 bytes: one zero byte pads it and the last source glyph now ends at 24;
    // the blanks made before it stay empty.
    EXPECT_EQ(be32(loca, 2 * 4), 10u);
    EXPECT_EQ(be32(loca, 3 * 4), 24u);
    EXPECT_EQ(glyf[23], 0);
    EXPECT_EQ(be32(loca, 4 * 4), 24u);
    EXPECT_EQ(be32(loca, 5 * 4), 24u);
    EXPECT_EQ(be32(loca, 6 * 4), 24u + 34);
    const Bytes bar(glyf.begin() + 24, glyf.begin() + 58);
    W want_bar;
    want_bar.i16(1).i16(10).i16(20).i16(110).i16(220).u16(3).u16(0).u8(1).u8(1).u8(1).u8(1)
        .i16(10).i16(0).i16(100).i16(0).i16(20).i16(200).i16(0).i16(-200);
    EXPECT_EQ(bar, want_bar.b);
    // Same box as glyph 2: scale 1.0, no offset.
    const Bytes circled(glyf.begin() + 58, glyf.begin() + 78);
    W want_circled;
    want_circled.i16(-1).i16(0).i16(0).i16(200).i16(200).u16(0x100B).u16(2).i16(0).i16(0).i16(16384);
    EXPECT_EQ(circled, want_circled.b);
    // 'A' (box 400 x 700) into 201 x 350: scale min(0.5025, 0.5) = 0.5, q 8192;
    // dx = (201 - 600 * 0.5) / 2 = -49.5 -> -50, dy = (150 - 700 * 0.5) / 2 = -100.
    const Bytes a(glyf.begin() + 78, glyf.begin() + 98);
    W want_a;
    want_a.i16(-1).i16(0).i16(-100).i16(200).i16(250).u16(0x100B).u16(1).i16(-50).i16(-100).i16(8192);
    EXPECT_EQ(a, want_a.b);
    EXPECT_EQ(glyf.size(), 98u + 34);

    const Bytes head = table(font, "head");
    EXPECT_EQ(be16(head, 50), 1);
    EXPECT_EQ(static_cast<std::int16_t>(be16(head, 38)), -100);  // union with the added glyphs
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < font.size(); i += 4) sum += be32(font, i);
    EXPECT_EQ(sum, 0xB1B0AFBAu);
    const Bytes hhea = table(font, "hhea");
    EXPECT_EQ(be16(hhea, 10), 700);  // the widest glyph, a source one here
    EXPECT_EQ(be16(hhea, 34), 9);
    EXPECT_EQ(be16(hhea, 4), 880);
    EXPECT_EQ(be16(table(font, "maxp"), 4), 9);
    EXPECT_EQ(table(font, "maxp").size(), 6u);  // version 0.5: numGlyphs only
    const Bytes os2 = table(font, "OS/2");
    EXPECT_EQ(be16(os2, 68), 700);
    EXPECT_EQ(be16(os2, 74), 900);
    EXPECT_EQ(be16(os2, 76), 300);
    EXPECT_EQ(table(font, "post"), post(0x00030000, 0));
}

TEST(SymbolFaceBuilder, CmapSegmentsAndClosingSegment) {
    const std::vector<SymbolSlot> slots = {{Blank{}, {}, 1, 0x30}, {Blank{}, {}, 2, 0x31}, {Blank{}, {}, 3, 0x32},
                                           {Blank{}, {}, 1, 0x34}};
    const Bytes font = *build_symbol_face(Source{}.bytes(), slots, spec());
    const Bytes cmap = table(font, "cmap");
    W want;
    want.u16(0).u16(2).u16(0).u16(3).u32(20).u16(3).u16(1).u32(20);
    // Codes 0x30-0x32 -> 3, 4, 5 and 0x34 -> 3, at 0x3x and 0xF03x: four segments and the closing one.
    want.u16(4).u16(16 + 8 * 5).u16(0).u16(10).u16(8).u16(2).u16(2);
    for (unsigned e : {0x32u, 0x34u, 0xF032u, 0xF034u, 0xFFFFu}) want.u16(e);
    want.u16(0);
    for (unsigned s : {0x30u, 0x34u, 0xF030u, 0xF034u, 0xFFFFu}) want.u16(s);
    for (unsigned d : {3u - 0x30u, 3u - 0x34u, 3u - 0xF030u, 3u - 0xF034u, 1u}) want.u16(d & 0xFFFF);
    want.zeros(10);
    EXPECT_EQ(cmap, want.b);
}

TEST(SymbolFaceBuilder, NameTableOfANewFace) {
    const Bytes font = *build_symbol_face(Source{}.bytes(), kSlots, spec());
    auto r = FontReader::parse(font, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->postscript_name(), "SymTest2-Regular");
    const Bytes nm = table(font, "name");
    auto recs = reader::name_records(nm);
    ASSERT_TRUE(recs);
    std::vector<std::pair<unsigned, std::string>> got;
    for (const auto& rec : *recs) {
        EXPECT_EQ(rec.platform_id, 3);
        EXPECT_EQ(rec.language_id, 0x409);
        got.emplace_back(rec.name_id, reader::unicode_name(nm, rec).value_or("?"));
    }
    EXPECT_EQ(got, (std::vector<std::pair<unsigned, std::string>>{
                       {0, "Copyright"}, {1, "Sym Test 2"}, {2, "Regular"}, {4, "Sym Test 2"}, {5, "Version 1"},
                       {6, "SymTest2-Regular"}}));
    EXPECT_EQ(be16(nm, 4), 6 + 12 * 6);
}

TEST(SymbolFaceBuilder, ExtendingKeepsTheSourceMapAndNames) {
    const std::vector<SymbolSlot> slots = {{Bar{}, {0, 0, 10, 10}, 20, 0xBD}};
    Source src;
    src.maxp_version = 0x00010000;
    const Bytes font = *build_symbol_face(src.bytes(), slots, std::nullopt);
    auto r = FontReader::parse(font, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->glyph_index(0x41), 1);
    EXPECT_EQ(r->glyph_index(0x2460), 2);
    EXPECT_EQ(r->glyph_index(0xBD), 3);  // the slot replaces the source's U+00BD
    EXPECT_EQ(r->glyph_index(0xF0BD), 3);
    EXPECT_EQ(table(font, "name"), src.tables().at("name"));
    EXPECT_EQ(table(font, "hhea")[5], src.tables().at("hhea")[5]);
    const Bytes maxp = table(font, "maxp");
    EXPECT_EQ(be16(maxp, 6), 40);  // maxPoints kept (larger than 4)
    EXPECT_EQ(be16(maxp, 8), 3);
    EXPECT_EQ(be16(maxp, 28), 0);  // no composite added
}

TEST(SymbolFaceBuilder, CompositeRaisesMaxp) {
    Source src;
    src.maxp_version = 0x00010000;
    const std::vector<SymbolSlot> slots = {{Char{U'A'}, {100, 0, 500, 700}, 600, 0x41}};
    const Bytes font = *build_symbol_face(src.bytes(), slots, spec());
    const Bytes maxp = table(font, "maxp");
    EXPECT_EQ(be16(maxp, 10), 40);
    EXPECT_EQ(be16(maxp, 12), 3);
    EXPECT_EQ(be16(maxp, 28), 1);
    EXPECT_EQ(be16(maxp, 30), 1);
}

TEST(SymbolFaceBuilder, Failures) {
    Source src;
    auto without = [&](const char* tag) {
        Tables t = src.tables();
        t.erase(tag);
        return sfnt(t);
    };
    Tables supplementary = src.tables();
    supplementary["cmap"] = cmap({{3, 10, cmap_groups(12, {{0x41, 0x41, 1}, {0x1F600, 0x1F600, 2}})}});
    Bytes not_sfnt = src.bytes();
    not_sfnt[0] = 'w';
    const struct {
        const char* what;
        Bytes source;
        std::vector<SymbolSlot> slots;
        bool with_spec;
        std::string error;
    } cases[] = {
        {"short", Bytes(8, 0), {}, true, "a symbol face source does not parse: font data is truncated"},
        {"version", not_sfnt, {}, true, "a symbol face source does not parse: not an sfnt font (tag \"w\\x01\\x00\\x00\")"},
        {"no OS/2", without("OS/2"), {}, true, "a symbol face source has no OS/2 table"},
        {"no hmtx", without("hmtx"), {}, true, "a symbol face source has no hmtx table"},
        {"no head", without("head"), {}, true, "a symbol face source has no head table"},
        {"no name", without("name"), {}, true, "a symbol face source has no name table"},
        {"no glyph", src.bytes(), {{Char{U'Z'}, {0, 0, 10, 10}, 10, 0x5A}}, true,
         "NotoSansSymbols2-Subset.ttf has no glyph for 'Z'"},
        {"scale 2", src.bytes(), {{Char{U'\u2460'}, {0, 0, 400, 400}, 10, 0x5A}}, true, "'\xE2\x91\xA0' scales by 2"},
        {"supplementary", sfnt(supplementary), {}, false, "a Basic Multilingual Plane mapping"},
    };
    for (const auto& c : cases) {
        auto r = build_symbol_face(c.source, c.slots, c.with_spec ? std::optional(spec()) : std::nullopt);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
    }
    EXPECT_EQ(write_sfnt({}).error(), "a head table");
}

TEST(SymbolFaceBuilder, GlyphCountLimit) {
    Tables t = Source{}.tables();
    W loca;
    for (unsigned i = 0; i <= 65535; ++i) loca.u32(i < 2 ? 0 : 23);
    t["loca"] = loca.b;
    t["maxp"] = maxp(65535);
    t["hhea"] = hhea(800, -200, 0, 1);
    t["hmtx"] = W().u16(500).i16(0).zeros(2 * 65534).b;
    auto r = build_symbol_face(sfnt(t), std::vector<SymbolSlot>{{Bar{}, {0, 0, 1, 1}, 1, 0x20}}, spec());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "16-bit glyph count");
}

TEST(SymbolFaceBuilder, AliasesReachTheSlotGlyphs) {
    std::vector<SymbolSlot> slots = kSlots;
    slots.push_back({Bar{}, {0, 0, 50, 50}, 60, 0x80});
    const std::vector<CodeAlias> aliases = {{0x20AC, 0x80}, {0x0080, 0x80}, {0x41, 0x60}, {0x2022, 0xB1}};
    const Bytes font = *build_symbol_face(Source{}.bytes(), slots, spec(), aliases);
    auto r = FontReader::parse(font, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->num_glyphs, 10);  // aliases add no glyph
    EXPECT_EQ(r->glyph_index(0xF080), 9);
    EXPECT_EQ(r->glyph_index(0x20AC), 9);
    EXPECT_EQ(r->glyph_index(0x80), 9);
    EXPECT_EQ(r->glyph_index(0x41), 5);  // replaces the byte alias of slot 0x41
    EXPECT_EQ(r->glyph_index(0xF041), 7);
    EXPECT_EQ(r->glyph_index(0x2022), 6);
    EXPECT_FALSE(r->glyph_index(0x81));

    // Without aliases the bytes 0x7F to 0x9F stay unmapped.
    const Bytes plain_font = *build_symbol_face(Source{}.bytes(), slots, spec());
    auto plain = FontReader::parse(plain_font, 0);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->glyph_index(0x80));
    EXPECT_FALSE(plain->glyph_index(0x20AC));

    const std::vector<CodeAlias> unmapped = {{0x20AC, 0x81}};
    auto failed = build_symbol_face(Source{}.bytes(), slots, spec(), unmapped);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "alias U+20AC of unmapped slot 81");
}

TEST(SymbolFaceBuilderDeathTest, CompiledInFailuresEndTheProcess) {
    EXPECT_DEATH(synthesize_symbol_face(Bytes(4, 0), {}, spec()), "a symbol face source does not parse");
}

TEST(SymbolFaceBuilder, SameInputsSameBytes) {
    EXPECT_EQ(build_symbol_face(Source{}.bytes(), kSlots, spec()), build_symbol_face(Source{}.bytes(), kSlots, spec()));
}

}  // namespace
}  // namespace pelkrender_fonts::symbol_faces

namespace pelkrender_fonts::symbol_faces {
namespace {

const SynthesizedFace& synthesized(std::string_view family) {
    for (const auto& f : synthesized_symbol_faces())
        if (f.family == family) return f;
    ADD_FAILURE() << family;
    return synthesized_symbol_faces()[0];
}

std::uint16_t source_glyphs() {
    auto src = embedded::embedded_font_file("NotoSansSymbols2-Subset.ttf");
    return FontReader::parse(*src, 0)->num_glyphs;
}

TEST(SynthesizedFaces, FourFacesMappingOnlyTheirSlots) {
    const auto& faces = synthesized_symbol_faces();
    ASSERT_EQ(faces.size(), 4u);
    EXPECT_EQ(&synthesized_symbol_faces(), &faces);
    const struct {
        const char* family;
        std::size_t slots;
        unsigned added;  // blank, bar and fitted glyphs added
        const char* postscript;
    } want[] = {{"PelkRender Dingbats 2", 214, 2 + 5 + 201, "PelkRenderDingbats2-Regular"},
                {"PelkRender Dingbats 3", 213, 2 + 4 + 192, "PelkRenderDingbats3-Regular"},
                {"PelkRender Webdings", 220, 1 + 4 + 214, "PelkRenderWebdings-Regular"},
                {"PelkRender Marlett", 190, 1 + 3 + 2, "PelkRenderMarlett-Regular"}};
    const std::uint16_t base = source_glyphs();
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(faces[i].family, want[i].family);
        EXPECT_EQ(synthesized_slots(want[i].family).size(), want[i].slots);
        auto r = FontReader::parse(faces[i].bytes, 0);
        ASSERT_TRUE(r) << want[i].family;
        EXPECT_EQ(r->num_glyphs, base + want[i].added) << want[i].family;
        EXPECT_EQ(r->postscript_name(), want[i].postscript);
        // Nothing of the source's own map survives; U+0041 is only the alias of slot 41.
        EXPECT_FALSE(r->glyph_index(0x2460)) << want[i].family;
        EXPECT_FALSE(r->glyph_index(0x25CF)) << want[i].family;
        EXPECT_EQ(r->glyph_index(0x41), r->glyph_index(0xF041)) << want[i].family;
        std::size_t mapped = 0;
        for (unsigned b = 0x20; b <= 0xFF; ++b) mapped += r->glyph_index(0xF000 + b).has_value();
        EXPECT_EQ(mapped, want[i].slots) << want[i].family;
    }
}

TEST(SynthesizedFaces, MarlettSharesOneBlank) {
    auto r = FontReader::parse(synthesized("PelkRender Marlett").bytes, 0);
    ASSERT_TRUE(r);
    const auto blank = r->glyph_index(0xF020);
    ASSERT_TRUE(blank);
    EXPECT_EQ(r->glyph_hor_advance(*blank), 1024);
    std::size_t shared = 0;
    for (unsigned b = 0x20; b <= 0xFF; ++b) shared += r->glyph_index(0xF000 + b) == blank;
    EXPECT_EQ(shared, 185u);
    EXPECT_EQ(r->glyph_index(0x20), blank);
    EXPECT_TRUE(r->glyph_index(0xF07F));
    EXPECT_FALSE(r->glyph_index(0x7F));
}

TEST(SynthesizedFaces, Dingbats2SizesOfOneCharacterAndBars) {
    const auto& face = synthesized("PelkRender Dingbats 2");
    auto r = FontReader::parse(face.bytes, 0);
    ASSERT_TRUE(r);
    const std::uint16_t advances[] = {542, 740, 1135, 1825};
    std::set<std::uint16_t> glyphs;
    for (unsigned i = 0; i < 4; ++i) {
        auto dot = r->glyph_index(0xF095 + i);
        auto bar = r->glyph_index(0xF09F + i);
        ASSERT_TRUE(dot && bar);
        EXPECT_EQ(r->glyph_hor_advance(*dot), advances[i]);
        EXPECT_EQ(r->glyph_hor_advance(*bar), advances[i]);
        glyphs.insert(*dot);
        glyphs.insert(*bar);
    }
    EXPECT_EQ(glyphs.size(), 8u);
    auto os2 = r->os2;
    ASSERT_TRUE(os2);
    EXPECT_EQ(static_cast<std::int16_t>(((*os2)[70] << 8) | (*os2)[71]), 420);  // positive typo descender
    EXPECT_EQ(r->ascender(), 1727);
}

}  // namespace
}  // namespace pelkrender_fonts::symbol_faces

namespace pelkrender_fonts::symbol_faces {
namespace {

// An encoding face like the embedded ones: glyphs 1 and 2 mapped at U+F020 and U+F060, plus U+00BD.
Bytes encoding_source() {
    Tables t = Source{}.tables();
    t["cmap"] = cmap({{3, 1, cmap4({{0xBD, 0xBD, 2 - 0xBD, {}}, {0xF020, 0xF020, 1 - 0xF020, {}},
                                    {0xF060, 0xF060, 2 - 0xF060, {}}})}});
    return sfnt(t);
}

TEST(ExtendedFaces, SymbolGainsTenGlyphs) {
    const auto slots = extension_slots("PelkRenderSymbol-Regular.ttf");
    ASSERT_EQ(slots.size(), 45u);
    const Bytes font = *build_symbol_face(encoding_source(), slots, std::nullopt);
    auto r = FontReader::parse(font, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->num_glyphs, 3 + 10);  // one shared blank and nine bars
    const auto bar = r->glyph_index(0xF060);
    ASSERT_TRUE(bar);
    EXPECT_GE(*bar, 3);
    EXPECT_EQ(r->glyph_index(0x60), bar);
    const auto blank = r->glyph_index(0xF07F);
    ASSERT_TRUE(blank);
    EXPECT_EQ(r->glyph_hor_advance(*blank), 1229);
    EXPECT_FALSE(r->glyph_index(0x7F));
    for (std::uint32_t c : {0xF0A0u, 0xF0F0u, 0xF0FFu}) EXPECT_EQ(r->glyph_index(c), blank);
    EXPECT_EQ(r->glyph_index(0xF020), 1);  // the file's own mappings stay
    EXPECT_EQ(r->glyph_index(0x20), 1);    // and get their byte aliases
    EXPECT_EQ(r->glyph_index(0xBD), r->glyph_index(0xF0BD));
    EXPECT_EQ(table(font, "name"), Source{}.tables().at("name"));
}

// Each slot of the two encoding files is reachable at the byte, its Windows-1252
// code point and U+F000 plus the byte, as built and after extension (the slots
// the extension adds get only the byte aliases of the builder).
TEST(ExtendedFaces, EncodingFilesMapTheWindows1252CodePoints) {
    for (const auto& f : extended_encoding_faces()) {
        SCOPED_TRACE(f.file);
        auto embedded = embedded::embedded_font_file(f.file);
        ASSERT_TRUE(embedded);
        auto built = FontReader::parse(*embedded, 0);
        auto extended = FontReader::parse(f.bytes, 0);
        ASSERT_TRUE(built && extended);
        int high = 0;
        for (std::uint32_t b = 0x20; b <= 0xFF; ++b) {
            if (!built->glyph_index(0xF000 + b)) continue;
            std::vector<std::uint32_t> codes = {b};
            if (b >= 0x80 && b <= 0x9F) {
                ++high;
                if (const char32_t cp = kWindows1252High[b - 0x80]) codes.push_back(cp);
            }
            for (const auto* r : {&*built, &*extended})
                for (auto c : codes) EXPECT_EQ(r->glyph_index(c), r->glyph_index(0xF000 + b)) << std::hex << c;
        }
        // Symbol has no glyph slots in 80-9F; Wingdings has all 32.
        EXPECT_EQ(high, f.file == "PelkRenderDingbats-Regular.ttf" ? 32 : 0);
    }
}

TEST(ExtendedFaces, DingbatsGainsOnlyABlankAtF07F) {
    const auto slots = extension_slots("PelkRenderDingbats-Regular.ttf");
    ASSERT_EQ(slots.size(), 1u);
    const Bytes font = *build_symbol_face(encoding_source(), slots, std::nullopt);
    auto r = FontReader::parse(font, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->num_glyphs, 4);
    EXPECT_EQ(r->glyph_index(0xF07F), 3);
    EXPECT_EQ(r->glyph_hor_advance(3), 1024);
    EXPECT_FALSE(r->glyph_index(0x7F));
    EXPECT_TRUE(extension_slots("Other.ttf").empty());
}

}  // namespace
}  // namespace pelkrender_fonts::symbol_faces
