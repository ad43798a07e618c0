#include "pelkrender_pdf/font.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include <fmt/format.h>

#include "font_test_util.hpp"
#include "base/utf8.hpp"
#include "pdf_test_util.hpp"
#include "pelkrender_fonts/set.hpp"
#include "pelkrender_pdf/pdf.hpp"
#include "pelkrender_pdf/renderer.hpp"

namespace {

namespace ir = pelkrender_ir;
using namespace pelkrender_pdf;
using namespace pdf_font_test;

std::string text_of(const font::Glyph& g) { return std::string(g.text_view()); }

TEST(FontNames, SubsetTagAndEmbeddedName) {
    EXPECT_EQ(font::subset_tag(0, {0, 3, 17}), "ZBFJCV");
    EXPECT_EQ(font::subset_tag(1, {0, 3, 17}), "XRLKOT");
    EXPECT_EQ(font::subset_tag(0, {}), "NUPMHT");
    struct Case {
        std::size_t index;
        std::optional<std::string> ps;
        std::string expected;
    };
    const Case cases[] = {
        {0, std::string("LiberationSans-Bold"), "ZBFJCV+LiberationSans-Bold"},
        {0, std::string("My Font.Regular_v2"), "ZBFJCV+MyFontRegularv2"},
        {1, std::nullopt, "XRLKOT+Font1"},
    };
    for (const auto& c : cases) EXPECT_EQ(font::embedded_font_name(c.index, {0, 3, 17}, c.ps), c.expected);
}

TEST(FontResolution, StyleRequestAndNameMatching) {
    using ir::text::font_style::Italic;
    using ir::text::font_style::Normal;
    using ir::text::font_style::Oblique;
    using ir::text::font_style::SyntheticOblique;
    using pelkrender_fonts::FontStyle;
    struct Case {
        std::uint16_t weight;
        ir::text::FontStyle style;
        FontStyle expected;
    };
    const Case cases[] = {{599, Normal{}, FontStyle::Regular}, {600, Normal{}, FontStyle::Bold},
                          {400, Italic{}, FontStyle::Italic},  {700, Oblique{}, FontStyle::BoldItalic},
                          {700, SyntheticOblique{200}, FontStyle::Bold}};
    for (const auto& c : cases) EXPECT_EQ(font::style_request(named("x", "x", c.weight, c.style)), c.expected);

    EXPECT_TRUE(font::postscript_name_matches("  liberationsans-BOLD\t", "LiberationSans-Bold"));
    EXPECT_TRUE(font::postscript_name_matches("\u3000Arial\u00A0", "arial"));
    EXPECT_FALSE(font::postscript_name_matches("LiberationSans-Bol", "LiberationSans-Bold"));
    EXPECT_FALSE(font::postscript_name_matches("Liberation Sans-Bold", "LiberationSans-Bold"));
}

// Resolves the document's fonts against a set and returns the omissions.
std::vector<ir::document::Omission> resolve(const ir::document::Document& doc,
                                            std::shared_ptr<const pelkrender_fonts::FontSet> set,
                                            std::vector<font::ResolvedFont>* faces = nullptr) {
    PdfBackend backend;
    backend.fonts = std::move(set);
    auto r = renderer::Renderer::make(doc, backend);
    r.resolve_fonts();
    if (faces) *faces = r.faces;
    return r.omissions;
}

TEST(FontResolution, ExactNamesFamiliesAndSubstitutions) {
    auto edited = pelkrender_fonts::FontSet::bundled();
    // Liberation Mono without its bold face.
    std::erase_if(edited.builtin_faces, [](const auto& f) {
        return f.family == "Liberation Mono" && f.style == pelkrender_fonts::FontStyle::Bold;
    });
    const auto set = std::make_shared<const pelkrender_fonts::FontSet>(std::move(edited));
    struct Case {
        ir::text::FontResource font;
        std::string message;  // empty: none
        std::string face;     // family and style name painted with
    };
    const Case cases[] = {
        {named(" liberationsans-bold ", "Whatever"), "", "Liberation Sans bold"},
        {named("Liberation Serif", "Whatever", 700), "", "Liberation Serif bold"},
        {named("Liberation Mono", "Whatever", 700),
         "font \"Liberation Mono\" is not available as bold; painted with Liberation Mono bold_italic (font_style_fallback)",
         "Liberation Mono bold_italic"},
        {named("No Such Face", "Liberation Serif", 400, ir::text::font_style::SyntheticOblique{200}),
         "font \"No Such Face\" is not in the font set; painted with Liberation Serif regular (closest to family "
         "\"Liberation Serif\", weight 400, SyntheticOblique { skew_milli: 200 })",
         "Liberation Serif regular"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.face);
        const auto doc = document({named("Liberation Sans", "x"), c.font}, {});
        std::vector<font::ResolvedFont> faces;
        const auto omissions = resolve(doc, set, &faces);
        ASSERT_EQ(faces.size(), 2u);
        ASSERT_NE(faces[1].set_face, nullptr);
        EXPECT_EQ(faces[1].set_face->family + " " + std::string(pelkrender_fonts::style::name(faces[1].set_face->style)),
                  c.face);
        if (c.message.empty()) {
            EXPECT_TRUE(omissions.empty());
        } else {
            ASSERT_EQ(omissions.size(), 1u);
            EXPECT_EQ(omissions[0].locator, "font[1]");
            EXPECT_EQ(omissions[0].kind, "font_substitution");
            EXPECT_EQ(omissions[0].severity, ir::document::Severity::Warning);
            EXPECT_EQ(omissions[0].reason, c.message);
        }
    }
}

TEST(FontResolution, EmbeddedFacesShareOneShapingEntry) {
    auto bytes = base::share(font_file("LiberationSans-Regular.ttf"));
    auto f = embedded({});
    f.units_per_em = 2048;
    f.source = ir::text::EmbeddedFace{bytes, 0};
    const auto doc = document({f, f}, {});
    const PdfBackend backend;
    auto r = renderer::Renderer::make(doc, backend);
    r.resolve_fonts();
    EXPECT_EQ(r.shaping_fonts.size(), 1u);
    EXPECT_EQ(r.faces[0].bytes->data(), bytes->data());
    EXPECT_EQ(r.faces[0].set_face, nullptr);
    EXPECT_TRUE(r.omissions.empty());

    // Built on the first pending run, released, built again.
    EXPECT_FALSE(r.run_glyphs(pending(0, "Hi")).empty());
    EXPECT_TRUE(r.shaping_fonts.begin()->second.built.has_value());
    r.release_shaping_fonts();
    EXPECT_FALSE(r.shaping_fonts.begin()->second.built.has_value());
    EXPECT_EQ(r.run_glyphs(pending(1, "Hi")).size(), 2u);
}

TEST(GlyphTexts, ClustersGiveTextsToOwners) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::uint32_t> clusters;
        std::vector<double> advances;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"one per glyph", "abc", {0, 1, 2}, {5, 5, 5}, {"a", "b", "c"}},
        {"ligature second wider", "abc", {0, 0, 2}, {1, -7, 5}, {"", "ab", "c"}},
        {"ligature tie", "abc", {0, 0, 2}, {4, 4, 5}, {"ab", "", "c"}},
        {"right to left", "abcd", {3, 1, 0}, {5, 5, 5}, {"d", "cb", "a"}},
        {"inside a character", "\xC3\xA9x", {0, 1}, {5, 5}, {"", ""}},
        {"fewer clusters", "ab", {0}, {5, 5}, {"ab", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::variant<std::string_view, std::string>> out;
        font::owner_texts(c.text, c.clusters, c.advances, c.expected.size(), font::decreases_any(c.clusters, c.expected.size()),
                          out);
        ASSERT_EQ(out.size(), c.expected.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ((font::Glyph{out[i], 0, 0, 0}.text_view()), c.expected[i]) << i;
    }
}

TEST(Census, WidthsTextsAndAmbiguousGlyphs) {
    auto doc = document({named("LiberationSans", "x")}, {});
    const PdfBackend backend;
    auto r = renderer::Renderer::make(doc, backend);
    r.resolve_fonts();
    auto census = font::FontCensus::make(1);
    ir::document::Page page{{300, 200}, std::nullopt, {}, {}};
    // Glyph 5 drawn for "fi", then for "f"; glyph 7 shares a cluster with
    // the wider glyph 0 and gets no text; glyph 0 gets two texts.
    page.ops.push_back(shaped(0, "fix", {5, 0, 7}, {6, 4, 3}, {0, 2, 2}));
    page.ops.push_back(shaped(0, "fy", {5, 0}, {8, 1}, {0, 1}));
    auto zero = shaped(0, "ab", {9, 9}, {100, 100}, {0, 1});
    zero.size = 0;  // texts, but no widths
    page.ops.push_back(zero);
    auto vertical = shaped(0, "q", {11}, {50}, {0});
    vertical.writing_mode = ir::text::WritingMode::Vertical;
    page.ops.push_back(vertical);
    ir::op::Group group;
    group.ops.push_back(shaped(0, "z", {12}, {3}, {0}));
    ir::op::Group nested;
    nested.clip = ir::op::Clip{ir::op::TextClip{{shaped(0, "w", {13}, {2}, {0})}}};
    group.ops.push_back(std::move(nested));
    page.ops.push_back(std::move(group));
    page.annotations.push_back(ir::annotation::FreeTextAnnotation{});
    std::get<ir::annotation::FreeTextAnnotation>(page.annotations[0]).runs.push_back(shaped(0, "v", {14}, {1}, {0}));
    r.census_page(page, census);
    ASSERT_FALSE(r.failure);

    EXPECT_EQ(census.used_glyphs[0], (std::set<std::uint32_t>{0, 5, 7, 9, 11, 12, 13, 14}));
    EXPECT_EQ(census.glyph_text[0].at(5), "fi");
    EXPECT_EQ(census.glyph_text[0].at(0), "x");
    EXPECT_EQ(census.glyph_text[0].at(9), "a");
    EXPECT_EQ(census.glyph_text[0].at(14), "v");
    EXPECT_FALSE(census.glyph_text[0].contains(7));
    EXPECT_EQ(census.ambiguous_glyphs[0], (std::set<std::uint32_t>{5, 7, 9}));
    // advance * 1000 / size, the widest; vertical and size-0 runs give none.
    EXPECT_EQ(census.glyph_widths[0],
              (std::map<std::uint32_t, std::int64_t>{{0, 400}, {5, 800}, {7, 300}, {12, 300}, {13, 200}, {14, 100}}));
}

TEST(Census, MissingEntryIsAnInternalError) {
    auto doc = document({named("LiberationSans", "x"), named("LiberationSans", "x")}, {shaped(1, "a", {3}, {5}, {0})});
    const PdfBackend backend;
    auto r = renderer::Renderer::make(doc, backend);
    r.resolve_fonts();
    auto census = font::FontCensus::make(1);
    r.census_page(doc.pages[0], census);
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(r.failure->kind(), PdfErrorKind::Other);
}

TEST(PendingRuns, LinesTabsAndRightToLeftTexts) {
    auto doc = document({embedded(font_file("LiberationSans-Regular.ttf")),
                         embedded(font_file("NotoSansArabic-ExtraCondensed.ttf"))},
                        {});
    const PdfBackend backend;
    auto r = renderer::Renderer::make(doc, backend);
    r.resolve_fonts();
    const auto reader = *pelkrender_fonts::FontReader::parse(*r.faces[0].bytes, 0);
    const double scale = 20.0 / reader.units_per_em();
    const double line = std::max(20.0, scale * (reader.ascender() - reader.descender() + reader.line_gap()));
    const double space = scale * *reader.glyph_hor_advance(*reader.glyph_index(' '));
    const double a_advance = scale * *reader.glyph_hor_advance(*reader.glyph_index('a'));

    const auto crlf = r.run_glyphs(pending(0, "a\r\nb", 20, {10, 50}));
    ASSERT_EQ(crlf.size(), 2u);
    EXPECT_DOUBLE_EQ(crlf[1].x, 10);
    EXPECT_DOUBLE_EQ(crlf[1].y, 50 + line);
    EXPECT_EQ(text_of(crlf[0]), "a");
    EXPECT_EQ(text_of(crlf[1]), "b");
    EXPECT_TRUE(std::holds_alternative<std::string>(crlf[1].text));  // the text was rewritten

    const auto tab = r.run_glyphs(pending(0, "a\tb", 20, {10, 50}));
    ASSERT_EQ(tab.size(), 2u);
    EXPECT_NEAR(tab[1].x, 10 + a_advance + 4 * space, 1e-9);
    EXPECT_DOUBLE_EQ(tab[1].y, 50);
    EXPECT_TRUE(std::holds_alternative<std::string_view>(tab[1].text));

    auto vertical = pending(0, "a\na", 20, {100, 50});
    vertical.writing_mode = ir::text::WritingMode::Vertical;
    const auto v = r.run_glyphs(vertical);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_DOUBLE_EQ(v[1].x, v[0].x - line);
    EXPECT_DOUBLE_EQ(v[1].y, v[0].y);

    // Arabic: glyphs come in visual order; reading them backwards gives the text.
    const std::string arabic = "\u0633\u0644\u0627\u0645";
    const auto rtl = r.run_glyphs(pending(1, arabic));
    ASSERT_FALSE(rtl.empty());
    std::string joined;
    for (const auto& g : rtl) joined += text_of(g);
    std::u32string chars;
    for (std::size_t pos = 0; pos < joined.size();) chars += *base::utf8::next(joined, pos);
    std::string logical;
    for (auto it = chars.rbegin(); it != chars.rend(); ++it) base::utf8::append(logical, *it);
    EXPECT_EQ(logical, arabic);

    // A font id without a face gives nothing.
    EXPECT_TRUE(r.run_glyphs(pending(7, "a")).empty());
}

// Objects of a painted file by their text.
struct Painted {
    std::string file;
    std::vector<ir::document::Omission> omissions;

    std::string object_with(std::string_view marker) const {
        for (std::uint64_t n = 1; n < 200; ++n)
            if (auto o = pdf_test::object_text(file, n); o && o->find(marker) != std::string::npos) return *o;
        return "";
    }
};

Painted paint(const ir::document::Document& doc, bool text_switch = false) {
    PdfBackend backend;
    backend.text_switch = text_switch;
    auto out = PdfBackend::paint(backend, doc);
    EXPECT_TRUE(out) << (out ? "" : out.error().to_string());
    if (!out) return {};
    return Painted{pdf_test::text(std::get<ir::backend::WholeFile>(out->parts.at(0)).bytes), out->omissions};
}

std::string cmap_of(const Painted& p) {
    const auto type0 = p.object_with("/Subtype /Type0");
    std::smatch m;
    const std::regex re("/ToUnicode (\\d+) 0 R");
    if (!std::regex_search(type0, m, re)) return "";
    return pdf_test::stream_data(*pdf_test::object_text(p.file, std::stoull(m[1])));
}

int flags_of(const Painted& p) {
    const auto d = p.object_with("/Type /FontDescriptor");
    std::smatch m;
    if (!std::regex_search(d, m, std::regex("/Flags (\\d+)"))) return -1;
    return std::stoi(m[1]);
}

// The bytes with a 32-bit value of a table replaced.
base::Bytes patched(base::Bytes bytes, std::string_view tag, std::size_t at, std::uint32_t value) {
    const unsigned tables = (bytes[4] << 8) | bytes[5];
    for (unsigned t = 0; t < tables; ++t) {
        const std::size_t rec = 12 + 16 * t;
        if (std::string_view(reinterpret_cast<const char*>(&bytes[rec]), 4) != tag) continue;
        const std::size_t off = (std::size_t{bytes[rec + 8]} << 24) | (bytes[rec + 9] << 16) | (bytes[rec + 10] << 8) |
                                bytes[rec + 11];
        for (int k = 0; k < 4; ++k) bytes[off + at + k] = static_cast<base::Byte>(value >> (24 - 8 * k));
    }
    return bytes;
}

TEST(Embedding, DescriptorFlagsByFace) {
    struct Case {
        std::string name;
        base::Bytes bytes;
        int flags;
    };
    const Case cases[] = {
        {"upright", font_file("LiberationSans-Regular.ttf"), 32},
        {"fixed pitch", font_file("LiberationMono-Regular.ttf"), 33},
        {"italic bit, angle 0", patched(font_file("LiberationSans-Italic.ttf"), "post", 4, 0), 96},
        {"italic angle", font_file("LiberationSans-Italic.ttf"), 96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = paint(document({embedded(c.bytes)}, {shaped(0, "a", {68}, {5}, {0})}));
        EXPECT_EQ(flags_of(p), c.flags);
        EXPECT_NE(p.object_with("/Type /FontDescriptor").find("/StemV 80 /FontFile2 "), std::string::npos);
        EXPECT_TRUE(p.omissions.empty());
    }
}

TEST(Embedding, EmptyCensusWritesGlyphZeroOnly) {
    const auto p = paint(document({embedded(font_file("LiberationSans-Regular.ttf"))}, {}));
    // Objects 1 to 5: program, descriptor, CMap, CIDFont, Type0.
    const auto program = *pdf_test::object_text(p.file, 1);
    EXPECT_EQ(program.rfind("<< /Length1 ", 0), 0u);
    EXPECT_NE(program.find(" /Filter /FlateDecode /Length "), std::string::npos);
    EXPECT_EQ(pdf_test::object_text(p.file, 2)->rfind("<< /Type /FontDescriptor /FontName /NUPMHT+LiberationSans /Flags 32 /FontBBox [", 0), 0u);
    const auto cid = *pdf_test::object_text(p.file, 4);
    EXPECT_EQ(cid.rfind("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /NUPMHT+LiberationSans /CIDSystemInfo << "
                        "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 2 0 R /CIDToGIDMap "
                        "/Identity /DW 1000 /W [0 [",
                        0),
              0u);
    EXPECT_TRUE(std::regex_search(cid, std::regex("/W \\[0 \\[\\d+\\]\\] >>$"))) << cid;  // one entry
    EXPECT_EQ(*pdf_test::object_text(p.file, 5),
              "<< /Type /Font /Subtype /Type0 /BaseFont /NUPMHT+LiberationSans /Encoding /Identity-H /DescendantFonts "
              "[4 0 R] /ToUnicode 3 0 R >>");
    EXPECT_EQ(pdf_test::stream_data(*pdf_test::object_text(p.file, 3)),
              "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo << /Registry (Adobe) "
              "/Ordering (UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 "
              "begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n1 beginbfchar\n<0000> <E000>\nendbfchar\nendcmap\n"
              "CMapName currentdict /CMap defineresource pop\nend end\n");
}

TEST(Embedding, WidthsCmapBlocksAndSurrogates) {
    // CFF outlines: the subset holds exactly the glyphs asked for.
    const auto bytes = font_file("STIXTwoMath-Regular.otf");
    const auto reader = *pelkrender_fonts::FontReader::parse(bytes, 0);
    const double upem = reader.units_per_em();
    const std::uint32_t a = *reader.glyph_index('a');
    const std::uint32_t b = *reader.glyph_index('b');
    auto face_width = [&](std::uint32_t g) {
        return std::round(*reader.glyph_hor_advance(static_cast<std::uint16_t>(g)) * 1000 / upem);
    };
    // 'a' drawn wider than its advance, 'b' narrower; glyph 3000 for U+1F600.
    std::vector<ir::op::Op> ops;
    ops.push_back(shaped(0, "ab\U0001F600", {a, b, 3000}, {(face_width(a) + 100) / 100, 0.1, 0.1}, {0, 1, 2}));
    // 247 more glyphs with one letter each: 250 with text, and glyph 0.
    std::vector<std::uint32_t> ids, clusters;
    std::string text;
    for (std::uint32_t i = 0; i < 247; ++i) {
        ids.push_back(3001 + i);
        clusters.push_back(i);
        text += 'x';
    }
    ops.push_back(shaped(0, text, ids, std::vector<double>(247, 1.0), clusters));
    const auto p = paint(document({embedded(bytes)}, std::move(ops)));
    ASSERT_TRUE(p.omissions.empty());
    ASSERT_LT(b, 3000u);
    const auto cid = p.object_with("/CIDFontType0");
    EXPECT_NE(cid.find(fmt::format("/W [0 [{}] 1 [{}] 2 [{}] 3 [{}] 4 [", face_width(0), face_width(a) + 100, face_width(b),
                                   face_width(3000))),
              std::string::npos)
        << cid.substr(0, 300);
    const auto cmap = cmap_of(p);
    EXPECT_NE(cmap.find("100 beginbfchar\n<0000> <E000>\n<0001> <0061>\n<0002> <0062>\n<0003> <D83DDE00>\n<0004> <0078>\n"),
              std::string::npos);
    EXPECT_NE(cmap.find("<00FA> <0078>\nendbfchar\nendcmap\n"), std::string::npos);
    std::vector<std::string> counts;
    const std::regex block("(\\d+) beginbfchar");
    for (auto it = std::sregex_iterator(cmap.begin(), cmap.end(), block); it != std::sregex_iterator(); ++it)
        counts.push_back((*it)[1]);
    EXPECT_EQ(counts, (std::vector<std::string>{"100", "100", "51"}));
}

TEST(Embedding, CffFacesUseFontFile3) {
    const auto p = paint(document({embedded(font_file("STIXTwoMath-Regular.otf"))}, {shaped(0, "a", {3}, {5}, {0})}));
    ASSERT_TRUE(p.omissions.empty()) << p.omissions[0].reason;
    const auto d = p.object_with("/Type /FontDescriptor");
    EXPECT_NE(d.find("/FontFile3 1 0 R"), std::string::npos);
    EXPECT_EQ(pdf_test::object_text(p.file, 1)->rfind("<< /Subtype /OpenType /Filter /FlateDecode", 0), 0u);
    const auto cid = p.object_with("/CIDFontType0");
    EXPECT_EQ(cid.find("/CIDToGIDMap"), std::string::npos);
}

TEST(Embedding, UnusableFacesAreReported) {
    base::Bytes junk(64, 7);
    base::Bytes cff2 = font_file("LiberationSans-Regular.ttf");
    // Rename the 'glyf' table to 'CFF2' in the directory.
    const auto renamed = [&] {
        const unsigned tables = (cff2[4] << 8) | cff2[5];
        for (unsigned t = 0; t < tables; ++t) {
            const std::size_t rec = 12 + 16 * t;
            if (std::string_view(reinterpret_cast<const char*>(&cff2[rec]), 4) == "post")
                std::copy_n("CFF2", 4, reinterpret_cast<char*>(&cff2[rec]));
        }
        return cff2;
    }();
    const auto p = paint(document({embedded(junk), embedded(renamed)},
                                  {shaped(0, "a", {3}, {5}, {0}), shaped(1, "a", {3}, {5}, {0})}));
    std::vector<std::string> seen;
    for (const auto& o : p.omissions) seen.push_back(o.locator + " " + o.kind + " " + o.reason);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "font[0] font font data is not a parseable sfnt face",
                        "font[1] font font could not be subset (CFF2 or malformed outlines)",
                        "page[0]/op[0] font font[0] could not be embedded; the run was not painted",
                        "page[0]/op[1] font font[1] could not be embedded; the run was not painted",
                    }));
}

}  // namespace
