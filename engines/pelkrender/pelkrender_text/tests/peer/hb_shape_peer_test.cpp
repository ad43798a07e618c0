// hb-shape, run on the same font file, text, context, direction, script,
// language and features, gives the glyphs, clusters and positions that
// shape_with_face gives without Office advances, scaled to the size, and
// that the lines of a shaped paragraph give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "pelkrender_fonts/set.hpp"
#include "pelkrender_text/paragraph.hpp"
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

// Lines of paragraphs whose faces come from font files: every run of every
// line is hb-shape's shaping of its text with the run's face, direction,
// script, language and features, and the context the run was shaped with
// (the paragraph for an item the line reuses, the line for a piece).
TEST(HbShapePeer, ParagraphLinesFromFontFiles) {
    namespace para = pelkrender_text::paragraph;
    if (!peer::executable(kHbShape)) GTEST_SKIP() << "hb-shape is not installed";
    peer::TempDir dir("pelk_paragraph_peer");
    ASSERT_TRUE(dir.ok());
    pelkrender_fonts::FontSet set = pelkrender_fonts::FontSet::bundled();
    pelkrender_fonts::set::FontLoadReport report;
    std::map<std::string, std::string> files;  // family to file
    for (const char* family : {"Liberation Sans", "Noto Sans Arabic ExtCond", "Noto Sans Devanagari"}) {
        const FontFace* face = pelkrender_fonts::set::bundled_set().face(family, S::Regular);
        ASSERT_NE(face, nullptr) << family;
        const std::string font = (dir.path() / (std::to_string(files.size()) + ".ttf")).string();
        const auto bytes = face->bytes();
        peer::write_file(font, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        set.load_font_file(font, report);
        files[family] = font;
    }
    ASSERT_EQ(report.loaded, files.size());

    struct Case {
        std::string text;
        bidi::BaseDirection dir;
        std::vector<std::uint64_t> run_ends;
        std::string features;  // of the second run
        std::uint64_t width;   // bytes per line, at most; lines end at break opportunities
    };
    const Case cases[] = {
        {"Office AV To. ffi Wave \u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 "
         "and 2024, done.", bidi::BaseDirection::LeftToRight, {20}, "-kern", 24},
        {"\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD abc def \u05E2\u05D5\u05B9\u05DC\u05B8\u05DD 123 "
         "\u0645\u0631\u062D\u0628\u0627 (x)", bidi::BaseDirection::RightToLeft, {10, 30}, "", 18},
        {"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E fine "
         "\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F VA", bidi::BaseDirection::Auto, {12}, "+smcp", 20},
    };
    std::size_t compared = 0, reused_runs = 0;
    std::set<std::string> families;
    for (const Case& c : cases) {
        std::vector<para::ParagraphRun> runs;
        std::uint64_t from = 0;
        std::vector<std::uint64_t> ends = c.run_ends;
        ends.push_back(c.text.size());
        for (std::uint64_t end : ends) {
            while (end < c.text.size() && (static_cast<unsigned char>(c.text[end]) & 0xC0) == 0x80) ++end;
            para::ParagraphRun r;
            r.start = from;
            r.end = end;
            r.size = 11;
            r.family = "Liberation Sans";
            if (runs.size() == 1) r.features = parse_features(c.features);
            if (runs.size() == 1) r.language = "en";
            runs.push_back(r);
            from = end;
        }
        auto built = para::ShapedParagraph::build(c.text, runs, c.dir, set);
        ASSERT_TRUE(built.has_value()) << built.error().message();
        const para::ShapedParagraph& p = *built;
        for (const auto& f : p.faces) EXPECT_TRUE(std::holds_alternative<pelkrender_fonts::face::File>(f.face->source));

        // Greedy lines over the break opportunities.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> lines;
        std::uint64_t start = 0, last = 0;
        for (const auto& b : p.breaks) {
            if (b.offset - start > c.width && last > start) {
                lines.emplace_back(start, last);
                start = last;
            }
            last = b.offset;
        }
        if (last > start) lines.emplace_back(start, last);

        for (const auto& [ls, le] : lines) {
            const auto line = p.shape_line(ls, le);
            ASSERT_TRUE(line.has_value());
            for (const para::ShapedRun& r : line->runs) {
                const auto item = std::find_if(p.items.begin(), p.items.end(), [&](const para::ShapedRun& i) {
                    return i.start == r.start && i.end == r.end && i.level == r.level;
                });
                const bool reused = item != p.items.end() && (r.start != ls || ls == 0) &&
                                    (r.end != le || le == c.text.size());
                reused_runs += reused;
                families.insert(r.face->family);
                const std::uint64_t lo = reused ? 0 : ls, hi = reused ? c.text.size() : le;
                Sample s{r.face->family.c_str(), S::Regular, std::string(r.text), r.level % 2 == 1, std::nullopt,
                         p.runs[r.run].language, "", c.text.substr(lo, r.start - lo), c.text.substr(r.end, hi - r.end)};
                if (r.script != "Zyyy" && r.script != "Zinh" && r.script != "Zzzz") s.script = r.script;
                if (r.run == 1) s.features = c.features;
                const auto want = run_hb_shape(files.at(r.face->family), s);
                ASSERT_TRUE(want) << r.text;
                const auto& g = r.glyphs;
                ASSERT_EQ(g.glyph_ids.size(), want->size()) << r.text;
                const double scale = 11.0 / r.face->metrics().units_per_em();
                // The last character of a piece ending before a space may
                // keep the item's advances.
                std::optional<std::uint32_t> kept;
                if (!reused && r.end == le && le < c.text.size() && c.text[le] == ' ') {
                    std::uint64_t k = r.end - 1;
                    while (k > r.start && (static_cast<unsigned char>(c.text[k]) & 0xC0) == 0x80) --k;
                    kept = static_cast<std::uint32_t>(k - r.start);
                }
                double width = 0;
                for (std::size_t i = 0; i < want->size(); ++i) {
                    const HbGlyph& h = (*want)[i];
                    EXPECT_EQ(g.glyph_ids[i], static_cast<std::uint32_t>(h.g)) << r.text << " glyph " << i;
                    EXPECT_EQ(g.clusters[i], static_cast<std::uint32_t>(h.cl)) << r.text << " glyph " << i;
                    if (g.clusters[i] != kept) {
                        EXPECT_EQ(g.advances[i], scale * static_cast<double>(h.ax)) << r.text << " glyph " << i;
                    }
                    EXPECT_EQ(g.offsets[i].x, scale * static_cast<double>(h.dx)) << r.text << " glyph " << i;
                    EXPECT_EQ(g.offsets[i].y, -(scale * static_cast<double>(h.dy))) << r.text << " glyph " << i;
                    width += g.advances[i];
                }
                EXPECT_EQ(r.width, width) << r.text;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 15u);
    EXPECT_GT(reused_runs, 3u);
    EXPECT_LT(reused_runs, compared);
    EXPECT_EQ(families.size(), files.size());
}

}  // namespace
}  // namespace pelkrender_text::shape
