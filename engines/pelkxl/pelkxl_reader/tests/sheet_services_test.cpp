#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pelkxl_reader/xlsx/sheet_services.hpp"

namespace {

namespace xml = base::xml_pull;
namespace m = pelkxl_reader::xlsx::models;
using namespace pelkxl_reader::xlsx::sheet_services;

// Runs the cursor over the row and c tags of `doc`; positions as "row" or
// "row,col", or the error text, in order.
std::vector<std::string> walk(const std::string& doc, CellCursor cursor = {}) {
    std::vector<std::string> out;
    xml::Reader reader(doc);
    for (;;) {
        auto e = reader.next();
        if (!e || e->kind == xml::EventKind::Eof) break;
        if (!e->is_start() && !e->is_empty()) continue;
        if (e->name() == "row") {
            auto r = next_row_position(cursor, *e);
            out.push_back(r ? "row " + std::to_string(*r) : r.error().to_string());
        } else if (e->name() == "c") {
            auto c = next_cell_position(cursor, *e);
            out.push_back(c ? std::to_string(c->row) + "," + std::to_string(c->column) : c.error().to_string());
        }
    }
    return out;
}

using Lines = std::vector<std::string>;

TEST(CellCursor, Positions) {
    EXPECT_EQ(walk("<s><row><c/><c/></row><row><c/></row></s>"), (Lines{"row 1", "1,1", "1,2", "row 2", "2,1"}));
    EXPECT_EQ(walk(R"(<s><row r="5"><c r="D5"/><c/></row></s>)"), (Lines{"row 5", "5,4", "5,5"}));
    // A counted row takes the row of its first cell; later cells do not move it.
    EXPECT_EQ(walk(R"(<s><row><c r="B7"/><c r="C9"/><c/></row><row><c/></row></s>)"),
              (Lines{"row 1", "7,2", "9,3", "7,4", "row 8", "8,1"}));
    EXPECT_EQ(walk(R"(<s><row r="3"><c r="B7"/></row></s>)"), (Lines{"row 3", "7,2"}));
    // XFD then an implicit cell.
    EXPECT_EQ(walk(R"(<s><row r="2"><c r="XFD2"/><c/></row></s>)"),
              (Lines{"row 2", "2,16384",
                     "implicit worksheet cell after column 16384 exceeds Excel column limit of 16384"}));
    EXPECT_EQ(walk(R"(<s><row r="1048576"/><row/></s>)"),
              (Lines{"row 1048576", "implicit worksheet row after row 1048576 exceeds Excel row limit of 1048576"}));
    EXPECT_EQ(walk(R"(<s><row r="1048575"/><row/></s>)"), (Lines{"row 1048575", "row 1048576"}));
    // Cells before any row, a column alone, errors of the readers passed on.
    EXPECT_EQ(walk(R"(<s><c/><c r="C"/><c/></s>)"), (Lines{"1,1", "1,3", "1,4"}));
    EXPECT_EQ(walk(R"(<s><row r="0"/><c r="A0"/></s>)"),
              (Lines{"worksheet row reference 0 exceeds Excel row limit of 1048576",
                     "invalid worksheet cell reference A0"}));
}

TEST(SheetServices, AttributeGroups) {
    auto tag = [](const std::string& text) {
        static std::vector<std::string> keep;
        keep.push_back(text);
        xml::Reader reader(keep.back());
        return *reader.next();
    };
    const m::SheetFormatInfo plain = read_sheet_format(tag("<sheetFormatPr/>"));
    EXPECT_EQ(plain, m::SheetFormatInfo{});
    EXPECT_EQ(read_sheet_format(tag(R"(<sheetFormatPr defaultRowHeight="abc"/>)")).default_row_height, 15.0);
    const m::SheetFormatInfo f =
        read_sheet_format(tag(R"(<sheetFormatPr baseColWidth="10" defaultColWidth="9.5" outlineLevelRow="2" zeroHeight="1"/>)"));
    EXPECT_EQ(f.base_col_width, 10u);
    EXPECT_EQ(f.default_col_width, 9.5);
    EXPECT_EQ(f.outline_level_row, 2u);
    EXPECT_EQ(f.zero_height, true);

    const m::HeaderFooterInfo hf = read_header_footer(tag(R"(<headerFooter differentFirst="1" scaleWithDoc="0"/>)"));
    EXPECT_TRUE(hf.different_first);
    EXPECT_FALSE(hf.different_odd_even);
    EXPECT_FALSE(hf.scale_with_doc);
    EXPECT_TRUE(hf.align_with_margins);
    m::HeaderFooterInfo items;
    set_header_footer_item(items, 1, m::HeaderFooterItemInfo::from_text("&Lx"));
    set_header_footer_item(items, 9, m::HeaderFooterItemInfo::from_text("y"));
    EXPECT_EQ(items.items[1].left, "x");
    EXPECT_EQ(items.items[5].center, "y");

    const m::PrintOptionsInfo p = read_print_options(tag(R"(<printOptions gridLines="true" headings="0"/>)"));
    EXPECT_EQ(p.grid_lines, true);
    EXPECT_EQ(p.headings, false);
    EXPECT_FALSE(p.horizontal_centered.has_value());

    const m::SelectionInfo s = read_selection(tag(R"(<selection activeCell="B2" sqref="B2:C3" activeCellId="x"/>)"));
    EXPECT_EQ(s.active_cell, "B2");
    EXPECT_EQ(s.sqref, "B2:C3");
    EXPECT_FALSE(s.pane.has_value());
    EXPECT_FALSE(s.active_cell_id.has_value());
}

}  // namespace

