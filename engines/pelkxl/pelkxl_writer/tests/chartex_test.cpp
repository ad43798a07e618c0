// Chart-extension chart parts and their style parts.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <functional>
#include <limits>

#include "pelkxl_writer/emit/chartex.hpp"

namespace ch = pelkxl_writer::model::chart;
namespace ex = pelkxl_writer::emit::chartex;
using pelkxl_writer::model::image::OneCellAnchor;

namespace {

ch::Chart chart(ch::ChartExLayout layout) {
    ch::Chart c(ch::ChartKind::ChartEx, OneCellAnchor{});
    c.chartex->layout = layout;
    c.legend.reset();
    return c;
}

std::string part(const ch::Chart& c) {
    std::string xml = ex::emit_waterfall_chart_xml(c);
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml.c_str())) << xml;
    return xml;
}

bool has(const std::string& text, std::string_view piece) { return text.find(piece) != std::string::npos; }

}  // namespace

TEST(ChartExPart, DefaultWaterfall) {
    EXPECT_EQ(part(chart(ch::ChartExLayout::Waterfall)),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<cx:chartSpace "
              "xmlns:cx=\"http://schemas.microsoft.com/office/drawing/2014/chartex\" "
              "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><cx:chartData>"
              "<cx:data id=\"0\"><cx:strDim type=\"cat\"><cx:lvl ptCount=\"0\"></cx:lvl></cx:strDim><cx:numDim "
              "type=\"val\"><cx:lvl ptCount=\"0\"></cx:lvl></cx:numDim></cx:data></cx:chartData><cx:chart><cx:plotArea>"
              "<cx:plotAreaRegion><cx:series layoutId=\"waterfall\" uniqueId=\"{00000000-0000-4000-8000-000000000000}\">"
              "<cx:dataId val=\"0\"/><cx:layoutPr><cx:visibility connectorLines=\"1\"/></cx:layoutPr></cx:series>"
              "</cx:plotAreaRegion><cx:axis id=\"0\"><cx:catScaling gapWidth=\"0\"/><cx:tickLabels/></cx:axis>"
              "<cx:axis id=\"1\"><cx:valScaling/><cx:tickLabels/></cx:axis></cx:plotArea></cx:chart></cx:chartSpace>");
    // No options at all: a waterfall; no connector flag and no subtotals: no layout properties.
    auto bare = chart(ch::ChartExLayout::Waterfall);
    bare.chartex.reset();
    bare.waterfall_connector_lines.reset();
    EXPECT_TRUE(has(part(bare), "<cx:dataId val=\"0\"/></cx:series>"));
    bare.waterfall_subtotals = {3, 1};
    EXPECT_TRUE(has(part(bare), "<cx:layoutPr><cx:subtotals><cx:idx val=\"3\"/><cx:idx val=\"1\"/></cx:subtotals>"
                                "</cx:layoutPr>"));
}

