#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "pelkrender_fonts/face.hpp"
#include "pelkrender_fonts/shape_plan.hpp"

namespace pelkrender_fonts {
namespace {

constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::optional<FontFace> load() {
    std::ifstream in(kFontPath, std::ios::binary);
    if (!in) return std::nullopt;
    base::Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto shared = base::share(std::move(b));
    if (!FontReader::parse(*shared, 0)) return std::nullopt;
    return FontFace::from_memory("DejaVu Sans", FontStyle::Regular, shared, 0);
}

struct Glyph {
    std::uint32_t id, cluster;
    std::int32_t x_advance, y_advance, x_offset, y_offset;
    bool operator==(const Glyph&) const = default;
};

std::vector<Glyph> glyphs_of(hb_buffer_t* buf) {
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    std::vector<Glyph> out;
    for (unsigned i = 0; i < n; ++i)
        out.push_back({info[i].codepoint, info[i].cluster, pos[i].x_advance, pos[i].y_advance, pos[i].x_offset,
                       pos[i].y_offset});
    return out;
}

// Shapes with our shaper, or with plain hb_shape for the reference.
std::vector<Glyph> shape(const FontFace& f, const std::string& text, const char* lang,
                         const std::vector<hb_feature_t>& features, bool reference = false) {
    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    if (lang) hb_buffer_set_language(buf, hb_language_from_string(lang, -1));
    if (reference) {
        hb_buffer_guess_segment_properties(buf);
        hb_shape(f.shaping_font(), buf, features.data(), static_cast<unsigned>(features.size()));
    } else {
        DefaultShaper(f).shape(buf, std::nullopt, features);
    }
    auto out = glyphs_of(buf);
    hb_buffer_destroy(buf);
    return out;
}

// A distinct feature tag "zz00" ... "zz99" per number.
std::string fmt_tag(int i) {
    return std::string("zz") + static_cast<char>('0' + i / 10) + static_cast<char>('0' + i % 10);
}

hb_feature_t feature(const char* text) {
    hb_feature_t f{};
    hb_feature_from_string(text, -1, &f);
    return f;
}

TEST(DefaultShaper, OnePlanPerSetting) {
    auto f = load();
    if (!f) GTEST_SKIP() << "DejaVu Sans is not installed";
    const auto first = shape(*f, "AVAfi", "en", {});
    EXPECT_EQ(first, shape(*f, "AVAfi", "en", {}, true));
    EXPECT_EQ(shape(*f, "AVAfi", "en", {}), first);
    EXPECT_EQ(f->plans().keys().size(), 1u);
    EXPECT_EQ(shape(*f, "AVAfi", "en", {feature("-kern")}), shape(*f, "AVAfi", "en", {feature("-kern")}, true));
    EXPECT_EQ(f->plans().keys().size(), 2u);
}

TEST(DefaultShaper, RoundRobinReplacement) {
    auto f = load();
    if (!f) GTEST_SKIP() << "DejaVu Sans is not installed";
    auto setting = [](int i) { return std::vector<hb_feature_t>{feature(fmt_tag(i).c_str())}; };
    for (int i = 0; i < 18; ++i) shape(*f, "abc", "en", setting(i));
    const auto keys = f->plans().keys();
    ASSERT_EQ(keys.size(), 16u);
    // The 17th replaced the first, the 18th the second.
    EXPECT_EQ(keys[0].features[0].tag, setting(16)[0].tag);
    EXPECT_EQ(keys[1].features[0].tag, setting(17)[0].tag);
    EXPECT_EQ(keys[2].features[0].tag, setting(2)[0].tag);
}

TEST(DefaultShaper, UncachedRequests) {
    auto f = load();
    if (!f) GTEST_SKIP() << "DejaVu Sans is not installed";
    std::vector<hb_feature_t> many;
    for (int i = 0; i < 33; ++i) many.push_back(feature(i == 0 ? "-kern" : fmt_tag(i).c_str()));
    EXPECT_EQ(shape(*f, "AVAV", "en", many), shape(*f, "AVAV", "en", many, true));
    EXPECT_TRUE(f->plans().keys().empty());
    many.pop_back();
    shape(*f, "AVAV", "en", many);
    EXPECT_EQ(f->plans().keys().size(), 1u);

    EXPECT_EQ(shape(*f, "AVAV", "de-at-xy", {}), shape(*f, "AVAV", "de-at-xy", {}, true));
    EXPECT_EQ(f->plans().keys().size(), 2u);  // eight bytes: cached
    EXPECT_EQ(shape(*f, "AVAV", "de-at-xyz", {}), shape(*f, "AVAV", "de-at-xyz", {}, true));
    EXPECT_EQ(f->plans().keys().size(), 2u);  // nine bytes: not cached
}

TEST(DefaultShaper, SixteenThreadsShareOneFace) {
    auto f = load();
    if (!f) GTEST_SKIP() << "DejaVu Sans is not installed";
    const std::vector<std::string> texts = {"AVATAR fi", "\xD0\x9F\xD1\x80\xD0\xB8", "\xCE\x91\xCE\xB2",
                                            "Wolf ffl"};
    const std::vector<const char*> langs = {"en", "ru", "el", "de"};
    std::vector<std::vector<Glyph>> want;
    for (std::size_t i = 0; i < texts.size(); ++i) want.push_back(shape(*f, texts[i], langs[i], {}, true));
    const FontFace shared = *f;
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            const FontFace mine = shared;
            for (int round = 0; round < 50; ++round) {
                const std::size_t i = static_cast<std::size_t>(t + round) % texts.size();
                if (shape(mine, texts[i], langs[i], {}) != want[i]) ++wrong;
                FontReader r = mine.metrics();
                if (r.glyph_index('A') != r.glyph_index('A') || r.pair_kerning(36, 57) != r.pair_kerning(36, 57)) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(f->plans().keys().size(), texts.size());
}

}  // namespace
}  // namespace pelkrender_fonts
