#include <gtest/gtest.h>

#include "base/xml_pull.hpp"
#include "pelkxl_core/ooxml.hpp"
#include "pelkxl_core/styles.hpp"

namespace {

using namespace pelkxl_core;
using styles::XfEntry;

base::ByteView bv(std::string_view s) { return base::as_bytes(s); }

std::optional<std::string> attr(std::string_view tag, std::string_view name) {
    base::xml_pull::Reader r(tag);
    auto ev = r.next();
    if (!ev) return std::string("<reader error>");
    return ooxml::attr_value(*ev, name);
}

TEST(AttrValue, Cases) {
    EXPECT_EQ(attr("<xf numFmtId=\"14\"/>", "numFmtId"), "14");
    EXPECT_EQ(attr("<xf a='1' a='2'/>", "a"), "1");
    EXPECT_EQ(attr("<xf x:a=\"p\" a=\"q\"/>", "a"), "q");
    EXPECT_EQ(attr("<xf x:a=\"p\" a=\"q\"/>", "x:a"), "p");
    EXPECT_EQ(attr("<xf A=\"1\"/>", "a"), std::nullopt);
    EXPECT_EQ(attr("<numFmt formatCode=\"&quot;$&quot;#,##0&#x20;&amp;&#65;\">", "formatCode"), "\"$\"#,##0 &A");
    EXPECT_EQ(attr("<numFmt formatCode=\"a&bogus;b\">", "formatCode"), "a&bogus;b");
    EXPECT_EQ(attr("<xf broken good=\"1\"/>", "good"), "1");
    EXPECT_EQ(attr("<xf/>", "a"), std::nullopt);
}

TEST(ParseId, Grammar) {
    EXPECT_EQ(styles::parse_id("7"), 7u);
    EXPECT_EQ(styles::parse_id("+7"), 7u);
    EXPECT_EQ(styles::parse_id("4294967295"), 4294967295u);
    EXPECT_EQ(styles::parse_id("007"), 7u);
    for (const char* bad : {"", "+", "-1", "4294967296", "1.0", " 1", "1a", "++1", "99999999999999999999"}) {
        EXPECT_EQ(styles::parse_id(bad), std::nullopt) << bad;
    }
}

constexpr std::string_view kStyles = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="3"><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/><numFmt numFmtId="165" formatCode="&quot;$&quot;0.00"></numFmt>
<numFmt numFmtId="166"/><numFmt formatCode="0"/><numFmt numFmtId="x" formatCode="0"/><numFmt numFmtId="164" formatCode="dd/mm/yy"/></numFmts>
<numFmt numFmtId="170" formatCode="outside"/>
<cellStyleXfs count="1"><xf numFmtId="9" fontId="9" fillId="9" borderId="9"/></cellStyleXfs>
<cellXfs count="4">
<xf numFmtId="14"/>
<xf numFmtId="+7" fontId="-1" fillId="" borderId="4294967296"><alignment horizontal="center"/></xf>
<xf numFmtId="164" fontId="2" fillId="3" borderId="1" xfId="0" applyNumberFormat="1"/>
<extLst><xf numFmtId="1"/></extLst>
</cellXfs>
<cellXfs/>
<xf numFmtId="99"/>
</styleSheet>)";

TEST(StylesPart, CellXfs) {
    auto xfs = styles::parse_cellxfs(bv(kStyles));
    EXPECT_EQ(xfs, (std::vector<XfEntry>{{14, 0, 0, 0}, {7, 0, 0, 0}, {164, 2, 3, 1}, {1, 0, 0, 0}}));
}

TEST(StylesPart, NumFmts) {
    auto fmts = styles::parse_num_fmts(bv(kStyles));
    ASSERT_TRUE(fmts) << fmts.error();
    EXPECT_EQ(fmts->size(), 2u);
    EXPECT_EQ(fmts->at(164), "dd/mm/yy");
    EXPECT_EQ(fmts->at(165), "\"$\"0.00");
}

TEST(StylesPart, PrefixedDocumentReadsTheSame) {
    constexpr std::string_view prefixed = R"(<x:styleSheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<x:numFmts><x:numFmt numFmtId="164" formatCode="0.0"/><x:numFmt x:numFmtId="165" formatCode="0.0"/></x:numFmts>
<x:cellXfs><x:xf numFmtId="164" fontId="1"/><x:xf x:numFmtId="3"/></x:cellXfs></x:styleSheet>)";
    EXPECT_EQ(styles::parse_cellxfs(bv(prefixed)), (std::vector<XfEntry>{{164, 1, 0, 0}, {0, 0, 0, 0}}));
    auto fmts = styles::parse_num_fmts(bv(prefixed));
    ASSERT_TRUE(fmts);
    EXPECT_EQ(fmts->size(), 1u);
    EXPECT_EQ(fmts->at(164), "0.0");
}

TEST(StylesPart, TruncatedPart) {
    constexpr std::string_view cut =
        R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="0.0"/></numFmts><cellXfs><xf numFmtId="1"/><xf numFmtId="2"/><xf numFm)";
    EXPECT_EQ(styles::parse_cellxfs(bv(cut)), (std::vector<XfEntry>{{1, 0, 0, 0}, {2, 0, 0, 0}}));
    auto fmts = styles::parse_num_fmts(bv(cut));
    ASSERT_FALSE(fmts);
    EXPECT_TRUE(fmts.error().starts_with("failed to parse styles.xml: ")) << fmts.error();
    EXPECT_GT(fmts.error().size(), std::string_view("failed to parse styles.xml: ").size());
}

