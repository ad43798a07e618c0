#include "pelkrender_text/linebreak.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pelkrender_text::linebreak {
namespace {

constexpr auto M = BreakKind::Mandatory;
constexpr auto A = BreakKind::Allowed;

TEST(BreakOpportunities, Table) {
    struct Case {
        std::string text;
        std::vector<BreakOpportunity> want;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {{1, M}}},
        {"a b", {{2, A}, {3, M}}},
        {"a\nb", {{2, M}, {3, M}}},
        {"a\r\nb", {{3, M}, {4, M}}},
        {"a\rb", {{2, M}, {3, M}}},
        {"ab\n", {{3, M}}},
        {"\xC3\xA9 \xC3\xA9", {{3, A}, {5, M}}},
        {"a\xE2\x80\xA8" "b", {{4, M}, {5, M}}},  // line separator
        {"a\xC2\x85" "b", {{3, M}, {4, M}}},      // next line
        // No allowed break right after a zero width joiner.
        {"a\xE2\x80\x8D b", {{5, A}, {6, M}}},
        {"\xE2\x80\x8D\xE2\x80\x8D", {{6, M}}},
        // Default rules where the iterator departs from them: a word-initial
        // hyphen before a letter, a separator before a digit with no number
        // before it, and no break between a space and a separator.
        {"-#", {{1, A}, {2, M}}},
        {"x -y", {{2, A}, {3, A}, {4, M}}},
        {"a-b", {{2, A}, {3, M}}},
        {"a.2", {{2, A}, {3, M}}},
        {"1.5", {{3, M}}},
        {"x .5", {{3, A}, {4, M}}},
        {"\xE2\x80\x8B .5", {{4, A}, {5, A}, {6, M}}},
        // Ill-formed bytes are characters of their own.
        {"a\xFF b", {{3, A}, {4, M}}},
    };
    for (const auto& c : cases) EXPECT_EQ(break_opportunities(c.text), c.want) << c.text;
}

TEST(BreakOpportunities, OffsetsIncreaseOnCharacterBoundaries) {
    const std::string text = "Hello, world! \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C 1,234.5-6\n\n";
    const auto got = break_opportunities(text);
    ASSERT_FALSE(got.empty());
    std::uint64_t last = 0;
    for (const auto& b : got) {
        EXPECT_GT(b.offset, last);
        ASSERT_LE(b.offset, text.size());
        if (b.offset < text.size()) {
            EXPECT_NE(static_cast<unsigned char>(text[b.offset]) & 0xC0, 0x80) << b.offset;
        }
        last = b.offset;
    }
    EXPECT_EQ(got.back(), (BreakOpportunity{text.size(), M}));
}

}  // namespace
}  // namespace pelkrender_text::linebreak
