#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "pelkxl_reader/xlsx/worksheet_parse.hpp"

namespace {

namespace m = pelkxl_reader::xlsx::models;
namespace wp = pelkxl_reader::xlsx::worksheet_parse;

m::SharedStrings table(std::size_t n) {
    m::SharedStrings s;
    for (std::size_t i = 0; i < n; ++i) {
        s.texts.push_back(std::make_shared<const std::string>("s" + std::to_string(i)));
        s.runs.emplace_back();
        s.phonetics.emplace_back();
    }
    return s;
}

std::string sheet(const std::string& body) {
    return R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
           R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" +
           body + "</worksheet>";
}

std::string value_text(const m::Cell& c) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, m::EmptyValue>) return "empty";
            else if constexpr (std::is_same_v<T, m::TextValue>) return "text:" + v.text;
            else if constexpr (std::is_same_v<T, m::SharedTextValue>) return "text:" + *v.text;
            else if constexpr (std::is_same_v<T, m::NumberValue>) return "num:" + std::to_string(v.value);
            else if constexpr (std::is_same_v<T, m::LogicalValue>) return v.value ? "bool:1" : "bool:0";
            else return "err:" + v.text;
        },
        c.value);
}

// "ref=value" per cell, in order.
std::string cells_of(const m::WorksheetData& ws) {
    std::string out;
    for (const auto& c : ws.cells) {
        if (!out.empty()) out += ' ';
        out += c.reference + "=" + value_text(c);
    }
    return out;
}

