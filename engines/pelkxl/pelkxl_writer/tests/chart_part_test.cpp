// Chart parts: plot groups, combined charts and secondary axes, crossing
// repair, legend, relationships and colour style parts.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <limits>

#include "pelkxl_writer/emit/chartex.hpp"
#include "pelkxl_writer/emit/charts.hpp"

namespace ch = pelkxl_writer::model::chart;
namespace ec = pelkxl_writer::emit::charts;
using pelkxl_writer::model::image::OneCellAnchor;

namespace {

ch::Chart chart(ch::ChartKind kind) { return ch::Chart(kind, OneCellAnchor{}); }

ch::Series series(std::uint32_t index, std::uint32_t order) {
    ch::Series s;
    s.index = index;
    s.order = order;
    s.values = ch::Reference{"Sheet1", "B1:B3"};
    return s;
}

ch::ChartAxis cat_axis(std::uint32_t id, std::uint32_t cross) {
    ch::CategoryAxis a;
    a.base.axis_id = id;
    a.base.cross_axis_id = cross;
    return a;
}
ch::ChartAxis val_axis(std::uint32_t id, std::uint32_t cross) {
    ch::ValueAxis a;
    a.base.axis_id = id;
    a.base.cross_axis_id = cross;
    a.base.position = ch::AxisPosition::Left;
    return a;
}

std::string part(const ch::Chart& c) {
    std::string xml = ec::emit_chart_xml(c);
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml.c_str())) << xml;
    return xml;
}

bool has(const std::string& text, std::string_view piece) { return text.find(piece) != std::string::npos; }

std::size_t count(const std::string& text, std::string_view piece) {
    std::size_t n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(ChartPart, NewBarChart) {
    auto c = chart(ch::ChartKind::Bar);
    c.series.push_back(series(0, 0));
    const std::string xml = part(c);
    EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<c:chartSpace "
                                "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
                                "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                                "<c:chart><c:plotArea><c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>"
                                "<c:ser>"));
    EXPECT_TRUE(xml.ends_with("</c:ser><c:gapWidth val=\"150\"/><c:axId val=\"10\"/><c:axId val=\"100\"/></c:barChart>"
                              "</c:plotArea><c:legend><c:legendPos val=\"r\"/></c:legend><c:plotVisOnly val=\"1\"/>"
                              "<c:dispBlanksAs val=\"gap\"/></c:chart></c:chartSpace>"));
    EXPECT_FALSE(has(xml, "c:catAx") || has(xml, "c:valAx"));
    for (const char* never : {"c:date1904", "c:lang", "c:autoTitleDeleted", "c:externalData", "c:printSettings"})
        EXPECT_FALSE(has(xml, never)) << never;
}

TEST(ChartPart, KindsWithoutOrWithFewAxes) {
    const std::string surface = part(chart(ch::ChartKind::Surface));
    EXPECT_TRUE(has(surface, "<c:axId val=\"10\"/><c:axId val=\"100\"/><c:axId val=\"1000\"/></c:surfaceChart>"));
    EXPECT_TRUE(has(surface, "<c:serAx><c:axId val=\"1000\"/>"));
    EXPECT_TRUE(has(surface, "<c:crossAx val=\"10\"/></c:serAx>"));
    EXPECT_FALSE(has(surface, "c:catAx") || has(surface, "c:valAx"));

    auto pie = chart(ch::ChartKind::Pie);
    pie.value_axis = val_axis(100, 10);
    auto line = chart(ch::ChartKind::Line);
    line.value_axis = val_axis(200, 10);
    line.series.push_back(series(0, 0));
    pie.combined.push_back(line);
    const std::string p = part(pie);
    EXPECT_FALSE(has(p, "<c:valAx>") || has(p, "<c:catAx>"));
    EXPECT_TRUE(has(p, "<c:lineChart>"));
    EXPECT_TRUE(has(p, "<c:pieChart></c:pieChart><c:lineChart>"));
    EXPECT_TRUE(has(p, "<c:axId val=\"10\"/><c:axId val=\"200\"/></c:lineChart></c:plotArea>"));

    auto radar = chart(ch::ChartKind::Radar);
    radar.radar_style.reset();
    EXPECT_TRUE(has(part(radar), "<c:radarChart><c:radarStyle val=\"standard\"/>"));
    auto of_pie = chart(ch::ChartKind::OfPie);
    of_pie.of_pie_type.reset();
    of_pie.split_type.reset();
    of_pie.split_position = 0.5;
    const std::string o = part(of_pie);
    EXPECT_TRUE(has(o, "<c:ofPieChart><c:ofPieType val=\"pie\"/>"));
    EXPECT_TRUE(has(o, "<c:splitType val=\"auto\"/><c:splitPos val=\"0.5\"/></c:ofPieChart>"));
    of_pie.split_position = 25;
    EXPECT_TRUE(has(part(of_pie), "<c:splitPos val=\"25\"/>"));
    auto scatter = chart(ch::ChartKind::Scatter);
    EXPECT_TRUE(has(part(scatter), "<c:scatterChart><c:scatterStyle val=\"marker\"/>"));
    scatter.scatter_style = ch::ScatterStyle::LineMarker;
    EXPECT_TRUE(has(part(scatter), "<c:scatterStyle val=\"lineMarker\"/>"));
}

