#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/xml_pull.hpp"
#include "pelkxl_patch/sheet.hpp"

namespace {

namespace xp = base::xml_pull;
using pelkxl_patch::sheet::A1Range;
using pelkxl_patch::sheet::CellPosition;
using pelkxl_patch::sheet::SheetCursor;

struct Scan {
    std::vector<CellPosition> cells;  // positions reported for c elements
    std::string error;
};

Scan scan(const std::string& xml) {
    Scan out;
    xp::Reader reader(xml);
    SheetCursor cursor;
    for (;;) {
        auto ev = reader.next();
        if (!ev) {
            out.error = "reader: " + ev.error().message;
            return out;
        }
        if (ev->kind == xp::EventKind::Eof) return out;
        auto seen = cursor.observe(*ev, std::string_view(xml).substr(ev->end));
        if (!seen) {
            out.error = seen.error();
            return out;
        }
        if (*seen) out.cells.push_back(**seen);
    }
}

std::string sheet(const std::string& rows) { return "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"; }

std::string many_cells(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "<c/>";
    return s;
}

std::string many_rows(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "<row/>";
    return s;
}

TEST(SheetCursorTest, Positions) {
    const struct {
        std::string xml;
        std::vector<CellPosition> cells;
    } cases[] = {
        {sheet("<row r=\"5\"/><row><c/></row>"), {{6, 1}}},
        {sheet("<row><c r=\"B9\"/><c/><c/></row>"), {{9, 2}, {9, 3}, {9, 4}}},
        {sheet("<row r=\"3\"><c/><c/><c/><c r=\"D3\"/><c/></row>"), {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}}},
        {sheet("<row r=\"+7\"><c/></row>"), {{7, 1}}},
        {sheet("<row r=\"2000000\"><c/></row>"), {{2000000, 1}}},
        {sheet("<row r=\"2\"><c r=\"$C$\"/><c r=\"5\"/></row>"), {{2, 3}, {5, 0}}},
        {sheet("<x:row r=\"4\"><x:c/></x:row>"), {{4, 1}}},
        // An empty-element row leaves no row open: the c is placed by its own r only.
        {sheet("<row r=\"2\"/><c r=\"C3\"/><c/>"), {{3, 3}}},
        // Look-ahead sees only the row's first direct child cell.
        {sheet("<row><is><c r=\"Z99\"/></is><c/></row>"), {{99, 26}, {1, 1}}},
        {sheet("<row><c r=\"A\"/></row>"), {{1, 1}}},
        {sheet("<row r=\"4\"><c r=\"XFE4\"/></row>"), {{4, 16385}}},
        {sheet(many_rows(1048575) + "<row><c/></row>"), {{1048576, 1}}},
        {sheet("<row r=\"1\">" + many_cells(16384) + "</row>"), {}},
    };
    for (const auto& c : cases) {
        const auto s = scan(c.xml);
        EXPECT_EQ(s.error, "") << c.xml.substr(0, 200);
        if (c.cells.empty()) continue;
        EXPECT_EQ(s.cells, c.cells) << c.xml.substr(0, 200);
    }
    const auto wide = scan(sheet("<row r=\"1\">" + many_cells(16384) + "</row>"));
    ASSERT_EQ(wide.cells.size(), 16384u);
    EXPECT_EQ(wide.cells.back(), (CellPosition{1, 16384}));
}

TEST(SheetCursorTest, Failures) {
    const struct {
        std::string xml;
        std::string error;
    } cases[] = {
        {sheet("<row r=\"1\">" + many_cells(16385) + "</row>"), "implicit worksheet column exceeds Excel limit"},
        {sheet("<row r=\"1\"><c r=\"XFD1\"/><c/></row>"), "implicit worksheet column exceeds Excel limit"},
        {sheet(many_rows(1048576) + "<row/>"), "implicit worksheet row exceeds Excel limit"},
        {sheet("<row r=\"1048576\"/><row/>"), "implicit worksheet row exceeds Excel limit"},
        {sheet("<row r=\"\"/>"), "invalid worksheet row reference"},
        {sheet("<row r=\"-\"/>"), "invalid worksheet row reference"},
        {sheet("<row r=\"-1\"/>"), "invalid worksheet row reference"},
        {sheet("<row r=\"+\"/>"), "invalid worksheet row reference"},
        {sheet("<row r=\"4294967296\"/>"), "invalid worksheet row reference"},
        {sheet("<row r=\"1 \"/>"), "invalid worksheet row reference"},
    };
    for (const auto& c : cases) EXPECT_EQ(scan(c.xml).error, c.error) << c.xml.substr(c.xml.size() - 60);
}