TEST(WorksheetParse, Positions) {
    struct Case {
        std::string xml;
        std::string cells;  // or "!" + error text
    };
    const auto s = table(5);
    const Case cases[] = {
        {sheet(""), ""},
        {R"(<worksheet/>)", ""},
        {"\xEF\xBB\xBF" + sheet(R"(<sheetData><row><c><v>1</v></c></row></sheetData>)"), "A1=num:1.000000"},
        {sheet(R"(<sheetData><row><c><v>1</v></c><c><v>2</v></c><c><v>3</v></c></row><row><c><v>4</v></c></row></sheetData>)"),
         "A1=num:1.000000 B1=num:2.000000 C1=num:3.000000 A2=num:4.000000"},
        {sheet(R"(<sheetData><row><c r="C7"><v>1</v></c><c><v>2</v></c></row></sheetData>)"),
         "C7=num:1.000000 D7=num:2.000000"},
        {sheet(R"(<sheetData><row r="3"><c r="B9"><v>1</v></c><c><v>2</v></c></row></sheetData>)"),
         "B9=num:1.000000 C3=num:2.000000"},
        {sheet(R"(<sheetData><row><c r="XFD1"/><c/></row></sheetData>)"),
         "!implicit worksheet cell after column 16384 exceeds Excel column limit of 16384"},
        {sheet(R"(<sheetData><row r="1048576"/><row/></sheetData>)"),
         "!implicit worksheet row after row 1048576 exceeds Excel row limit of 1048576"},
        {sheet(R"(<sheetData><row r="1048577"/></sheetData>)"),
         "!worksheet row reference 1048577 exceeds Excel row limit of 1048576"},
        {sheet(R"(<sheetData><row><c r="XFE1"/></row></sheetData>)"),
         "!worksheet coordinate XFE1 exceeds Excel limits of 1048576 rows and 16384 columns"},
        {sheet(R"(<row r="5"/><sheetData><row><c><v>1</v></c></row></sheetData>)"), "A1=num:1.000000"},
        {sheet(R"(<sheetData><row><c t="b"><v>TRUE</v></c><c t="b"><v>yes</v></c></row></sheetData>)"),
         "A1=bool:1 B1=bool:0"},
        {sheet(R"(<sheetData><row><c t="s"><v>4</v></c></row></sheetData>)"), "A1=text:s4"},
        {sheet(R"(<sheetData><row><c t="s"><v>7</v></c></row></sheetData>)"),
         "!shared string index 7 is outside the shared-string table of 5 items"},
        {sheet(R"(<sheetData><row><c t="s"><v>18446744073709551615</v></c></row></sheetData>)"),
         "!shared string index 18446744073709551615 is outside the shared-string table of 5 items"},
        {sheet(R"(<sheetData><row><c><v>abc</v></c></row></sheetData>)"), "!invalid numeric cell A1"},
        {sheet(R"(<sheetData><row><c t="inlineStr"><is><t>a&#13;b</t></is></c><c t="inlineStr"><is><t>)"
               "c\r\nd\re"
               R"(</t></is></c></row></sheetData>)"),
         "A1=text:a\rb B1=text:c\nd\ne"},
        {sheet(R"(<sheetData><row><c t="inlineStr"><is><t>x&bogus;</t></is></c></row></sheetData>)"),
         "!worksheet text: unknown XML entity: bogus"},
        {R"(<worksheet><sheetData><row><c><v>1</v></c></row></sheetData>)",
         "!truncated worksheet: EOF before </worksheet> close tag"},
        {R"(<worksheet><sheetData><row><c><v>1</v></c></row>)", "!"},
        {R"(<!DOCTYPE worksheet [<!ENTITY e "boom">]><worksheet><sheetData><row><c t="inlineStr"><is><t>&e;</t></is></c></row></sheetData></worksheet>)",
         "!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        auto ws = wp::parse_worksheet(c.xml, s);
        if (c.cells.starts_with("!")) {
            ASSERT_FALSE(ws.has_value());
            EXPECT_NE(ws.error().message.find(c.cells.substr(1)), std::string::npos) << ws.error().message;
        } else {
            ASSERT_TRUE(ws.has_value()) << ws.error().message;
            EXPECT_EQ(cells_of(*ws), c.cells);
        }
    }
}

TEST(WorksheetParse, DepthBomb) {
    std::string x = "<worksheet>";
    for (int i = 0; i < 5000; ++i) x += "<a>";
    for (int i = 0; i < 5000; ++i) x += "</a>";
    x += "</worksheet>";
    auto ws = wp::parse_worksheet(x, table(0));
    ASSERT_FALSE(ws.has_value());
    EXPECT_EQ(ws.error().message, "unsafe OOXML package: xml_depth_limit_exceeded");
}

TEST(WorksheetParse, SheetLevelElements) {
    const std::string xml = sheet(
        R"(<sheetPr><tabColor rgb="FF00B050"/></sheetPr><dimension ref="A1:C3"/>)"
        R"(<sheetViews><sheetView workbookViewId="0"><pane xSplit="1" ySplit="1" topLeftCell="B2" state="frozen"/>)"
        R"(<selection activeCell="B2" sqref="B2"/></sheetView><sheetView workbookViewId="1"/></sheetViews>)"
        R"(<sheetFormatPr defaultRowHeight="15"/><cols><col min="2" max="3" width="12" customWidth="1" hidden="1"/></cols>)"
        R"(<sheetData><row r="2" ht="30" customHeight="1" hidden="1" outlineLevel="2"><c r="A2"><v>1</v></c></row></sheetData>)"
        R"(<sheetProtection sheet="1"/><mergeCells><mergeCell ref="A1:B1"/><mergeCell/></mergeCells>)"
        R"(<hyperlinks><hyperlink ref="A1" r:id="rId1"/><hyperlink ref="A2" location="Sheet2!A1"/></hyperlinks>)"
        R"(<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>)"
        R"(<pageSetup orientation="landscape"/><headerFooter differentFirst="1"><oddHeader>&amp;CTitle</oddHeader></headerFooter>)"
        R"(<rowBreaks count="1"><brk id="5" man="1"/></rowBreaks><tableParts><tablePart r:id="rId9"/></tableParts>)");
    std::vector<pelkxl_rels::Relationship> rels(1);
    rels[0].id = pelkxl_rels::RelId("rId1");
    rels[0].target = "http://example.com/";
    auto ws = wp::parse_worksheet(xml, table(0), std::span<const pelkxl_rels::Relationship>(rels));
    ASSERT_TRUE(ws.has_value()) << ws.error().message;
    EXPECT_EQ(ws->dimension, "A1:C3");
    ASSERT_TRUE(ws->sheet_properties);
    ASSERT_EQ(ws->sheet_views.size(), 1u);
    ASSERT_TRUE(ws->sheet_views[0].pane);
    EXPECT_EQ(ws->sheet_views[0].selections.size(), 1u);
    ASSERT_TRUE(ws->pane);
    EXPECT_EQ(ws->column_widths.size(), 1u);
    EXPECT_TRUE(ws->hidden_columns.contains(2));
    EXPECT_TRUE(ws->hidden_columns.contains(3));
    EXPECT_TRUE(ws->hidden_rows.contains(2));
    EXPECT_EQ(ws->row_outline_levels.at(2), 2);
    EXPECT_EQ(ws->row_heights.at(2).first, 30.0);
    EXPECT_TRUE(ws->sheet_protection);
    EXPECT_EQ(ws->merged_ranges, std::vector<std::string>{"A1:B1"});
    ASSERT_EQ(ws->hyperlinks.size(), 2u);
    ASSERT_TRUE(ws->page_margins);
    ASSERT_TRUE(ws->page_setup);
    ASSERT_TRUE(ws->header_footer);
    EXPECT_TRUE(ws->header_footer->different_first);
    EXPECT_EQ(ws->header_footer->items[0].center, "Title");
    ASSERT_TRUE(ws->row_breaks);
    EXPECT_EQ(ws->row_breaks->size(), 1u);
    EXPECT_EQ(ws->table_part_ids, std::vector<std::string>{"rId9"});
    ASSERT_TRUE(ws->sheet_format);
}

TEST(WorksheetParse, PaneOutsideViewIsStored) {
    auto ws = wp::parse_worksheet(sheet(R"(<pane xSplit="2" state="frozen"/>)"), table(0));
    ASSERT_TRUE(ws.has_value()) << ws.error().message;
    EXPECT_TRUE(ws->pane);
    EXPECT_TRUE(ws->sheet_views.empty());
}

TEST(WorksheetParse, SharedAndArrayFormulas) {
    const std::string xml = sheet(
        R"(<sheetData><row r="1"><c r="A1"><f t="shared" ref="A1:A3" si="0">B1*2</f><v>2</v></c></row>)"
        R"(<row r="2"><c r="A2"><f t="shared" si="0"/><v>4</v></c></row>)"
        R"(<row r="3"><c r="A3"><f t="shared" si="0"/></c><c r="B3"><f t="array" ref="B3:C4">SUM(A1:A2)</f><v>6</v></c></row>)"
        R"(</sheetData>)");
    auto ws = wp::parse_worksheet(xml, table(0));
    ASSERT_TRUE(ws.has_value()) << ws.error().message;
    ASSERT_EQ(ws->cells.size(), 4u);
    EXPECT_EQ(ws->cells[0].formula, "B1*2");
    EXPECT_EQ(ws->cells[1].formula, "B2*2");
    EXPECT_EQ(ws->cells[2].formula, "B3*2");
    EXPECT_NE(ws->array_formula_at(3, 2), nullptr);
    EXPECT_NE(ws->array_formula_at(4, 3), nullptr);
    EXPECT_EQ(ws->array_formula_at(5, 3), nullptr);
}

TEST(WorksheetParse, MarkupCompatibility) {
    const std::string mc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
    const std::string xml =
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:mc=")" + mc +
        R"(" xmlns:q="urn:unknown"><mc:AlternateContent><mc:Choice Requires="q"><dimension ref="Z9"/></mc:Choice>)"
        R"(<mc:Fallback><dimension ref="A1"/></mc:Fallback></mc:AlternateContent></worksheet>)";
    auto ws = wp::parse_worksheet(xml, table(0));
    ASSERT_TRUE(ws.has_value()) << ws.error().message;
    EXPECT_EQ(ws->dimension, "A1");
    EXPECT_TRUE(wp::namespace_is_understood("http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"));
    EXPECT_FALSE(wp::namespace_is_understood("urn:unknown"));
}