TEST(ChartExPart, PointsAndCounts) {
    struct Case {
        const char* name;
        std::function<void(ch::Chart&)> set;
        const char* want;
    } cases[] = {
        {"largest index wins", [](auto& c) { c.chartex_categories = {{0, "a"}, {7, "b"}}; c.chartex_category_count = 3; },
         "<cx:strDim type=\"cat\"><cx:lvl ptCount=\"8\"><cx:pt idx=\"0\">a</cx:pt><cx:pt idx=\"7\">b</cx:pt></cx:lvl>"},
        {"declared count wins", [](auto& c) { c.chartex_categories = {{0, "a"}, {1, "b"}}; c.chartex_category_count = 5; },
         "<cx:lvl ptCount=\"5\">"},
        {"formula without points", [](auto& c) {
             ch::Series s;
             s.categories = ch::Reference{"S", "A2:A5"};
             s.values = ch::Reference{"S", "B2:B5"};
             c.series = {s};
         },
         "<cx:strDim type=\"cat\"><cx:f>'S'!$A$2:$A$5</cx:f></cx:strDim><cx:numDim type=\"val\"><cx:f>'S'!$B$2:$B$5</cx:f>"
         "</cx:numDim>"},
        {"values", [](auto& c) {
             c.chartex_values = {{0, 0.5, std::nullopt}, {1, 3, std::nullopt}, {2, 1e-7, std::nullopt}, {3, -0.0, std::nullopt},
                                 {4, std::numeric_limits<double>::quiet_NaN(), std::nullopt},
                                 {5, std::numeric_limits<double>::infinity(), std::nullopt}, {6, 1e21, std::nullopt}};
         },
         "<cx:lvl ptCount=\"7\"><cx:pt idx=\"0\">0.5</cx:pt><cx:pt idx=\"1\">3</cx:pt><cx:pt idx=\"2\">0.0000001</cx:pt>"
         "<cx:pt idx=\"3\">-0</cx:pt><cx:pt idx=\"6\">1000000000000000000000</cx:pt></cx:lvl>"},
        {"largest index", [](auto& c) { c.chartex_values = {{4294967295u, 1, std::nullopt}}; },
         "<cx:lvl ptCount=\"4294967296\"><cx:pt idx=\"4294967295\">1</cx:pt>"},
        {"escaped texts", [](auto& c) { c.chartex_categories = {{0, std::string("a<&\x01", 4)}}; },
         "<cx:pt idx=\"0\">a&lt;&amp;</cx:pt>"},
        {"title joined", [](auto& c) {
             c.title = ch::ChartTitle{};
             c.title->runs = {ch::TitleRun{.text = "Net ", .size = 20}, ch::TitleRun{.text = "P&L"}};
         },
         "<cx:chart><cx:title><cx:tx><cx:rich><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>Net P&amp;L</a:t></a:r></a:p>"
         "</cx:rich></cx:tx></cx:title><cx:plotArea>"},
        {"legend", [](auto& c) { c.legend = ch::Legend{}; }, "</cx:plotArea><cx:legend pos=\"r\"/></cx:chart>"},
        {"legend overlay", [](auto& c) { c.legend = ch::Legend{.overlay = false, .position = ch::LegendPosition::Bottom}; },
         "<cx:legend pos=\"b\" overlay=\"0\"/>"},
        {"globalization", [](auto& c) { c.globalization = std::vector<std::pair<std::string, std::string>>{}; },
         "</cx:chart><cx:extLst><cx:ext uri=\"{6F1C3E2A-9B4D-4E57-8A0C-3D5E7F9A1B2C}\" "
         "xmlns:zqg=\"urn:pelkxl:chart:globalization\"><zqg:globalization></zqg:globalization></cx:ext></cx:extLst>"
         "</cx:chartSpace>"},
    };
    for (const auto& c : cases) {
        auto x = chart(ch::ChartExLayout::Waterfall);
        c.set(x);
        EXPECT_TRUE(has(part(x), c.want)) << c.name << "\n" << part(x);
    }
    auto empty_title = chart(ch::ChartExLayout::Waterfall);
    empty_title.title = ch::ChartTitle{};
    empty_title.title->runs = {ch::TitleRun{}, ch::TitleRun{}};
    EXPECT_FALSE(has(part(empty_title), "cx:title"));
}

