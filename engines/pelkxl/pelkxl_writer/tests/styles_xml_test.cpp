#include "pelkxl_writer/emit/styles_xml.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sx = pelkxl_writer::emit::styles_xml;
namespace cs = pelkxl_writer::model::format::cell_styles;
using pelkxl_writer::model::format::borders::BorderSide;
using pelkxl_writer::model::format::fills::GradientFillSpec;

namespace {

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";

std::string palette() {
    const std::string hex =
        "000000FFFFFFFF000000FF000000FFFFFF00FF00FF00FFFF000000FFFFFFFF000000FF000000FFFFFF00FF00FF00FFFF"
        "800000008000000080808000800080008080C0C0C08080809999FF993366FFFFCCCCFFFF660066FF80800066CCCCCCFF"
        "000080FF00FFFFFF0000FFFF8000808000000080800000FF00CCFFCCFFFFCCFFCCFFFF9999CCFFFF99CCCC99FFFFCC99"
        "3366FF33CCCC99CC00FFCC00FF9900FF660066669996969600336633996600330033330099330099336633339933333"
        "3";
    std::string out = "<colors><indexedColors>";
    for (std::size_t i = 0; i < 64; ++i) out += "<rgbColor rgb=\"00" + hex.substr(6 * i, 6) + "\"/>";
    return out + "</indexedColors></colors>";
}

const std::string kDefaultTableStyles =
    R"(<tableStyles count="0" defaultTableStyle="TableStyleMedium9" defaultPivotStyle="PivotStyleLight16"/>)";

// The text from the first `open` to the end of the following `close`.
std::string section(const std::string& xml, const std::string& open, const std::string& close) {
    const auto a = xml.find(open);
    if (a == std::string::npos) return "";
    const auto b = xml.find(close, a);
    return b == std::string::npos ? "" : xml.substr(a, b + close.size() - a);
}

}  // namespace

TEST(StylesXml, DefaultBuilder) {
    const std::string want =
        kHead +
        R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
        R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
        R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
        R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
        R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)"
        R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)" +
        kDefaultTableStyles + palette() + "</styleSheet>";
    EXPECT_EQ(sx::emit(cs::StylesBuilder{}), want);
}

TEST(StylesXml, FilledBuilder) {
    cs::StylesBuilder b;
    cs::FormatSpec f;
    f.font = cs::FontSpec{.bold = true, .name = "Arial", .size = 10, .color = {.rgb = "FF0000FF"}};
    f.fill = cs::FillSpec{.pattern_type = "solid", .fg_color = {.rgb = "FFFF0000"}};
    f.number_format = "0.000";
    f.alignment = cs::AlignmentSpec{.horizontal = "center", .wrap_text = true};
    EXPECT_EQ(b.intern_format_with_xf_id(f, 0), 1u);
    cs::FormatSpec date;
    date.number_format = "yyyy-mm-dd";
    date.protection = cs::ProtectionSpec{.locked = false, .hidden = true};
    date.flags.quote_prefix = true;
    EXPECT_EQ(b.intern_format_with_xf_id(date, 1), 2u);
    cs::DxfRecord dx{.font = cs::FontSpec{.color = {.rgb = "FF9C0006"}}, .number_format = "0.0"};
    b.intern_dxf(dx);
    b.intern_dxf(cs::DxfRecord{.number_format = "#"});
    b.named_styles.push_back({.name = "Heading 1",
                              .xf = cs::XfRecord{.font_id = 1, .apply_font = true},
                              .builtin_id = 16});
    b.named_styles.push_back({.name = "Level <2>", .outline_level = 1, .hidden = true, .custom_builtin = true});

    const std::string want =
        kHead +
        R"(<numFmts count="2"><numFmt numFmtId="164" formatCode="0.000"/><numFmt numFmtId="165" formatCode="yyyy-mm-dd"/></numFmts>)"
        R"(<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font>)"
        R"(<font><b/><sz val="10"/><color rgb="FF0000FF"/><name val="Arial"/></font></fonts>)"
        R"(<fills count="3"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>)"
        R"(<fill><patternFill patternType="solid"><fgColor rgb="FFFF0000"/></patternFill></fill></fills>)"
        R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
        R"(<cellStyleXfs count="3"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>)"
        R"(<xf numFmtId="0" fontId="1" fillId="0" borderId="0" applyFont="1"/>)"
        R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
        R"(<cellXfs count="3"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
        R"(<xf numFmtId="164" fontId="1" fillId="2" borderId="0" xfId="0" applyFont="1" applyFill="1" applyNumberFormat="1" applyAlignment="1">)"
        R"(<alignment horizontal="center" wrapText="1"/></xf>)"
        R"(<xf numFmtId="165" fontId="0" fillId="0" borderId="0" xfId="1" quotePrefix="1" applyNumberFormat="1" applyProtection="1">)"
        R"(<protection locked="0" hidden="1"/></xf></cellXfs>)"
        R"(<cellStyles count="3"><cellStyle name="Normal" xfId="0" builtinId="0"/>)"
        R"(<cellStyle name="Heading 1" xfId="1" builtinId="16"/>)"
        R"(<cellStyle name="Level &lt;2&gt;" xfId="2" hidden="1" customBuiltin="1" iLevel="1"/></cellStyles>)"
        R"(<dxfs count="2"><dxf><font><color rgb="FF9C0006"/></font><numFmt numFmtId="164" formatCode="0.0"/></dxf>)"
        R"(<dxf><numFmt numFmtId="164" formatCode="#"/></dxf></dxfs>)" +
        kDefaultTableStyles + palette() + "</styleSheet>";
    EXPECT_EQ(sx::emit(b), want);
    EXPECT_EQ(sx::emit(b), sx::emit(b));
}

