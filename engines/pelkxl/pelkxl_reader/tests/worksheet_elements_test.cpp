#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "feature_walk.hpp"
#include "pelkxl_reader/xlsx/worksheet_features.hpp"

namespace {

namespace xml = base::xml_pull;
namespace m = pelkxl_reader::xlsx::models;
using namespace pelkxl_reader::xlsx::worksheet_features;

// The first tag of `text`, kept alive for the test.
const xml::Event& first_tag(const std::string& text) {
    static std::vector<std::unique_ptr<std::pair<std::string, xml::Event>>> keep;
    auto entry = std::make_unique<std::pair<std::string, xml::Event>>(text, xml::Event{});
    xml::Reader reader(entry->first);
    entry->second = *reader.next();
    keep.push_back(std::move(entry));
    return keep.back()->second;
}

TEST(WorksheetElements, SheetProtectionFlagsAndTexts) {
    m::SheetProtectionInfo locked;
    locked.sheet = locked.objects = locked.scenarios = true;
    EXPECT_EQ(parse_sheet_protection(first_tag(R"(<sheetProtection sheet="1" objects="1" scenarios="1"/>)")), locked);
    EXPECT_EQ(parse_sheet_protection(first_tag("<sheetProtection/>")), m::SheetProtectionInfo{});

    struct Case {
        const char* value;
        bool format_cells;
    };
    for (const Case& c : {Case{"FALSE", false}, Case{"0", false}, Case{"fAlSe", false}, Case{"no", true},
                          Case{"", true}, Case{"1", true}, Case{" 0", true}}) {
        const auto p = parse_sheet_protection(first_tag(std::string("<sheetProtection formatCells=\"") + c.value + "\"/>"));
        EXPECT_EQ(p.format_cells, c.format_cells) << c.value;
    }

    struct Spin {
        const char* value;
        std::optional<std::uint32_t> spin;
    };
    for (const Spin& c : {Spin{"100000", 100000u}, Spin{"+100000", 100000u}, Spin{"-1", std::nullopt},
                          Spin{" 100000", std::nullopt}, Spin{"4294967296", std::nullopt},
                          Spin{"4294967295", 4294967295u}, Spin{"", std::nullopt}, Spin{"+", std::nullopt}}) {
        const auto p = parse_sheet_protection(first_tag(std::string("<sheetProtection spinCount=\"") + c.value + "\"/>"));
        EXPECT_EQ(p.spin_count, c.spin) << c.value;
    }

    // Chart sheets' `content`; texts as written (unescaped, untrimmed); names exact.
    const auto chart = parse_sheet_protection(first_tag(
        R"(<sheetProtection content="1" algorithmName="SHA-512" hashValue=" a&amp;b " saltValue="" password="CC3D" Sheet="1"/>)"));
    EXPECT_TRUE(chart.content);
    EXPECT_FALSE(chart.sheet);
    EXPECT_EQ(chart.algorithm_name, "SHA-512");
    EXPECT_EQ(chart.hash_value, " a&b ");
    EXPECT_EQ(chart.salt_value, "");
    EXPECT_EQ(chart.password, "CC3D");
}

TEST(WorksheetElements, FileSharingAndSortState) {
    EXPECT_EQ(parse_file_sharing(first_tag("<fileSharing/>")), m::FileSharingInfo{});
    const auto f = parse_file_sharing(first_tag(
        R"(<fileSharing readOnlyRecommended="1" userName="Ann" reservationPassword="A1B2" spinCount="+7"/>)"));
    EXPECT_TRUE(f.read_only_recommended);
    EXPECT_EQ(f.user_name, "Ann");
    EXPECT_EQ(f.reservation_password, "A1B2");
    EXPECT_EQ(f.spin_count, 7u);

    const auto s = parse_sort_state(first_tag(R"(<sortState ref="A2:C9" caseSensitive="1"/>)"));
    EXPECT_EQ(s.range, "A2:C9");
    EXPECT_TRUE(s.case_sensitive);
    EXPECT_FALSE(s.column_sort);
    EXPECT_FALSE(s.sort_method);
    EXPECT_TRUE(s.conditions.empty());
    const auto t = parse_sort_state(first_tag(R"(<sortState columnSort="true" sortMethod="stroke" ref=""/>)"));
    EXPECT_TRUE(t.column_sort);
    EXPECT_EQ(t.sort_method, "stroke");
    EXPECT_EQ(t.range, "");
}

TEST(WorksheetElements, DataValidations) {
    m::DataValidation list;
    list.range = "A1:A5";
    list.type = "list";
    EXPECT_EQ(finish_data_validation(parse_data_validation(first_tag(R"(<dataValidation sqref="A1:A5" type="list"/>)"))),
              list);

    auto p = parse_data_validation(first_tag(
        R"(<dataValidation type="wholeNumber" operator="between" allowBlank="0" showDropDown="" showInputMessage="TRUE" )"
        R"(showErrorMessage="false" errorStyle="warning" imeMode="off" errorTitle="" error="Bad_x000A_value" )"
        R"(promptTitle="T&amp;C" prompt="one_x000A_two" sqref="B2"/>)"));
    append_validation_text(p, 0, "  \n A1");
    append_validation_text(p, 0, "+1 \n");
    finish_validation_formula1(p);
    append_validation_text(p, 1, " \t ");
    finish_validation_formula2(p);
    auto v = finish_data_validation(std::move(p));
    EXPECT_EQ(v.type, "wholeNumber");  // carried through unchanged
    EXPECT_EQ(v.operator_name, "between");
    EXPECT_FALSE(v.allow_blank);
    EXPECT_TRUE(v.show_drop_down);
    EXPECT_TRUE(v.show_input_message);
    EXPECT_FALSE(v.show_error_message);
    EXPECT_EQ(v.error_style, "warning");
    EXPECT_EQ(v.ime_mode, "off");
    EXPECT_FALSE(v.error_title);
    EXPECT_EQ(v.error, "Bad\nvalue");
    EXPECT_EQ(v.prompt_title, "T&C");
    EXPECT_EQ(v.prompt, "one\ntwo");
    EXPECT_EQ(v.formula1, "A1+1");
    EXPECT_FALSE(v.formula2);  // white space only

    // An extension-list validation: no sqref, the range from `xm:sqref`; a
    // second formula1 keeps accumulating; formula2 in two pieces.
    auto x = parse_data_validation(first_tag(R"(<x14:dataValidation type="list" allowBlank="1"/>)"));
    append_validation_text(x, 0, "Sheet2!$A$1");
    finish_validation_formula1(x);
    append_validation_text(x, 0, ":$A$3");
    finish_validation_formula1(x);
    append_validation_text(x, 1, " 1");
    append_validation_text(x, 1, "0 ");
    finish_validation_formula2(x);
    append_validation_text(x, 2, "C1:C4 D1");
    const auto xv = finish_data_validation(std::move(x));
    EXPECT_EQ(xv.range, "C1:C4 D1");
    EXPECT_EQ(xv.formula1, "Sheet2!$A$1:$A$3");
    EXPECT_EQ(xv.formula2, "10");
    EXPECT_EQ(xv.type, "list");
    EXPECT_EQ(finish_data_validation(parse_data_validation(first_tag("<dataValidation/>"))).type, "");
}

TEST(WorksheetElements, SheetProperties) {
    const xml::Event& pr = first_tag(
        R"(<sheetPr codeName="Sheet1" filterMode="0" published="x" syncRef="A1" transitionEntry="1"/>)");
    m::SheetPropertiesInfo p = parse_sheet_properties(pr);
    EXPECT_EQ(p.code_name, "Sheet1");
    EXPECT_EQ(p.sync_ref, "A1");
    EXPECT_EQ(p.filter_mode, false);
    EXPECT_EQ(p.published, true);
    EXPECT_EQ(p.transition_entry, true);
    EXPECT_FALSE(p.enable_format_conditions_calculation);
    EXPECT_FALSE(p.sync_horizontal);
    EXPECT_TRUE(p.summary_below && p.summary_right);

    parse_outline_properties(first_tag(R"(<outlinePr summaryBelow="0" applyStyles="1"/>)"), p);
    EXPECT_FALSE(p.summary_below);
    EXPECT_TRUE(p.summary_right);
    EXPECT_EQ(p.apply_styles, true);
    EXPECT_FALSE(p.show_outline_symbols);
    parse_page_setup_properties(first_tag(R"(<pageSetUpPr fitToPage="1"/>)"), p);
    EXPECT_EQ(p.fit_to_page, true);
    EXPECT_FALSE(p.auto_page_breaks);

    struct Tab {
        const char* tag;
        std::optional<std::string> text;
        m::TabColorInfo record;
    };
    const Tab tabs[] = {
        {R"(<tabColor rgb="ff00b050"/>)", "#FF00B050", {"FF00B050", {}, {}, {}, {}}},
        {R"(<tabColor rgb=" ##ab12 "/>)", "#AB12", {"AB12", {}, {}, {}, {}}},
        {R"(<tabColor theme="5"/>)", "#000000", {{}, 5u, {}, {}, {}}},
        {R"(<tabColor theme="5" tint="-0.25"/>)", "#000000", {{}, 5u, {}, {}, -0.25}},
        {R"(<tabColor indexed="10"/>)", "#FF0000", {{}, {}, 10u, {}, {}}},
        {R"(<tabColor indexed="65"/>)", "#FFFFFF", {{}, {}, 65u, {}, {}}},
        {R"(<tabColor indexed="70"/>)", "#000000", {{}, {}, 70u, {}, {}}},
        {R"(<tabColor auto="1" tint="x"/>)", std::nullopt, {{}, {}, {}, true, {}}},
    };
    for (const Tab& t : tabs) {
        parse_tab_color(first_tag(t.tag), p);
        EXPECT_EQ(p.tab_color_text, t.text) << t.tag;
        EXPECT_EQ(p.tab_color, t.record) << t.tag;
    }
}

TEST(WorksheetElements, SheetViews) {
    const m::SheetViewInfo plain = parse_sheet_view(first_tag("<sheetView/>"));
    EXPECT_EQ(plain, m::SheetViewInfo{});
    EXPECT_EQ(plain.zoom_scale, 100u);
    EXPECT_EQ(plain.view, "normal");

    struct Zoom {
        const char* value;
        std::uint32_t zoom;
    };
    for (const Zoom& z : {Zoom{"85", 85}, Zoom{"85.5", 100}, Zoom{"-1", 100}, Zoom{"+400", 400}, Zoom{"", 100}}) {
        EXPECT_EQ(parse_sheet_view(first_tag(std::string("<sheetView zoomScale=\"") + z.value + "\"/>")).zoom_scale,
                  z.zoom)
            << z.value;
    }
    const auto v = parse_sheet_view(first_tag(
        R"(<sheetView tabSelected="1" showGridLines="0" view="pageLayout" topLeftCell="B3" workbookViewId="x" )"
        R"(colorId="8" zoomScaleNormal="90" zoomScalePageLayoutView="70" rightToLeft="true" zoomToFit="0"/>)"));
    EXPECT_EQ(v.tab_selected, true);
    EXPECT_EQ(v.show_grid_lines, false);
    EXPECT_EQ(v.view, "pageLayout");
    EXPECT_EQ(v.top_left_cell, "B3");
    EXPECT_EQ(v.workbook_view_id, 0u);
    EXPECT_EQ(v.color_id, 8u);
    EXPECT_EQ(v.zoom_scale_normal, 90u);
    EXPECT_EQ(v.zoom_scale_page_layout_view, 70u);
    EXPECT_FALSE(v.zoom_scale_sheet_layout_view);
    EXPECT_EQ(v.right_to_left, true);
    EXPECT_EQ(v.zoom_to_fit, false);
    EXPECT_FALSE(v.show_formulas);
}

TEST(WorksheetElements, Panes) {
    struct Case {
        const char* tag;
        std::optional<m::PaneInfo> pane;
    };
    const Case cases[] = {
        {R"(<pane state="frozen" xSplit="1" ySplit="2" topLeftCell="B3" activePane="bottomRight"/>)",
         m::PaneInfo{1.0, 2.0, "B3", "bottomRight", false}},
        {R"(<pane state="FrozenSplit" ySplit="1"/>)", m::PaneInfo{std::nullopt, 1.0, {}, {}, false}},
        {R"(<pane state="Split" xSplit="2040.5"/>)", m::PaneInfo{2040.5, std::nullopt, {}, {}, true}},
        // Without `state` the schema's default, a split pane.
        {R"(<pane xSplit="3" ySplit="4" topLeftCell=""/>)", m::PaneInfo{3.0, 4.0, {}, {}, true}},
        {R"(<pane state="" xSplit="3"/>)", std::nullopt},
        {R"(<pane state="froze" xSplit="3"/>)", std::nullopt},
        {R"(<pane state="other" xSplit="3"/>)", std::nullopt},
        {R"(<pane state="frozenX" xSplit="a" activePane=""/>)", m::PaneInfo{}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_pane(first_tag(c.tag)), c.pane) << c.tag;
}

TEST(WorksheetElements, Hyperlinks) {
    EXPECT_FALSE(parse_hyperlink(first_tag(R"(<hyperlink ref="" location="A1"/>)")));
    EXPECT_FALSE(parse_hyperlink(first_tag(R"(<hyperlink location="A1"/>)")));
    std::vector<m::HyperlinkNode> nodes;
    for (const char* tag : {
             R"(<hyperlink ref="A1" location="Sheet2!B4"/>)",
             R"(<hyperlink ref="B1" r:id="rId3" tooltip="" display="Site"/>)",
             R"(<hyperlink ref="B2" r:id="rId9" location="Sheet2!A1"/>)",
             R"(<hyperlink ref="B3" location=""/>)",
             R"(<hyperlink ref="B4" r:id="rId4" location="part" tooltip="tip" display=""/>)",
             R"(<hyperlink ref="A1" location="'My Sheet'!A1" x:id="rId3"/>)",
             R"(<hyperlink ref="C1" id="rId3"/>)",
         }) {
        auto node = parse_hyperlink(first_tag(tag));
        ASSERT_TRUE(node) << tag;
        nodes.push_back(std::move(*node));
    }
    EXPECT_EQ(nodes[1].relationship_id, "rId3");
    EXPECT_FALSE(nodes[5].relationship_id);  // only "r:id" as written
    const std::vector<m::HyperlinkNode> kept = nodes;

    std::vector<pelkxl_rels::Relationship> rels(3);
    rels[0].id = pelkxl_rels::RelId("rId3");
    rels[0].target = "https://example.com/a?b=1";
    rels[1].id = pelkxl_rels::RelId("rId4");
    rels[1].target = "";
    rels[2].id = pelkxl_rels::RelId("rid9");
    rels[2].target = "other";
    const std::vector<m::Hyperlink> resolved =
        resolve_hyperlinks(std::move(nodes), std::span<const pelkxl_rels::Relationship>(rels));
    const std::vector<m::Hyperlink> expected{
        {"A1", "Sheet2!B4", "", "Sheet2!B4", std::nullopt, true},
        {"B1", "https://example.com/a?b=1", "Site", std::nullopt, std::nullopt, false},
        {"A1", "'My Sheet'!A1", "", "'My Sheet'!A1", std::nullopt, true},
    };
    EXPECT_EQ(resolved, expected);

    // Without relationships only the location links resolve.
    const auto no_rels = resolve_hyperlinks(std::vector<m::HyperlinkNode>(kept), std::nullopt);
    ASSERT_EQ(no_rels.size(), 2u);
    EXPECT_EQ(no_rels[0].reference, "A1");
    EXPECT_EQ(no_rels[1].target, "'My Sheet'!A1");
}

TEST(WorksheetElements, BadAttributeValues) {
    // Duplicated attributes: the first readable one counts.
    EXPECT_EQ(parse_sheet_view(first_tag(R"(<sheetView zoomScale="85" zoomScale="90"/>)")).zoom_scale, 85u);
    EXPECT_EQ(parse_sheet_view(first_tag(R"(<sheetView zoomScale="x" zoomScale="90"/>)")).zoom_scale, 100u);
    // Out of range, non-numeric and malformed values give the defaults.
    const auto view = parse_sheet_view(first_tag(
        R"(<sheetView zoomScale="4294967296" workbookViewId="-0" colorId="0x10" tabSelected="" showZeros="nein"/>)"));
    EXPECT_EQ(view.zoom_scale, 100u);
    EXPECT_EQ(view.workbook_view_id, 0u);
    EXPECT_FALSE(view.color_id);
    EXPECT_EQ(view.tab_selected, true);
    EXPECT_EQ(view.show_zeros, true);
    const auto pane = parse_pane(first_tag(R"(<pane state="split" xSplit="1,5" ySplit="--1" activePane="&amp;"/>)"));
    ASSERT_TRUE(pane);
    EXPECT_FALSE(pane->x_split || pane->y_split);
    EXPECT_EQ(pane->active_pane, "&");
    const auto rule = finish_cf_rule(parse_cf_rule(
        first_tag(R"(<cfRule priority="abc" dxfId="-3" rank="99999999999" bottom="1" stdDev="1e3" type=""/>)"), "A1"));
    EXPECT_FALSE(rule.priority || rule.dxf_id || rule.top_rank);
    EXPECT_EQ(rule.std_dev, 0u);
    EXPECT_EQ(rule.type, "");
    EXPECT_FALSE(parse_hyperlink(first_tag(R"(<hyperlink REF="A1" location="x"/>)")));
    auto node = parse_hyperlink(first_tag(R"(<hyperlink ref="A1" r:id="" location="Sheet1!A1"/>)"));
    ASSERT_TRUE(node);
    std::vector<pelkxl_rels::Relationship> rels(1);
    rels[0].target = "x";  // an empty id
    EXPECT_EQ(resolve_hyperlinks({*node}, std::span<const pelkxl_rels::Relationship>(rels)).size(), 1u);
    EXPECT_TRUE(resolve_hyperlinks({*node}, std::nullopt).empty());
}

TEST(WorksheetElements, WalkedViews) {
    // The first view keeps its pane and selections; the sheet keeps the last
    // pane read.
    const auto walked = feature_walk::walk(
        R"(<worksheet><sheetViews><sheetView workbookViewId="0"><pane ySplit="3" topLeftCell="A4"/>)"
        R"(<selection pane="bottomLeft" activeCell="B5" sqref="B5 C6:D7"/></sheetView>)"
        R"(<sheetView workbookViewId="1" zoomScale="50"><pane state="frozen" xSplit="2"/></sheetView></sheetViews>)"
        R"(</worksheet>)");
    ASSERT_FALSE(walked.error);
    const auto& ws = walked.sheet;
    ASSERT_EQ(ws.sheet_views.size(), 2u);
    EXPECT_EQ(ws.sheet_views[0].pane, (m::PaneInfo{std::nullopt, 3.0, "A4", std::nullopt, true}));
    EXPECT_EQ(ws.sheet_views[0].selections,
              (std::vector<m::SelectionInfo>{{"B5", "B5 C6:D7", "bottomLeft", std::nullopt}}));
    EXPECT_EQ(ws.sheet_views[1].zoom_scale, 50u);
    EXPECT_EQ(ws.pane, (m::PaneInfo{2.0, std::nullopt, std::nullopt, std::nullopt, false}));
}

}  // namespace
