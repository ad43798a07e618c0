#include "pelkrender_fonts/profiles.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pelkrender_fonts::profiles {
namespace {

std::vector<std::optional<double>> values(const OfficeAdvances& a) {
    std::vector<std::optional<double>> out;
    for (const auto& e : a) out.push_back(e.advance);
    return out;
}

TEST(ProfilesTest, AdvanceText) {
    AdvanceMap m;
    ASSERT_TRUE(parse_advances("0020=512 0021=682\t0022=836\n\n0023-0024=1024  41-40=7 d7fe-E001=-3 0021=+5", m));
    EXPECT_EQ(m.at(0x20), 512);
    EXPECT_EQ(m.at(0x21), 5);  // a later token wins
    EXPECT_EQ(m.at(0x23), 1024);
    EXPECT_EQ(m.at(0x24), 1024);
    EXPECT_FALSE(m.contains(0x40));  // a backwards range adds nothing
    EXPECT_FALSE(m.contains(0x41));
    EXPECT_EQ(m.at(0xD7FE), -3);
    EXPECT_EQ(m.at(0xE001), -3);
    EXPECT_FALSE(m.contains(0xD800));  // surrogates skipped
    EXPECT_EQ(m.size(), 9u);
}

TEST(ProfilesTest, KerningAndContextTexts) {
    KerningMap k;
    ASSERT_TRUE(parse_kerning("22=41-280 27=41-280 28=4A+60,67+30,6a+60,79+50", k));
    EXPECT_EQ(k.at(0x28 * 256 + 0x4A), 60);
    EXPECT_EQ(k.at(0x28 * 256 + 0x6A), 60);
    EXPECT_EQ(k.at(0x22 * 256 + 0x41), -280);
    EXPECT_EQ(k.size(), 6u);

    ContextMap c;
    std::size_t longest = 1;
    ASSERT_TRUE(parse_contexts("0\u0915\u093C\u094D\u0915-320 3\u0916-320 0\u0915\u094D+12", c, longest));
    EXPECT_EQ(c.at(U"\u0915\u093C\u094D\u0915"), -320);
    EXPECT_EQ(c.at(U"\u0915\u093C\u094D\u0916"), -320);
    EXPECT_EQ(c.at(U"\u0915\u094D"), 12);
    EXPECT_EQ(longest, 4u);
}

TEST(ProfilesTest, FailureTexts) {
    struct Case {
        int format;  // 0 advances, 1 kerning, 2 contexts
        std::string text;
        std::string_view error;
    };
    const Case cases[] = {
        {0, "0020", "profile advance entry"},
        {0, "0020=", "profile advance value"},
        {0, "0020=5x", "profile advance value"},
        {0, "0020=99999999999", "profile advance value"},
        {0, "G0=1", "profile code point"},
        {0, "123456789=1", "profile code point"},
        {0, "20-=1", "profile code point"},
        {0, "=1", "profile code point"},
        {1, "22", "profile kerning row"},
        {1, "123=41-1", "profile kerning code"},
        {1, "22=4-1", "profile kerning code"},
        {1, "22=41", "profile kerning value"},
        {1, "22=41+1,", "profile kerning code"},
        {1, "22=41x1", "profile kerning value"},
        {2, "0abc", "profile context correction"},
        {2, "a\u0915-3", "profile context prefix"},
        {2, "3\u0915-3", "profile context prefix"},
        {2, "0\u0915-3x", "profile context correction"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::expected<void, std::string_view> r;
        AdvanceMap a;
        KerningMap k;
        ContextMap m;
        std::size_t longest = 1;
        if (c.format == 0) r = parse_advances(c.text, a);
        if (c.format == 1) r = parse_kerning(c.text, k);
        if (c.format == 2) r = parse_contexts(c.text, m, longest);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(ProfilesTest, SimpleProfileOverText) {
    SimpleProfile p;
    ASSERT_TRUE(parse_advances("0020=512 0022=836 0023-0024=1024", p.advances));
    ASSERT_TRUE(parse_kerning("22=23-280 23=20+10", p.kerning));
    const auto kerned = apply_simple(p, "\"#A\u00E9 ", true);
    EXPECT_EQ(values(kerned), (std::vector<std::optional<double>>{556.0 / 2048, 1024.0 / 2048, std::nullopt,
                                                                  std::nullopt, 512.0 / 2048}));
    EXPECT_EQ(kerned[3], (OfficeAdvance{3, 5, std::nullopt}));
    EXPECT_EQ(values(apply_simple(p, "\"#", false))[0], 836.0 / 2048);
    EXPECT_EQ(values(apply_simple(p, "# ", true))[0], 1034.0 / 2048);
    EXPECT_EQ(values(apply_simple(SimpleProfile{}, "\"", true))[0], std::nullopt);
}

TEST(ProfilesTest, ContextClusters) {
    ContextProfile p;
    p.virama = 0x094D;
    p.consonants[0][0] = 0x0915;
    p.consonants[0][1] = 0x0939;
    ASSERT_TRUE(parse_advances("0915=500 094D=0 0937=600 0930=450", p.advances));
    ASSERT_TRUE(parse_contexts("0\u0915\u094D\u0937-100", p.contexts, p.longest_key));

    // ka virama ssa: the longest key makes one cluster with its correction.
    const std::string ksha = "\u0915\u094D\u0937";
    auto one = apply_context(p, ksha);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], (OfficeAdvance{0, 9, 1000.0 / 2048}));

    // A virama after the matched cluster takes its last consonant along.
    auto moved = apply_context(p, ksha + "\u094D\u0930");
    ASSERT_EQ(moved.size(), 4u);
    EXPECT_EQ(moved[0], (OfficeAdvance{0, 6, 400.0 / 2048}));
    EXPECT_EQ(moved[1], (OfficeAdvance{6, 9, 600.0 / 2048}));
    EXPECT_EQ(moved[2], (OfficeAdvance{9, 12, 0.0}));
    EXPECT_EQ(moved[3], (OfficeAdvance{12, 15, 450.0 / 2048}));

    // Without a key: one character per entry; a character without an advance has none.
    auto plain = apply_context(p, "\u0915a");
    EXPECT_EQ(values(plain), (std::vector<std::optional<double>>{500.0 / 2048, std::nullopt}));
    // A cluster with a character without an advance has none as a whole.
    p.advances.erase(0x0937);
    EXPECT_EQ(values(apply_context(p, ksha)), (std::vector<std::optional<double>>{std::nullopt}));
    EXPECT_TRUE(apply_context(p, "").empty());
}

}  // namespace
}  // namespace pelkrender_fonts::profiles
