#include <gtest/gtest.h>

#include "pelkxl_writer/emit/text_body.hpp"

namespace tb = pelkxl_writer::emit::drawings::text_body;

TEST(TextBodyAttributes, Readers) {
    struct Case {
        const char* value;
        std::optional<std::uint32_t> u32;  // nullopt: error
        std::optional<std::int64_t> i64;
    } cases[] = {
        {"+12", 12u, 12},
        {"12", 12u, 12},
        {"-1", std::nullopt, -1},
        {"4294967295", 4294967295u, 4294967295},
        {"4294967296", std::nullopt, 4294967296},
        {"9223372036854775807", std::nullopt, INT64_MAX},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"-9223372036854775808", std::nullopt, INT64_MIN},
        {"", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt},
        {"1 ", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"+-1", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"1.0", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const tb::TextXmlNode node{"a:bodyPr", {{"lIns", c.value}}, {}};
        const auto u = tb::optional_u32_attribute(node, "lIns");
        const auto i = tb::optional_i64_attribute(node, "lIns");
        if (c.u32) {
            ASSERT_TRUE(u) << c.value;
            EXPECT_EQ(*u, c.u32);
        } else {
            ASSERT_FALSE(u) << c.value;
            EXPECT_EQ(u.error(), std::string("invalid DrawingML a:bodyPr lIns: \"") + c.value + "\"");
        }
        if (c.i64) {
            ASSERT_TRUE(i) << c.value;
            EXPECT_EQ(*i, c.i64);
        } else {
            EXPECT_FALSE(i) << c.value;
        }
    }
    const tb::TextXmlNode twice{"a:normAutofit", {{"fontScale", "5"}, {"fontScale", "x"}, {"x\"", "\"\\\n"}}, {}};
    EXPECT_EQ(*tb::optional_u32_attribute(twice, "fontScale"), 5u);
    EXPECT_EQ(*tb::optional_u32_attribute(twice, "FontScale"), std::nullopt);
    EXPECT_EQ(tb::optional_i64_attribute(twice, "x\"").error(), "invalid DrawingML a:normAutofit x\": \"\\\"\\\\\\n\"");
}

TEST(TextBodyAttributes, DefaultLanguage) {
    EXPECT_EQ(tb::language_unless_default(std::string("en-US")), std::nullopt);
    EXPECT_EQ(tb::language_unless_default(std::string("en-us")), "en-us");
    EXPECT_EQ(tb::language_unless_default(std::string("de-DE")), "de-DE");
    EXPECT_EQ(tb::language_unless_default(std::nullopt), std::nullopt);
}
