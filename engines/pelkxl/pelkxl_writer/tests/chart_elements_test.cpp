// Element writers of chart parts: text, shapes, layouts, axes, series, labels.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "pelkxl_writer/emit/charts.hpp"

namespace ch = pelkxl_writer::model::chart;
namespace ec = pelkxl_writer::emit::charts;

namespace {

std::string run(const std::function<void(std::string&)>& f) {
    std::string out;
    f(out);
    return out;
}

ch::TitleRun text_run(std::string text) {
    ch::TitleRun r;
    r.text = std::move(text);
    return r;
}

ch::Reference ref(std::string sheet, std::string range) { return ch::Reference{std::move(sheet), std::move(range)}; }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(ChartNumbers, Forms) {
    struct Case {
        double v;
        const char* want;  // nullptr: not written
    } cases[] = {{5, "5"},         {-3, "-3"},   {-0.0, "0"},  {0.1, "0.1"}, {1e16, "10000000000000000"},
                 {1.5e-7, "0.00000015"}, {2.5, "2.5"}, {9999999999999998, "9999999999999998"},
                 {1e21, "1000000000000000000000"}, {kNaN, nullptr}, {kInf, nullptr}, {-kInf, nullptr}};
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(ec::write_chart_number(out, c.v), c.want != nullptr) << c.v;
        EXPECT_EQ(out, c.want ? c.want : "") << c.v;
    }
}

TEST(ChartText, Titles) {
    ch::ChartTitle sales;
    sales.runs = {text_run("Sales")};
    EXPECT_EQ(run([&](auto& o) { ec::emit_title(o, sales); }),
              "<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr/></a:pPr><a:r><a:t>Sales</a:t>"
              "</a:r></a:p></c:rich></c:tx></c:title>");
    EXPECT_EQ(run([&](auto& o) { ec::emit_title(o, ch::ChartTitle{}); }),
              "<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr/></a:pPr></a:p></c:rich></c:tx>"
              "</c:title>");
    ch::ChartTitle full = sales;
    full.format = ch::TitleFormat{.body = {.anchor = "ctr"}, .rich_xml = std::nullopt, .shape = ch::ShapeProperties{.no_fill = true}};
    full.layout = ch::ManualLayout{.x = 0.1, .y = 0.2, .w = 0.5, .h = 0.6};
    full.overlay = false;
    EXPECT_EQ(run([&](auto& o) { ec::emit_title(o, full); }),
              "<c:title><c:tx><c:rich><a:bodyPr anchor=\"ctr\"/><a:lstStyle/><a:p><a:pPr><a:defRPr/></a:pPr><a:r><a:t>"
              "Sales</a:t></a:r></a:p></c:rich></c:tx><c:layout><c:manualLayout><c:x val=\"0.1\"/><c:y val=\"0.2\"/>"
              "<c:w val=\"0.5\"/><c:h val=\"0.6\"/></c:manualLayout></c:layout><c:overlay val=\"0\"/><c:spPr><a:noFill/>"
              "</c:spPr></c:title>");
    // Retained rich text replaces body, list style and paragraphs.
    full.format->rich_xml = "<a:bodyPr rot=\"5\"/><a:p/>";
    EXPECT_NE(run([&](auto& o) { ec::emit_title(o, full); }).find("<c:rich><a:bodyPr rot=\"5\"/><a:p/></c:rich>"),
              std::string::npos);
}

