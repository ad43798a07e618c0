#include <gtest/gtest.h>

#include "pelkxl_reader/xlsb.hpp"
#include "pelkxl_reader/xlsx/workbook_part.hpp"

namespace {

using namespace pelkxl_reader::xlsx::workbook_part;
using pelkxl_reader::xlsx::models::SheetState;

constexpr std::string_view kHead =
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)";

std::string book(std::string_view body) { return std::string(kHead) + std::string(body) + "</workbook>"; }

constexpr std::string_view kTwoSheets =
    R"(<sheets><sheet name="First" sheetId="1" r:id="rId1"/><sheet name="Data 2" sheetId="7" state="hidden" r:id="rId2"/></sheets>)";

TEST(WorkbookPartRead, SheetsAndStates) {
    auto info = parse_workbook_xml(book(R"(<sheets><sheet name="A" sheetId="1" r:id="rId1"/>)"
                                        R"(<sheet name="B" sheetId="2" x:id="rId2" xmlns:x="urn:x"/>)"
                                        R"(<sheet name="NoId" sheetId="3"/><sheet r:id="rId9"/>)"
                                        R"(<sheet name="C" state="veryHidden" r:id="rId3"/>)"
                                        R"(<sheet name="D" state="VeryHidden" r:id="rId4"/></sheets>)"
                                        R"(<definedNames><definedName name="x" localSheetId="2">C!$A$1</definedName></definedNames>)"),
                                   true);
    ASSERT_TRUE(info) << info.error().message;
    const std::vector<RawSheet> want = {{"A", "rId1", "1", SheetState::Visible},
                                        {"B", "rId2", "2", SheetState::Visible},
                                        {"C", "rId3", std::nullopt, SheetState::VeryHidden},
                                        {"D", "rId4", std::nullopt, SheetState::Visible}};
    EXPECT_EQ(info->sheets, want);
    ASSERT_EQ(info->named_ranges.size(), 1u);
    EXPECT_EQ(info->named_ranges[0].local_sheet_id, 2u);  // counts kept sheets only

    const pelkxl_rels::Relationship rels[] = {
        {pelkxl_rels::RelId("rId1"), "t", "worksheets/sheet1.xml"},
        {pelkxl_rels::RelId("rId2"), "t", "/xl/worksheets/sheet2.xml"},
        {pelkxl_rels::RelId("rId3"), "t", "xl/worksheets/sheet3.xml"},
        {pelkxl_rels::RelId("rId4"), "t", "../x/../xl/chartsheets/./sheet1.xml"},
    };
    auto sheets = resolve_sheet_parts(std::move(info->sheets), rels);
    ASSERT_TRUE(sheets) << sheets.error().message;
    EXPECT_EQ((*sheets)[0].part, "xl/worksheets/sheet1.xml");
    EXPECT_EQ((*sheets)[1].part, "xl/worksheets/sheet2.xml");
    EXPECT_EQ((*sheets)[2].part, "xl/worksheets/sheet3.xml");
    EXPECT_EQ((*sheets)[3].part, "xl/chartsheets/sheet1.xml");
    EXPECT_EQ((*sheets)[2].state, SheetState::VeryHidden);

    auto missing = resolve_sheet_parts({{"A", "rId5", std::nullopt, SheetState::Visible}}, rels);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "missing workbook part: workbook relationship rId5");
    auto empty_id = resolve_sheet_parts({{"A", "", std::nullopt, SheetState::Visible}}, {});
    ASSERT_TRUE(empty_id);
    EXPECT_EQ((*empty_id)[0].part, "");
}