TEST(StylesXml, Fonts) {
    const std::vector<std::pair<cs::FontSpec, std::string>> cases = {
        {{}, "<font></font>"},
        {{.underline = "double"}, R"(<font><u val="double"/></font>)"},
        {{.underline = "single"}, "<font><u/></font>"},
        {{.underline = ""}, "<font><u/></font>"},
        {{.bold = true, .italic = true, .underline = "singleAccounting", .strike = true, .outline = true,
          .shadow = true, .condense = true, .extend = true, .name = "A&B", .size = 14,
          .color = {.theme = 1, .tint = "-0.5"}, .family = 2, .charset = 128, .scheme = "minor",
          .vert_align = "superscript"},
         R"(<font><b/><i/><strike/><condense/><extend/><outline/><shadow/><u val="singleAccounting"/>)"
         R"(<vertAlign val="superscript"/><sz val="14"/><color theme="1" tint="-0.5"/><name val="A&amp;B"/>)"
         R"(<family val="2"/><charset val="128"/><scheme val="minor"/></font>)"},
        // Colour priority rgb, theme, indexed, auto; a tint alone writes nothing.
        {{.color = {.rgb = "FF112233", .theme = 3}}, R"(<font><color rgb="FF112233"/></font>)"},
        {{.color = {.indexed = 64, .automatic = true}}, R"(<font><color indexed="64"/></font>)"},
        {{.color = {.automatic = false}}, R"(<font><color auto="0"/></font>)"},
        {{.color = {.tint = "0.4"}}, "<font></font>"},
        {{.name = "x\x01y_x0041_"}, R"(<font><name val="x_x0001_y_x005F_x0041_"/></font>)"},
    };
    for (const auto& [font, want] : cases) {
        cs::StylesBuilder b;
        b.intern_font(font);
        const auto fonts = section(sx::emit(b), "<fonts", "</fonts>");
        EXPECT_EQ(fonts, R"(<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font>)" + want + "</fonts>");
    }
}

