#include <gtest/gtest.h>

#include <string>

#include "pelkxl_reader/legacy_attributes.hpp"
#include "pelkxl_reader/xlsx/styles.hpp"
#include "zip_fixtures.hpp"

namespace {

using namespace pelkxl_reader::xlsx::styles;
namespace xml = base::xml_pull;

StyleTables read(const std::string& body) {
    const std::string doc =
        "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + body + "</styleSheet>";
    auto t = read_styles_part(base::as_bytes(doc));
    EXPECT_TRUE(t) << t.error().to_string();
    return t ? *t : StyleTables{};
}

TEST(StylesPart, CellFormats) {
    const StyleTables t = read(
        "<cellXfs count='3'>"
        "<xf numFmtId='14' fontId='-1' fillId='' borderId='+3' xfId='1'/>"
        "<xf numFmtId='abc' applyFont='FALSE' applyFill='no' quotePrefix='' pivotButton='0' applyAlignment='1'"
        " applyBorder='true' applyNumberFormat='x' applyProtection='False' numFmtId='7'>"
        "<alignment indent='0' wrapText='0'/><protection hidden='1'/></xf>"
        "<xf><alignment relativeIndent='300'/><protection locked='FALSE'/></xf>"
        "<xf><alignment readingOrder='2'/><protection locked='False'/></xf>"
        "<xf><alignment horizontal='center' textRotation='+90' relativeIndent='-255' readingOrder='3'/></xf>"
        "</cellXfs>"
        "<cellStyleXfs><xf fontId='2'/></cellStyleXfs><xf fontId='9'/><alignment horizontal='left'/>");
    ASSERT_EQ(t.cell_xfs.size(), 5u);
    const XfEntry& a = t.cell_xfs[0];
    EXPECT_EQ(a.num_fmt_id, 14u);
    EXPECT_EQ(a.font_id, 0u);
    EXPECT_EQ(a.fill_id, 0u);
    EXPECT_EQ(a.border_id, 3u);
    EXPECT_EQ(a.xf_id, 1u);
    EXPECT_EQ(a.flags_present, 0);
    EXPECT_FALSE(a.alignment);
    EXPECT_FALSE(a.protection);
    const XfEntry& b = t.cell_xfs[1];
    EXPECT_EQ(b.num_fmt_id, 0u);  // the first occurrence counts
    const struct {
        XfFlag flag;
        std::optional<bool> value;
    } flags[] = {
        {XfFlag::QuotePrefix, true},    {XfFlag::PivotButton, false},     {XfFlag::ApplyAlignment, true},
        {XfFlag::ApplyBorder, true},    {XfFlag::ApplyFill, true},        {XfFlag::ApplyFont, false},
        {XfFlag::ApplyNumberFormat, true}, {XfFlag::ApplyProtection, false},
    };
    for (const auto& f : flags) EXPECT_EQ(b.flag(f.flag), f.value) << static_cast<int>(f.flag);
    EXPECT_FALSE(b.alignment);
    EXPECT_EQ(b.protection, (ProtectionInfo{true, true}));
    EXPECT_FALSE(t.cell_xfs[2].alignment);
    EXPECT_EQ(t.cell_xfs[2].protection, (ProtectionInfo{true, false}));
    ASSERT_TRUE(t.cell_xfs[3].alignment);
    EXPECT_EQ(t.cell_xfs[3].alignment->reading_order, 2);
    EXPECT_EQ(t.cell_xfs[3].protection, (ProtectionInfo{false, false}));
    const auto& e = t.cell_xfs[4].alignment;
    ASSERT_TRUE(e);
    EXPECT_EQ(e->horizontal, "center");
    EXPECT_EQ(e->text_rotation, 90u);
    EXPECT_EQ(e->relative_indent, -255);
    EXPECT_EQ(e->reading_order, std::nullopt);
    ASSERT_EQ(t.cell_style_xfs.size(), 1u);
    EXPECT_EQ(t.cell_style_xfs[0].font_id, 2u);
}

TEST(StylesPart, NumberFormatsAndCodes) {
    StyleTables t = read(
        "<numFmts><numFmt numFmtId='164' formatCode='0.000'/><numFmt numFmtId='164' formatCode='0.0'/>"
        "<numFmt numFmtId='abc' formatCode='x'/><numFmt numFmtId='165'/><numFmt numFmtId='166' formatCode=''/>"
        "<numFmt numFmtId='0' formatCode='zero'/></numFmts><numFmt numFmtId='167' formatCode='outside'/>");
    EXPECT_EQ(t.num_fmts.size(), 3u);
    EXPECT_EQ(t.num_fmts.at(164), "0.0");
    EXPECT_EQ(t.num_fmts.at(166), "");
    const struct {
        std::uint32_t id;
        std::optional<std::string_view> code;
    } cases[] = {
        {0, std::nullopt},  // not even the workbook's own id 0
        {14, "mm-dd-yy"},
        {164, "0.0"},
        {166, ""},
        {23, std::nullopt},
        {36, std::nullopt},
        {50, std::nullopt},
        {163, std::nullopt},
        {44, R"(_("$"* #,##0.00_);_("$"* \(#,##0.00\);_("$"* "-"??_);_(@_))"},
    };
    for (const auto& c : cases) EXPECT_EQ(t.number_format_code(XfEntry{c.id}), c.code) << c.id;
    t.num_fmts[14] = "yyyy-mm-dd";
    EXPECT_EQ(t.number_format_code(XfEntry{14}), "yyyy-mm-dd");
    // The id-44 code keeps its section separators, as ids 41 to 43 do.
    EXPECT_EQ(builtin_format_code(44)->size(), 58u);
}

TEST(StylesPart, Fonts) {
    const StyleTables t = read(
        "<fonts><font><b/><i val='0'/><strike val='FALSE'/><u/><sz val='11.5'/><name val='Calibri'/>"
        "<family val='+2'/><charset val='x'/><color theme='1' tint='-0.5'/><vertAlign val='superscript'/></font>"
        "<font/><font><color rgb='ff00aa' theme='3'/><outline val='no'/></font>"
        "<font><color indexed='x' auto='0'/></font></fonts>");
    ASSERT_EQ(t.fonts.size(), 4u);
    const FontInfo& f = t.fonts[0];
    EXPECT_TRUE(f.bold);
    EXPECT_FALSE(f.italic);
    EXPECT_FALSE(f.strike);
    EXPECT_EQ(f.underline, "single");
    EXPECT_EQ(f.size, 11.5);
    EXPECT_EQ(f.name, "Calibri");
    EXPECT_EQ(f.family, 2);
    EXPECT_EQ(f.charset, std::nullopt);
    EXPECT_EQ(f.color_theme, 1u);
    EXPECT_EQ(f.color_rgb, std::nullopt);  // no placeholder text for a theme colour
    EXPECT_EQ(f.color_tint, "-0.5");
    EXPECT_EQ(f.vert_align, "superscript");
    EXPECT_EQ(t.fonts[1], FontInfo{});
    EXPECT_EQ(t.fonts[2].color_rgb, "#FF00AA");
    EXPECT_EQ(t.fonts[2].color_theme, std::nullopt);
    EXPECT_TRUE(t.fonts[2].outline);
    EXPECT_EQ(t.fonts[3].color_auto, false);
}

TEST(StylesPart, Fills) {
    const StyleTables t = read(
        "<fills><fill/>"
        "<fill><patternFill patternType='NONE'><fgColor rgb='FF0000'/><bgColor indexed='64'/></patternFill></fill>"
        "<fill><patternFill patternType='solid'><fgColor theme='4'/></patternFill></fill>"
        "<fill><patternFill patternType='solid'><bgColor rgb='aabbcc' tint='0.1'/></patternFill></fill>"
        "<fill><gradientFill degree='90'><stop position='0'><color rgb='FF0000'/></stop><stop/>"
        "<stop position='1'><color theme='1'/></stop></gradientFill></fill>"
        "<fill><patternFill patternType='gray125'><fgColor auto='1'/><bgColor rgb='123456'/></patternFill></fill>"
        "</fills>");
    ASSERT_EQ(t.fills.size(), 6u);
    EXPECT_EQ(t.fills[0], FillInfo{});
    const FillInfo& none = t.fills[1];
    EXPECT_EQ(none.pattern_type, "NONE");
    EXPECT_EQ(none.color, std::nullopt);
    EXPECT_EQ(none.fg_color, (FillColorInfo{.rgb = "#FF0000"}));
    EXPECT_EQ(none.bg_color, (FillColorInfo{.rgb = "#000000", .indexed = 64}));
    const FillInfo& theme = t.fills[2];
    EXPECT_EQ(theme.color, "#000000");
    EXPECT_EQ(theme.color_theme, 4u);
    EXPECT_EQ(theme.fg_color, (FillColorInfo{.theme = 4}));
    const FillInfo& bg = t.fills[3];
    EXPECT_EQ(bg.color, "#AABBCC");
    EXPECT_EQ(bg.color_tint, "0.1");
    const FillInfo& g = t.fills[4];
    ASSERT_TRUE(g.gradient);
    EXPECT_EQ(g.gradient->gradient_type, "linear");
    EXPECT_EQ(g.gradient->degree, "90");
    ASSERT_EQ(g.gradient->stops.size(), 2u);
    EXPECT_EQ(g.gradient->stops[0].position, "0");
    EXPECT_EQ(g.gradient->stops[0].color, "#FF0000");
    EXPECT_EQ(g.gradient->stops[1].position, "1");
    EXPECT_EQ(g.gradient->stops[1].color, "#000000");
    EXPECT_EQ(g.gradient->stops[1].color_theme, 1u);
    EXPECT_FALSE(g.pattern_type || g.color || g.fg_color || g.bg_color);
    const FillInfo& autofg = t.fills[5];
    EXPECT_EQ(autofg.color, "#123456");  // the foreground has no text
    EXPECT_EQ(autofg.color_auto, true);  // but its auto value picks its details
}

TEST(StylesPart, Borders) {
    const StyleTables t = read(
        "<borders><border/>"
        "<border diagonalUp='1' outline='0'><left style='thin'/><right style='none'/><top/>"
        "<bottom style='None'><color indexed='2'/></bottom><diagonal style='thick'><color theme='3' tint='0.2'/></diagonal>"
        "<start style='dashed'/><start style='none'/><vertical/><color rgb='00FF00'/></border></borders>"
        "<border><left style='thin'/></border>");
    ASSERT_EQ(t.borders.size(), 2u);
    EXPECT_EQ(t.borders[0], BorderInfo{});
    EXPECT_TRUE(t.borders[0].outline);
    const BorderInfo& b = t.borders[1];
    EXPECT_TRUE(b.diagonal_up);
    EXPECT_FALSE(b.diagonal_down);
    EXPECT_FALSE(b.outline);
    EXPECT_EQ(b.side(BorderSide::Left), (BorderSideInfo{.style = "thin"}));
    EXPECT_FALSE(b.side(BorderSide::Right));
    EXPECT_FALSE(b.side(BorderSide::Top));
    EXPECT_EQ(b.side(BorderSide::Bottom), (BorderSideInfo{.style = "None", .color = "#FF0000", .color_indexed = 2}));
    EXPECT_EQ(b.side(BorderSide::Diagonal),
              (BorderSideInfo{.style = "thick", .color = "#000000", .color_tint = "0.2", .color_theme = 3}));
    EXPECT_FALSE(b.side(BorderSide::Start));  // cleared by the second start
    EXPECT_FALSE(b.side(BorderSide::Vertical));
}

TEST(StylesPart, NamedStylesTableStylesAndColours) {
    const StyleTables t = read(
        "<cellStyles><cellStyle name='Normal' xfId='0' builtinId='0'/><cellStyle name='Other' xfId='0' hidden='1'/>"
        "<cellStyle xfId='3'/></cellStyles>"
        "<tableStyles count='2' defaultTableStyle='' defaultPivotStyle='PivotStyleLight16'>"
        "<tableStyleElement type='wholeTable'/>"
        "<tableStyle name='T1' pivot='0'><tableStyleElement type='wholeTable' dxfId='2'/>"
        "<tableStyleElement size='x' type='firstRowStripe'/><tableStyleElement size='2'/></tableStyle></tableStyles>"
        "<colors><indexedColors><rgbColor rgb='ff00ff00'/><rgbColor/><rgbColor rgb=' #ab '/></indexedColors>"
        "<mruColors><color rgb='FF0000'/><color tint='0.5'/><color theme='2'/></mruColors></colors>");
    ASSERT_EQ(t.cell_styles.size(), 3u);
    EXPECT_EQ(t.cell_styles[1], (CellStyleRecord{"Other", 0u, std::nullopt, std::nullopt, true}));
    EXPECT_EQ(t.cell_style_names.size(), 1u);
    EXPECT_EQ(t.cell_style_names.at(0), "Other");
    EXPECT_EQ(t.default_table_style, std::nullopt);
    EXPECT_EQ(t.default_pivot_style, "PivotStyleLight16");
    ASSERT_EQ(t.table_styles.size(), 1u);
    EXPECT_EQ(t.table_styles[0].name, "T1");
    EXPECT_TRUE(t.table_styles[0].table);
    EXPECT_FALSE(t.table_styles[0].pivot);
    EXPECT_EQ(t.table_styles[0].elements,
              (std::vector<TableStyleElementInfo>{{"wholeTable", 1, 2u}, {"firstRowStripe", 1, std::nullopt}}));
    EXPECT_EQ(t.indexed_colors, (std::vector<std::string>{"FF00FF00", "", "AB"}));
    EXPECT_EQ(t.mru_colors, (std::vector<FillColorInfo>{{.rgb = "#FF0000"}, {.theme = 2}}));
}

TEST(StylesPart, DifferentialFormats) {
    const StyleTables t = read(
        "<fonts><font><b/></font></fonts>"
        "<dxfs count='6'>"
        "<dxf><font><b/></font></dxf>"
        "<dxf><font><b val='0'/><color theme='1'/><outline/><name val='A'/><name/></font>"
        "<numFmt numFmtId='164' formatCode='0.0%'/></dxf>"
        "<dxf><fill><patternFill><bgColor rgb='ffc7ce'/></patternFill></fill><alignment horizontal='left'/></dxf>"
        "<dxf><alignment horizontal='left'/></dxf>"
        "<dxf/>"
        "<dxf><protection/><border><left style='thin'><color indexed='10'/></left></border></dxf>"
        "</dxfs>");
    ASSERT_EQ(t.dxfs.size(), 6u);
    EXPECT_EQ(t.dxfs[0], (DifferentialStyle{.font = DifferentialFontInfo{.bold = true}}));
    const DifferentialStyle& d1 = t.dxfs[1];
    ASSERT_TRUE(d1.font);
    EXPECT_EQ(d1.font->bold, false);
    EXPECT_EQ(d1.font->color, "#000000");
    EXPECT_EQ(d1.font->color_theme, 1u);
    EXPECT_EQ(d1.font->name, std::nullopt);  // cleared by the second name
    EXPECT_EQ(d1.num_fmt, "0.0%");
    ASSERT_TRUE(t.dxfs[2].fill);
    EXPECT_EQ(t.dxfs[2].fill->color, std::nullopt);  // no pattern type: no pattern colour
    EXPECT_EQ(t.dxfs[2].fill->bg_color, (FillColorInfo{.rgb = "#FFC7CE"}));
    EXPECT_EQ(t.dxfs[3], DifferentialStyle{});
    EXPECT_EQ(t.dxfs[4], DifferentialStyle{});
    EXPECT_EQ(t.dxfs[5].protection, DifferentialProtection{});
    ASSERT_TRUE(t.dxfs[5].border);
    EXPECT_EQ(t.dxfs[5].border->side(BorderSide::Left),
              (BorderSideInfo{.style = "thin", .color = "#FF0000", .color_indexed = 10}));
    EXPECT_TRUE(read("<dxfs count='0'/><dxf><font><b/></font></dxf>").dxfs.empty());
}

TEST(StylesPart, FailuresAndTruncation) {
    const struct {
        std::string doc;
        std::string error;
    } cases[] = {
        {"<styleSheet><fonts></fills></styleSheet>", "failed to parse xl/styles.xml: "},
        {"<styleSheet><dxfs><dxf></dxfs></styleSheet>", "failed to parse xl/styles.xml: "},
        {"<styleSheet><cellXfs><xf numFmtId='1</cellXfs></styleSheet>", "failed to parse xl/styles.xml: "},
        {"<styleSheet><numFmts><numFmt formatCode='&bogus;'/></numFmts>&", "failed to parse xl/styles.xml: "},
    };
    for (const auto& c : cases) {
        auto r = read_styles_part(base::as_bytes(c.doc));
        ASSERT_FALSE(r) << c.doc;
        EXPECT_TRUE(r.error().to_string().starts_with(c.error)) << r.error().to_string();
        EXPECT_EQ(r.error().kind, ReaderError::Kind::Xml);
    }
    // A truncated part keeps what was complete and drops what was not.
    auto cut = read_styles_part(base::as_bytes(
        "<styleSheet><fonts><font><b/></font><font><i/>"));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->fonts.size(), 1u);
    // Indexes are kept as read.
    auto far = read_styles_part(base::as_bytes("<styleSheet><cellXfs><xf fontId='99' numFmtId='4294967295'/></cellXfs></styleSheet>"));
    ASSERT_TRUE(far);
    EXPECT_EQ(far->cell_xfs[0].font_id, 99u);
    EXPECT_EQ(far->number_format_for_style_id(0), std::nullopt);
    EXPECT_EQ(far->number_format_for_style_id(1), std::nullopt);
    EXPECT_TRUE(read_styles_part({}));
    // Announced counts far beyond what the part holds reserve nothing of that size.
    auto counted = read_styles_part(base::as_bytes(
        "<styleSheet><fonts count='4294967295'><font/></fonts><cellXfs count='4294967295'><xf/></cellXfs>"
        "<dxfs count='4294967295'><dxf/></dxfs></styleSheet>"));
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->fonts.size(), 1u);
    EXPECT_EQ(counted->cell_xfs.size(), 1u);
    EXPECT_EQ(counted->dxfs.size(), 1u);
}