TEST(ChartExPart, Layouts) {
    using L = ch::ChartExLayout;
    struct Case {
        const char* name;
        L layout;
        std::function<void(ch::ChartExOptions&)> set;
        std::vector<const char*> want;
    } cases[] = {
        {"pareto aggregation", L::Pareto, [](auto&) {},
         {"<cx:numDim type=\"val\">",
          "<cx:series layoutId=\"clusteredColumn\" uniqueId=\"{00000000-0000-4000-8000-000000000000}\"><cx:dataId val=\"0\"/>"
          "<cx:layoutPr><cx:aggregation/></cx:layoutPr><cx:axisId val=\"1\"/></cx:series><cx:series layoutId=\"paretoLine\" "
          "ownerIdx=\"0\" uniqueId=\"{00000000-0000-4000-8000-000000000001}\"><cx:axisId val=\"2\"/></cx:series>",
          "<cx:axis id=\"0\"><cx:catScaling gapWidth=\"0\"/><cx:tickLabels/></cx:axis><cx:axis id=\"1\"><cx:valScaling/>"
          "<cx:majorGridlines/><cx:tickLabels/></cx:axis><cx:axis id=\"2\"><cx:valScaling min=\"0\" max=\"1\"/><cx:units "
          "unit=\"percentage\"/><cx:tickLabels/></cx:axis></cx:plotArea>"}},
        {"pareto overflow", L::Pareto, [](auto& o) { o.overflow = 10; }, {"<cx:binning overflow=\"10\"></cx:binning>"}},
        {"size beats count", L::Pareto, [](auto& o) { o.bin_size = 2.5; o.bin_count = 4; o.underflow = -1; o.overflow = 9; },
         {"<cx:binning underflow=\"-1\" overflow=\"9\"><cx:binSize val=\"2.5\"/></cx:binning>"}},
        {"size not finite", L::Histogram,
         [](auto& o) { o.bin_size = std::numeric_limits<double>::infinity(); o.bin_count = 3; o.overflow = std::numeric_limits<double>::quiet_NaN(); },
         {"<cx:layoutPr><cx:binning></cx:binning></cx:layoutPr>"}},
        {"histogram empty binning", L::Histogram, [](auto&) {},
         {"<cx:layoutPr><cx:binning></cx:binning></cx:layoutPr></cx:series>", "<cx:majorGridlines/>"}},
        {"histogram count", L::Histogram, [](auto& o) { o.bin_count = 12; o.underflow = std::numeric_limits<double>::quiet_NaN(); },
         {"<cx:binning><cx:binCount val=\"12\"/></cx:binning>"}},
        {"box outliers", L::BoxWhisker, [](auto& o) { o.outliers = false; },
         {"layoutId=\"boxWhisker\"", "<cx:layoutPr><cx:visibility outliers=\"0\"/></cx:layoutPr>"}},
        {"box all", L::BoxWhisker,
         [](auto& o) { o.mean_line = true; o.mean_marker = false; o.outliers = true; o.nonoutliers = false; o.quartile_method = "exclusive"; },
         {"<cx:visibility meanLine=\"1\" meanMarker=\"0\" outliers=\"1\" nonoutliers=\"0\"/><cx:statistics "
          "quartileMethod=\"exclusive\"/></cx:layoutPr>"}},
        {"funnel", L::Funnel, [](auto&) {},
         {"layoutId=\"funnel\" uniqueId=\"{00000000-0000-4000-8000-000000000000}\"><cx:dataId val=\"0\"/></cx:series>",
          "</cx:plotAreaRegion><cx:axis id=\"0\"><cx:catScaling gapWidth=\"2.19\"/><cx:tickLabels/></cx:axis></cx:plotArea>"}},
        {"treemap", L::Treemap, [](auto& o) { o.parent_label_overlapping = true; },
         {"<cx:numDim type=\"size\">", "<cx:layoutPr><cx:parentLabelLayout val=\"overlapping\"/></cx:layoutPr>",
          "</cx:plotAreaRegion></cx:plotArea>"}},
        {"sunburst", L::Sunburst, [](auto& o) { o.parent_label_overlapping = false; },
         {"layoutId=\"sunburst\"", "<cx:parentLabelLayout val=\"none\"/>"}},
        {"region map", L::RegionMap, [](auto& o) { o.region_label_layout = "all"; o.projection_type = "automatic"; },
         {"<cx:numDim type=\"colorVal\">",
          "<cx:layoutPr><cx:regionLabelLayout val=\"showAll\"/><cx:geography cultureLanguage=\"en-US\" cultureRegion=\"US\" "
          "attribution=\"Powered by Bing\"/></cx:layoutPr>",
          "</cx:plotAreaRegion></cx:plotArea>"}},
        {"region map projection", L::RegionMap, [](auto& o) { o.region_label_layout = "bestFit"; o.projection_type = "Automatic"; },
         {"<cx:regionLabelLayout val=\"bestFit\"/>", "attribution=\"Powered by Bing\" projectionType=\"Automatic\"/>"}},
        {"region map escaped", L::RegionMap, [](auto& o) { o.projection_type = "a\"b"; }, {"projectionType=\"a&quot;b\"/>"}},
    };
    for (const auto& c : cases) {
        auto x = chart(c.layout);
        c.set(*x.chartex);
        const std::string xml = part(x);
        for (const char* w : c.want) EXPECT_TRUE(has(xml, w)) << c.name << ": " << w << "\n" << xml;
    }
}

