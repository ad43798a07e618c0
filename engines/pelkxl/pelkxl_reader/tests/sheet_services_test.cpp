#include <gtest/gtest.h>

#include <string>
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