TEST(SheetCursorTest, RowNumberedByLookAhead) {
    const auto s = scan(sheet("<row r=\"5\"><c/></row><row><c r=\"B9\"/><c/></row><row><c/></row>"));
    ASSERT_EQ(s.error, "");
    EXPECT_EQ(s.cells, (std::vector<CellPosition>{{5, 1}, {9, 2}, {9, 3}, {10, 1}}));
}

TEST(SheetCursorTest, LookAheadReportsMalformedXml) {
    const auto found = pelkxl_patch::sheet::first_cell_row("<x></y><c r=\"B2\"/>");
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().starts_with("XML parse error: ")) << found.error();
    EXPECT_EQ(pelkxl_patch::sheet::first_cell_row("</row><c r=\"B2\"/>").value(), std::nullopt);
    EXPECT_EQ(pelkxl_patch::sheet::first_cell_row("<x><c r=\"B7\"/></x><c r=\"B2\"/>").value(), 2u);
    EXPECT_EQ(pelkxl_patch::sheet::first_cell_row("<c r=\"B\"/>").value(), std::nullopt);
}

TEST(SheetCursorTest, CellRefAttributes) {
    const struct {
        const char* tag;
        bool present;
        std::uint32_t row, column;
    } cases[] = {
        {"<c r=\"AB3\"/>", true, 3, 28},   {"<c r=\"ab3\"/>", true, 3, 28},  {"<c r=\"3AB\"/>", true, 3, 28},
        {"<c r=\"$B$2\"/>", true, 2, 2},   {"<c r=\"\"/>", true, 0, 0},      {"<c/>", false, 0, 0},
        {"<c r=\"A99999999999\"/>", true, 0, 1}, {"<c r=\"&#66;2\"/>", true, 2, 2}, {"<c x:r=\"B2\"/>", false, 0, 0},
        {"<c bad r=\"C4\"/>", true, 4, 3},     {"<c\tr=\"C\t4\"/>", true, 4, 3},   {"<c r='D5'/>", true, 5, 4},
        {"<c r=\"B&#50;\"/>", true, 2, 2},    {"<c r=\"E6\"s=\"1\"/>", true, 6, 5}, {"<c rr=\"E6\"/>", false, 0, 0},
    };
    for (const auto& c : cases) {
        xp::Reader reader{std::string_view(c.tag)};
        auto ev = reader.next();
        ASSERT_TRUE(ev) << c.tag;
        const auto r = pelkxl_patch::sheet::cell_ref_attr(*ev);
        EXPECT_EQ(r.present, c.present) << c.tag;
        EXPECT_EQ(r.row, c.row) << c.tag;
        EXPECT_EQ(r.column, c.column) << c.tag;
    }
}

TEST(A1TextTest, RangesAndTexts) {
    using pelkxl_patch::sheet::parse_a1_range;
    EXPECT_EQ(parse_a1_range("$B$2:$C$5"), (A1Range{2, 2, 5, 3}));
    EXPECT_EQ(parse_a1_range("B2"), (A1Range{2, 2, 2, 2}));
    EXPECT_EQ(parse_a1_range("C5:B2"), (A1Range{5, 3, 2, 2}));
    EXPECT_EQ(parse_a1_range("B2:"), std::nullopt);
    EXPECT_EQ(parse_a1_range("A0"), std::nullopt);
    EXPECT_EQ(parse_a1_range(""), std::nullopt);
    EXPECT_EQ(parse_a1_range("B 2"), std::nullopt);
    EXPECT_TRUE(parse_a1_range("C5:B2")->contains({3, 2}));
    EXPECT_FALSE(parse_a1_range("C5:B2")->contains({6, 2}));

    using pelkxl_patch::sheet::a1_text;
    EXPECT_EQ(a1_text(28, 3), "AB3");
    EXPECT_EQ(a1_text(16384, 1), "XFD1");
    EXPECT_EQ(a1_text(0, 4), "4");
    EXPECT_EQ(a1_text(26, 1), "Z1");
    EXPECT_EQ(a1_text(27, 1), "AA1");
    EXPECT_EQ(a1_text(4294967295u, 4294967295u), "MWLQKWU4294967295");
}

}  // namespace
