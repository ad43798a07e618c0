// hb-shape, run on the same font file, text, context, direction, script,
// language and features, gives the glyphs, clusters and positions that
// shape_with_face gives without Office advances, scaled to the size.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "pelkrender_fonts/set.hpp"
#include "pelkrender_text/shape.hpp"
#include "test_support/peer.hpp"

namespace pelkrender_text::shape {
namespace {

namespace peer = test_support::peer;
using pelkrender_fonts::FontFace;
using S = pelkrender_fonts::FontStyle;

constexpr const char* kHbShape = "/usr/bin/hb-shape";

struct Sample {
    const char* family;
    S style;
    std::string text;
    bool rtl;
    std::optional<std::string> script;
    std::optional<std::string> language;
    std::string features;  // hb-shape's comma-separated form
    std::string before;
    std::string after;
};

std::string hex_list(std::string_view text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto c = base::utf8::next(text, pos);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%s%X", out.empty() ? "" : ",", static_cast<unsigned>(c.value_or(0xFFFD)));
        out += buf;
    }
    return out;
}

struct HbGlyph {
    long g, cl, dx, dy, ax, ay;
};

std::optional<std::vector<HbGlyph>> run_hb_shape(const std::string& font, const Sample& s) {
    std::string cmd = std::string(kHbShape) + " --output-format=json --no-glyph-names --utf8-clusters";
    cmd += " --direction=" + std::string(s.rtl ? "rtl" : "ltr");
    if (s.script) cmd += " --script=" + *s.script;
    if (s.language) cmd += " --language=" + *s.language;
    if (!s.features.empty()) cmd += " --features='" + s.features + "'";
    if (!s.before.empty()) cmd += " --unicodes-before=" + hex_list(s.before);
    if (!s.after.empty()) cmd += " --unicodes-after=" + hex_list(s.after);
    cmd += " --unicodes=" + hex_list(s.text) + " '" + font + "'";
    const peer::Run r = peer::run(cmd);
    if (r.status != 0) return std::nullopt;
    const auto open = r.out.find('[');
    if (open == std::string::npos) return std::nullopt;
    std::string numbers = r.out.substr(open);
    for (char& c : numbers)
        if (!(c == '-' || (c >= '0' && c <= '9'))) c = ' ';
    std::istringstream in(numbers);
    std::vector<HbGlyph> out;
    for (HbGlyph g; in >> g.g >> g.cl >> g.dx >> g.dy >> g.ax >> g.ay;) out.push_back(g);
    return out;
}

std::vector<hb_feature_t> parse_features(const std::string& list) {
    std::vector<hb_feature_t> out;
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, ',');) {
        hb_feature_t f;
        if (hb_feature_from_string(item.data(), static_cast<int>(item.size()), &f)) out.push_back(f);
    }
    return out;
}

TEST(HbShapePeer, SameGlyphsAndPositionsInTenScripts) {
    if (!peer::executable(kHbShape)) GTEST_SKIP() << "hb-shape is not installed";
    peer::TempDir dir("pelk_shape_peer");
    ASSERT_TRUE(dir.ok());
    const Sample samples[] = {
        {"Liberation Sans", S::Regular, "Office AV To. ffi Wave", false, std::nullopt, std::nullopt, "", "", ""},
        {"Liberation Sans", S::Bold, "Kerning off, AV Ta", false, "Latn", "en_US", "-kern", "", ""},
        {"Liberation Serif", S::Italic, "Καλημέρα κόσμε", false, "Grek", "el", "", "", ""},
        {"Liberation Sans", S::Regular, "Съешь же ещё этих", false, std::nullopt, "ru", "", "", ""},
        {"Noto Sans Arabic ExtCond", S::Regular, "مرحبا بالعالم", true, "Arab", "ar", "", "ل", "ب"},
        {"Noto Sans Arabic ExtCond", S::Bold, "لا إله", true, std::nullopt, std::nullopt, "init=0,liga[1:3]=0", "", ""},
        {"Noto Sans Hebrew", S::Regular, "שָׁלוֹם עוֹלָם", true, "Hebr", "he", "", "", ""},
        {"Noto Sans Devanagari", S::Regular, "नमस्ते दुनिया क्षत्रिय", false, "Deva", "hi", "", "", ""},
        {"Noto Sans Thai", S::Regular, "สวัสดีชาวโลก ที่นี่", false, std::nullopt, "th", "", "", ""},
        {"Noto Sans Malayalam", S::Bold, "മലയാളം ക്ഷ", false, "Mlym", std::nullopt, "", "", ""},
        {"Noto Sans Bengali", S::Regular, "বাংলা ভাষা", false, "Beng", "bn", "", "", ""},
        {"Noto Sans Tamil", S::Regular, "தமிழ் ஸ்ரீ", false, "Taml", std::nullopt, "", "", ""},
        {"Noto Sans Georgian", S::Regular, "გამარჯობა", false, "Geor", "ka", "", "", ""},
        {"Noto Sans Armenian", S::Regular, "Բարեւ աշխարհ", false, std::nullopt, "hy", "", "", ""},
        {"Sarabun", S::Italic, "ภาษาไทย fi", false, "Thai", std::nullopt, "+smcp", "", ""},
    };
    int index = 0;
    for (const Sample& s : samples) {
        const FontFace* face = pelkrender_fonts::set::bundled_set().face(s.family, s.style);
        ASSERT_NE(face, nullptr) << s.family;
        const std::string font = (dir.path() / ("face" + std::to_string(index++) + ".ttf")).string();
        const auto bytes = face->bytes();
        peer::write_file(font, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

        const auto want = run_hb_shape(font, s);
        ASSERT_TRUE(want) << s.text;
        ShapeRequest r;
        r.size = 11;
        r.rtl = s.rtl;
        r.script = s.script;
        r.language = s.language;
        r.features = parse_features(s.features);
        r.pre_context = s.before;
        r.post_context = s.after;
        const auto got = shape_requested(*face, s.text, r, std::nullopt);
        ASSERT_TRUE(got.has_value()) << s.text;
        const auto& g = got->glyphs;
        ASSERT_EQ(g.glyph_ids.size(), want->size()) << s.text;
        const double scale = 11.0 / face->metrics().units_per_em();
        double width = 0;
        for (std::size_t i = 0; i < want->size(); ++i) {
            const HbGlyph& h = (*want)[i];
            EXPECT_EQ(g.glyph_ids[i], static_cast<std::uint32_t>(h.g)) << s.text << " glyph " << i;
            EXPECT_EQ(g.clusters[i], static_cast<std::uint32_t>(h.cl)) << s.text << " glyph " << i;
            EXPECT_EQ(g.advances[i], scale * static_cast<double>(h.ax)) << s.text << " glyph " << i;
            EXPECT_EQ(g.offsets[i].x, scale * static_cast<double>(h.dx)) << s.text << " glyph " << i;
            EXPECT_EQ(g.offsets[i].y, -(scale * static_cast<double>(h.dy))) << s.text << " glyph " << i;
            width += g.advances[i];
        }
        EXPECT_EQ(got->width, width);
    }
}

}  // namespace
}  // namespace pelkrender_text::shape