TEST(ChartPart, LeadingAndTrailingElements) {
    auto line = chart(ch::ChartKind::Line);
    line.up_down_bars = ch::UpDownBars{};
    line.drop_lines = ch::ShapedElement{};
    line.high_low_lines = ch::ShapedElement{ch::ShapeProperties{.no_line = true}};
    line.markers = true;
    line.vary_colors = false;
    EXPECT_TRUE(has(part(line), "<c:lineChart><c:grouping val=\"standard\"/><c:varyColors val=\"0\"/><c:dropLines>"
                                "</c:dropLines><c:hiLowLines><c:spPr><a:ln><a:noFill/></a:ln></c:spPr></c:hiLowLines>"
                                "<c:upDownBars><c:gapWidth val=\"150\"/></c:upDownBars><c:marker val=\"1\"/><c:axId"));
    auto stock = chart(ch::ChartKind::Stock);
    stock.up_down_bars = ch::UpDownBars{.up_bars = ch::ShapedElement{}, .down_bars = ch::ShapedElement{}, .gap_width = 50};
    EXPECT_TRUE(has(part(stock), "<c:upDownBars><c:gapWidth val=\"50\"/><c:upBars></c:upBars><c:downBars></c:downBars>"
                                 "</c:upDownBars><c:axId val=\"10\"/>"));
    auto bar3d = chart(ch::ChartKind::Bar3D);
    bar3d.bar_direction = true;
    bar3d.grouping = ch::Grouping::PercentStacked;
    bar3d.gap_depth = 20;
    bar3d.shape = "cylinder";
    bar3d.view_3d = ch::View3D{.rotate_x = 15, .height_percent = 100, .rotate_y = 20, .depth_percent = 100,
                               .right_angle_axes = true, .auto_scale = false, .perspective = 30};
    bar3d.floor = ch::ChartSurface{.shape = std::nullopt, .thickness = 0};
    bar3d.back_wall = ch::ChartSurface{};
    const std::string b = part(bar3d);
    EXPECT_TRUE(has(b, "<c:chart><c:view3D><c:rotX val=\"15\"/><c:hPercent val=\"100\"/><c:rotY val=\"20\"/>"
                       "<c:depthPercent val=\"100\"/><c:rAngAx val=\"1\"/><c:autoScale val=\"0\"/><c:perspective val=\"30\"/>"
                       "</c:view3D><c:floor><c:thickness val=\"0\"/></c:floor><c:backWall></c:backWall><c:plotArea>"));
    EXPECT_TRUE(has(b, "<c:bar3DChart><c:barDir val=\"bar\"/><c:grouping val=\"percentStacked\"/><c:gapDepth val=\"20\"/>"
                       "<c:shape val=\"cylinder\"/>"));
    auto plain_bar = chart(ch::ChartKind::Bar);
    plain_bar.view_3d = ch::View3D{.rotate_x = 1};  // not a 3-D kind
    EXPECT_FALSE(has(part(plain_bar), "c:view3D"));
    auto doughnut = chart(ch::ChartKind::Doughnut);
    doughnut.first_slice_angle = 90;
    EXPECT_TRUE(has(part(doughnut), "<c:firstSliceAng val=\"90\"/><c:holeSize val=\"50\"/></c:doughnutChart>"));
    auto bubble = chart(ch::ChartKind::Bubble);
    bubble.bubble_3d = false;
    bubble.bubble_scale = 100;
    bubble.show_negative_bubbles = true;
    bubble.size_represents = "w";
    EXPECT_TRUE(has(part(bubble), "<c:bubble3D val=\"0\"/><c:bubbleScale val=\"100\"/><c:showNegBubbles val=\"1\"/>"
                                  "<c:sizeRepresents val=\"w\"/><c:axId"));
    auto surface = chart(ch::ChartKind::Surface3D);
    surface.wireframe = true;
    surface.band_formats = {{0, std::nullopt}, {1, ch::ShapeProperties{.no_fill = true}}};
    EXPECT_TRUE(has(part(surface), "<c:surface3DChart><c:wireframe val=\"1\"/><c:bandFmts><c:bandFmt><c:idx val=\"0\"/>"
                                   "</c:bandFmt><c:bandFmt><c:idx val=\"1\"/><c:spPr><a:noFill/></c:spPr></c:bandFmt>"
                                   "</c:bandFmts><c:axId"));
}