TEST(WorkbookPartRead, DefinedNamesAndScopes) {
    struct Case {
        std::string xml;
        std::optional<std::string> formula;  // none: not recorded
        std::string scope = "workbook";
    };
    const Case cases[] = {
        {R"(<definedName name="n">Sheet1!$A$1</definedName>)", "Sheet1!$A$1"},
        {R"(<definedName name="n">  </definedName>)", std::nullopt},
        {R"(<definedName name="n"/>)", std::nullopt},
        {R"(<definedName>Sheet1!$A$1</definedName>)", std::nullopt},
        {R"(<definedName name="n">A&amp;B</definedName>)", "A&B"},
        {R"(<definedName name="n">&#x41;1</definedName>)", "A1"},
        {R"(<definedName name="n" localSheetId="x">1</definedName>)", "1"},
        {R"(<definedName name="n" localSheetId="99">1</definedName>)", "1", "sheet"},
        {R"(<definedName name="n" localSheetId="+1">1</definedName>)", "1", "sheet"},
        {"<definedName name=\"n\">\n\t Sheet1!$B$2 \n</definedName>", "Sheet1!$B$2"},
        // Formulas in CDATA, whole or split, are kept.
        {R"(<definedName name="n"><![CDATA[Sheet1!$A$1]]></definedName>)", "Sheet1!$A$1"},
        {R"(<definedName name="n">Sheet1!<![CDATA[$A$1]]></definedName>)", "Sheet1!$A$1"},
        {R"(<definedName name="n"><!-- note -->1+<?pi x?>2</definedName>)", "1+2"},
        {R"(<definedName name="_xlnm.print_area">$A$1</definedName>)", "$A$1"},
    };
    for (const Case& c : cases) {
        auto info = parse_workbook_xml(book(std::string(kTwoSheets) + "<definedNames>" + c.xml + "</definedNames>"), true);
        ASSERT_TRUE(info) << c.xml << ": " << info.error().message;
        if (!c.formula) {
            EXPECT_TRUE(info->named_ranges.empty()) << c.xml;
            continue;
        }
        ASSERT_EQ(info->named_ranges.size(), 1u) << c.xml;
        EXPECT_EQ(info->named_ranges[0].formula, *c.formula) << c.xml;
        EXPECT_EQ(info->named_ranges[0].scope, c.scope) << c.xml;
    }
    auto attrs = parse_workbook_xml(
        book(R"(<definedNames><definedName name="f" comment="c" hidden="1" function="true" vbProcedure="0" )"
             R"(functionGroupId="14" shortcutKey="k" xlm="x" description="d">Sheet1!$A$1</definedName></definedNames>)"),
        false);
    ASSERT_TRUE(attrs);
    const NamedRange& n = attrs->named_ranges.at(0);
    EXPECT_EQ(n.comment, "c");
    EXPECT_TRUE(n.hidden);
    EXPECT_EQ(n.function, true);
    EXPECT_EQ(n.vb_procedure, false);
    EXPECT_EQ(n.xlm, true);
    EXPECT_EQ(n.function_group_id, 14u);
    EXPECT_EQ(n.shortcut_key, "k");
    EXPECT_EQ(n.description, "d");
    EXPECT_EQ(n.help, std::nullopt);

    auto bad = parse_workbook_xml(book(R"(<definedNames><definedName name="n">&bogus;</definedName></definedNames>)"), true);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "unknown XML entity: bogus");
    // Outside a defined name a reference is not looked at.
    EXPECT_TRUE(parse_workbook_xml(book(R"(<fileVersion>&bogus;</fileVersion>)"), true));
}

TEST(WorkbookPartRead, PrintAreasAndTitles) {
    auto info = parse_workbook_xml(
        book(std::string(kTwoSheets) +
             R"(<definedNames>)"
             R"(<definedName name="_xlnm.Print_Area" localSheetId="0">$A$1:$B$2</definedName>)"
             R"(<definedName name="_xlnm.Print_Area" localSheetId="1">$C$3</definedName>)"
             R"(<definedName name="_xlnm.Print_Area" localSheetId="1">$D$4</definedName>)"
             R"(<definedName name="_xlnm.Print_Area">'It''s'!$A$1</definedName>)"
             R"(<definedName name="_xlnm.Print_Area">$Z$1</definedName>)"
             R"(<definedName name="_xlnm.Print_Titles" localSheetId="0">$1:$2,$a:$c</definedName>)"
             R"(<definedName name="_xlnm.Print_Titles" localSheetId="1">'Data 2'!$B:$B</definedName>)"
             R"(<definedName name="_xlnm.Print_Titles">Other!$A$1</definedName>)"
             R"(<definedName name="_xlnm.Print_Titles">Third!$3:$3,Third!$5:$6</definedName>)"
             R"(</definedNames>)"),
        true);
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_TRUE(info->named_ranges.empty());
    const std::map<std::string, std::string, std::less<>> areas = {
        {"First", "First!$A$1:$B$2"}, {"Data 2", "Data 2!$D$4"}, {"It's", "'It''s'!$A$1"}};
    EXPECT_EQ(info->print_areas, areas);
    const std::map<std::string, PrintTitlesInfo, std::less<>> titles = {
        {"First", {"1:2", "A:C"}}, {"Data 2", {std::nullopt, "B:B"}}, {"Third", {"5:6", std::nullopt}}};
    EXPECT_EQ(info->print_titles, titles);
}

