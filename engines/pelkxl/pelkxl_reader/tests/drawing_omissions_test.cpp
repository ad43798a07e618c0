#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelkxl_reader/xlsx/drawing_omissions.hpp"

namespace {

namespace xml = base::xml_pull;
namespace dm = pelkxl_reader::xlsx::models::drawing_models;
using namespace pelkxl_reader::xlsx::worksheet_parse;

TEST(DrawingOmissions, Classification) {
    struct Case {
        std::optional<std::string_view> uri;
        std::optional<std::string_view> label;
    };
    const Case cases[] = {
        {"http://schemas.openxmlformats.org/drawingml/2006/chart", std::nullopt},
        {"http://purl.oclc.org/ooxml/drawingml/chart", std::nullopt},
        {"http://schemas.microsoft.com/office/drawing/2014/chartex", std::nullopt},
        {"http://schemas.openxmlformats.org/drawingml/2006/Chart", "DrawingML graphic frame"},
        {"http://schemas.openxmlformats.org/drawingml/2006/chart/", "DrawingML graphic frame"},
        {"http://schemas.openxmlformats.org/drawingml/2006/diagram", "SmartArt diagram"},
        {"http://schemas.microsoft.com/office/word/2010/wordprocessingShape", "WordArt object"},
        {"/wordprocessingShape", "WordArt object"},
        {"/table", "DrawingML table"},
        {"", "DrawingML graphic frame"},
        {std::nullopt, "DrawingML graphic frame"},
    };
    for (const auto& c : cases) {
        const auto o = graphic_frame_omission(c.uri);
        EXPECT_EQ(o.has_value(), c.label.has_value()) << c.uri.value_or("(absent)");
        if (o && c.label) {
            EXPECT_EQ(o->label, *c.label);
        }
    }
    EXPECT_EQ(graphic_frame_omission("a/diagram")->feature, "SmartArt diagram rendering");
}

TEST(DrawingOmissions, Placement) {
    const dm::DrawingAnchor anchor = dm::TwoCellAnchor{"twoCell", {1, 2, 0, 0}, {3, 4, 0, 0}};
    std::vector<dm::ShapeInfo> shapes;
    const auto chart = graphic_frame_omission("http://schemas.openxmlformats.org/drawingml/2006/chart");
    const auto smartart = graphic_frame_omission("x/diagram");

    push_graphic_frame_shape(shapes, anchor, false, chart);  // charts outside groups: none
    EXPECT_TRUE(shapes.empty());
    push_graphic_frame_shape(shapes, std::nullopt, false, smartart);  // no anchor: none
    push_graphic_frame_shape(shapes, std::nullopt, true, smartart);
    EXPECT_TRUE(shapes.empty());

    push_graphic_frame_shape(shapes, anchor, false, smartart);
    push_graphic_frame_shape(shapes, anchor, true, chart);
    push_graphic_frame_shape(shapes, anchor, true, smartart);
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_EQ(shapes[0].kind, "unsupported");
    EXPECT_EQ(shapes[0].name, "SmartArt diagram");
    EXPECT_EQ(shapes[0].omitted_features, std::vector<std::string>{"SmartArt diagram rendering"});
    EXPECT_EQ(shapes[0].anchor, anchor);
    EXPECT_EQ(shapes[1].name, "grouped drawing");
    EXPECT_EQ(shapes[1].omitted_features, std::vector<std::string>{"grouped chart"});
    EXPECT_EQ(shapes[2].omitted_features, std::vector<std::string>{"SmartArt diagram rendering"});
}

TEST(ThemeSchemeColor, SlotsOfTheColourScheme) {
    std::vector<std::pair<std::string, std::string>> entries;
    const auto feed = [&](std::vector<std::string_view> path, const std::string& tag) {
        xml::Reader reader(tag);
        theme_scheme_color(path, *reader.next(), entries);
    };
    feed({"theme", "themeElements", "clrScheme", "dk1"}, R"(<a:sysClr val="windowText" lastClr="000000"/>)");
    feed({"clrScheme", "accent1"}, R"(<a:srgbClr val="4472C4"/>)");
    feed({"clrScheme", "accent1"}, R"(<a:srgbClr val="111111"/>)");  // kept: no dedupe
    feed({"clrScheme", "dk2"}, R"(<a:sysClr val="windowText"/>)");
    feed({"clrScheme", "accent2"}, R"(<a:prstClr val="red"/>)");
    feed({"theme", "clrScheme"}, R"(<a:srgbClr val="222222"/>)");
    feed({"fontScheme", "accent1"}, R"(<a:srgbClr val="333333"/>)");
    feed({"clrScheme", "Accent1"}, R"(<a:srgbClr val="444444"/>)");
    const std::vector<std::pair<std::string, std::string>> want = {
        {"dk1", "000000"}, {"accent1", "4472C4"}, {"accent1", "111111"}};
    EXPECT_EQ(entries, want);
}

}  // namespace
