// Checks the font reader and the shaper against fontTools and hb-shape over
// the installed Debian faces.
#include <gtest/gtest.h>

#include "test_support/peer.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pelkrender_fonts/face.hpp"
#include "pelkrender_fonts/shape_plan.hpp"

namespace pelkrender_fonts {
namespace {

namespace fs = std::filesystem;

std::string run(const std::string& command) { return test_support::peer::run(command).out; }

base::SharedBytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return base::share(base::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

// Every face of the small families, and a sample of Noto.
std::vector<std::string> faces() {
    std::vector<std::string> out;
    for (const char* dir : {"/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/crosextra",
                            "/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/noto"}) {
        if (!fs::exists(dir)) continue;
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".ttf") files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        const bool noto = std::string(dir).ends_with("noto");
        for (std::size_t i = 0; i < files.size(); ++i)
            if (!noto || i % 9 == 0) out.push_back(files[i]);
    }
    return out;
}

constexpr const char* kOracle = "tests/peer/font_oracle.py";

TEST(FontOracle, ReaderAgreesWithFontTools) {
    if (!fs::exists("/usr/bin/python3") || run("/usr/bin/python3 -c 'import fontTools' 2>&1 && echo ok") != "ok\n")
        GTEST_SKIP() << "fontTools is not installed";
    const auto files = faces();
    ASSERT_FALSE(files.empty());
    std::string command = std::string("/usr/bin/python3 ") + kOracle;
    for (const auto& f : files) command += " '" + f + "'";
    std::istringstream oracle(run(command));
    base::SharedBytes bytes;
    std::optional<FontReader> r;
    std::string path, line;
    int faces_seen = 0;
    while (std::getline(oracle, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        std::string rest;
        std::getline(in >> std::ws, rest);
        if (kind == "FACE") {
            path = rest;
            bytes = read_file(path);
            auto parsed = FontReader::parse(*bytes, 0);
            ASSERT_TRUE(parsed.has_value()) << path;
            r = std::move(*parsed);
            ++faces_seen;
            continue;
        }
        ASSERT_TRUE(r.has_value());
        std::istringstream v(rest);
        if (kind == "PS") {
            EXPECT_EQ(r->postscript_name().value_or("-"), rest) << path;
        } else if (kind == "KEY") {
            int style = 0;
            v >> style;
            std::string family;
            std::getline(v >> std::ws, family);
            auto key = face::read_face_key(*bytes, 0);
            ASSERT_TRUE(key.has_value()) << path;
            EXPECT_EQ(key->first, family) << path;
            EXPECT_EQ(static_cast<int>(key->second), style) << path;
        } else if (kind == "METRICS") {
            int a, d, g;
            v >> a >> d >> g;
            EXPECT_EQ(r->ascender(), a) << path;
            EXPECT_EQ(r->descender(), d) << path;
            EXPECT_EQ(r->line_gap(), g) << path;
        } else if (kind == "GLYPH") {
            std::uint32_t cp;
            std::string g;
            v >> cp >> g;
            const auto got = r->glyph_index(cp);
            EXPECT_EQ(got ? std::to_string(*got) : "-", g) << path << " U+" << std::hex << cp;
        } else if (kind == "ADV") {
            unsigned g, adv;
            v >> g >> adv;
            EXPECT_EQ(r->glyph_hor_advance(static_cast<std::uint16_t>(g)), adv) << path << " glyph " << g;
        } else if (kind == "KERN") {
            unsigned l, rt;
            int value;
            v >> l >> rt >> value;
            EXPECT_EQ(r->pair_kerning(static_cast<std::uint16_t>(l), static_cast<std::uint16_t>(rt)), value)
                << path << " pair " << l << "," << rt;
        }
    }
    EXPECT_EQ(faces_seen, static_cast<int>(files.size()));
}

struct Sample {
    const char* font;
    const char* text;
    const char* direction;
    const char* script;
    const char* language;
    const char* features;
};

TEST(ShapeOracle, AgreesWithHbShape) {
    if (run("command -v hb-shape").empty()) GTEST_SKIP() << "hb-shape is not installed";
    const std::string noto = "/usr/share/fonts/truetype/noto/";
    const Sample samples[] = {
        {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", "AVATAR office Ty.", "ltr", "Latn", "en", ""},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "ltr", "Cyrl", "ru", "-kern"},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1", "ltr", "Grek", "el", ""},
        {"NotoSansArabic-Regular.ttf", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85", "rtl", "Arab", "ar", ""},
        {"NotoSansHebrew-Regular.ttf", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D", "rtl", "Hebr", "he", ""},
        {"NotoSansDevanagari-Regular.ttf", "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 \xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7\xE0\xA4\xBF", "ltr", "Deva", "hi", ""},
        {"NotoSansThai-Regular.ttf", "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5", "ltr", "Thai", "th", ""},
        {"NotoSansBengali-Regular.ttf", "\xE0\xA6\xA8\xE0\xA6\xAE\xE0\xA6\xB8\xE0\xA7\x8D\xE0\xA6\x95\xE0\xA6\xBE\xE0\xA6\xB0", "ltr", "Beng", "bn", ""},
        {"NotoSansTamil-Regular.ttf", "\xE0\xAE\xB5\xE0\xAE\xA3\xE0\xAE\x95\xE0\xAF\x8D\xE0\xAE\x95\xE0\xAE\xAE\xE0\xAF\x8D", "ltr", "Taml", "ta", ""},
        {"NotoSansGeorgian-Regular.ttf", "\xE1\x83\x92\xE1\x83\x90\xE1\x83\x9B\xE1\x83\x90\xE1\x83\xA0\xE1\x83\xAF\xE1\x83\x9D\xE1\x83\x91\xE1\x83\x90", "ltr", "Geor", "ka", "smcp"},
        {"NotoSansArmenian-Regular.ttf", "\xD4\xB2\xD5\xA1\xD6\x80\xD6\x87", "ltr", "Armn", "hy", ""},
    };
    int shaped = 0;
    for (const Sample& s : samples) {
        std::string path = s.font[0] == '/' ? s.font : noto + s.font;
        if (!fs::exists(path)) continue;
        const auto bytes = read_file(path);
        ASSERT_TRUE(FontReader::parse(*bytes, 0).has_value()) << path;
        const FontFace face = FontFace::from_memory("f", FontStyle::Regular, bytes, 0);

        std::string command = "hb-shape --output-format=json --no-glyph-names --utf8-clusters --direction=" + std::string(s.direction) +
                              " --script=" + s.script + " --language=" + s.language + " --features='" + s.features +
                              "' '" + path + "' '" + s.text + "'";
        const auto want = nlohmann::json::parse(run(command), nullptr, false);
        ASSERT_TRUE(want.is_array()) << command;

        for (int round = 0; round < 2; ++round) {  // the second round runs a cached plan
            hb_buffer_t* buf = hb_buffer_create();
            hb_buffer_add_utf8(buf, s.text, -1, 0, -1);
            hb_buffer_set_direction(buf, hb_direction_from_string(s.direction, -1));
            hb_buffer_set_language(buf, hb_language_from_string(s.language, -1));
            std::vector<hb_feature_t> features;
            if (*s.features) {
                hb_feature_t f;
                ASSERT_TRUE(hb_feature_from_string(s.features, -1, &f));
                features.push_back(f);
            }
            DefaultShaper(face).shape(buf, hb_script_from_string(s.script, -1), features);
            unsigned n = 0;
            const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
            const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
            ASSERT_EQ(n, want.size()) << path;
            for (unsigned i = 0; i < n; ++i) {
                const auto& w = want[i];
                EXPECT_EQ(info[i].codepoint, w["g"].get<unsigned>()) << path << " glyph " << i;
                EXPECT_EQ(info[i].cluster, w["cl"].get<unsigned>()) << path << " glyph " << i;
                EXPECT_EQ(pos[i].x_advance, w["ax"].get<int>()) << path << " glyph " << i;
                EXPECT_EQ(pos[i].y_advance, w["ay"].get<int>()) << path << " glyph " << i;
                EXPECT_EQ(pos[i].x_offset, w["dx"].get<int>()) << path << " glyph " << i;
                EXPECT_EQ(pos[i].y_offset, w["dy"].get<int>()) << path << " glyph " << i;
            }
            hb_buffer_destroy(buf);
        }
        EXPECT_EQ(face.plans().keys().size(), 1u) << path;
        ++shaped;
    }
    EXPECT_GE(shaped, 10);
}

}  // namespace
}  // namespace pelkrender_fonts