// A styles part whose cellXfs and numFmts hold markup-compatibility blocks.
std::string compat_styles(std::string_view fmts, std::string_view xfs) {
    return std::string(R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                       R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" )"
                       R"(xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">)") +
           "<numFmts>" + std::string(fmts) + "</numFmts><cellXfs>" + std::string(xfs) + "</cellXfs></styleSheet>";
}

TEST(StylesPart, CompatibilityBlocksReadTheFallbackOnce) {
    // Counting the Choice too would move the percent format of style 2 to
    // style 3 and give style 2 the date format.
    const auto shifted = compat_styles("",
                                       R"(<xf numFmtId="0"/><mc:AlternateContent><mc:Choice Requires="x14">)"
                                       R"(<xf numFmtId="14"/></mc:Choice><mc:Fallback><xf numFmtId="14"/></mc:Fallback>)"
                                       R"(</mc:AlternateContent><xf numFmtId="9"/>)");
    const auto xfs = styles::parse_cellxfs(bv(shifted));
    ASSERT_EQ(xfs, (std::vector<XfEntry>{{0}, {14}, {9}}));
    EXPECT_EQ(styles::builtin_num_fmt(xfs[2].num_fmt_id), "0%");

    struct Case {
        const char* name;
        const char* xfs;
        std::vector<XfEntry> want;
    };
    const Case cases[] = {
        {"no fallback", R"(<mc:AlternateContent><mc:Choice Requires="x14"><xf numFmtId="1"/></mc:Choice>)"
                        R"(</mc:AlternateContent><xf numFmtId="2"/>)",
         {{2}}},
        {"first fallback only", R"(<mc:AlternateContent><mc:Fallback><xf numFmtId="1"/><xf numFmtId="2"/></mc:Fallback>)"
                                R"(<mc:Fallback><xf numFmtId="3"/></mc:Fallback></mc:AlternateContent><xf numFmtId="4"/>)",
         {{1}, {2}, {4}}},
        {"nested in the fallback",
         R"(<mc:AlternateContent><mc:Choice Requires="x14"><mc:AlternateContent><mc:Fallback><xf numFmtId="1"/>)"
         R"(</mc:Fallback></mc:AlternateContent></mc:Choice><mc:Fallback><mc:AlternateContent><mc:Choice Requires="x14">)"
         R"(<xf numFmtId="2"/></mc:Choice><mc:Fallback><xf numFmtId="3"/></mc:Fallback></mc:AlternateContent>)"
         R"(<xf numFmtId="4"/></mc:Fallback></mc:AlternateContent><xf numFmtId="5"/>)",
         {{3}, {4}, {5}}},
        {"other children of the block", R"(<mc:AlternateContent> <xf numFmtId="1"/><x14:xf numFmtId="2"></x14:xf>)"
                                        R"(<mc:Fallback/></mc:AlternateContent><mc:AlternateContent/><xf numFmtId="3"/>)",
         {{3}}},
        {"another namespace", R"(<x14:AlternateContent><x14:Choice><xf numFmtId="1"/></x14:Choice></x14:AlternateContent>)",
         {{1}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(styles::parse_cellxfs(bv(compat_styles("", c.xfs))), c.want) << c.name;
    }

    // A block around the whole list, and one inside numFmts.
    const std::string outer =
        R"(<styleSheet xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"><mc:AlternateContent>)"
        R"(<mc:Choice Requires="x"><cellXfs><xf numFmtId="1"/></cellXfs></mc:Choice><mc:Fallback><cellXfs>)"
        R"(<xf numFmtId="2"/></cellXfs></mc:Fallback></mc:AlternateContent></styleSheet>)";
    EXPECT_EQ(styles::parse_cellxfs(bv(outer)), (std::vector<XfEntry>{{2}}));
    auto fmts = styles::parse_num_fmts(bv(compat_styles(
        R"(<mc:AlternateContent><mc:Choice Requires="x14"><numFmt numFmtId="164" formatCode="yyyy"/></mc:Choice>)"
        R"(<mc:Fallback><numFmt numFmtId="164" formatCode="0.0%"/></mc:Fallback></mc:AlternateContent>)",
        "")));
    ASSERT_TRUE(fmts) << fmts.error();
    EXPECT_EQ(*fmts, (std::unordered_map<std::uint32_t, std::string>{{164, "0.0%"}}));
}

TEST(StylesPart, PartCutOffBetweenTagsFails) {
    const std::string whole = compat_styles(R"(<numFmt numFmtId="164" formatCode="0.0"/>)", R"(<xf numFmtId="164"/>)");
    ASSERT_TRUE(styles::parse_num_fmts(bv(whole)));
    // Cut after each tag that leaves elements open.
    for (std::size_t cut = whole.find('>') + 1; cut < whole.size(); cut = whole.find('>', cut) + 1) {
        auto fmts = styles::parse_num_fmts(bv(std::string_view(whole).substr(0, cut)));
        ASSERT_FALSE(fmts) << cut;
        EXPECT_TRUE(fmts.error().starts_with("failed to parse styles.xml: unexpected end of input: ")) << fmts.error();
    }
    const std::size_t in_fmts = whole.find("</numFmts>");
    EXPECT_EQ(styles::parse_num_fmts(bv(std::string_view(whole).substr(0, in_fmts))).error(),
              "failed to parse styles.xml: unexpected end of input: 2 elements still open at byte " +
                  std::to_string(in_fmts));
}

TEST(StylesPart, NoCellXfsAndEmptyInput) {
    EXPECT_TRUE(styles::parse_cellxfs(bv("<styleSheet><cellStyleXfs><xf numFmtId='1'/></cellStyleXfs></styleSheet>"))
                    .empty());
    EXPECT_TRUE(styles::parse_cellxfs(bv("")).empty());
    auto none = styles::parse_num_fmts(bv(""));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

}  // namespace
