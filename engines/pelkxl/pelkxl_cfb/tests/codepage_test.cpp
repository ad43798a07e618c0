#include "pelkxl_cfb/codepage.hpp"

#include <gtest/gtest.h>

#include <random>

using base::Byte;
using base::Bytes;
using base::encoding::Encoding;

namespace {

Bytes bytes(std::initializer_list<unsigned> v) {
    Bytes b;
    for (unsigned x : v) b.push_back(static_cast<Byte>(x));
    return b;
}

}  // namespace

TEST(CodePage, Table) {
    const std::pair<std::uint16_t, Encoding> rows[] = {
        {65001, Encoding::Utf8},          {1200, Encoding::Utf16Le},       {21010, Encoding::Utf16Le},
        {1201, Encoding::Utf16Be},        {874, Encoding::Windows874},     {28601, Encoding::Windows874},
        {1250, Encoding::Windows1250},    {1251, Encoding::Windows1251},   {1252, Encoding::Windows1252},
        {28591, Encoding::Windows1252},   {1253, Encoding::Windows1253},   {1254, Encoding::Windows1254},
        {28599, Encoding::Windows1254},   {1255, Encoding::Windows1255},   {1256, Encoding::Windows1256},
        {1257, Encoding::Windows1257},    {1258, Encoding::Windows1258},   {28592, Encoding::Iso8859_2},
        {28593, Encoding::Iso8859_3},     {28594, Encoding::Iso8859_4},    {28595, Encoding::Iso8859_5},
        {28596, Encoding::Iso8859_6},     {28597, Encoding::Iso8859_7},    {28598, Encoding::Iso8859_8},
        {38598, Encoding::Iso8859_8I},   {28600, Encoding::Iso8859_10},   {28603, Encoding::Iso8859_13},
        {28604, Encoding::Iso8859_14},    {28605, Encoding::Iso8859_15},   {28606, Encoding::Iso8859_16},
        {866, Encoding::Ibm866},           {20866, Encoding::Koi8R},        {21866, Encoding::Koi8U},
        {10000, Encoding::Macintosh},      {10007, Encoding::XMacCyrillic}, {10017, Encoding::XMacCyrillic},
        {932, Encoding::ShiftJis},        {20932, Encoding::EucJp},        {50220, Encoding::Iso2022Jp},
        {50221, Encoding::Iso2022Jp},    {50222, Encoding::Iso2022Jp},   {936, Encoding::Gbk},
        {20936, Encoding::Gbk},            {51936, Encoding::Gbk},           {54936, Encoding::Gb18030},
        {950, Encoding::Big5},             {951, Encoding::Big5},            {949, Encoding::EucKr},
        {20949, Encoding::EucKr},         {51949, Encoding::EucKr},        {50225, Encoding::Replacement},
        {50227, Encoding::Replacement},    {52936, Encoding::Replacement},
    };
    for (auto [cp, e] : rows) EXPECT_EQ(pelkxl_cfb::codepage_encoding(cp), e) << cp;
    for (std::uint16_t cp : {0, 437, 850, 20127, 32769, 28590, 28602, 1202, 65000, 65535})
        EXPECT_FALSE(pelkxl_cfb::codepage_encoding(cp).has_value()) << cp;
}

TEST(CodePage, DecodeCodepage) {
    struct Case {
        std::uint16_t cp;
        Bytes in;
        std::string out;
    };
    const Case cases[] = {
        {1252, bytes({0x80, 0x41}), "\u20AC" "A"},
        {28591, bytes({0x80}), "\u20AC"},  // windows-1252, not Latin-1
        {65001, bytes({0xEF, 0xBB, 0xBF, 0x41}), "\uFEFF" "A"},
        {1200, bytes({0xFF, 0xFE, 0x41, 0x00}), "\uFEFF" "A"},
        {1200, bytes({0x41, 0x00, 0x42}), "A\uFFFD"},
        {50225, bytes({0x41, 0x42}), "\uFFFD"},
        {50227, bytes({0x00}), "\uFFFD"},
        {52936, {}, ""},
        {932, bytes({0x82, 0xA0, 0x82}), "\u3042\uFFFD"},
        {949, bytes({0xB1, 0x41}), "\uCF02"},
        {21010, bytes({0x41, 0x00}), "A"},
    };
    for (const Case& c : cases) {
        auto r = pelkxl_cfb::decode_codepage(c.in, c.cp);
        ASSERT_TRUE(r.has_value()) << c.cp;
        EXPECT_EQ(*r, c.out) << c.cp;
    }
    for (std::uint16_t cp : {437, 20127, 0}) {
        auto r = pelkxl_cfb::decode_codepage(bytes({0x41}), cp);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, base::cfb::ErrorKind::Invalid);
        EXPECT_EQ(r.error().message, "unsupported workbook code page " + std::to_string(cp));
    }
}