TEST(ThemeColours, Scheme) {
    const std::string scheme =
        "<a:theme xmlns:a='x'><a:themeElements><a:clrScheme name='Office'>"
        "<a:dk1><a:sysClr val='windowText' lastClr='000000'/></a:dk1>"
        "<a:lt1><a:sysClr val='window' lastClr='FFFFFF'/></a:lt1>"
        "<a:dk2><a:srgbClr val='1f497d'/></a:dk2>"
        "<a:lt2><a:srgbClr val='EEECE1F'/><a:srgbClr val='eeece1'/></a:lt2>"
        "<a:accent1><a:schemeClr val='accent2'/></a:accent1>"
        "<a:accent2><a:srgbClr val='C0504D'/></a:accent2>"
        "<a:accent3><a:srgbClr val='9BBB59'/></a:accent3>"
        "<a:hlink><a:srgbClr val='GG0000'/></a:hlink>"
        "</a:clrScheme><a:clrScheme><a:folHlink><a:srgbClr val='800080'/></a:folHlink></a:clrScheme>"
        "</a:themeElements></a:theme>";
    const ThemeColors c = read_theme_color_scheme(scheme);
    EXPECT_EQ(c[0], "FFFFFF");
    EXPECT_EQ(c[1], "000000");
    EXPECT_EQ(c[2], "EEECE1");
    EXPECT_EQ(c[3], "1F497D");
    EXPECT_EQ(c[4], std::nullopt);
    EXPECT_EQ(c[5], "C0504D");
    EXPECT_EQ(c[6], "9BBB59");
    EXPECT_EQ(c[10], std::nullopt);
    EXPECT_EQ(c[11], std::nullopt);  // only the first scheme
    // Cut off in the middle of accent3.
    const std::string cut = scheme.substr(0, scheme.find("<a:srgbClr val='9BBB59'"));
    const ThemeColors d = read_theme_color_scheme(cut);
    EXPECT_EQ(d[5], "C0504D");
    EXPECT_EQ(d[6], std::nullopt);
}