TEST(ChartText, RunPropertiesAndParagraphs) {
    struct Case {
        const char* name;
        std::function<void(ch::TitleRun&)> set;
        const char* rpr;  // run properties written ("" none)
    } cases[] = {
        {"size and bold", [](auto& r) { r.size = 10.5; r.bold = true; }, "<a:rPr lang=\"en-US\" sz=\"1050\" b=\"1\"></a:rPr>"},
        {"size 11", [](auto& r) { r.size = 11; }, "<a:rPr lang=\"en-US\" sz=\"1100\"></a:rPr>"},
        {"tie to even", [](auto& r) { r.size = 10.125; }, "<a:rPr lang=\"en-US\" sz=\"1012\"></a:rPr>"},
        {"lum_mod alone", [](auto& r) { r.lum_mod = 5; }, ""},
        {"scheme wins over rgb", [](auto& r) { r.scheme_color = "accent1"; r.rgb = "FF0000"; },
         "<a:rPr lang=\"en-US\"><a:solidFill><a:schemeClr val=\"accent1\"></a:schemeClr></a:solidFill></a:rPr>"},
        {"scheme with modifiers", [](auto& r) { r.scheme_color = "tx1"; r.lum_mod = 65000; r.lum_off = 35000; },
         "<a:rPr lang=\"en-US\"><a:solidFill><a:schemeClr val=\"tx1\"><a:lumMod val=\"65000\"/><a:lumOff "
         "val=\"35000\"/></a:schemeClr></a:solidFill></a:rPr>"},
        {"argb colour", [](auto& r) { r.rgb = "80FF0000"; },
         "<a:rPr lang=\"en-US\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:rPr>"},
        {"lower-case colour", [](auto& r) { r.rgb = "ff0000"; },
         "<a:rPr lang=\"en-US\"><a:solidFill><a:srgbClr val=\"ff0000\"/></a:solidFill></a:rPr>"},
        {"colour with markup", [](auto& r) { r.rgb = "\"/><x a=\""; },
         "<a:rPr lang=\"en-US\"><a:solidFill><a:srgbClr val=\"&quot;/&gt;&lt;x a=&quot;\"/></a:solidFill></a:rPr>"},
        {"flags, underline, caps, typeface",
         [](auto& r) { r.italic = false; r.underline = true; r.caps = ch::Caps::Small; r.latin_typeface = "A&B"; },
         "<a:rPr lang=\"en-US\" i=\"0\" u=\"sng\" cap=\"small\"><a:latin typeface=\"A&amp;B\"/></a:rPr>"},
        {"no underline", [](auto& r) { r.underline = false; }, "<a:rPr lang=\"en-US\" u=\"none\"></a:rPr>"},
        {"size not finite", [](auto& r) { r.size = kNaN; }, "<a:rPr lang=\"en-US\"></a:rPr>"},
    };
    for (const auto& c : cases) {
        ch::TitleRun r = text_run("x");
        c.set(r);
        EXPECT_EQ(run([&](auto& o) { ec::emit_paragraphs(o, {r}); }),
                  std::string("<a:p><a:pPr><a:defRPr/></a:pPr><a:r>") + c.rpr + "<a:t>x</a:t></a:r></a:p>")
            << c.name;
    }
    std::vector<ch::TitleRun> three{text_run("a"), text_run("b"), text_run("c<")};
    three[0].new_paragraph = true;  // no effect on the first run
    three[0].paragraph_caps = ch::Caps::All;
    three[1].new_paragraph = true;
    EXPECT_EQ(run([&](auto& o) { ec::emit_paragraphs(o, three); }),
              "<a:p><a:pPr><a:defRPr cap=\"all\"/></a:pPr><a:r><a:t>a</a:t></a:r></a:p><a:p><a:pPr><a:defRPr/></a:pPr>"
              "<a:r><a:t>b</a:t></a:r><a:r><a:t>c&lt;</a:t></a:r></a:p>");
    // Markup text drops characters XML forbids.
    EXPECT_EQ(run([&](auto& o) { ec::emit_paragraphs(o, {text_run(std::string("a\x01" "b\r", 4))}); }),
              "<a:p><a:pPr><a:defRPr/></a:pPr><a:r><a:t>ab&#13;</a:t></a:r></a:p>");
}

TEST(ChartText, BodyAndTextProperties) {
    ch::BodyProperties anchor{.anchor = "ctr"};
    EXPECT_EQ(run([&](auto& o) { ec::emit_body_properties(o, &anchor); }), "<a:bodyPr anchor=\"ctr\"/>");
    anchor.autofit = ch::NormalAutofit{.font_scale = 90000};
    EXPECT_EQ(run([&](auto& o) { ec::emit_body_properties(o, &anchor); }),
              "<a:bodyPr anchor=\"ctr\"><a:normAutofit fontScale=\"90000\"/></a:bodyPr>");
    ch::BodyProperties all{.rotation = -5400000, .vertical_overflow = "clip", .horizontal_overflow = "overflow",
                           .vertical = "horz", .wrap = "square", .anchor = "t", .insets = std::array{1, -2, 3, 4},
                           .anchor_center = true, .autofit = ch::ShapeAutofit{}};
    EXPECT_EQ(run([&](auto& o) { ec::emit_body_properties(o, &all); }),
              "<a:bodyPr rot=\"-5400000\" vertOverflow=\"clip\" horzOverflow=\"overflow\" vert=\"horz\" wrap=\"square\" "
              "lIns=\"1\" tIns=\"-2\" rIns=\"3\" bIns=\"4\" anchor=\"t\" anchorCtr=\"1\"><a:spAutoFit/></a:bodyPr>");
    all = {.autofit = ch::NoAutofit{}};
    EXPECT_EQ(run([&](auto& o) { ec::emit_body_properties(o, &all); }), "<a:bodyPr><a:noAutofit/></a:bodyPr>");
    EXPECT_EQ(run([&](auto& o) { ec::emit_body_properties(o, nullptr); }), "<a:bodyPr/>");
    EXPECT_EQ(run([&](auto& o) { ec::emit_text_properties(o, ch::TextProperties{}); }),
              "<c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr/></a:pPr><a:endParaRPr lang=\"en-US\"/></a:p>"
              "</c:txPr>");
    EXPECT_EQ(run([&](auto& o) { ec::emit_run_text_properties(o, {text_run("L")}, nullptr); }),
              "<c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr/></a:pPr><a:r><a:t>L</a:t></a:r></a:p></c:txPr>");
}