TEST(CodePage, DecodeProjectText) {
    struct Case {
        std::uint16_t cp;
        Bytes in;
        std::string expect;  // text, or the error message after "!"
    };
    const Case cases[] = {
        {1200, bytes({0x41, 0x00, 0x42}), "!truncated UTF-16LE VBA project text"},
        {1200, bytes({0x00, 0xD8, 0x41, 0x00}), "!invalid UTF-16LE VBA project text"},
        {1200, bytes({0xFF, 0xFE, 0x41, 0x00}), "\uFEFF" "A"},
        {1201, bytes({0x00}), "!truncated UTF-16BE VBA project text"},
        {1201, bytes({0xDC, 0x00}), "!invalid UTF-16BE VBA project text"},
        {1201, bytes({0xD8, 0x3D, 0xDE, 0x00}), "\U0001F600"},
        {1252, bytes({0x81}), "\u0081"},
        {932, bytes({0x41, 0x82}), "!invalid byte sequence for VBA project code page 932"},
        {932, bytes({0x82, 0xA0}), "\u3042"},
        {65001, bytes({0xEF, 0xBB, 0xBF}), "\uFEFF"},
        {65001, bytes({0xC0, 0x80}), "!invalid byte sequence for VBA project code page 65001"},
        {21010, bytes({0x41}), "!invalid byte sequence for VBA project code page 21010"},
        {21010, bytes({0x41, 0x00}), "A"},
        {1252, bytes({0x00, 0x41, 0x7F}), std::string("\0A\x7F", 3)},
        {50220, bytes({0x41, 0x0E}), "!invalid byte sequence for VBA project code page 50220"},
        {50220, bytes({0x1B, 0x24, 0x42, 0x30, 0x21, 0x1B, 0x28, 0x42}), "\u4E9C"},
        {50225, {}, "!unsupported VBA project code page 50225; refusing a lossy mutation"},
        {437, bytes({0x41}), "!unsupported VBA project code page 437; refusing a lossy mutation"},
    };
    for (const Case& c : cases) {
        auto r = pelkxl_cfb::decode_project_text(c.in, c.cp);
        if (c.expect.starts_with('!')) {
            ASSERT_FALSE(r.has_value()) << c.cp << " gave " << *r;
            EXPECT_EQ(r.error(), c.expect.substr(1));
        } else {
            ASSERT_TRUE(r.has_value()) << c.cp << ": " << r.error();
            EXPECT_EQ(*r, c.expect);
        }
    }
}

TEST(CodePage, EncodeProjectText) {
    struct Case {
        std::uint16_t cp;
        std::string in;
        Bytes out;
        std::string error;
    };
    const Case cases[] = {
        {1251, "\u0416", bytes({0xC6}), ""},
        {1252, "\u0416", {}, "text is not representable in VBA project code page 1252"},
        {1252, "A\u20AC", bytes({0x41, 0x80}), ""},
        {1200, "A\U0001F600", bytes({0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE}), ""},
        {1201, "A", bytes({0x00, 0x41}), ""},
        {1200, "", {}, ""},
        {932, "\u3042", bytes({0x82, 0xA0}), ""},
        {65001, "\u00E9", bytes({0xC3, 0xA9}), ""},
        {52936, "A", {}, "unsupported VBA project code page 52936; refusing a lossy mutation"},
        {20127, "A", {}, "unsupported VBA project code page 20127; refusing a lossy mutation"},
        // UTF-16LE encodes as UTF-8 under this code page: nothing can be kept.
        {21010, "", {}, "text is not representable in VBA project code page 21010"},
        {21010, "A", {}, "text is not representable in VBA project code page 21010"},
        {1200, "\xFF", {}, "text is not representable in VBA project code page 1200"},
    };
    for (const Case& c : cases) {
        auto r = pelkxl_cfb::encode_project_text(c.in, c.cp);
        if (!c.error.empty()) {
            ASSERT_FALSE(r.has_value()) << c.cp;
            EXPECT_EQ(r.error(), c.error);
        } else {
            ASSERT_TRUE(r.has_value()) << c.cp << ": " << r.error();
            EXPECT_EQ(*r, c.out) << c.cp;
        }
    }
}

// With code page 1252, 1200 or 1201 every byte string that decodes encodes
// back to the same bytes.
TEST(CodePage, ProjectTextRoundTrip) {
    std::mt19937 rng(7);
    for (std::uint16_t cp : {1252, 1200, 1201}) {
        for (int i = 0; i < 3000; ++i) {
            Bytes in(rng() % 12);
            for (Byte& b : in) b = static_cast<Byte>(i % 3 == 0 && (&b - in.data()) % 2 == 1 ? 0xD8 + rng() % 8 : rng());
            auto text = pelkxl_cfb::decode_project_text(in, cp);
            if (!text) continue;
            auto back = pelkxl_cfb::encode_project_text(*text, cp);
            ASSERT_TRUE(back.has_value()) << cp << ": " << back.error();
            EXPECT_EQ(*back, in) << cp;
        }
    }
}