namespace {

using namespace pelkxl_reader::xlsx::sheet_services;

TEST(SheetServices, Texts) {
    EXPECT_FALSE(non_blank_text(std::string("\xC2\xA0")));
    EXPECT_FALSE(non_blank_text(std::string(" \t\xE3\x80\x80")));
    EXPECT_FALSE(non_blank_text(std::nullopt));
    EXPECT_EQ(non_blank_text(std::string(" a ")), " a ");
    EXPECT_EQ(trimmed_lower("\xC2\xA0 MiXed Case\n"), "mixed case");
    const std::pair<std::string_view, std::uint32_t> names[] = {{"top", 1}, {"bottom", 2}, {"top", 3}};
    EXPECT_EQ(lookup_trimmed_lower(" TOP ", names), 1u);
    EXPECT_EQ(lookup_trimmed_lower("Bottom", names), 2u);
    EXPECT_FALSE(lookup_trimmed_lower("middle", names));
    EXPECT_EQ(color_key_theme(std::nullopt, std::string("4")), "theme:4");
    EXPECT_EQ(color_key_theme(std::string("FF0000"), std::string("4")), "FF0000");
    EXPECT_EQ(color_key_indexed(std::nullopt, std::string("64")), "indexed:64");
    EXPECT_FALSE(color_key_indexed(std::nullopt, std::nullopt));
    EXPECT_EQ(parse_u32_text("+7"), 7u);
    EXPECT_FALSE(parse_u32_text("4294967296"));
    EXPECT_FALSE(parse_u32_text("-1"));
    EXPECT_FALSE(parse_u32_text(""));
    EXPECT_TRUE(is_table_extension_uri("{504A1905-F514-4F6F-8877-14C23A59335A}"));
    EXPECT_TRUE(is_table_extension_uri("{504a1906-f514-4f6f-8877-14c23a59335a}"));
    EXPECT_FALSE(is_table_extension_uri("{504A1907-F514-4F6F-8877-14C23A59335A}"));
}

}  // namespace