TEST(ChartPart, SeriesRenumberingAndNames) {
    auto c = chart(ch::ChartKind::Bar);
    c.series = {series(0, 0), series(1, 1)};
    auto line = chart(ch::ChartKind::Line);
    line.series = {series(0, 0)};
    c.combined.push_back(line);
    std::string xml = part(c);
    EXPECT_TRUE(has(xml, "<c:lineChart><c:grouping val=\"standard\"/><c:ser><c:idx val=\"2\"/><c:order val=\"2\"/>"));
    c.combined[0].series = {series(5, 5)};
    xml = part(c);
    EXPECT_TRUE(has(xml, "<c:lineChart><c:grouping val=\"standard\"/><c:ser><c:idx val=\"5\"/><c:order val=\"5\"/>"));
    // Offsets stop at the largest u32; a second combined chart counts after the first.
    c.series = {series(std::numeric_limits<std::uint32_t>::max() - 1, 0)};
    c.combined[0].series = {series(0, 3)};
    c.combined.push_back(line);
    xml = part(c);
    EXPECT_EQ(count(xml, "<c:idx val=\"4294967295\"/>"), 2u);
    EXPECT_EQ(count(xml, "<c:order val=\"4294967295\"/>"), 2u);

    auto names = chart(ch::ChartKind::Bar);
    names.series = {series(0, 0)};
    names.series[0].categories = ch::Reference{"", "MyCats"};
    names.series[0].values = ch::Reference{"", "A1:A5"};
    xml = part(names);
    EXPECT_TRUE(has(xml, "<c:cat><c:numRef><c:f>[0]!MyCats</c:f>"));
    EXPECT_TRUE(has(xml, "<c:val><c:numRef><c:f>A1:A5</c:f>"));
}

TEST(ChartPart, BareDefinedNames) {
    struct Case {
        const char* sheet;
        const char* range;
        bool bare;
    } cases[] = {{"", "Sales", true},     {"", "A", true},        {"", "ABCD12", true},  {"", "R1C1", true},
                 {"", "B12", false},      {"", "A1:A5", false},   {"S", "Sales", false}, {"", "", false},
                 {"", "_x.y\\z", true},   {"", "\\n", true},      {"", "1abc", false},   {"", "a b", false},
                 {"", "Umsätze", true},   {"", "Ωmega²", true},   {"", "²x", false},     {"", "ª", true},
                 {"", "XFD1048576", false}, {"", "a$1", false},   {"", "Sales!", false}};
    for (const auto& c : cases)
        EXPECT_EQ(ec::is_bare_defined_name(ch::Reference{c.sheet, c.range}), c.bare) << c.sheet << "|" << c.range;
}

