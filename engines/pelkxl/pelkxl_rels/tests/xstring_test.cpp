#include "pelkxl_rels/xstring.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xs = pelkxl_rels::xstring;

namespace {

struct Case {
    std::string in;
    std::string want;  // equal to `in` means: returned borrowed
};

void expect_codec(const std::vector<Case>& cases, auto codec) {
    for (const auto& c : cases) {
        const auto out = codec(std::string_view(c.in));
        EXPECT_EQ(out.view(), c.want) << c.in;
        if (c.want == c.in) {
            EXPECT_TRUE(out.is_borrowed()) << c.in;
            EXPECT_EQ(out.view().data(), c.in.data()) << c.in;
        } else {
            EXPECT_FALSE(out.is_borrowed()) << c.in;
        }
    }
}

}  // namespace

TEST(XString, Decode) {
    expect_codec(
        {
            {"a_x0041_b", "aAb"},
            {"a_x004G_b", "a_x004G_b"},
            {"a_X0041_b", "a_X0041_b"},
            {"_x0041_x0042_", "Ax0042_"},
            {"_x_x0041_", "_xA"},
            {"_x00e9__x00E9_", "\xC3\xA9\xC3\xA9"},
            {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},
            {"_xDBFF__xDFFF_", "\xF4\x8F\xBF\xBF"},
            {"_xD83D_", "_xD83D_"},
            {"_xDE00_", "_xDE00_"},
            {"_xD83D_A", "_xD83D_A"},
            {"_xD83D__x0041_", "_xD83D_A"},
            {"_xDE00__xD83D_", "_xDE00__xD83D_"},
            {"_x0000_", std::string(1, '\0')},
            {"_x005F_x0041_", "_x0041_"},
            {"_x004", "_x004"},
            {"___", "___"},
            {"x\r\ny", "x\r\ny"},
            {"", ""},
            {"plain text", "plain text"},
        },
        [](std::string_view s) { return xs::decode(s); });
}

TEST(XString, DecodeWithLineEnds) {
    expect_codec(
        {
            {"a\r\nb\rc\nd", "a\nb\nc\nd"},
            {"\r\r\n\n", "\n\n\n"},
            {"a\nb", "a\nb"},
            {"_x000d_\r", "\r\n"},
            {"x_x0041_\r\n", "xA\n"},
        },
        [](std::string_view s) { return xs::decode_escapes(s, true); });
    const std::string s = "a\r\nb\rc\nd";
    EXPECT_TRUE(xs::decode_escapes(s, false).is_borrowed());
}

TEST(XString, DecodeScalarInPlace) {
    struct ScalarCase {
        std::string text;
        std::size_t from;
        bool lines;
        std::string want;
    };
    const std::vector<ScalarCase> cases{
        {"ab_x0043_", 2, false, "abC"},
        {"ab_x0043_", 3, false, "ab_x0043_"},
        {"_x0041_b_x0043_", 0, false, "AbC"},
        {"_x0041_b_x0043_", 9, false, "_x0041_b_x0043_"},
        {"_x0041_b_x0043_", 7, false, "_x0041_bC"},
        {"x\ry", 0, false, "x\ry"},
        {"a\r\r\ny", 1, true, "a\n\ny"},
        // offsets past the end or inside a character change nothing
        {"ab_x0043_", 10, false, "ab_x0043_"},
        {"\xC3\xA9_x0043_", 1, false, "\xC3\xA9_x0043_"},
        {"\xC3\xA9_x0043_", 2, false, "\xC3\xA9" "C"},
    };
    for (auto c : cases) {
        xs::decode_scalar(c.text, c.from, c.lines);
        EXPECT_EQ(c.text, c.want) << c.from;
    }
}

TEST(XString, Encode) {
    expect_codec(
        {
            {"a\tb", "a_x0009_b"},
            {"\n", "_x000a_"},
            {"\r", "_x000d_"},
            {"x_x0041_y", "x_x005F_x0041_y"},
            {"_x41_", "_x41_"},
            {"A&B<\"'>", "A&B<\"'>"},
            {"\x01", "_x0001_"},
            {"\x1F", "_x001F_"},
            {std::string(1, '\0'), "_x0000_"},
            {"\x7F", "\x7F"},
            {"a\xEF\xBF\xBE" "b\xEF\xBF\xBF", "a_xFFFE_b_xFFFF_"},
            {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
            {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
            {"_xD83D_", "_x005F_xD83D_"},
            {"a_b", "a_b"},
            {"_X0041_", "_X0041_"},
            // escapes that share their closing "_" with the next one
            {"_x0041_x0042_", "_x005F_x0041_x005F_x0042_"},
            // an escape form closed by a character that is itself escaped
            {"_xABCD\t", "_x005F_xABCD_x0009_"},
            {"", ""},
        },
        [](std::string_view s) { return xs::encode_attribute(s); });
}

TEST(XString, EncodeThenDecodeGivesTheInput) {
    const std::vector<std::string> cases{
        "x_x0041_y", "_x0041_x0042_", "_xABCD\t", "_xD83D__xDE00_", "_x005F_", "a\r\nb",
        std::string("\0_x0000_\x01", 10), "\xEF\xBF\xBE_xFFFE_", "__x0041__", "_x00411\x02",
    };
    for (const auto& s : cases) {
        const auto enc = xs::encode_attribute(s);
        EXPECT_EQ(xs::decode(enc.view()).view(), s) << enc.view();
    }
}