TEST(ThemeColours, FromTheWorkbookRelationships) {
    const std::string theme = "<theme><clrScheme><accent1><srgbClr val='4f81bd'/></accent1></clrScheme></theme>";
    auto rels = [](const std::string& target) {
        return *pelkxl_rels::RelsGraph::parse(
            "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
            "<Relationship Id='rId1' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles' "
            "Target='styles.xml'/>"
            "<Relationship Id='rId2' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme' "
            "Target='" + target + "'/></Relationships>");
    };
    auto z = base::zip::Archive::open(base::share(fixtures::zip_of({{"xl/theme/theme1.xml", theme}})));
    ASSERT_TRUE(z);
    const auto archive = pelkxl_reader::xlsx::archive::BookArchive::adopt(std::move(*z));
    EXPECT_EQ(read_theme_colors(archive, rels("theme/theme1.xml"))[4], "4F81BD");
    EXPECT_EQ(read_theme_colors(archive, rels("/xl/theme/theme1.xml"))[4], "4F81BD");
    EXPECT_EQ(read_theme_colors(archive, rels("theme/missing.xml")), ThemeColors{});
    EXPECT_EQ(read_theme_colors(archive, pelkxl_rels::RelsGraph{}), ThemeColors{});
}

std::string first_tag_text;
xml::Event first_tag(const std::string& text) {
    first_tag_text = text;
    xml::Reader r(first_tag_text);
    return *r.next();
}