TEST(WorksheetParse, ConditionalFormatsAndValidations) {
    const std::string xml = sheet(
        R"(<conditionalFormatting sqref="A1:A9"><cfRule type="dataBar" priority="1"><dataBar><cfvo type="min"/><cfvo type="max"/>)"
        R"(<color rgb="FF638EC6"/></dataBar><extLst><ext><x14:id xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main">{ID-1}</x14:id></ext></extLst></cfRule>)"
        R"(<cfRule priority="2"/><cfRule type="expression" priority="3"><formula>A1&gt;0</formula></cfRule></conditionalFormatting>)"
        R"(<dataValidations count="1" disablePrompts="1"><dataValidation type="whole" sqref="B1"><formula1>1</formula1><formula2>9</formula2></dataValidation>)"
        R"(<dataValidation type="list" sqref=" "/></dataValidations>)"
        R"(<extLst><ext xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main" )"
        R"(xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main"><x14:conditionalFormattings><x14:conditionalFormatting>)"
        R"(<x14:cfRule type="dataBar" id="{ID-1}"><x14:dataBar minLength="0" maxLength="100" gradient="0"><x14:cfvo type="autoMin"/><x14:cfvo type="autoMax"/>)"
        R"(<x14:negativeFillColor rgb="FFFF0000"/></x14:dataBar></x14:cfRule><x14:cfRule type="iconSet" id="{ID-2}"><x14:iconSet iconSet="3Stars">)"
        R"(<x14:cfvo type="percent"><xm:f>0</xm:f></x14:cfvo><x14:cfvo type="percent"><xm:f>33</xm:f></x14:cfvo></x14:iconSet></x14:cfRule>)"
        R"(<xm:sqref>C1:C5</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings>)"
        R"(<x14:dataValidations count="1"><x14:dataValidation type="list"><x14:formula1><xm:f>Lists!A1:A3</xm:f></x14:formula1>)"
        R"(<xm:sqref>D1</xm:sqref></x14:dataValidation></x14:dataValidations></ext></extLst>)");
    auto ws = wp::parse_worksheet(xml, table(0));
    ASSERT_TRUE(ws.has_value()) << ws.error().message;
    ASSERT_EQ(ws->conditional_formats.size(), 3u);
    const auto& bar = ws->conditional_formats[0];
    ASSERT_TRUE(bar.data_bar);
    EXPECT_TRUE(bar.data_bar->negative_fill_color);
    EXPECT_EQ(ws->conditional_formats[1].formula1, "A1>0");
    EXPECT_EQ(ws->conditional_formats[2].range, "C1:C5");
    ASSERT_TRUE(ws->conditional_formats[2].icon_set);
    EXPECT_EQ(ws->conditional_formats[2].icon_set->thresholds.size(), 2u);
    ASSERT_EQ(ws->data_validations.size(), 2u);
    EXPECT_EQ(ws->data_validations[0].formula1, "1");
    EXPECT_EQ(ws->data_validations[0].formula2, "9");
    EXPECT_EQ(ws->data_validations[1].range, "D1");
    EXPECT_EQ(ws->data_validations[1].formula1, "Lists!A1:A3");
    EXPECT_TRUE(ws->validation_window.disable_prompts);
}