TEST(ChartText, ShapesColoursLayouts) {
    struct Case {
        const char* name;
        ch::ShapeProperties shape;
        const char* want;
    } cases[] = {
        {"empty", {}, "<c:spPr></c:spPr>"},
        {"no line with dash", {.line_dash = "dash", .no_line = true},
         "<c:spPr><a:ln><a:noFill/><a:prstDash val=\"dash\"/></a:ln></c:spPr>"},
        {"width only", {.line_width = 12700}, "<c:spPr><a:ln w=\"12700\"></a:ln></c:spPr>"},
        {"no fill wins", {.fill_rgb = "FF0000", .no_fill = true}, "<c:spPr><a:noFill/></c:spPr>"},
        {"rgb fill and line", {.line_rgb = "11223344", .fill_rgb = "AABBCC"},
         "<c:spPr><a:solidFill><a:srgbClr val=\"AABBCC\"/></a:solidFill><a:ln><a:solidFill><a:srgbClr val=\"223344\"/>"
         "</a:solidFill></a:ln></c:spPr>"},
        {"scheme line", {.line_scheme = ch::SchemeColor{"accent2", {}}},
         "<c:spPr><a:ln><a:solidFill><a:schemeClr val=\"accent2\"/></a:solidFill></a:ln></c:spPr>"},
        {"palette flag after another fill",
         {.fill_rgb = "FF0000", .fill_scheme = ch::SchemeColor{"accent1", {}}, .palette_fill = true},
         "<c:spPr><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill><a:extLst><a:ext uri=\"urn:pelkxl:chart:"
         "palette-fill\"><zpf:paletteFill xmlns:zpf=\"urn:pelkxl:chart:palette\"/></a:ext></a:extLst></c:spPr>"},
        {"palette flag without scheme", {.fill_rgb = "FF0000", .palette_fill = true},
         "<c:spPr><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></c:spPr>"},
        {"colour with quote", {.fill_rgb = "A\"<"}, "<c:spPr><a:solidFill><a:srgbClr val=\"A&quot;&lt;\"/></a:solidFill></c:spPr>"},
    };
    for (const auto& c : cases) EXPECT_EQ(run([&](auto& o) { ec::emit_shape_properties(o, c.shape); }), c.want) << c.name;

    EXPECT_EQ(run([](auto& o) { ec::emit_scheme_color(o, {"accent2", {{ch::ColorModifierKind::LumMod, 75000}}}); }),
              "<a:schemeClr val=\"accent2\"><a:lumMod val=\"75000\"/></a:schemeClr>");
    EXPECT_EQ(run([](auto& o) { ec::emit_scheme_color(o, {"accent2", {}}); }), "<a:schemeClr val=\"accent2\"/>");
    EXPECT_EQ(run([](auto& o) { ec::emit_scheme_color(o, {"a\"><b", {}}); }), "<a:schemeClr val=\"a&quot;&gt;&lt;b\"/>");
    EXPECT_EQ(ec::normalized_color("80FF0000"), "FF0000");
    EXPECT_EQ(ec::normalized_color("FF0000"), "FF0000");
    EXPECT_EQ(ec::normalized_color("\xC3\xA9" "1234567"), "234567");  // eight characters, nine bytes

    EXPECT_EQ(run([](auto& o) { ec::emit_layout(o, {.x = 0.1, .y = 0.2, .w = 0.5, .h = 0.6}); }),
              "<c:layout><c:manualLayout><c:x val=\"0.1\"/><c:y val=\"0.2\"/><c:w val=\"0.5\"/><c:h val=\"0.6\"/>"
              "</c:manualLayout></c:layout>");
    EXPECT_EQ(run([](auto& o) {
                  ec::emit_layout(o, {.x = 1, .y = kNaN, .w = 0, .h = 2, .target = ch::LayoutTarget::Inner,
                                      .x_mode = true, .y_mode = false, .w_mode = std::nullopt, .h_mode = true});
              }),
              "<c:layout><c:manualLayout><c:layoutTarget val=\"inner\"/><c:xMode val=\"factor\"/><c:yMode val=\"edge\"/>"
              "<c:hMode val=\"factor\"/><c:x val=\"1\"/><c:w val=\"0\"/><c:h val=\"2\"/></c:manualLayout></c:layout>");
}