TEST(ChartPart, SecondaryAxes) {
    auto c = chart(ch::ChartKind::Bar);
    c.category_axis = cat_axis(10, 100);
    c.value_axis = val_axis(100, 10);
    c.series = {series(0, 0)};
    auto line = chart(ch::ChartKind::Line);
    line.value_axis = val_axis(200, 10);
    line.series = {series(0, 0)};
    c.combined.push_back(line);
    std::string xml = part(c);
    EXPECT_TRUE(has(xml, "<c:axId val=\"201\"/><c:axId val=\"200\"/></c:lineChart>"));
    EXPECT_TRUE(has(xml, "<c:valAx><c:axId val=\"200\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
                         "<c:axPos val=\"r\"/><c:crossAx val=\"201\"/><c:crosses val=\"max\"/></c:valAx><c:catAx>"
                         "<c:axId val=\"201\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"1\"/>"
                         "<c:axPos val=\"b\"/><c:crossAx val=\"200\"/></c:catAx>"));
    // A second combined chart on the same value axis reuses the pair.
    c.combined.push_back(line);
    xml = part(c);
    EXPECT_EQ(count(xml, "<c:axId val=\"201\"/><c:axId val=\"200\"/></c:lineChart>"), 2u);
    EXPECT_EQ(count(xml, "<c:valAx>"), 2u);
    EXPECT_EQ(count(xml, "<c:catAx>"), 2u);

    // The made category axis drops title and gridlines of the primary one.
    c.combined.pop_back();
    auto& primary = std::get<ch::CategoryAxis>(*c.category_axis);
    primary.base.title = ch::ChartTitle{};
    primary.base.major_gridlines = true;
    primary.base.minor_gridlines_format = ch::ShapedElement{};
    xml = part(c);
    EXPECT_EQ(count(xml, "<c:title>"), 1u);
    EXPECT_EQ(count(xml, "<c:majorGridlines/>"), 1u);

    // The combined chart's own category axis is used when its id is free.
    c.combined[0].category_axis = cat_axis(300, 1);
    xml = part(c);
    EXPECT_TRUE(has(xml, "<c:axId val=\"300\"/><c:axId val=\"200\"/></c:lineChart>"));
    EXPECT_TRUE(has(xml, "<c:crossAx val=\"300\"/><c:crosses val=\"max\"/></c:valAx><c:catAx><c:axId val=\"300\"/>"));
    EXPECT_TRUE(has(xml, "<c:crossAx val=\"200\"/></c:catAx></c:plotArea>"));
    // An id in use (the primary value axis') is not taken; 201 is made instead.
    c.combined[0].category_axis = cat_axis(100, 1);
    EXPECT_TRUE(has(part(c), "<c:axId val=\"201\"/><c:axId val=\"200\"/></c:lineChart>"));
    // Ids in use are skipped; the count wraps past the largest u32 and skips 0.
    c.combined[0].value_axis = val_axis(std::numeric_limits<std::uint32_t>::max(), 10);
    c.combined[0].category_axis.reset();
    c.category_axis = cat_axis(1, 100);
    xml = part(c);
    EXPECT_TRUE(has(xml, "<c:axId val=\"2\"/><c:axId val=\"4294967295\"/></c:lineChart>"));

    // No primary category axis: no pair category axis; the value axis keeps or repairs its crossing.
    auto no_cat = chart(ch::ChartKind::Bar);
    no_cat.value_axis = val_axis(100, 10);
    auto l2 = line;
    l2.value_axis = val_axis(200, 7);
    no_cat.combined.push_back(l2);
    xml = part(no_cat);
    EXPECT_TRUE(has(xml, "<c:axId val=\"10\"/><c:axId val=\"200\"/></c:lineChart>"));
    EXPECT_TRUE(has(xml, "<c:valAx><c:axId val=\"200\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
                         "<c:axPos val=\"r\"/><c:crossAx val=\"10\"/><c:crosses val=\"max\"/></c:valAx></c:plotArea>"));
    no_cat.combined[0].value_axis = val_axis(200, 100);
    EXPECT_TRUE(has(part(no_cat), "<c:axPos val=\"r\"/><c:crossAx val=\"100\"/>"));

    // A combined chart whose value axis is not a value axis: no pair.
    auto other = c;
    other.combined[0].value_axis = cat_axis(500, 10);
    xml = part(other);
    EXPECT_TRUE(has(xml, "<c:axId val=\"1\"/><c:axId val=\"500\"/></c:lineChart>"));
    EXPECT_EQ(count(xml, "<c:valAx>"), 1u);
}

