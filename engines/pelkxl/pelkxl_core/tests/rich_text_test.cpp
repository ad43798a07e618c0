#include <gtest/gtest.h>

#include <cmath>

#include "pelkxl_core/rich_text.hpp"

namespace {

using pelkxl_core::rich_text::emit_runs;
using pelkxl_reader::xlsx::models::RichTextRun;
using pelkxl_reader::xlsx::models::RunFontInfo;

std::string one(RichTextRun r) { return emit_runs(std::span<const RichTextRun>(&r, 1)); }

TEST(RichText, PlainAndEmpty) {
    EXPECT_EQ(emit_runs({}), "");
    EXPECT_EQ(one({std::nullopt, "a<b"}), "<r><t>a&lt;b</t></r>");
    EXPECT_EQ(one({RunFontInfo{}, ""}), "<r><rPr></rPr><t></t></r>");
    EXPECT_EQ(one({std::nullopt, "say \"hi\" & >"}), "<r><t>say \"hi\" &amp; &gt;</t></r>");
    // Characters XML cannot carry, CR and an escape-like "_" as escapes.
    EXPECT_EQ(one({std::nullopt, "a\x01_x0041_\r"}), "<r><t>a_x0001__x005F_x0041__x000d_</t></r>");
    EXPECT_EQ(one({std::nullopt, "\xEF\xBF\xBF<\n"}), "<r><t>_xFFFF_&lt;_x000a_</t></r>");
}

TEST(RichText, FlagsOrder) {
    RunFontInfo f;
    f.bold = true;
    f.italic = false;
    f.strikethrough = true;
    f.extend = false;
    f.outline = true;
    f.underline = "single";
    f.size = 11.0;
    EXPECT_EQ(one({f, "x"}),
              "<r><rPr><b/><i val=\"0\"/><strike/><outline/><extend val=\"0\"/><u/><sz val=\"11\"/></rPr>"
              "<t>x</t></r>");
    f = {};
    f.underline = "double";
    f.size = 10.5;
    f.shadow = true;
    f.condense = false;
    EXPECT_EQ(one({f, "x"}),
              "<r><rPr><shadow/><condense val=\"0\"/><u val=\"double\"/><sz val=\"10.5\"/></rPr><t>x</t></r>");
}

TEST(RichText, Colors) {
    struct Case {
        std::optional<std::string> color;
        std::optional<bool> automatic;
        std::optional<double> tint;
        const char* want;
    };
    const Case cases[] = {
        {"theme:1", std::nullopt, -0.25, "<color theme=\"1\" tint=\"-0.25\"/>"},
        {"FF0000FF", std::nullopt, std::nullopt, "<color rgb=\"FF0000FF\"/>"},
        {"indexed:64", true, std::nullopt, "<color indexed=\"64\" auto=\"1\"/>"},
        {std::nullopt, false, std::nullopt, "<color auto=\"0\"/>"},
        {std::nullopt, std::nullopt, 0.5, ""},
        {"theme", std::nullopt, std::nullopt, "<color rgb=\"theme\"/>"},
        {"indexed", std::nullopt, std::nullopt, "<color rgb=\"indexed\"/>"},
        {"a\"&b", std::nullopt, 1e-7, "<color rgb=\"a&quot;&amp;b\" tint=\"0.0000001\"/>"},
    };
    for (const auto& c : cases) {
        RunFontInfo f;
        f.color = c.color;
        f.color_auto = c.automatic;
        f.color_tint = c.tint;
        EXPECT_EQ(one({f, "x"}), std::string("<r><rPr>") + c.want + "</rPr><t>x</t></r>");
    }
}

TEST(RichText, NamedValues) {
    RunFontInfo f;
    f.font_name = "A \"B\" & <C>";
    f.family = -2;
    f.charset = 186;
    f.vert_align = "superscript";
    f.scheme = "minor";
    EXPECT_EQ(one({f, "x"}),
              "<r><rPr><rFont val=\"A &quot;B&quot; &amp; &lt;C&gt;\"/><family val=\"-2\"/><charset val=\"186\"/>"
              "<vertAlign val=\"superscript\"/><scheme val=\"minor\"/></rPr><t>x</t></r>");
}

TEST(RichText, NumberText) {
    using pelkxl_core::rich_text::number_text;
    EXPECT_EQ(number_text(11.0), "11");
    EXPECT_EQ(number_text(-0.0), "0");
    EXPECT_EQ(number_text(10.5), "10.5");
    EXPECT_EQ(number_text(0.1), "0.1");
    EXPECT_EQ(number_text(1.5e-7), "0.00000015");
    EXPECT_EQ(number_text(1e20), "100000000000000000000");
    EXPECT_EQ(number_text(123456.789), "123456.789");
    EXPECT_EQ(number_text(std::nan("")), "NaN");
    EXPECT_EQ(number_text(-INFINITY), "-inf");
}

TEST(RichText, PreserveSpace) {
    struct Case {
        const char* text;
        bool preserve;
    };
    const Case cases[] = {{" lead", true},      {"trail ", true},     {"\tx", false},
                          {"x\xC2\xA0", true},  {"in side", false},   {"\xE3\x80\x80x", true},
                          {"x\xE2\x80\xAF", true}, {"\xC3\xA9", false}, {"", false}};
    for (const auto& c : cases) {
        auto out = one({std::nullopt, c.text});
        EXPECT_EQ(out.find("xml:space=\"preserve\"") != std::string::npos, c.preserve) << out;
    }
}

TEST(RichText, SeveralRuns) {
    std::vector<RichTextRun> runs(2);
    runs[0].text = "Hello ";
    runs[1].font = RunFontInfo{};
    runs[1].font->bold = true;
    runs[1].text = "World";
    EXPECT_EQ(emit_runs(runs),
              "<r><t xml:space=\"preserve\">Hello </t></r><r><rPr><b/></rPr><t>World</t></r>");
}

}  // namespace
