#include <gtest/gtest.h>

#include <string>

#include "pelkxl_reader/xlsx/chartsheet.hpp"

namespace {

namespace m = pelkxl_reader::xlsx::models;
using pelkxl_reader::xlsx::worksheet_parse::chartsheet::parse_chartsheet;

m::WorksheetData parse(const std::string& xml) {
    auto ws = parse_chartsheet(xml);
    EXPECT_TRUE(ws.has_value()) << xml << ": " << (ws ? "" : ws.error().message);
    return ws ? std::move(*ws) : m::WorksheetData{};
}

std::string error_of(const std::string& xml) {
    auto ws = parse_chartsheet(xml);
    return ws ? std::string("(no error)") : ws.error().message;
}

TEST(Chartsheet, EmptyRootAndPrefixes) {
    const auto empty = parse("<chartsheet/>");
    EXPECT_EQ(empty.header_footer, std::nullopt);
    EXPECT_TRUE(empty.sheet_views.empty());

    const auto ws = parse(R"(<x:chartsheet xmlns:x="urn:x"><x:sheetPr codeName="Chart1"><x:tabColor rgb="FFFF0000"/>)"
                          R"(</x:sheetPr><x:sheetViews><x:sheetView zoomScale="80" workbookViewId="0"/>)"
                          R"(<x:sheetView zoomScale="50" workbookViewId="0"/></x:sheetViews>)"
                          R"(<x:sheetProtection content="1"/><x:pageMargins left="0.7" right="0.7" top="0.75" )"
                          R"(bottom="0.75" header="0.3" footer="0.3"/><x:pageSetup orientation="landscape"/>)"
                          R"(<x:drawing r:id="rId1" xmlns:r="urn:r"/></x:chartsheet>)");
    ASSERT_TRUE(ws.sheet_properties);
    EXPECT_EQ(ws.sheet_properties->code_name, "Chart1");
    EXPECT_TRUE(ws.sheet_properties->tab_color);
    ASSERT_EQ(ws.sheet_views.size(), 1u);
    EXPECT_EQ(ws.sheet_views[0].zoom_scale, 80u);
    EXPECT_TRUE(ws.sheet_protection);
    ASSERT_TRUE(ws.page_margins);
    EXPECT_EQ(ws.page_margins->header, 0.3);
    ASSERT_TRUE(ws.page_setup);
    EXPECT_EQ(ws.page_setup->orientation, "landscape");
}

TEST(Chartsheet, PageSetupFlagsCreateProperties) {
    const auto ws = parse(R"(<chartsheet><sheetPr><pageSetUpPr fitToPage="1"/></sheetPr></chartsheet>)");
    ASSERT_TRUE(ws.sheet_properties);
    EXPECT_EQ(ws.sheet_properties->fit_to_page, true);
    EXPECT_EQ(ws.sheet_properties->auto_page_breaks, std::nullopt);
}

TEST(Chartsheet, HeaderFooterTexts) {
    // Text before `headerFooter` is dropped; entities resolve before the split.
    const auto ws = parse(R"(<chartsheet><oddHeader>&amp;Cearly</oddHeader><headerFooter>)"
                          R"(<oddHeader>&amp;LLeft&amp;RRight</oddHeader><oddFooter/>)"
                          R"(<evenFooter>&amp;CPage &amp;P</evenFooter></headerFooter></chartsheet>)");
    ASSERT_TRUE(ws.header_footer);
    const auto& hf = *ws.header_footer;
    EXPECT_FALSE(hf.different_odd_even);
    EXPECT_FALSE(hf.different_first);
    EXPECT_TRUE(hf.scale_with_doc);
    EXPECT_TRUE(hf.align_with_margins);
    EXPECT_EQ(hf.items[0].left, "Left");
    EXPECT_EQ(hf.items[0].center, std::nullopt);
    EXPECT_EQ(hf.items[0].right, "Right");
    EXPECT_EQ(hf.items[1], m::HeaderFooterItemInfo{});
    EXPECT_EQ(hf.items[3].center, "Page &P");
}

TEST(Chartsheet, KnownSiblingsOfTheSchemaAreSkipped) {
    const auto ws = parse(R"(<chartsheet><customSheetViews><customSheetView guid="{1}"><pageMargins/>)"
                          R"(</customSheetView></customSheetViews><picture r:id="rId2" xmlns:r="urn:r"/>)"
                          R"(<drawingHF/><webPublishItems count="1"><webPublishItem/></webPublishItems>)"
                          R"(<extLst><ext uri="x"><anything/></ext></extLst><sheetView zoomScale="70"/></chartsheet>)");
    ASSERT_EQ(ws.sheet_views.size(), 1u);
    EXPECT_EQ(ws.sheet_views[0].zoom_scale, 70u);
}

TEST(Chartsheet, Errors) {
    struct Case {
        std::string xml;
        std::string message;
    };
    const Case cases[] = {
        {"<worksheet/>", "expected chartsheet root"},
        {"<chartsheet/><chartsheet/>", "expected chartsheet root"},
        {"<chartsheet><sheetData/></chartsheet>", "chartsheet content <sheetData>"},
        {"<chartsheet><sheetViews><chartsheet/></sheetViews></chartsheet>", "chartsheet content <chartsheet>"},
        {"<chartsheet><headerFooter><oddHeader>&nbsp;</oddHeader></headerFooter></chartsheet>",
         "chartsheet text: unknown XML entity: nbsp"},
        {R"(<chartsheet><pageMargins left="1"/></chartsheet>)", "invalid chartsheet pageMargins"},
        {"<chartsheet><sheetViews>", "truncated chartsheet: EOF before </chartsheet> close tag"},
        {"", "truncated chartsheet: EOF before </chartsheet> close tag"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.xml), c.message) << c.xml;
    EXPECT_TRUE(error_of("<chartsheet><sheetViews").starts_with("failed to parse chartsheet: "));
    // Text after the closed root is ignored.
    EXPECT_EQ(error_of("<chartsheet/>  "), "(no error)");
}

}  // namespace