TEST(WorksheetParse, AutoFilter) {
    const std::string xml = sheet(
        R"(<autoFilter ref="A1:F9"><filterColumn colId="0"><filters blank="1"><filter val="a"/><filter val="b"/>)"
        R"(<dateGroupItem year="2024" dateTimeGrouping="year"/></filters></filterColumn>)"
        R"(<filterColumn colId="1"><top10/></filterColumn><filterColumn colId="2"><customFilters and="1">)"
        R"(<customFilter operator="greaterThan" val="5"/><customFilter val="9"/></customFilters></filterColumn>)"
        R"(<filterColumn colId="3"><dynamicFilter/></filterColumn><filterColumn colId="4"><colorFilter dxfId="2"/></filterColumn>)"
        R"(<filterColumn colId="5"><iconFilter/><extLst><ext uri="u" xmlns:q="urn:q"><q:x a="1"/></ext></extLst></filterColumn>)"
        R"(<filterColumn colId="6"><filters/></filterColumn>)"
        R"(<sortState ref="A2:F9"><sortCondition descending="1" ref="B2:B9"/></sortState></autoFilter>)"
        R"(<autoFilter ref="Z1"/><sortState ref="X1:X2"/>)");
    auto ws = wp::parse_worksheet(xml, table(0));
    ASSERT_TRUE(ws.has_value()) << ws.error().message;
    ASSERT_TRUE(ws->auto_filter);
    const auto& f = *ws->auto_filter;
    EXPECT_EQ(f.range, "A1:F9");
    ASSERT_EQ(f.columns.size(), 7u);
    const auto* values = std::get_if<m::ValuesFilterInfo>(&*f.columns[0].filter);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->values, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(values->blank, true);
    EXPECT_EQ(f.columns[0].date_group_items.size(), 1u);
    const auto* top = std::get_if<m::TopTenFilterInfo>(&*f.columns[1].filter);
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->top);
    EXPECT_FALSE(top->percent);
    EXPECT_EQ(top->value, 10.0);
    const auto* custom = std::get_if<m::CustomFiltersInfo>(&*f.columns[2].filter);
    ASSERT_NE(custom, nullptr);
    EXPECT_TRUE(custom->match_all);
    EXPECT_EQ(custom->filters.size(), 2u);
    EXPECT_EQ(std::get<m::DynamicFilterInfo>(*f.columns[3].filter).type, "null");
    EXPECT_EQ(std::get<m::ColorFilterInfo>(*f.columns[4].filter).dxf_id, 2u);
    const auto& icon = std::get<m::IconFilterInfo>(*f.columns[5].filter);
    EXPECT_EQ(icon.icon_set, "3Arrows");
    EXPECT_EQ(icon.icon_id, 0u);
    EXPECT_EQ(f.columns[5].extension_text, R"(<extLst><ext uri="u" xmlns:q="urn:q"><q:x a="1"/></ext></extLst>)");
    EXPECT_FALSE(f.columns[6].filter);
    ASSERT_TRUE(f.sort_state);
    EXPECT_EQ(f.sort_state->range, "A2:F9");
    ASSERT_EQ(f.sort_state->conditions.size(), 1u);
    EXPECT_TRUE(f.sort_state->conditions[0].descending);

    auto cut = wp::parse_worksheet(R"(<worksheet><autoFilter ref="A1"><extLst><ext>)", table(0));
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error().message, "incomplete XML document");
}