TEST(ChartPart, CrossingRepair) {
    auto c = chart(ch::ChartKind::Bar);
    c.category_axis = cat_axis(10, 7);
    c.value_axis = val_axis(100, 10);
    std::string xml = part(c);
    EXPECT_TRUE(has(xml, "<c:crossAx val=\"100\"/></c:catAx>"));
    EXPECT_TRUE(has(xml, "<c:crossAx val=\"10\"/></c:valAx>"));
    c.value_axis = val_axis(100, 3);
    EXPECT_TRUE(has(part(c), "<c:crossAx val=\"10\"/></c:valAx>"));

    // resolve_cross_axis itself.
    const auto self = cat_axis(10, 10);
    auto r = ec::resolve_cross_axis(self, c, {}, 55);
    EXPECT_FALSE(r.is_owned());
    const auto secondary_value = val_axis(300, 1);
    const ec::SecondaryAxes pairs{{std::nullopt, &secondary_value}};
    const auto to_secondary = cat_axis(11, 300);
    r = ec::resolve_cross_axis(to_secondary, c, pairs, 55);
    EXPECT_FALSE(r.is_owned());
    r = ec::resolve_cross_axis(to_secondary, c, {}, 55);
    ASSERT_TRUE(r.is_owned());
    auto want = to_secondary;
    ch::axis_base(want).cross_axis_id = 55;
    EXPECT_EQ(r.get(), want);
}

TEST(ChartPart, DecorationsLegendAndExtensions) {
    auto c = chart(ch::ChartKind::Line);
    c.rounded_corners = false;
    c.style_number = 2;
    c.pivot_source = ch::PivotSource{"[Book.xlsx]Sheet1!PivotTable1", 4};
    c.title = ch::ChartTitle{};
    c.data_table = ch::DataTable{.show_horizontal_border = true, .show_vertical_border = false, .show_outline = std::nullopt, .show_keys = true};
    c.plot_area_shape = ch::ShapeProperties{.no_fill = true};
    c.chart_space_shape = ch::ShapeProperties{.no_line = true};
    c.plot_area_layout = ch::ManualLayout{.x = 0.1, .y = 0.1, .w = 0.8, .h = 0.8};
    c.display_blanks_as = ch::BlanksAs::Zero;
    c.globalization = std::vector<std::pair<std::string, std::string>>{{"a&b", "x"}};
    c.data_labels = ch::DataLabels{};
    c.data_labels->show_value = true;
    ch::Legend legend;
    legend.position = ch::LegendPosition::TopRight;
    legend.entries = {{.runs = {}, .index = 1, .delete_entry = true}, {.runs = {ch::TitleRun{.text = "e"}}, .index = 2}};
    legend.layout = ch::ManualLayout{};
    legend.overlay = true;
    legend.shape = ch::ShapeProperties{};
    legend.runs = {ch::TitleRun{.text = "L"}};
    c.legend = legend;
    const std::string xml = part(c);
    EXPECT_TRUE(has(xml, "<c:roundedCorners val=\"0\"/><c:style val=\"2\"/><c:pivotSource><c:name>[Book.xlsx]Sheet1!"
                         "PivotTable1</c:name><c:fmtId val=\"4\"/></c:pivotSource><c:chart><c:title>"));
    EXPECT_TRUE(has(xml, "<c:plotArea><c:layout><c:manualLayout><c:x val=\"0.1\"/>"));
    EXPECT_TRUE(has(xml, "<c:dLbls><c:showVal val=\"1\"/></c:dLbls><c:axId val=\"10\"/>"));
    EXPECT_TRUE(has(xml, "<c:dTable><c:showHorzBorder val=\"1\"/><c:showVertBorder val=\"0\"/><c:showKeys val=\"1\"/>"
                         "</c:dTable><c:spPr><a:noFill/></c:spPr></c:plotArea>"));
    EXPECT_TRUE(has(xml, "<c:legend><c:legendPos val=\"tr\"/><c:legendEntry><c:idx val=\"1\"/><c:delete val=\"1\"/>"
                         "</c:legendEntry><c:legendEntry><c:idx val=\"2\"/><c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr>"
                         "<a:defRPr/></a:pPr><a:r><a:t>e</a:t></a:r></a:p></c:txPr></c:legendEntry><c:layout>"));
    EXPECT_TRUE(has(xml, "</c:layout><c:overlay val=\"1\"/><c:spPr></c:spPr><c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr>"
                         "<a:defRPr/></a:pPr><a:r><a:t>L</a:t></a:r></a:p></c:txPr></c:legend><c:plotVisOnly val=\"1\"/>"
                         "<c:dispBlanksAs val=\"zero\"/></c:chart><c:spPr><a:ln><a:noFill/></a:ln></c:spPr><c:extLst>"));
    EXPECT_TRUE(xml.ends_with("<c:extLst><c:ext uri=\"{6F1C3E2A-9B4D-4E57-8A0C-3D5E7F9A1B2C}\" "
                              "xmlns:zqg=\"urn:pelkxl:chart:globalization\"><zqg:globalization><zqg:string name=\"a&amp;b\" "
                              "val=\"x\"/></zqg:globalization></c:ext></c:extLst></c:chartSpace>"));
    std::string empty;
    ec::emit_globalization_ext(empty, {}, "cx");
    EXPECT_EQ(empty, "<cx:extLst><cx:ext uri=\"{6F1C3E2A-9B4D-4E57-8A0C-3D5E7F9A1B2C}\" "
                     "xmlns:zqg=\"urn:pelkxl:chart:globalization\"><zqg:globalization></zqg:globalization></cx:ext>"
                     "</cx:extLst>");

    auto ex = chart(ch::ChartKind::ChartEx);
    EXPECT_EQ(ec::emit_chart_xml(ex), pelkxl_writer::emit::chartex::emit_waterfall_chart_xml(ex));
}