TEST(ChartAxes, Variants) {
    const auto axis = [](auto a) { return run([&](auto& o) { ec::emit_axis(o, ch::ChartAxis(a)); }); };
    ch::ValueAxis v;
    v.base.axis_id = 100;
    v.base.cross_axis_id = 10;
    EXPECT_EQ(axis(v), "<c:valAx><c:axId val=\"100\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
                       "<c:axPos val=\"b\"/><c:crossAx val=\"10\"/></c:valAx>");

    ch::CategoryAxis c;
    c.base.reversed = true;
    c.base.minimum = 1;
    c.base.maximum = 10;
    c.base.cross_between = ch::CrossBetween::Between;  // not a category-axis element
    EXPECT_NE(axis(c).find("<c:scaling><c:orientation val=\"maxMin\"/><c:max val=\"10\"/><c:min val=\"1\"/></c:scaling>"),
              std::string::npos);
    EXPECT_EQ(axis(c).find("crossBetween"), std::string::npos);

    struct Case {
        const char* name;
        std::function<void(ch::ValueAxis&)> set;
        const char* part;
    } cases[] = {
        {"log base 10", [](auto& a) { a.base.log_base = 10; }, "<c:scaling><c:logBase val=\"10\"/>"},
        {"log base 2.5", [](auto& a) { a.base.log_base = 2.5; }, "<c:logBase val=\"2.5\"/>"},
        {"crossing text", [](auto& a) { a.base.crosses_text = "autoZero"; }, "<c:crossAx val=\"0\"/><c:crosses val=\"autoZero\"/></c:valAx>"},
        {"crosses min", [](auto& a) { a.base.crosses = ch::CrossesMin{}; }, "<c:crosses val=\"min\"/></c:valAx>"},
        {"crosses at 0", [](auto& a) { a.base.crosses = ch::CrossesAt{0}; }, "<c:crossesAt val=\"0\"/></c:valAx>"},
        {"text and at", [](auto& a) { a.base.crosses_text = "max"; a.base.crosses = ch::CrossesAt{2}; },
         "<c:crosses val=\"max\"/><c:crossesAt val=\"2\"/>"},
        {"override beats text", [](auto& a) { a.base.crosses_text = "max"; a.crosses_override = "min"; a.base.crosses = ch::CrossesMax{}; },
         "<c:crossAx val=\"0\"/><c:crosses val=\"min\"/></c:valAx>"},
        {"override max/min", [](auto& a) { a.base.maximum = 5; a.maximum_override = 7; a.minimum_override = -1; },
         "<c:max val=\"7\"/><c:min val=\"-1\"/>"},
        {"gridlines", [](auto& a) { a.base.major_gridlines = true; a.base.minor_gridlines_format = ch::ShapedElement{ch::ShapeProperties{.no_line = true}}; },
         "<c:axPos val=\"b\"/><c:majorGridlines/><c:minorGridlines><c:spPr><a:ln><a:noFill/></a:ln></c:spPr></c:minorGridlines>"},
        {"number format", [](auto& a) { a.base.number_format = "0.0\"x\""; a.base.number_format_linked = true; },
         "<c:numFmt formatCode=\"0.0&quot;x&quot;\" sourceLinked=\"1\"/>"},
        {"ticks", [](auto& a) { a.base.major_tick_mark = ch::TickMark::Out; a.base.minor_tick_mark = ch::TickMark::Cross; a.base.tick_label_position = ch::TickLabelPosition::NextTo; },
         "<c:majorTickMark val=\"out\"/><c:minorTickMark val=\"cross\"/><c:tickLblPos val=\"nextTo\"/>"},
        {"units", [](auto& a) { a.base.cross_between = ch::CrossBetween::MidCat; a.major_unit = 0.25; a.minor_unit = 0.05; a.display_units = ch::DisplayUnits{1000, "thousands"}; },
         "<c:crossBetween val=\"midCat\"/><c:majorUnit val=\"0.25\"/><c:minorUnit val=\"0.05\"/><c:dispUnits><c:custUnit "
         "val=\"1000\"/><c:builtInUnit val=\"thousands\"/></c:dispUnits></c:valAx>"},
        {"delete and position", [](auto& a) { a.base.delete_axis = true; a.base.position = ch::AxisPosition::Left; },
         "</c:scaling><c:delete val=\"1\"/><c:axPos val=\"l\"/>"},
        {"not finite left out", [](auto& a) { a.base.maximum = kInf; a.major_unit = kNaN; a.base.crosses = ch::CrossesAt{kNaN}; },
         "<c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:axPos val=\"b\"/><c:crossAx val=\"0\"/></c:valAx>"},
    };
    for (const auto& k : cases) {
        ch::ValueAxis a;
        k.set(a);
        EXPECT_NE(axis(a).find(k.part), std::string::npos) << k.name << "\n" << axis(a);
    }

    ch::DateAxis d;
    d.major_unit = 7;
    d.base_time_unit = "days";
    d.base.auto_labels = true;
    EXPECT_NE(axis(d).find("<c:auto val=\"1\"/><c:baseTimeUnit val=\"days\"/><c:majorUnit val=\"7\"/></c:dateAx>"),
              std::string::npos);
    ch::CategoryAxis cat;
    cat.base.auto_labels = true;
    cat.label_alignment = "ctr";
    cat.label_offset = 100;
    cat.base.tick_label_skip = 2;
    cat.base.tick_mark_skip = 3;
    cat.base.no_multi_level_labels = false;
    EXPECT_NE(axis(cat).find("<c:auto val=\"1\"/><c:lblAlgn val=\"ctr\"/><c:lblOffset val=\"100\"/><c:tickLblSkip "
                             "val=\"2\"/><c:tickMarkSkip val=\"3\"/><c:noMultiLvlLbl val=\"0\"/></c:catAx>"),
              std::string::npos);
    ch::SeriesAxis ser;
    ser.crosses_override = "autoZero";
    ser.base.tick_label_skip = 1;
    EXPECT_NE(axis(ser).find("<c:crosses val=\"autoZero\"/><c:tickLblSkip val=\"1\"/></c:serAx>"), std::string::npos);

    ch::ValueAxis secondary;
    EXPECT_NE(run([&](auto& o) { ec::emit_secondary_value_axis(o, secondary); }).find("<c:axPos val=\"r\"/>"),
              std::string::npos);
    EXPECT_NE(run([&](auto& o) { ec::emit_secondary_value_axis(o, secondary); }).find("<c:crosses val=\"max\"/>"),
              std::string::npos);
    secondary.base.crosses = ch::CrossesAutoZero{};
    const std::string kept = run([&](auto& o) { ec::emit_secondary_value_axis(o, secondary); });
    EXPECT_NE(kept.find("<c:crosses val=\"autoZero\"/>"), std::string::npos);
    EXPECT_EQ(kept.find("max"), std::string::npos);
}