TEST(WorksheetParse, InlineRichTextAndPhonetics) {
    const std::string xml = sheet(
        R"(<sheetData><row><c t="inlineStr"><is><r><t>Hel</t></r><r><rPr><b/><color rgb="FFFF0000"/></rPr><t>lo</t></r>)"
        R"(<rPh sb="0" eb="2"><t>ha</t></rPh><phoneticPr fontId="1"/></is></c></row></sheetData>)");
    auto ws = wp::parse_worksheet(xml, table(0));
    ASSERT_TRUE(ws.has_value()) << ws.error().message;
    ASSERT_EQ(ws->cells.size(), 1u);
    EXPECT_EQ(value_text(ws->cells[0]), "text:Hello");
    ASSERT_TRUE(ws->cells[0].rich_runs);
    ASSERT_EQ(ws->cells[0].rich_runs->size(), 2u);
    EXPECT_TRUE((*ws->cells[0].rich_runs)[1].font);
    ASSERT_TRUE(ws->cell_phonetics.contains({1, 1}));
    EXPECT_EQ(ws->cell_phonetics.at({1, 1}).runs.at(0).text, "ha");
}

TEST(WorksheetParse, SparklineGroups) {
    const std::string xml = sheet(
        R"(<extLst><ext uri="{05C60535-1F16-4FD2-B633-F4F36F0B64E0}" xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main" )"
        R"(xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main"><x14:sparklineGroups>)"
        R"(<x14:sparklineGroup type="column" markers="TRUE" high="1" low="yes" manualMin="x" manualMax="2.5">)"
        R"(<x14:colorSeries rgb="FF376092"/><x14:colorSeries theme="4"/><x14:colorHigh rgb="FF00B050"/>)"
        R"(<x14:sparklines><x14:sparkline><xm:f>Sheet1!A1:E1</xm:f><xm:sqref>F1</xm:sqref></x14:sparkline>)"
        R"(<x14:sparkline><xm:f>Sheet1!A2:E2</xm:f></x14:sparkline><x14:sparkline><xm:f>A&amp;B</xm:f><xm:sqref>F3</xm:sqref></x14:sparkline>)"
        R"(</x14:sparklines></x14:sparklineGroup></x14:sparklineGroups></ext>)"
        R"(<ext uri="{other}"><x14:sparklineGroup><x14:sparklines/></x14:sparklineGroup></ext></extLst>)");
    auto ws = wp::parse_worksheet(xml, table(0));
    ASSERT_TRUE(ws.has_value()) << ws.error().message;
    ASSERT_EQ(ws->sparkline_groups.size(), 1u);
    const auto& g = ws->sparkline_groups[0];
    EXPECT_EQ(g.type, "column");
    EXPECT_EQ(g.display_empty_cells_as, "gap");
    EXPECT_TRUE(g.markers);
    EXPECT_TRUE(g.high);
    EXPECT_FALSE(g.low);
    EXPECT_FALSE(g.manual_min);
    EXPECT_EQ(g.manual_max, 2.5);
    EXPECT_FALSE(g.color_series);  // the later element without rgb replaced it
    EXPECT_EQ(g.color_high, "FF00B050");
    ASSERT_EQ(g.sparklines.size(), 2u);
    EXPECT_EQ(g.sparklines[0].formula, "Sheet1!A1:E1");
    EXPECT_EQ(g.sparklines[0].range, "F1");
    EXPECT_EQ(g.sparklines[1].formula, "A&B");
}

