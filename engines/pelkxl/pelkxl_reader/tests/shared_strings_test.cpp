#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelkxl_reader/xlsx/shared_strings.hpp"

namespace {

namespace m = pelkxl_reader::xlsx::models;
using pelkxl_reader::xlsx::shared_strings::parse_shared_strings;

std::vector<std::string> texts(const m::SharedStrings& table) {
    std::vector<std::string> out;
    for (const auto& t : table.texts) out.push_back(*t);
    return out;
}

using Texts = std::vector<std::string>;

TEST(SharedStringsPart, CountsAndTexts) {
    struct Case {
        const char* xml;
        std::optional<std::uint64_t> count;
        std::optional<std::uint64_t> unique;
        Texts texts;
    };
    const Case cases[] = {
        {R"(<sst count="10" uniqueCount="3"><si><t>a</t></si><si><t>b</t></si><si><t>c</t></si></sst>)", 10, 3,
         {"a", "b", "c"}},
        {R"(<sst count="-1" uniqueCount="1e3"/>)", std::nullopt, std::nullopt, {}},
        {R"(<sst count="+7" uniqueCount="+"/>)", 7, std::nullopt, {}},
        {R"(<sst count="18446744073709551615" uniqueCount="18446744073709551616"/>)", UINT64_MAX, std::nullopt, {}},
        {R"(<sst><si><t>a&amp;b</t></si><si/><si><t/></si></sst>)", std::nullopt, std::nullopt, {"a&b", "", ""}},
        {"<sst><si><t>_x000D__x000A_|\r\n|\r|_x005F_|_X000D_</t></si></sst>", std::nullopt, std::nullopt,
         {"\r\n|\n|\n|_|_X000D_"}},
        {R"(<x:sst xmlns:x="u"><x:si><x:t>p</x:t></x:si><SI><t>q</t></SI></x:sst>)", std::nullopt, std::nullopt,
         {"p"}},
        {R"(<sst><sstItem><t>old</t></sstItem></sst>)", std::nullopt, std::nullopt, {"old"}},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_shared_strings(c.xml);
        ASSERT_TRUE(parsed) << c.xml << ": " << parsed.error().to_string();
        EXPECT_EQ(parsed->count, c.count) << c.xml;
        EXPECT_EQ(parsed->unique_count, c.unique) << c.xml;
        EXPECT_EQ(texts(parsed->table), c.texts) << c.xml;
        EXPECT_EQ(parsed->table.runs.size(), c.texts.size());
        EXPECT_EQ(parsed->table.phonetics.size(), c.texts.size());
        for (std::size_t i = 0; i < c.texts.size(); ++i) {
            EXPECT_FALSE(parsed->table.runs[i]) << c.xml;
            EXPECT_FALSE(parsed->table.phonetics[i]) << c.xml;
        }
    }
}

TEST(SharedStringsPart, RunsAndPhonetics) {
    const auto parsed = parse_shared_strings(
        R"(<sst><si><t>Hello</t><r><rPr><b/></rPr><t>World</t></r><r><t>?</t></r><t>!</t></si>)"
        R"(<si><t>漢字</t><rPh sb="0" eb="2"><t>かんじ</t></rPh><rPh sb="x"><t>z</t></rPh><phoneticPr fontId="1" type="Hiragana"/></si>)"
        R"(<si><t>a</t><phoneticPr fontId="2"/></si></sst>)");
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    EXPECT_EQ(texts(parsed->table), (Texts{"HelloWorld?!", "漢字", "a"}));

    const auto& runs = parsed->table.runs[0];
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 3u);
    EXPECT_EQ((*runs)[0].text, "Hello");
    EXPECT_FALSE((*runs)[0].font);
    EXPECT_EQ((*runs)[1].text, "World");
    ASSERT_TRUE((*runs)[1].font);
    EXPECT_EQ((*runs)[1].font->bold, true);
    EXPECT_EQ((*runs)[2].text, "?");
    EXPECT_FALSE((*runs)[2].font);
    EXPECT_FALSE(parsed->table.phonetics[0]);

    EXPECT_FALSE(parsed->table.runs[1]);
    const auto& ph = parsed->table.phonetics[1];
    ASSERT_TRUE(ph);
    ASSERT_EQ(ph->runs.size(), 2u);
    EXPECT_EQ(ph->runs[0], (m::PhoneticRunInfo{"かんじ", 0, 2}));
    EXPECT_EQ(ph->runs[1], (m::PhoneticRunInfo{"z", 0, 0}));
    ASSERT_TRUE(ph->properties);
    EXPECT_EQ(ph->properties->font_id, 1u);
    EXPECT_EQ(ph->properties->phonetic_type, "Hiragana");
    ASSERT_TRUE(parsed->table.phonetics[2]);
    EXPECT_TRUE(parsed->table.phonetics[2]->runs.empty());
    EXPECT_EQ(parsed->table.phonetics[2]->properties->font_id, 2u);
}

TEST(SharedStringsPart, Failures) {
    struct Case {
        const char* xml;
        const char* message;
    };
    const Case cases[] = {
        {"<sst/><sst/>", "multiple XML document roots"},
        {"<sst><si><t>a</t></si>", "incomplete XML document"},
        {"<sst><si><t>a</si></sst>", "failed to parse xl/sharedStrings.xml: "},
        {"<sst><si><t>&nope;</t></si></sst>", "nope"},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_shared_strings(c.xml);
        ASSERT_FALSE(parsed) << c.xml;
        EXPECT_NE(parsed.error().to_string().find(c.message), std::string::npos)
            << c.xml << ": " << parsed.error().to_string();
    }
}

TEST(SharedStringsPart, PlainValues) {
    const auto values = pelkxl_reader::xlsx::book::shared_string_values(
        R"(<sst count="3"><si><t>a</t></si><si/><si><r><t>b</t></r><r><rPr><b/></rPr><t>c</t></r>)"
        R"(<rPh sb="0" eb="1"><t>x</t></rPh></si></sst>)");
    ASSERT_TRUE(values);
    std::vector<std::string> texts;
    for (const auto& t : *values) texts.push_back(*t);
    EXPECT_EQ(texts, (Texts{"a", "", "bc"}));
    const auto failed = pelkxl_reader::xlsx::book::shared_string_values("<sst><si><t>a</si></sst>");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().to_string().starts_with("failed to parse xl/sharedStrings.xml: "));
}

}  // namespace