TEST(ChartPart, Relationships) {
    constexpr std::string_view kHead =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    static_assert(kHead.size() == 139);
    EXPECT_EQ(ec::emit_chart_package_relationships(true, false, 3, {}),
              std::string(kHead) + "<Relationship Id=\"rId1\" Type=\"http://schemas.microsoft.com/office/2011/"
                                   "relationships/chartStyle\" Target=\"style3.xml\"/></Relationships>");
    EXPECT_EQ(ec::emit_chart_package_relationships(false, true, 3, {}),
              std::string(kHead) + "<Relationship Id=\"rId1\" Type=\"http://schemas.microsoft.com/office/2011/"
                                   "relationships/chartColorStyle\" Target=\"colors3.xml\"/></Relationships>");
    EXPECT_EQ(ec::emit_chart_package_relationships(true, true, 2, {{7, "png"}, {9, "jpeg"}}),
              std::string(kHead) +
                  "<Relationship Id=\"rId1\" Type=\"http://schemas.microsoft.com/office/2011/relationships/chartStyle\" "
                  "Target=\"style2.xml\"/><Relationship Id=\"rId2\" Type=\"http://schemas.microsoft.com/office/2011/"
                  "relationships/chartColorStyle\" Target=\"colors2.xml\"/><Relationship Id=\"rIdImg1\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                  "Target=\"../media/image7.png\"/><Relationship Id=\"rIdImg2\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                  "Target=\"../media/image9.jpeg\"/></Relationships>");
    EXPECT_FALSE(ec::emit_chart_package_relationships(false, false, 1, {}));
}

TEST(ChartPart, ColourStyle) {
    ch::ColorStyle style{.rgb_colors = {"4472C4"},
                         .scheme_colors = {{"accent2", {{ch::ColorModifierKind::LumMod, 60000}}}},
                         .id = 10,
                         .method = ch::ColorMethod::Cycle};
    EXPECT_EQ(ec::emit_modern_chart_color_style_xml(style),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<cs:colorStyle "
              "xmlns:cs=\"http://schemas.microsoft.com/office/drawing/2012/chartStyle\" "
              "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" id=\"10\" meth=\"cycle\"><a:srgbClr "
              "val=\"4472C4\"/><a:schemeClr val=\"accent2\"><a:lumMod val=\"60000\"/></a:schemeClr></cs:colorStyle>");
    ch::ColorStyle other{.rgb_colors = {"80FF0000", "a\"<"},
                         .scheme_colors = {{"accent1", {}}, {"x", {{ch::ColorModifierKind::LumOff, 1}, {ch::ColorModifierKind::LumMod, 2}}}},
                         .id = 0,
                         .method = ch::ColorMethod::AcrossLinear};
    const std::string xml = ec::emit_modern_chart_color_style_xml(other);
    EXPECT_TRUE(has(xml, "meth=\"acrossLinear\"><a:srgbClr val=\"80FF0000\"/><a:srgbClr val=\"a&quot;&lt;\"/>"
                         "<a:schemeClr val=\"accent1\"/><a:schemeClr val=\"x\"><a:lumOff val=\"1\"/><a:lumMod val=\"2\"/>"
                         "</a:schemeClr></cs:colorStyle>"));
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml.c_str()));
}