TEST(StylesXml, Fills) {
    const GradientFillSpec linear{.type = "linear", .degree = "90", .left = "0"};
    GradientFillSpec path = linear;
    path.type = "path";
    GradientFillSpec stops{.degree = "0", .top = "0.5", .stops = {{"0", {.theme = 0}}, {"1", {.tint = "x"}}}};
    const std::vector<std::pair<cs::FillSpec, std::string>> cases = {
        {{.pattern_type = "solid", .fg_color = {.rgb = "FFFF0000"}},
         R"(<fill><patternFill patternType="solid"><fgColor rgb="FFFF0000"/></patternFill></fill>)"},
        {{.pattern_type = "", .bg_color = {.indexed = 64}},
         R"(<fill><patternFill patternType=""><bgColor indexed="64"/></patternFill></fill>)"},
        {{.pattern_type = "darkGray", .fg_color = {.theme = 4, .tint = "0.6"}, .bg_color = {.automatic = true}},
         R"(<fill><patternFill patternType="darkGray"><fgColor theme="4" tint="0.6"/><bgColor auto="1"/></patternFill></fill>)"},
        {{.pattern_type = "a\"b", .fg_color = {.tint = "1"}}, R"(<fill><patternFill patternType="a&quot;b"/></fill>)"},
        {{.pattern_type = "solid", .fg_color = {.rgb = "FF000000"}, .gradient = linear},
         R"(<fill><gradientFill degree="90"></gradientFill></fill>)"},
        {{.pattern_type = "solid", .gradient = path},
         R"(<fill><gradientFill type="path" degree="90" left="0"></gradientFill></fill>)"},
        {{.gradient = stops},
         R"(<fill><gradientFill top="0.5"><stop position="0"><color theme="0"/></stop><stop position="1"></stop></gradientFill></fill>)"},
    };
    for (const auto& [fill, want] : cases) EXPECT_EQ(sx::fills::fill_to_xml(fill), want);
}

TEST(StylesXml, Borders) {
    cs::BorderSpec thin;
    thin.left.style = "thin";
    thin.outline = false;
    cs::BorderSpec full;
    full.start = BorderSide{.style = "thin"};
    full.end = BorderSide{};
    full.top = BorderSide{.style = "dashed", .color = {.indexed = 8}};
    full.bottom = BorderSide{.color = {.rgb = "FF00FF00"}};
    full.vertical = BorderSide{};
    full.horizontal = BorderSide{.style = "double"};
    full.diagonal_up = true;
    full.diagonal_down = true;
    const std::vector<std::pair<cs::BorderSpec, std::string>> cases = {
        {thin, R"(<border outline="0"><left style="thin"/><right/><top/><bottom/><diagonal/></border>)"},
        {full, R"(<border diagonalUp="1" diagonalDown="1"><start style="thin"/><end/><left/><right/>)"
               R"(<top style="dashed"><color indexed="8"/></top><bottom><color rgb="FF00FF00"/></bottom>)"
               R"(<diagonal/><vertical/><horizontal style="double"/></border>)"},
    };
    for (const auto& [border, want] : cases) {
        cs::StylesBuilder b;
        b.intern_border(border);
        EXPECT_EQ(section(sx::emit(b), "<borders", "</borders>"),
                  R"(<borders count="2"><border><left/><right/><top/><bottom/><diagonal/></border>)" + want +
                      "</borders>");
    }
}