TEST(WorksheetMetadata, Rows) {
    const std::string xml =
        R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:row r="99" hidden="1"/>)"
        R"(<x:sheetData><x:row ht="20" customHeight="1" hidden="1" outlineLevel="3"><x:c r="B7"/><x:c/></x:row>)"
        R"(<x:row hidden="true"><x:c><x:v>1</x:v></x:c></x:row><x:row r="4" hidden="0" outlineLevel="0"/>)"
        R"(</x:sheetData></x:worksheet>)";
    auto rows = wp::parse_worksheet_row_metadata(xml);
    ASSERT_TRUE(rows.has_value()) << rows.error().message;
    // The first row keeps number 1 for its own attributes; the next is 8.
    EXPECT_EQ(rows->hidden_rows, (std::vector<std::uint32_t>{1, 8}));
    EXPECT_EQ(rows->row_outline_levels, (std::vector<std::pair<std::uint32_t, std::uint8_t>>{{1, 3}}));
    ASSERT_EQ(rows->row_heights.size(), 1u);
    EXPECT_EQ(rows->row_heights.at(1), std::make_pair(20.0, true));

    struct Bad {
        std::string xml;
        std::string error;
    };
    const Bad bad[] = {
        {R"(<worksheet><sheetData><row r="1048576"/><row/></sheetData></worksheet>)",
         "implicit worksheet row after row 1048576 exceeds Excel row limit of 1048576"},
        {R"(<worksheet><sheetData><row><c r="XFD1"/><c/></row></sheetData></worksheet>)",
         "implicit worksheet cell after column 16384 exceeds Excel column limit of 16384"},
        {R"(<worksheet><sheetData><row><c>)", "incomplete XML document"},
        {R"(<worksheet><sheetData><row><c></d></row></sheetData></worksheet>)", "failed to parse worksheet row: "},
        {R"(<worksheet><a></b></worksheet>)", "failed to parse worksheet row dimensions: "},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.xml);
        auto r = wp::parse_worksheet_row_metadata(b.xml);
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(r.error().message.starts_with(b.error)) << r.error().message;
    }
}