TEST(ElementServices, PhoneticPropertiesAndAxes) {
    EXPECT_EQ(read_phonetic_properties(first_tag("<phoneticPr fontId='+2' type='odd' alignment='x'/>")),
              (PhoneticProperties{2u, "odd", "x"}));
    EXPECT_EQ(read_phonetic_properties(first_tag("<phoneticPr fontId='-1'/>")), PhoneticProperties{});
    for (const char* yes : {"catAx", "valAx", "serAx", "dateAx"}) EXPECT_TRUE(is_axis_element(yes)) << yes;
    for (const char* no : {"c:catAx", "CatAx", "cat", ""}) EXPECT_FALSE(is_axis_element(no)) << no;
}

TEST(LegacyFontReaders, ColourPrecedenceAndFlags) {
    using pelkxl_reader::legacy_attributes::read_color;
    using pelkxl_reader::legacy_attributes::read_font_child;
    FontInfo f;
    f.color_indexed = 5;
    read_color(f, first_tag("<color theme='2' indexed='3' tint='0.1'/>"));
    EXPECT_EQ(f.color_theme, 2u);
    EXPECT_EQ(f.color_indexed, std::nullopt);
    EXPECT_EQ(f.color_tint, "0.1");
    read_color(f, first_tag("<color auto='FALSE'/>"));
    EXPECT_EQ(f.color_auto, false);
    EXPECT_EQ(f.color_theme, std::nullopt);
    EXPECT_EQ(f.color_tint, std::nullopt);
    read_color(f, first_tag("<color auto='no'/>"));
    EXPECT_EQ(f.color_auto, true);
    read_font_child(f, "b", first_tag("<b/>"));
    EXPECT_TRUE(f.bold);
    read_font_child(f, "sz", first_tag("<sz val='x'/>"));
    EXPECT_EQ(f.size, std::nullopt);
    read_font_child(f, "unknown", first_tag("<unknown val='1'/>"));
    EXPECT_TRUE(f.bold);
}

}  // namespace