namespace {

using namespace pelkxl_reader::xlsx::sheet_services;

// The first tag of `text`, kept alive for the test.
const xml::Event& first_tag(const std::string& text) {
    static std::vector<std::unique_ptr<std::pair<std::string, xml::Event>>> keep;
    auto entry = std::make_unique<std::pair<std::string, xml::Event>>(text, xml::Event{});
    xml::Reader reader(entry->first);
    entry->second = *reader.next();
    keep.push_back(std::move(entry));
    return keep.back()->second;
}

TEST(SheetServices, FilterAttributeGroups) {
    const auto year_only = read_date_group_item(first_tag(R"(<dateGroupItem year="2024"/>)"));
    ASSERT_TRUE(year_only);
    EXPECT_EQ(year_only->date_time_grouping, "year");
    EXPECT_EQ(year_only->year, 2024u);
    EXPECT_FALSE(year_only->month);
    const auto day = read_date_group_item(
        first_tag(R"(<dateGroupItem year="+2024" month="2" day="x" dateTimeGrouping="day" second="61"/>)"));
    ASSERT_TRUE(day);
    EXPECT_EQ(day->date_time_grouping, "day");
    EXPECT_EQ(day->month, 2u);
    EXPECT_FALSE(day->day);
    EXPECT_EQ(day->second, 61u);
    EXPECT_FALSE(read_date_group_item(first_tag(R"(<dateGroupItem month="2"/>)")));
    EXPECT_FALSE(read_date_group_item(first_tag(R"(<dateGroupItem year="-1"/>)")));

    EXPECT_EQ(read_custom_filter(first_tag(R"(<customFilter val="5"/>)")), (m::CustomFilterInfo{"equal", "5"}));
    EXPECT_EQ(read_custom_filter(first_tag(R"(<customFilter operator="greaterThan" val="a&amp;b"/>)")),
              (m::CustomFilterInfo{"greaterThan", "a&b"}));
    EXPECT_EQ(read_custom_filter(first_tag(R"(<customFilter val=""/>)")), (m::CustomFilterInfo{"equal", ""}));
    EXPECT_FALSE(read_custom_filter(first_tag(R"(<customFilter operator="equal"/>)")));

    m::FilterColumnInfo column;
    column.filter = m::TopTenFilterInfo{};
    column.date_group_items.push_back(*year_only);
    column.extension_text = "<extLst/>";
    begin_filter_column(column, first_tag("<filterColumn/>"));
    EXPECT_EQ(column, m::FilterColumnInfo{});
    begin_filter_column(column, first_tag(R"(<filterColumn colId="3" hiddenButton="TRUE" showButton="False"/>)"));
    EXPECT_EQ(column.column_id, 3u);
    EXPECT_TRUE(column.hidden_button);
    EXPECT_FALSE(column.show_button);
    begin_filter_column(column, first_tag(R"(<filterColumn colId="x" hiddenButton="0" showButton=""/>)"));
    EXPECT_EQ(column.column_id, 0u);
    EXPECT_FALSE(column.hidden_button);
    EXPECT_TRUE(column.show_button);

    // Defaults of the filter kinds and sparkline groups agree with the default texts.
    EXPECT_EQ(m::DynamicFilterInfo{}.type, default_dynamic_filter_type());
    EXPECT_EQ(m::IconFilterInfo{}.icon_set, default_icon_set());
    EXPECT_EQ(m::SparklineGroupInfo{}.type, default_sparkline_type());
    EXPECT_EQ(m::SparklineGroupInfo{}.display_empty_cells_as, default_sparkline_empty_cells());
    EXPECT_EQ(m::SparklineGroupInfo{}.min_axis_type, default_sparkline_axis_type());
    EXPECT_EQ(default_custom_property_type(), "string");
    EXPECT_EQ(default_custom_property_link_type(), "link");
    EXPECT_EQ(m::TopTenFilterInfo{}.value, 10.0);
}

TEST(SheetServices, PageSetupAndBreakCounts) {
    EXPECT_EQ(read_page_setup(first_tag("<pageSetup/>")), m::PageSetupInfo{});
    const m::PageSetupInfo p = read_page_setup(first_tag(
        R"(<pageSetup orientation="landscape" paperSize="9" scale="abc" copies="+2" draft="0" paperHeight="297mm" useFirstPageNumber="1"/>)"));
    EXPECT_EQ(p.orientation, "landscape");
    EXPECT_EQ(p.paper_size, 9u);
    EXPECT_FALSE(p.scale);
    EXPECT_EQ(p.copies, 2u);
    EXPECT_EQ(p.draft, false);
    EXPECT_EQ(p.paper_height, "297mm");
    EXPECT_EQ(p.use_first_page_number, true);
    EXPECT_FALSE(p.black_and_white);

    EXPECT_EQ(read_breaks(first_tag("<rowBreaks/>")), m::BreaksInfo{});
    const m::BreaksInfo b = read_breaks(first_tag(R"(<colBreaks count="3" manualBreakCount="x"/>)"));
    EXPECT_EQ(b.count, 3u);
    EXPECT_EQ(b.manual_break_count, 0u);
}

TEST(SheetServices, ColumnsRowsMarginsAndBreaks) {
    using Hidden = std::unordered_map<std::uint32_t, bool>;
    using Levels = std::unordered_map<std::uint32_t, std::uint8_t>;

    const auto width = parse_column_width(first_tag(R"(<col min="2" max="4" width="12.5" customWidth="1"/>)"));
    ASSERT_TRUE(width);
    EXPECT_EQ(width->first_column, 2u);
    EXPECT_EQ(width->last_column, 4u);
    EXPECT_EQ(width->width, 12.5);
    EXPECT_TRUE(width->custom_width);
    EXPECT_FALSE(width->hidden);
    EXPECT_EQ(parse_column_width(first_tag(R"(<col min="1" max="1" outlineLevel="300"/>)"))->outline_level, 0);
    EXPECT_EQ(parse_column_width(first_tag(R"(<col min="1" max="1" outlineLevel="7" style="3"/>)"))->style_index, 3u);
    EXPECT_FALSE(parse_column_width(first_tag(R"(<col max="3" hidden="1"/>)")));
    EXPECT_FALSE(parse_column_width(first_tag(R"(<col min="1" max="-3"/>)")));

    struct ColumnCase {
        const char* tag;
        Hidden hidden;
        Levels levels;
    };
    const ColumnCase columns[] = {
        {R"(<col min="2" max="4" width="12.5" customWidth="1"/>)", {{2, false}, {3, false}, {4, false}}, {}},
        {R"(<col hidden="1"/>)", {{1, true}}, {}},
        {R"(<col max="3" hidden="1" outlineLevel="2"/>)", {{1, true}, {2, true}, {3, true}}, {{1, 2}, {2, 2}, {3, 2}}},
        {R"(<col min="5" max="3" hidden="1"/>)", {}, {}},
        {R"(<col min="16383" max="4294967295" outlineLevel="1"/>)", {{16383, false}, {16384, false}},
         {{16383, 1}, {16384, 1}}},
    };
    for (const ColumnCase& c : columns) {
        Hidden hidden;
        Levels levels;
        apply_column_visibility(first_tag(c.tag), hidden, levels);
        EXPECT_EQ(hidden, c.hidden) << c.tag;
        EXPECT_EQ(levels, c.levels) << c.tag;
    }
    // A level of 300 or "two" removes an earlier level; hidden false replaces true.
    Hidden hidden{{2, true}};
    Levels levels{{2, 4}, {3, 4}};
    apply_column_visibility(first_tag(R"(<col min="2" max="2" outlineLevel="300"/>)"), hidden, levels);
    apply_column_visibility(first_tag(R"(<col min="3" max="3" outlineLevel="two"/>)"), hidden, levels);
    EXPECT_EQ(hidden, (Hidden{{2, false}, {3, false}}));
    EXPECT_TRUE(levels.empty());

    EXPECT_EQ(parse_row_height(first_tag(R"(<row ht="20"/>)")), (std::pair{20.0, false}));
    EXPECT_EQ(parse_row_height(first_tag(R"(<row ht="7.5" customHeight="1"/>)")), (std::pair{7.5, true}));
    EXPECT_FALSE(parse_row_height(first_tag(R"(<row customHeight="1"/>)")));
    EXPECT_FALSE(parse_row_height(first_tag(R"(<row ht="tall"/>)")));

    Hidden rows{{4, true}};
    Levels row_levels{{4, 1}};
    apply_row_visibility(first_tag(R"(<row r="4"/>)"), 4, rows, row_levels);
    apply_row_visibility(first_tag(R"(<row r="5" hidden="1" outlineLevel="3"/>)"), 5, rows, row_levels);
    EXPECT_EQ(rows, (Hidden{{4, false}, {5, true}}));
    EXPECT_EQ(row_levels, (Levels{{5, 3}}));

    std::unordered_map<std::uint32_t, m::RowThickEdges> edges;
    apply_row_thick_edges(first_tag(R"(<row thickBot="1"/>)"), 6, edges);
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges.at(6), (m::RowThickEdges{6, false, true}));
    apply_row_thick_edges(first_tag(R"(<row thickTop="true"/>)"), 7, edges);
    apply_row_thick_edges(first_tag(R"(<row/>)"), 6, edges);
    EXPECT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges.at(7), (m::RowThickEdges{7, true, false}));

    EXPECT_EQ(parse_page_margins(first_tag(
                  R"(<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>)")),
              (m::PageMarginsInfo{0.7, 0.7, 0.75, 0.75, 0.3, 0.3}));
    EXPECT_FALSE(parse_page_margins(first_tag(R"(<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3"/>)")));
    EXPECT_FALSE(parse_page_margins(first_tag(R"(<pageMargins left="x" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>)")));

    std::optional<std::vector<m::BreakInfo>> row_breaks;
    std::optional<std::vector<m::BreakInfo>> column_breaks;
    parse_page_break(row_breaks, column_breaks, BreakContext::None, first_tag(R"(<brk id="10"/>)"));
    parse_page_break(row_breaks, column_breaks, BreakContext::Rows, first_tag(R"(<brk max="10"/>)"));
    parse_page_break(row_breaks, column_breaks, BreakContext::Columns, first_tag(R"(<brk id="x"/>)"));
    EXPECT_FALSE(row_breaks || column_breaks);
    parse_page_break(row_breaks, column_breaks, BreakContext::Rows, first_tag(R"(<brk id="10" max="16383"/>)"));
    parse_page_break(row_breaks, column_breaks, BreakContext::Rows, first_tag(R"(<brk id="12" man="1"/>)"));
    parse_page_break(row_breaks, column_breaks, BreakContext::Columns,
                     first_tag(R"(<brk id="3" min="1" man="0" pt="1"/>)"));
    ASSERT_TRUE(row_breaks && column_breaks);
    // A break without `man` is not a manual one.
    EXPECT_EQ(*row_breaks, (std::vector<m::BreakInfo>{{10, std::nullopt, 16383u, false, false},
                                                      {12, std::nullopt, std::nullopt, true, false}}));
    EXPECT_EQ(*column_breaks, (std::vector<m::BreakInfo>{{3, 1u, std::nullopt, false, true}}));
}

TEST(SheetServices, SmallTextServicesAndErrors) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const Pairs pairs{{"val", "1"}, {"other", "2"}, {"val", "3"}, {"Val", "4"}};
    EXPECT_EQ(last_val_attribute(pairs), "3");
    EXPECT_FALSE(last_val_attribute(Pairs{{"value", "1"}}));
    EXPECT_EQ(name_value_pair("val", "x"), (std::pair<std::string, std::string>{"val", "x"}));

    EXPECT_TRUE(is_note_object(first_tag(R"(<x:ClientData ObjectType="Pict" objectType="&#78;ote"/>)")));
    EXPECT_FALSE(is_note_object(first_tag(R"(<ClientData objectType="note"/>)")));
    EXPECT_FALSE(is_note_object(first_tag(R"(<ClientData ObjectType="Note"/>)")));
    EXPECT_FALSE(is_note_object(first_tag(R"(<ClientData objectType=" Note"/>)")));
    EXPECT_TRUE(is_pict("Pict"));
    EXPECT_FALSE(is_pict("pict"));

    const xml::Event& table = first_tag(R"(<table id="+4" headerRowCount="x" totalsRowCount="-1"/>)");
    EXPECT_EQ(table_u32_attribute(table, "id").value(), std::optional<std::uint32_t>(4));
    EXPECT_EQ(table_u32_attribute(table, "dataDxfId").value(), std::optional<std::uint32_t>());
    EXPECT_EQ(table_u32_attribute(table, "headerRowCount").error(),
              m::ReaderError::xml("invalid numeric table attribute headerRowCount=x"));
    EXPECT_EQ(table_column_u32_attribute(table, "totalsRowCount").error(),
              m::ReaderError::xml("invalid numeric tableColumn attribute totalsRowCount=-1"));

    EXPECT_EQ(numeric_cell_error("B2", "invalid float literal").to_string(), "invalid numeric cell B2: invalid float literal");
    EXPECT_EQ(auto_filter_extension_error("bad tag").message, "failed to parse auto-filter extLst: bad tag");
    EXPECT_EQ(chartsheet_page_margins_error(), m::ReaderError::xml("invalid chartsheet pageMargins"));
    EXPECT_EQ(custom_property_end_error(), m::ReaderError::xml("docProps/custom.xml property end without start"));
}

}  // namespace
