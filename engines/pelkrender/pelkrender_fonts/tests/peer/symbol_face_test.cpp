// A symbol face built from the embedded Symbols 2 subset is accepted by
// ots-sanitize, read by fontTools with every checksum right, and shaped by
// hb-shape to the glyphs its slots say.
#include <gtest/gtest.h>

#include <sstream>

#include "../font_builder.hpp"
#include "base/utf8.hpp"
#include "pelkrender_fonts/embedded.hpp"
#include "pelkrender_fonts/reader.hpp"
#include "pelkrender_fonts/symbol_faces.hpp"
#include "test_support/peer.hpp"

namespace pelkrender_fonts::symbol_faces {
namespace {

namespace peer = test_support::peer;

base::Bytes built() {
    auto source = embedded::embedded_font_file("NotoSansSymbols2-Subset.ttf");
    EXPECT_TRUE(source);
    const std::vector<SymbolSlot> slots = {
        {Blank{}, {}, 1000, 0x20},
        {Bar{}, {0, -200, 1000, -100}, 1000, 0x5F},
        {Char{U'\u2460'}, {100, 0, 900, 800}, 1000, 0x80},
        {Char{U'\u2776'}, {150, -50, 850, 750}, 1100, 0x8B},
        {Char{U'\u2605'}, {0, 0, 700, 700}, 800, 0xAB},
    };
    SymbolFaceSpec spec;
    spec.family = "PelkRender Test";
    spec.win_ascent = 1000;
    spec.win_descent = 250;
    spec.ascender = 900;
    spec.descender = -250;
    spec.typo_ascender = 800;
    spec.typo_descender = -200;
    return *build_symbol_face(*source, slots, spec);
}

// ots-sanitize accepts the face, fontTools reads it with every checksum right and
// maps the slot codes to our glyphs, and hb-shape shapes them to the same glyphs.
void check_outside(const base::Bytes& font, const std::string& what) {
    SCOPED_TRACE(what);
    peer::TempDir dir("pelk_symbol");
    ASSERT_TRUE(dir.ok());
    const auto path = dir.path() / "face.ttf";
    peer::write_file(path, std::string(font.begin(), font.end()));
    if (peer::run("command -v ots-sanitize >/dev/null").status == 0) {
        EXPECT_EQ(peer::run("ots-sanitize '" + path.string() + "' /dev/null >/dev/null 2>&1").status, 0);
    }
    auto r = FontReader::parse(font, 0);
    ASSERT_TRUE(r);
    std::vector<std::uint32_t> codes;
    for (std::uint32_t c = 0x20; c <= 0xFF; ++c) {
        if (r->glyph_index(0xF000 + c)) codes.push_back(0xF000 + c);
        if (r->glyph_index(c)) codes.push_back(c);
    }
    for (char32_t c : fonts_test::kWindows1252High)
        if (c && r->glyph_index(c)) codes.push_back(c);
    if (peer::python_has("fontTools")) {
        std::string command = "/usr/bin/python3 tests/peer/symbol_face_oracle.py '" + path.string() + "'";
        std::string want = "sum b1b0afba\n";
        for (auto c : codes) {
            std::ostringstream hex;
            hex << std::hex << c;
            command += " " + hex.str();
            want += hex.str() + " " + std::to_string(*r->glyph_index(c)) + "\n";
        }
        EXPECT_EQ(peer::run(command).out, want);
    }
    if (peer::executable("/usr/bin/hb-shape")) {
        std::string text, want = "[";
        for (auto c : codes) {
            if (c <= 0xFF) continue;  // shaped as text: only private-use and Windows-1252 code points
            base::utf8::append(text, static_cast<char32_t>(c));
            if (want.size() > 1) want += "|";
            want += std::to_string(*r->glyph_index(c));
        }
        auto out = peer::run("hb-shape --no-glyph-names --no-positions --no-clusters '" + path.string() + "' '" +
                             text + "'").out;
        EXPECT_EQ(out, want + "]\n");
    }
}

TEST(SymbolFacePeer, OutsideToolsAcceptABuiltFace) { check_outside(built(), "test face"); }

TEST(SymbolFacePeer, OutsideToolsAcceptTheSynthesizedFaces) {
    for (const auto& f : synthesized_symbol_faces()) check_outside(f.bytes, f.family);
}

// The two encoding files as embedded (made by the builder at build time) and extended.
TEST(SymbolFacePeer, OutsideToolsAcceptTheEncodingFaces) {
    for (const auto& f : extended_encoding_faces()) {
        auto embedded = embedded::embedded_font_file(f.file);
        ASSERT_TRUE(embedded) << f.file;
        check_outside(base::Bytes(embedded->begin(), embedded->end()), f.file + " as built");
        check_outside(f.bytes, f.file + " extended");
    }
}

}  // namespace
}  // namespace pelkrender_fonts::symbol_faces
