#include "pelkrender_text/bidi.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace pelkrender_text::bidi {
namespace {

using error::LineOutsideParagraph;
using error::NotCharBoundary;

const std::string kAlef = "\xD7\x90", kBet = "\xD7\x91";     // Hebrew letters, two bytes each
const std::string kArabicAlef = "\xD8\xA7";                 // AL
const std::string kLri = "\xE2\x81\xA6", kRli = "\xE2\x81\xA7", kFsi = "\xE2\x81\xA8", kPdi = "\xE2\x81\xA9";

std::vector<VisualRun> runs(const BidiText& b, std::uint64_t s, std::uint64_t e) {
    auto r = b.visual_runs(s, e);
    EXPECT_TRUE(r.has_value()) << r.error().message();
    return r ? *r : std::vector<VisualRun>{};
}

TEST(BidiText, EmptyTextHasNoParagraph) {
    for (auto dir : {BaseDirection::LeftToRight, BaseDirection::RightToLeft, BaseDirection::Auto}) {
        BidiText b("", dir);
        EXPECT_TRUE(b.paragraphs().empty());
        EXPECT_TRUE(runs(b, 0, 0).empty());
        EXPECT_EQ(b.visual_runs(0, 1).error(), (TextError{LineOutsideParagraph{0, 1}}));
    }
}

TEST(BidiText, BaseDirectionsAndLevels) {
    struct Case {
        std::string text;
        BaseDirection dir;
        std::uint8_t para_level;
    };
    const Case cases[] = {
        {"abc", BaseDirection::RightToLeft, 1},
        {"abc", BaseDirection::LeftToRight, 0},
        {"abc", BaseDirection::Auto, 0},
        {kAlef + "abc", BaseDirection::Auto, 1},
        {kArabicAlef + "abc", BaseDirection::Auto, 1},
        {kAlef + "abc", BaseDirection::LeftToRight, 0},
        {"123 !", BaseDirection::Auto, 0},  // no strong character
        // An isolate is skipped when looking for the first strong character.
        {kRli + kArabicAlef + kPdi + "abc", BaseDirection::Auto, 0},
        {kLri + "abc" + kPdi + kAlef, BaseDirection::Auto, 1},
        // An isolate without its PDI hides the rest of the paragraph.
        {kLri + "abc" + kAlef, BaseDirection::Auto, 0},
    };
    for (const auto& c : cases) {
        BidiText b(c.text, c.dir);
        ASSERT_EQ(b.paragraphs().size(), 1u) << c.text;
        EXPECT_EQ(b.paragraphs()[0], (Paragraph{0, c.text.size(), c.para_level})) << c.text;
    }
    BidiText abc("abc", BaseDirection::RightToLeft);
    EXPECT_EQ(runs(abc, 0, 3), (std::vector<VisualRun>{{0, 3, 2}}));
}

TEST(BidiText, HebrewThenDigitsDisplaysDigitsToTheLeft) {
    const std::string text = kAlef + kBet + " 12";
    BidiText b(text, BaseDirection::Auto);
    EXPECT_EQ(b.paragraphs()[0].level, 1);
    EXPECT_EQ(b.levels(), (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 2, 2}));
    EXPECT_EQ(runs(b, 0, text.size()), (std::vector<VisualRun>{{5, 7, 2}, {0, 5, 1}}));
}

TEST(BidiText, ParagraphsSplitAtEverySeparator) {
    BidiText b("a\r\nb", BaseDirection::Auto);
    EXPECT_EQ(b.paragraphs(), (std::vector<Paragraph>{{0, 2, 0}, {2, 3, 0}, {3, 4, 0}}));
    EXPECT_EQ(b.visual_runs(0, 4).error(), (TextError{LineOutsideParagraph{0, 4}}));
    EXPECT_EQ(runs(b, 0, 2), (std::vector<VisualRun>{{0, 2, 0}}));
    // Each paragraph decides its own level.
    const std::string mixed = kAlef + "\nabc\xE2\x80\xA9" + kBet;
    BidiText m(mixed, BaseDirection::Auto);
    ASSERT_EQ(m.paragraphs().size(), 3u);
    EXPECT_EQ(m.paragraphs()[0].level, 1);
    EXPECT_EQ(m.paragraphs()[1].level, 0);
    EXPECT_EQ(m.paragraphs()[2].level, 1);
}