TEST(ChartExStyle, EveryLayout) {
    using L = ch::ChartExLayout;
    struct Case {
        L layout;
        const char* id;
        const char* label;
        const char* point;
    } cases[] = {
        {L::Waterfall, "366", "<cs:dataLabel><cs:lnRef idx=\"0\"/><cs:fillRef idx=\"0\"/><cs:effectRef idx=\"0\"/><cs:fontRef "
                              "idx=\"minor\"><a:schemeClr val=\"tx1\"><a:lumMod val=\"65000\"/><a:lumOff val=\"35000\"/>"
                              "</a:schemeClr></cs:fontRef><cs:defRPr sz=\"900\"/></cs:dataLabel>",
         "<cs:dataPoint><cs:lnRef idx=\"0\"/><cs:fillRef idx=\"0\"><cs:styleClr val=\"auto\"/></cs:fillRef><cs:effectRef "
         "idx=\"0\"/><cs:fontRef idx=\"minor\"><a:schemeClr val=\"tx1\"/></cs:fontRef><cs:spPr><a:solidFill><a:schemeClr "
         "val=\"phClr\"/></a:solidFill></cs:spPr></cs:dataPoint>"},
        {L::Histogram, "366", "<cs:defRPr sz=\"900\"/></cs:dataLabel>", "<a:schemeClr val=\"phClr\"/></a:solidFill></cs:spPr></cs:dataPoint>"},
        {L::Pareto, "366", "<cs:defRPr sz=\"900\"/></cs:dataLabel>", "<a:schemeClr val=\"phClr\"/></a:solidFill></cs:spPr></cs:dataPoint>"},
        {L::Funnel, "419", "<cs:defRPr sz=\"900\"/></cs:dataLabel>", "<a:schemeClr val=\"phClr\"/></a:solidFill></cs:spPr></cs:dataPoint>"},
        {L::BoxWhisker, "406", "<cs:defRPr sz=\"900\"/></cs:dataLabel>",
         "<cs:dataPoint><cs:lnRef idx=\"0\"><cs:styleClr val=\"auto\"/></cs:lnRef><cs:fillRef idx=\"0\"><cs:styleClr "
         "val=\"auto\"/></cs:fillRef><cs:effectRef idx=\"0\"/><cs:fontRef idx=\"minor\"><a:schemeClr val=\"tx1\"/></cs:fontRef>"
         "<cs:spPr><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:ln><a:solidFill><a:schemeClr val=\"phClr\"/>"
         "</a:solidFill></a:ln></cs:spPr></cs:dataPoint>"},
        {L::Treemap, "381", "<cs:fontRef idx=\"minor\"><a:schemeClr val=\"lt1\"/></cs:fontRef><cs:defRPr sz=\"900\"/></cs:dataLabel>",
         "<a:ln w=\"19050\"><a:solidFill><a:schemeClr val=\"lt1\"/></a:solidFill></a:ln></cs:spPr></cs:dataPoint>"},
        {L::Sunburst, "381", "<a:schemeClr val=\"lt1\"/></cs:fontRef><cs:defRPr sz=\"900\"/></cs:dataLabel>",
         "<a:ln w=\"19050\"><a:solidFill><a:schemeClr val=\"lt1\"/></a:solidFill></a:ln></cs:spPr></cs:dataPoint>"},
        {L::RegionMap, "494", "</a:schemeClr></cs:fontRef><cs:defRPr sz=\"850\"/></cs:dataLabel>",
         "<a:ln w=\"3175\"><a:solidFill><a:schemeClr val=\"bg1\"/></a:solidFill></a:ln></cs:spPr></cs:dataPoint>"},
    };
    const char* kEntries[] = {"axisTitle", "categoryAxis", "chartArea", "dataLabel", "dataLabelCallout", "dataPoint",
                              "dataPoint3D", "dataPointLine", "dataPointMarker", "dataPointMarkerLayout",
                              "dataPointWireframe", "dataTable", "downBar", "dropLine", "errorBar", "floor",
                              "gridlineMajor", "gridlineMinor", "hiLoLine", "leaderLine", "legend", "plotArea",
                              "plotArea3D", "seriesAxis", "seriesLine", "title", "trendline", "trendlineLabel", "upBar",
                              "valueAxis", "wall"};
    static_assert(std::size(kEntries) == 31);
    for (const auto& c : cases) {
        const std::string xml = ex::emit_chartex_style_xml(c.layout);
        EXPECT_TRUE(xml.starts_with(std::string("<cs:chartStyle xmlns:cs=\"http://schemas.microsoft.com/office/drawing/2012/"
                                                "chartStyle\" xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/"
                                                "main\" id=\"") + c.id + "\"><cs:axisTitle>"));
        EXPECT_TRUE(xml.ends_with("</cs:wall></cs:chartStyle>"));
        EXPECT_TRUE(has(xml, c.label)) << c.id;
        EXPECT_TRUE(has(xml, c.point)) << c.id;
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(xml.c_str()));
        std::vector<std::string> names;
        for (const auto& e : doc.first_child().children()) names.push_back(e.name());
        ASSERT_EQ(names.size(), 31u);
        for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], std::string("cs:") + kEntries[i]);
        EXPECT_LE(xml.size(), 9800u);
    }
    const std::string funnel = ex::emit_chartex_style_xml(L::Funnel);
    EXPECT_FALSE(has(funnel, "</a:solidFill><a:ln></cs:spPr></cs:dataPoint>"));
    const std::string any = ex::emit_chartex_style_xml(L::Waterfall);
    EXPECT_TRUE(has(any, "<cs:chartArea mods=\"allowNoFillOverride allowNoLineOverride\"><cs:lnRef idx=\"0\"/><cs:fillRef "
                         "idx=\"0\"/><cs:effectRef idx=\"0\"/><cs:fontRef idx=\"minor\"><a:schemeClr val=\"tx1\"/></cs:fontRef>"
                         "<cs:spPr><a:solidFill><a:schemeClr val=\"bg1\"/></a:solidFill><a:ln w=\"9525\" cap=\"flat\" "
                         "cmpd=\"sng\" algn=\"ctr\"><a:solidFill><a:schemeClr val=\"tx1\"><a:lumMod val=\"15000\"/><a:lumOff "
                         "val=\"85000\"/></a:schemeClr></a:solidFill><a:round/></a:ln></cs:spPr><cs:defRPr sz=\"1000\"/>"
                         "</cs:chartArea>"));
    EXPECT_TRUE(has(any, "<cs:defRPr sz=\"900\"/><cs:bodyPr rot=\"0\" spcFirstLastPara=\"1\" vertOverflow=\"clip\" "
                         "horzOverflow=\"clip\" vert=\"horz\" wrap=\"square\" lIns=\"36576\" tIns=\"18288\" rIns=\"36576\" "
                         "bIns=\"18288\" anchor=\"ctr\" anchorCtr=\"1\"><a:spAutoFit/></cs:bodyPr></cs:dataLabelCallout>"));
    EXPECT_TRUE(has(any, "<cs:dataPointMarkerLayout symbol=\"circle\" size=\"5\"/><cs:dataPointWireframe>"));
    EXPECT_TRUE(has(any, "<cs:title><cs:lnRef idx=\"0\"/><cs:fillRef idx=\"0\"/><cs:effectRef idx=\"0\"/><cs:fontRef "
                         "idx=\"minor\"><a:schemeClr val=\"tx1\"><a:lumMod val=\"65000\"/><a:lumOff val=\"35000\"/>"
                         "</a:schemeClr></cs:fontRef><cs:defRPr sz=\"1400\"/></cs:title>"));
}