TEST(WorkbookPartRead, PropertiesViewsProtectionAndSharing) {
    auto info = parse_workbook_xml(
        book(R"(<fileSharing readOnlyRecommended="1" userName="u" spinCount="+5"/>)"
             R"(<workbookPr date1904="TRUE" codeName="ThisWorkbook" defaultThemeVersion="+124226" backupFile="0" showObjects="none"/>)"
             R"(<workbookProtection lockStructure="1" workbookSpinCount="+100000" workbookHashValue="h"/>)"
             R"(<bookViews><workbookView xWindow="-120" yWindow="x" windowWidth="100" tabRatio="abc" activeTab="2"/>)"
             R"(<workbookView visibility="hidden" minimized="true" showSheetTabs="0" firstSheet="3"/></bookViews>)"
             R"(<calcPr calcId="1" iterate="1"/><calcPr calcId="191029" calcMode="manual" iterateDelta="0.001" )"
             R"(fullCalcOnLoad="1" concurrentManualCount="4" refMode="R1C1"/>)"),
        true);
    ASSERT_TRUE(info) << info.error().message;
    EXPECT_TRUE(info->date1904);
    ASSERT_TRUE(info->workbook_properties);
    EXPECT_EQ(info->workbook_properties->code_name, "ThisWorkbook");
    EXPECT_EQ(info->workbook_properties->default_theme_version, 124226u);
    EXPECT_EQ(info->workbook_properties->backup_file, false);
    EXPECT_EQ(info->workbook_properties->show_objects, "none");
    EXPECT_EQ(info->workbook_properties->filter_privacy, std::nullopt);
    ASSERT_TRUE(info->file_sharing);
    EXPECT_TRUE(info->file_sharing->read_only_recommended);
    EXPECT_EQ(info->file_sharing->spin_count, 5u);
    ASSERT_TRUE(info->protection);
    EXPECT_TRUE(info->protection->lock_structure);
    EXPECT_FALSE(info->protection->lock_windows);
    EXPECT_EQ(info->protection->workbook_spin_count, 100000u);
    EXPECT_EQ(info->protection->workbook_hash_value, "h");
    ASSERT_EQ(info->book_views.size(), 2u);
    BookViewInfo first;
    first.x_window = -120;
    first.window_width = 100;
    first.active_tab = 2;
    EXPECT_EQ(info->book_views[0], first);
    EXPECT_EQ(info->book_views[1].visibility, "hidden");
    EXPECT_TRUE(info->book_views[1].minimized);
    EXPECT_FALSE(info->book_views[1].show_sheet_tabs);
    EXPECT_EQ(info->book_views[1].first_sheet, 3u);
    CalcPropertiesInfo calc;
    calc.calc_id = 191029;
    calc.calc_mode = "manual";
    calc.iterate_delta = 0.001;
    calc.full_calc_on_load = true;
    calc.concurrent_manual_count = 4;
    calc.ref_mode = "R1C1";
    EXPECT_EQ(info->calc_properties, calc);  // the last calcPr alone

    auto plain = parse_workbook_xml(book(R"(<workbookPr date1904="false"/>)"), true);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->date1904);
    EXPECT_FALSE(parse_workbook_xml(book(""), true)->date1904);
}

TEST(WorkbookPartRead, MarkupCompatibilityAndErrors) {
    constexpr std::string_view kMc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
    const std::string must = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:mc=\"" +
                             std::string(kMc) + "\" xmlns:q=\"urn:unknown\" mc:Ignorable=\"q\" mc:MustUnderstand=\"q\">" +
                             "<sheets><sheet name=\"S\" r:id=\"rId1\" xmlns:r=\"urn:r\"/></sheets></workbook>";
    auto strict = parse_workbook_xml(must, true);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().message, "unsupported workbook MC MustUnderstand namespace: urn:unknown");
    auto lax = parse_workbook_xml(must, false);
    ASSERT_TRUE(lax);
    EXPECT_EQ(lax->sheets.size(), 1u);

    const std::string alternate = "<workbook xmlns:mc=\"" + std::string(kMc) +
                                  "\"><mc:AlternateContent><mc:Choice Requires=\"zz\"><calcPr calcId=\"1\"/></mc:Choice>"
                                  "<mc:Fallback><calcPr calcId=\"2\"/></mc:Fallback></mc:AlternateContent></workbook>";
    EXPECT_EQ(parse_workbook_xml(alternate, true)->calc_properties->calc_id, 2u);
    // Without the namespace in the text every branch is read as it stands.
    std::string no_ns = alternate;
    no_ns.replace(no_ns.find(kMc), kMc.size(), "urn:other");
    EXPECT_EQ(parse_workbook_xml(no_ns, true)->calc_properties->calc_id, 2u);
    EXPECT_EQ(parse_workbook_xml(alternate, false)->calc_properties->calc_id, 2u);

    std::string deep = "<workbook>";
    for (int i = 0; i < 300; ++i) deep += "<a>";
    struct Bad {
        std::string xml;
        std::string message;
    };
    const Bad bad[] = {
        {"<workbook><sheets></workbook>", "failed to parse xl/workbook.xml: "},
        {"<workbook/><workbook/>", "multiple XML document roots"},
        {"<workbook><sheets>", "incomplete XML document"},
        {deep, "unsafe OOXML package: xml_depth_limit_exceeded"},
        {R"(<!DOCTYPE workbook [<!ENTITY e "Sheet1!$A$1">]><workbook><definedNames><definedName name="n">&e;</definedName></definedNames></workbook>)",
         "unknown XML entity: e"},
    };
    for (const Bad& b : bad) {
        auto r = parse_workbook_xml(b.xml, true);
        ASSERT_FALSE(r) << b.xml.substr(0, 60);
        EXPECT_TRUE(r.error().message.starts_with(b.message)) << r.error().message;
    }
}

TEST(SheetNameOfReference, Table) {
    using pelkxl_reader::xlsb::sheet_name_of_reference;
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"'My Sheet'!$A$1", "My Sheet"}, {"Sheet1!A1:B2", "Sheet1"}, {"!A1", ""},      {"$A$1", std::nullopt},
        {"'It''s'!A1", "It's"},          {"'!A1", "'"},              {"''!A1", ""},     {"a''b!A1", "a'b"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(sheet_name_of_reference(text), want) << text;
}

}  // namespace