TEST(BidiText, TrailingSpacesTakeTheParagraphLevel) {
    const std::string text = "abc  ";
    BidiText b(text, BaseDirection::RightToLeft);
    // Display order: the spaces at the paragraph's end, on the left.
    EXPECT_EQ(runs(b, 0, 5), (std::vector<VisualRun>{{3, 5, 1}, {0, 3, 2}}));
    // A line that ends before the spaces' end still resets them.
    EXPECT_EQ(runs(b, 0, 4), (std::vector<VisualRun>{{3, 4, 1}, {0, 3, 2}}));
    // A space between letters is not trailing.
    EXPECT_EQ(runs(b, 0, 3), (std::vector<VisualRun>{{0, 3, 2}}));
}

TEST(BidiText, FirstStrongIsolatesResolveFromTheirContent) {
    const std::string text = kFsi + kAlef + kPdi + kFsi + "a" + kPdi + kFsi + kPdi;
    BidiText b(text, BaseDirection::LeftToRight);
    EXPECT_EQ(b.classes()[0], BidiClass::RLI);
    EXPECT_EQ(b.classes()[2], BidiClass::RLI);  // every byte of the character
    EXPECT_EQ(b.classes()[8], BidiClass::LRI);
    EXPECT_EQ(b.classes()[15], BidiClass::LRI);  // no strong character
    // Strong characters of a nested isolate do not count.
    const std::string nested = kFsi + kLri + "a" + kPdi + kAlef + kPdi;
    EXPECT_EQ(BidiText(nested, BaseDirection::LeftToRight).classes()[0], BidiClass::RLI);
}

TEST(BidiText, LineChecksInOrder) {
    const std::string text = "a" + kAlef + "b";  // bytes: a, D7, 90, b
    BidiText b(text, BaseDirection::LeftToRight);
    struct Case {
        std::uint64_t start, end;
        TextError error;
    };
    const Case cases[] = {
        {5, 3, TextError{LineOutsideParagraph{5, 3}}},
        {0, 5, TextError{LineOutsideParagraph{0, 5}}},
        {2, 3, TextError{NotCharBoundary{2}}},
        {0, 2, TextError{NotCharBoundary{2}}},
    };
    for (const auto& c : cases) {
        auto r = b.visual_runs(c.start, c.end);
        ASSERT_FALSE(r.has_value()) << c.start << ".." << c.end;
        EXPECT_EQ(r.error(), c.error) << c.start << ".." << c.end;
    }
    // Both ends inside characters: start is reported.
    const std::string both = kAlef + kBet;
    BidiText two(both, BaseDirection::LeftToRight);
    EXPECT_EQ(two.visual_runs(1, 3).error(), (TextError{NotCharBoundary{1}}));
    // An empty line is empty wherever it lies inside the text, even mid-character.
    EXPECT_TRUE(runs(b, 2, 2).empty());
    EXPECT_TRUE(runs(b, 4, 4).empty());
}

TEST(BidiText, IllFormedBytesAreCharactersOfTheirOwn) {
    const std::string text = "a\xE2\x82" "b\x80";
    BidiText b(text, BaseDirection::Auto);
    EXPECT_EQ(b.levels().size(), text.size());
    EXPECT_TRUE(b.visual_runs(2, 3).has_value());
    EXPECT_TRUE(b.visual_runs(0, text.size()).has_value());
}

TEST(BidiText, NestedLevelsReverseFromTheHighest) {
    // RLE a b PDF in an LTR paragraph: "ab" at level 2 stays in order.
    const std::string rle = "\xE2\x80\xAB", pdf = "\xE2\x80\xAC";
    const std::string text = "x" + rle + kAlef + "ab" + pdf + "y";
    BidiText b(text, BaseDirection::LeftToRight);
    auto r = runs(b, 0, text.size());
    // x, then the embedding displayed right to left: "ab" (level 2) left of alef (level 1), then y.
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r.front().start, 0u);
    EXPECT_EQ(r.back().end, text.size());
    std::vector<std::uint64_t> starts;
    for (const auto& run : r) starts.push_back(run.start);
    const auto alef = std::find(starts.begin(), starts.end(), 4u);
    const auto ab = std::find(starts.begin(), starts.end(), 6u);
    ASSERT_NE(alef, starts.end());
    ASSERT_NE(ab, starts.end());
    EXPECT_LT(ab - starts.begin(), alef - starts.begin());
}

}  // namespace
}  // namespace pelkrender_text::bidi