TEST(WorksheetMetadata, ColumnsCutBeforeSheetData) {
    const std::string xml =
        R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetFormatPr defaultRowHeight="15"/>)"
        R"(<x:cols><x:col min="3" max="4" width="9" hidden="1" outlineLevel="1"/></x:cols>)"
        R"(<x:sheetData><x:row><x:c t="s"><x:v>5</x:v></x:c></x:row></x:sheetData><x:cols><x:col min="9" max="9" hidden="1"/></x:cols></x:worksheet>)";
    // The cell's shared string index is out of range: the cells are never read.
    auto columns = wp::parse_worksheet_column_metadata(xml, table(0));
    ASSERT_TRUE(columns.has_value()) << columns.error().message;
    EXPECT_TRUE(columns->sheet_format);
    ASSERT_EQ(columns->column_widths.size(), 1u);
    EXPECT_EQ(columns->hidden_columns, (std::vector<std::uint32_t>{3, 4}));
    EXPECT_EQ(columns->column_outline_levels.size(), 2u);

    auto rootless = wp::parse_worksheet_column_metadata("<sheetData/>", table(0));
    ASSERT_FALSE(rootless.has_value());
    EXPECT_EQ(rootless.error().message, "worksheet sheetData has no root element");
    auto broken = wp::parse_worksheet_column_metadata("<worksheet><sheetData></worksheet>", table(0));
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().message.starts_with("failed to preflight XML: ")) << broken.error().message;
    const std::string utf16("\xFF\xFE<\0a\0/\0>\0", 10);
    EXPECT_FALSE(wp::parse_worksheet_column_metadata(utf16, table(0)).has_value());

    auto grid = wp::read_anchor_grid_data(xml);
    ASSERT_TRUE(grid.has_value()) << grid.error().message;
    EXPECT_TRUE(grid->cells.empty());
    EXPECT_TRUE(grid->hidden_columns.contains(3));
    EXPECT_FALSE(grid->hidden_columns.contains(9));
    EXPECT_TRUE(grid->row_outline_levels.empty());
    auto invalid = wp::read_anchor_grid_data("<worksheet>\xFF</worksheet>");
    ASSERT_FALSE(invalid.has_value());
    EXPECT_TRUE(invalid.error().message.starts_with("invalid worksheet UTF-8: ")) << invalid.error().message;
}

TEST(WorksheetAccess, FindStartTagAndPersonList) {
    struct Case {
        std::string_view bytes;
        std::size_t from;
        wp::StartTagMatch want;
    };
    const Case cases[] = {
        {"<sheetDataX/><sheetData>", 0, {true, 13}},
        {"<sheetData/>", 0, {true, 0}},
        {"<sheetData\t r='1'>", 0, {true, 0}},
        {"<sheetData", 0, {false, 0}},
        {"<sheetData><sheetData/>", 1, {true, 11}},
        {"<sheetData>", 99, {false, 0}},
        {"<sheetDatax>", 0, {false, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(wp::find_start_tag(c.bytes, c.from, "<sheetData"), c.want) << c.bytes;

    std::vector<pelkxl_rels::Relationship> rels(3);
    rels[0].rel_type = "http://schemas.microsoft.com/office/2017/10/relationships/personX";
    rels[0].target = "a.xml";
    rels[1].rel_type = "http://schemas.microsoft.com/office/2017/10/relationships/person";
    rels[1].target = "persons/person.xml";
    rels[2].rel_type = rels[1].rel_type;
    rels[2].target = "later.xml";
    EXPECT_EQ(wp::person_list_target(rels), "persons/person.xml");
    EXPECT_EQ(wp::person_list_target(std::span(rels).first(1)), std::nullopt);
}

}  // namespace