TEST(StylesXml, CellFormats) {
    const cs::AlignmentSpec every{.horizontal = "left", .vertical = "top", .indent = 2, .relative_indent = -1,
                                  .text_rotation = 90, .wrap_text = true, .justify_last_line = true,
                                  .shrink_to_fit = true, .reading_order = 2};
    const std::vector<std::pair<cs::XfRecord, std::string>> cases = {
        {{.flags = {.apply_font = false}}, R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0" applyFont="0"/>)"},
        {{.font_id = 1, .apply_font = true}, R"(<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/>)"},
        // An alignment with neither an explicit nor an effective flag is not written.
        {{.alignment = cs::AlignmentSpec{.wrap_text = true}}, R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"},
        // An explicit false flag still writes the child.
        {{.alignment = cs::AlignmentSpec{}, .flags = {.apply_alignment = false}},
         R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0" applyAlignment="0"><alignment/></xf>)"},
        // An effective flag without the component writes no attribute.
        {{.apply_alignment = true, .apply_protection = true}, R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"},
        {{.num_fmt_id = 14, .xf_id = 2, .alignment = every, .protection = cs::ProtectionSpec{.locked = true},
          .apply_alignment = true, .apply_protection = true,
          .flags = {.quote_prefix = false, .pivot_button = true, .apply_number_format = true, .apply_fill = false,
                    .apply_border = true}},
         R"(<xf numFmtId="14" fontId="0" fillId="0" borderId="0" xfId="2" quotePrefix="0" pivotButton="1" applyFill="0" applyBorder="1" applyNumberFormat="1" applyAlignment="1" applyProtection="1">)"
         R"(<alignment horizontal="left" vertical="top" wrapText="1" indent="2" relativeIndent="-1" justifyLastLine="1" textRotation="90" readingOrder="2" shrinkToFit="1"/>)"
         R"(<protection locked="1" hidden="0"/></xf>)"},
        {{.alignment = cs::AlignmentSpec{.reading_order = 3}, .apply_alignment = true},
         R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0" applyAlignment="1"><alignment/></xf>)"},
    };
    for (const auto& [xf, want] : cases) {
        cs::StylesBuilder b;
        b.intern_xf(xf);
        EXPECT_EQ(section(sx::emit(b), "<cellXfs", "</cellXfs>"),
                  R"(<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)" + want +
                      "</cellXfs>");
    }
}

TEST(StylesXml, DifferentialFormats) {
    cs::StylesBuilder b;
    cs::BorderSpec border;
    border.bottom.style = "thin";
    b.intern_dxf({});
    b.intern_dxf({.font = cs::FontSpec{.italic = true},
                  .fill = cs::FillSpec{.pattern_type = "solid", .bg_color = {.rgb = "FFFFC7CE"}},
                  .border = border,
                  .alignment = cs::AlignmentSpec{.vertical = "center"},
                  .number_format = "0.0%",
                  .protection = cs::ProtectionSpec{.hidden = true}});
    EXPECT_EQ(section(sx::emit(b), "<dxfs", "</dxfs>"),
              R"(<dxfs count="2"><dxf/><dxf><font><i/></font><numFmt numFmtId="164" formatCode="0.0%"/>)"
              R"(<fill><patternFill patternType="solid"><bgColor rgb="FFFFC7CE"/></patternFill></fill>)"
              R"(<alignment vertical="center"/><border><left/><right/><top/><bottom style="thin"/><diagonal/></border>)"
              R"(<protection locked="0" hidden="1"/></dxf></dxfs>)");
}

TEST(StylesXml, TableStyles) {
    struct Case {
        cs::TableStyleSet set;
        std::string want;
    };
    const std::vector<Case> cases = {
        {{.default_table_style = "My \"Style\""}, R"(<tableStyles count="0" defaultTableStyle="My &quot;Style&quot;"/>)"},
        {{}, R"(<tableStyles count="0"/>)"},
        {{.styles = {{.name = "T\t1\n'", .table = true, .pivot = false}},
          .default_pivot_style = "P\r"},
         R"(<tableStyles count="1" defaultPivotStyle="P&#13;"><tableStyle name="T&#9;1&#10;&apos;" table="1" pivot="0" count="0"/></tableStyles>)"},
        {{.styles = {{.name = "S", .elements = {{.type = "wholeTable", .dxf_id = 0}, {.type = "firstRowStripe", .size = 2}}}}},
         R"(<tableStyles count="1"><tableStyle name="S" count="2"><tableStyleElement type="wholeTable" dxfId="0"/>)"
         R"(<tableStyleElement type="firstRowStripe" size="2"/></tableStyle></tableStyles>)"},
    };
    for (const auto& c : cases) {
        cs::StylesBuilder b;
        b.table_styles = c.set;
        const std::string xml = sx::emit(b);
        const auto from = xml.find("<tableStyles"), to = xml.find("<colors>");
        ASSERT_NE(from, std::string::npos);
        EXPECT_EQ(xml.substr(from, to - from), c.want);
    }
}
