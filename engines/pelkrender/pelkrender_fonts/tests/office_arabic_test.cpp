#include "pelkrender_fonts/office_arabic.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pelkrender_fonts::office_arabic {
namespace {

// Regular forms n, n+1, n+2, n+3; bold ones 1000 higher.
constexpr ArabicAdvance row(char32_t code, std::uint16_t n) {
    return {code, {n, static_cast<std::uint16_t>(n + 1), static_cast<std::uint16_t>(n + 2),
                   static_cast<std::uint16_t>(n + 3), static_cast<std::uint16_t>(n + 1000),
                   static_cast<std::uint16_t>(n + 1001), static_cast<std::uint16_t>(n + 1002),
                   static_cast<std::uint16_t>(n + 1003)}};
}

constexpr ArabicAdvance kTable[] = {
    row(0x0020, 50), row(0x0627, 200), row(0x0628, 100), row(0x0644, 300), row(0x0647, 400), row(0x064E, 0),
};

struct Entry {
    std::size_t chars;  // characters covered
    std::optional<int> units;
};

struct Case {
    std::string what;
    std::u8string text;
    bool bold;
    std::u8string before;
    std::u8string after;
    std::vector<Entry> want;
};

std::string s(const std::u8string& u) { return std::string(u.begin(), u.end()); }

TEST(OfficeArabicTest, FormsAndLigatures) {
    const Case cases[] = {
        {"lone beh", u8"\u0628", false, u8"", u8"", {{1, 100}}},
        {"beh between behs", u8"\u0628", false, u8"\u0628", u8"\u0628", {{1, 102}}},
        {"run after a beh", u8"\u0628", true, u8"\u0628\u064E", u8"", {{1, 1103}}},
        {"three behs", u8"\u0628\u0628\u0628", false, u8"", u8"", {{1, 101}, {1, 102}, {1, 103}}},
        {"fatha is transparent", u8"\u0628\u064E\u0628", false, u8"", u8"", {{1, 101}, {1, 0}, {1, 103}}},
        {"lam alef", u8"\u0644\u0627", false, u8"", u8"", {{2, 1114}}},
        {"lam alef bold", u8"\u0644\u0627", true, u8"", u8"", {{2, 996}}},
        {"lam alef madda bold", u8"\u0644\u0622", true, u8"", u8"", {{2, 1108}}},
        {"lam alef after beh", u8"\u0628\u0644\u0627", false, u8"", u8"", {{1, 101}, {2, 1230}}},
        {"lam fatha alef", u8"\u0644\u064E\u0627", false, u8"", u8"", {{3, 1114}}},
        {"mark outside the table", u8"\u0644\u0651\u0627", false, u8"", u8"", {{3, std::nullopt}}},
        {"lam then alef after the run", u8"\u0644", false, u8"", u8"\u0627", {{1, 301}}},
        {"alef lam lam heh", u8"\u0627\u0644\u0644\u0647", false, u8"", u8"", {{4, 1624}}},
        {"alef lam lam heh bold, space after", u8"\u0627\u0644\u0644\u0647 ", true, u8"", u8"", {{4, 1744}, {1, 1050}}},
        {"alef lam lam heh before a beh",
         u8"\u0627\u0644\u0644\u0647\u0628",
         false,
         u8"",
         u8"",
         {{1, 200}, {1, 301}, {1, 302}, {1, 402}, {1, 103}}},
        {"alef lam lam heh, beh after the run",
         u8"\u0627\u0644\u0644\u0647",
         false,
         u8"",
         u8"\u0628",
         {{1, 200}, {1, 301}, {1, 302}, {1, 402}}},
        {"lam lam heh", u8"\u0644\u0644\u0647", false, u8"", u8"", {{3, 1262}}},
        {"lam lam heh bold", u8"\u0644\u0644\u0647", true, u8"", u8"", {{3, 1440}}},
        {"joined lam lam heh", u8"\u0628\u0644\u0644\u0647", false, u8"", u8"", {{1, 101}, {1, 302}, {1, 302}, {1, 403}}},
        {"controls", u8"\u200C\u061C\u0628", false, u8"", u8"", {{1, 0}, {1, 0}, {1, 100}}},
        {"outside the table", u8"\u062A", false, u8"", u8"", {{1, std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = s(c.text);
        const auto got = arial_advances(kTable, text, c.bold, s(c.before), s(c.after));
        ASSERT_EQ(got.size(), c.want.size());
        std::size_t start = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            std::size_t end = start;
            for (std::size_t k = 0; k < c.want[i].chars; ++k) {
                const auto lead = static_cast<unsigned char>(text[end]);
                end += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
            }
            EXPECT_EQ(got[i].start, start) << i;
            EXPECT_EQ(got[i].end, end) << i;
            const std::optional<double> want =
                c.want[i].units ? std::optional<double>(*c.want[i].units / 2048.0) : std::nullopt;
            EXPECT_EQ(got[i].advance, want) << i;
            start = end;
        }
    }
}

TEST(OfficeArabicTest, Spaces) {
    struct Case {
        std::string text;
        std::vector<profiles::OfficeAdvance> want;
    };
    const double space = 0.244140625;
    const Case cases[] = {
        {"ab cd", {{0, 2, std::nullopt}, {2, 3, space}, {3, 5, std::nullopt}}},
        {" a  ", {{0, 1, space}, {1, 2, std::nullopt}, {2, 3, space}, {3, 4, space}}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(space_advances(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace pelkrender_fonts::office_arabic