TEST(ChartSeries, EscapedXstring) {
    struct Case {
        std::string in;
        const char* want;
    } cases[] = {
        {"_x0041_", "_x005F_x0041_"},
        {"a\rb", "a_x000D_b"},
        {"a\tb\nc", "a\tb\nc"},
        {"Q1 & Q2 <3>", "Q1 &amp; Q2 &lt;3&gt;"},
        {std::string("\x00\x1F", 2), "_x0000__x001F_"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", "_xFFFE__xFFFF_\xEF\xBF\xBD"},
        {"_x00a1_", "_x005F_x00a1_"},
        {"_X0041_ _x004G_ _x004", "_X0041_ _x004G_ _x004"},
        // An escape written right after "_x0041" would close it: the underscore is escaped too.
        {"_x0041\x01", "_x005F_x0041_x0001_"},
        {"_x0041\r", "_x005F_x0041_x000D_"},
    };
    for (const auto& c : cases) {
        std::string out;
        ec::push_escaped_xstring(out, c.in);
        EXPECT_EQ(out, c.want) << c.in;
    }
}

TEST(ChartSeries, Elements) {
    EXPECT_EQ(run([](auto& o) { ec::emit_series_text(o, ch::Literal{"Q1 & Q2"}, std::nullopt, false); }),
              "<c:tx><c:v>Q1 &amp; Q2</c:v></c:tx>");
    EXPECT_EQ(run([](auto& o) { ec::emit_series_text(o, ref("My Sheet", "B1"), std::nullopt, false); }),
              "<c:tx><c:strRef><c:f>'My Sheet'!B1</c:f></c:strRef></c:tx>");
    EXPECT_EQ(run([](auto& o) {
                  ec::emit_series_text(o, ref("S", "B1"), ch::StrCache{{{0, "N\r"}}, 1}, true);
              }),
              "<c:tx><c:strRef><c:f>'S'!$B$1</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>N_x000D_"
              "</c:v></c:pt></c:strCache></c:strRef></c:tx>");
    EXPECT_EQ(run([](auto& o) { ec::emit_category_data(o, ref("S", "A1:A3"), std::nullopt); }),
              "<c:numRef><c:f>'S'!$A$1:$A$3</c:f></c:numRef>");
    ch::NumCache nums{"General", {{3, 2.5, "0.0"}, {4, 4, std::nullopt}, {5, kNaN, std::nullopt}, {6, -kInf, "0"}}, 9};
    EXPECT_EQ(run([&](auto& o) { ec::emit_number_reference(o, ref("", "A1:A5"), &nums); }),
              "<c:numRef><c:f>A1:A5</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"9\"/>"
              "<c:pt idx=\"3\" formatCode=\"0.0\"><c:v>2.5</c:v></c:pt><c:pt idx=\"4\"><c:v>4</c:v></c:pt>"
              "</c:numCache></c:numRef>");
    ch::MultiLevelCache multi{{{{0, "a"}, {1, "_x0041_"}}, {{0, "top"}}}, 2};
    EXPECT_EQ(run([&](auto& o) { ec::emit_category_data(o, ref("S", "A1:B2"), ch::CategoryData(multi)); }),
              "<c:multiLvlStrRef><c:f>'S'!$A$1:$B$2</c:f><c:multiLvlStrCache><c:ptCount val=\"2\"/><c:lvl><c:pt idx=\"0\">"
              "<c:v>a</c:v></c:pt><c:pt idx=\"1\"><c:v>_x005F_x0041_</c:v></c:pt></c:lvl><c:lvl><c:pt idx=\"0\"><c:v>top"
              "</c:v></c:pt></c:lvl></c:multiLvlStrCache></c:multiLvlStrRef>");

    ch::Marker picture{.symbol = ch::MarkerSymbol::Picture, .size = 7, .shape = ch::ShapeProperties{.no_fill = true}, .picture = 0};
    EXPECT_EQ(run([&](auto& o) { ec::emit_marker(o, picture); }),
              "<c:marker><c:symbol val=\"picture\"/><c:size val=\"7\"/><c:spPr><a:blipFill><a:blip r:embed=\"rIdImg1\"/>"
              "<a:stretch><a:fillRect/></a:stretch></a:blipFill></c:spPr></c:marker>");
    ch::Marker diamond{.symbol = ch::MarkerSymbol::Diamond, .shape = ch::ShapeProperties{.no_fill = true}};
    EXPECT_EQ(run([&](auto& o) { ec::emit_marker(o, diamond); }),
              "<c:marker><c:symbol val=\"diamond\"/><c:spPr><a:noFill/></c:spPr></c:marker>");
}

TEST(ChartSeries, ByKind) {
    ch::Series s;
    s.index = 1;
    s.order = 2;
    s.smooth = true;
    s.explosion = 25;
    s.picture_options = ch::PictureOptions{.apply_to_front = true, .picture_format = ch::PictureFormat::Stack, .stack_unit = 2};
    s.bubble_3d = true;
    s.points = {{.index = 0, .explosion = 5}};
    s.categories = ref("S", "A1:A2");
    s.values = ref("S", "B1:B2");
    s.x_values = ref("S", "C1:C2");
    s.bubble_sizes = ref("S", "D1:D2");
    s.trendlines = {ch::Trendline{}};
    s.error_bars = {ch::ErrorBars{}};
    const auto ser = [&](ch::ChartKind k) { return run([&](auto& o) { ec::emit_series(o, s, k); }); };
    const auto has = [](const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; };

    const std::string bar = ser(ch::ChartKind::Bar);
    EXPECT_TRUE(bar.starts_with("<c:ser><c:idx val=\"1\"/><c:order val=\"2\"/>"));
    EXPECT_FALSE(has(bar, "c:smooth"));
    EXPECT_FALSE(has(bar, "<c:explosion val=\"25\"/>"));
    EXPECT_TRUE(has(bar, "<c:pictureOptions><c:applyToFront val=\"1\"/><c:pictureFormat val=\"stack\"/>"
                         "<c:pictureStackUnit val=\"2\"/></c:pictureOptions>"));
    EXPECT_TRUE(has(bar, "<c:dPt><c:idx val=\"0\"/><c:explosion val=\"5\"/></c:dPt>"));  // points keep explosion
    EXPECT_TRUE(has(bar, "<c:cat><c:numRef><c:f>'S'!$A$1:$A$2</c:f></c:numRef></c:cat><c:val>"));
    EXPECT_FALSE(has(bar, "c:xVal") || has(bar, "c:bubble3D val=\"1\"/></c:ser>"));
    EXPECT_LT(bar.find("<c:trendline>"), bar.find("<c:errBars>"));
    EXPECT_TRUE(has(bar, "<c:errBars><c:errBarType val=\"both\"/><c:errValType val=\"fixedVal\"/></c:errBars>"));

    const std::string line = ser(ch::ChartKind::Line);
    EXPECT_TRUE(line.ends_with("</c:val><c:smooth val=\"1\"/></c:ser>"));
    EXPECT_FALSE(has(line, "pictureOptions") || has(line, "<c:explosion val=\"25\"/>"));

    const std::string pie = ser(ch::ChartKind::Pie);
    EXPECT_LT(pie.find("<c:explosion val=\"25\"/>"), pie.find("<c:dPt>"));

    const std::string scatter = ser(ch::ChartKind::Scatter);
    EXPECT_TRUE(has(scatter, "<c:xVal><c:numRef><c:f>'S'!$C$1:$C$2</c:f></c:numRef></c:xVal><c:yVal>"));
    EXPECT_TRUE(scatter.ends_with("</c:yVal><c:smooth val=\"1\"/></c:ser>"));
    EXPECT_FALSE(has(scatter, "<c:cat>") || has(scatter, "<c:val>"));

    const std::string bubble = ser(ch::ChartKind::Bubble);
    EXPECT_TRUE(bubble.ends_with("</c:yVal><c:bubbleSize><c:numRef><c:f>'S'!$D$1:$D$2</c:f></c:numRef></c:bubbleSize>"
                                 "<c:bubble3D val=\"1\"/></c:ser>"));

    // A cache without its reference is not written.
    ch::Series bare;
    bare.value_cache = ch::NumCache{};
    EXPECT_EQ(run([&](auto& o) { ec::emit_series(o, bare, ch::ChartKind::Bar); }),
              "<c:ser><c:idx val=\"0\"/><c:order val=\"0\"/></c:ser>");
}

TEST(ChartSeries, TrendlinesAndErrorBars) {
    ch::Series s;
    ch::Trendline linear{.trendline_type = ch::TrendlineType::Linear, .order = 2};
    ch::Trendline moving{.name = "M&A", .trendline_type = ch::TrendlineType::MovingAvg, .period = 3, .forward = 1.5,
                         .display_r_squared = true, .display_equation = false};
    moving.label = ch::TrendlineLabel{.runs = {text_run("r")}, .number_format = "0.00", .text = ch::Literal{"y=x"}};
    ch::Trendline poly{.trendline_type = ch::TrendlineType::Poly, .order = 2, .period = 4};
    poly.label = ch::TrendlineLabel{.text = ref("S", "A1")};
    s.trendlines = {linear, moving, poly};
    ch::ErrorBars bars{.direction = ch::ErrorDirection::Y, .bar_type = ch::ErrorBarType::Plus,
                       .value_type = ch::ErrorValueType::Cust, .no_end_cap = false, .plus = ref("S", "A1:A2"),
                       .minus = ref("S", "B1:B2"), .value = 0.5};
    s.error_bars = {bars};
    const std::string out = run([&](auto& o) { ec::emit_series(o, s, ch::ChartKind::Line); });
    EXPECT_NE(out.find("<c:trendline><c:trendlineType val=\"linear\"/></c:trendline>"), std::string::npos);
    EXPECT_NE(out.find("<c:trendline><c:name>M&amp;A</c:name><c:trendlineType val=\"movingAvg\"/><c:period val=\"3\"/>"
                       "<c:forward val=\"1.5\"/><c:dispRSqr val=\"1\"/><c:dispEq val=\"0\"/><c:trendlineLbl><c:tx><c:rich>"
                       "<a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr/></a:pPr><a:r><a:t>y=x</a:t></a:r></a:p></c:rich>"
                       "</c:tx><c:numFmt formatCode=\"0.00\" sourceLinked=\"0\"/><c:txPr><a:bodyPr/><a:lstStyle/><a:p>"
                       "<a:pPr><a:defRPr/></a:pPr><a:r><a:t>r</a:t></a:r></a:p></c:txPr></c:trendlineLbl></c:trendline>"),
              std::string::npos);
    EXPECT_NE(out.find("<c:trendline><c:trendlineType val=\"poly\"/><c:order val=\"2\"/><c:trendlineLbl><c:tx><c:strRef>"
                       "<c:f>'S'!A1</c:f></c:strRef></c:tx></c:trendlineLbl></c:trendline>"),
              std::string::npos);
    EXPECT_NE(out.find("<c:errBars><c:errDir val=\"y\"/><c:errBarType val=\"plus\"/><c:errValType val=\"cust\"/>"
                       "<c:noEndCap val=\"0\"/><c:plus><c:numRef><c:f>'S'!$A$1:$A$2</c:f></c:numRef></c:plus><c:minus>"
                       "<c:numRef><c:f>'S'!$B$1:$B$2</c:f></c:numRef></c:minus><c:val val=\"0.5\"/></c:errBars>"),
              std::string::npos);
}

TEST(ChartSeries, DataLabels) {
    ch::DataLabels callout;
    callout.geometry = "wedgeRectCallout";
    EXPECT_EQ(run([&](auto& o) { ec::emit_data_labels(o, callout); }),
              "<c:dLbls><c:spPr><a:prstGeom prst=\"wedgeRectCallout\"><a:avLst></a:avLst></a:prstGeom></c:spPr></c:dLbls>");
    callout.guides = {{"adj1", -20833}, {"adj2", 62500}};
    callout.format = ch::LabelFormat{.text = {}, .shape = ch::ShapeProperties{.line_scheme = ch::SchemeColor{"tx1", {}},
                                                                              .fill_rgb = "80FFFFFF", .line_width = 9525,
                                                                              .palette_fill = true}};
    callout.leader_lines = ch::ShapedElement{};
    EXPECT_EQ(run([&](auto& o) { ec::emit_data_labels(o, callout); }),
              "<c:dLbls><c:spPr><a:prstGeom prst=\"wedgeRectCallout\"><a:avLst><a:gd name=\"adj1\" fmla=\"val -20833\"/>"
              "<a:gd name=\"adj2\" fmla=\"val 62500\"/></a:avLst></a:prstGeom><a:solidFill><a:srgbClr val=\"FFFFFF\"/>"
              "</a:solidFill><a:ln><a:solidFill><a:schemeClr val=\"tx1\"/></a:solidFill></a:ln></c:spPr><c:txPr>"
              "<a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr/></a:pPr><a:endParaRPr lang=\"en-US\"/></a:p></c:txPr>"
              "<c:leaderLines/></c:dLbls>");

    ch::DataLabels labels;
    labels.delete_labels = true;
    labels.number_format = "0%";
    labels.runs = {text_run("x")};
    labels.position = "outEnd";
    labels.show_legend_key = false;
    labels.show_value = true;
    labels.show_category_name = false;
    labels.show_series_name = false;
    labels.show_percent = true;
    labels.show_bubble_size = false;
    labels.separator = "; ";
    labels.show_leader_lines = true;
    labels.leader_lines = ch::ShapedElement{ch::ShapeProperties{.no_line = true}};
    ch::DataLabel point;
    point.index = 2;
    point.label.show_value = true;
    point.label.leader_lines = ch::ShapedElement{};  // not written for a point
    point.label.labels.push_back(point);              // nor its own list
    labels.labels = {point};
    EXPECT_EQ(run([&](auto& o) { ec::emit_data_labels(o, labels); }),
              "<c:dLbls><c:dLbl><c:idx val=\"2\"/><c:showVal val=\"1\"/></c:dLbl><c:delete val=\"1\"/><c:numFmt "
              "formatCode=\"0%\" sourceLinked=\"0\"/><c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr/></a:pPr>"
              "<a:r><a:t>x</a:t></a:r></a:p></c:txPr><c:dLblPos val=\"outEnd\"/><c:showLegendKey val=\"0\"/><c:showVal "
              "val=\"1\"/><c:showCatName val=\"0\"/><c:showSerName val=\"0\"/><c:showPercent val=\"1\"/><c:showBubbleSize "
              "val=\"0\"/><c:separator>; </c:separator><c:showLeaderLines val=\"1\"/><c:leaderLines><c:spPr><a:ln>"
              "<a:noFill/></a:ln></c:spPr></c:leaderLines></c:dLbls>");
    // Format with runs: the format's body properties around the runs.
    labels = {};
    labels.runs = {text_run("y")};
    labels.format = ch::LabelFormat{.text = {.runs = {}, .body = {.rotation = 0}}, .shape = ch::ShapeProperties{.no_fill = true}};
    EXPECT_EQ(run([&](auto& o) { ec::emit_data_label_content(o, labels); }),
              "<c:spPr><a:noFill/></c:spPr><c:txPr><a:bodyPr rot=\"0\"/><a:lstStyle/><a:p><a:pPr><a:defRPr/></a:pPr>"
              "<a:r><a:t>y</a:t></a:r></a:p></c:txPr>");
}
