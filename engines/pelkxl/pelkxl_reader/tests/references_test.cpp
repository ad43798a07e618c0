#include <gtest/gtest.h>

#include <string>

#include "pelkxl_reader/xlsx/references.hpp"

namespace {

namespace xml = base::xml_pull;
using namespace pelkxl_reader::xlsx::references;
using Kind = CellReference::Kind;

xml::Event tag_of(const std::string& text) {
    xml::Reader reader(text);
    for (;;) {
        auto e = reader.next();
        EXPECT_TRUE(e) << text;
        if (!e || e->is_tag() || e->kind == xml::EventKind::Eof) return e ? *e : xml::Event{};
    }
}

std::string cell(const std::string& tag, std::optional<std::uint32_t> row = {}) {
    auto r = cell_reference_attribute(tag_of(tag), row);
    if (!r) return r.error().to_string();
    switch (r->kind) {
        case Kind::NoReference: return "none";
        case Kind::ColumnOnly: return "col " + std::to_string(r->column);
        case Kind::RowAndColumn: return std::to_string(r->row) + "," + std::to_string(r->column);
    }
    return "?";
}

TEST(CellReferenceAttribute, Table) {
    struct Case {
        std::string tag;
        std::optional<std::uint32_t> row;
        std::string want;
    };
    const std::string limits = " exceeds Excel limits of 1048576 rows and 16384 columns";
    const Case cases[] = {
        {R"(<c s="1"/>)", {}, "none"},
        {R"(<c r="$B$7"/>)", {}, "7,2"},
        {R"(<c r="b7"/>)", {}, "7,2"},
        {R"(<c r="B$7"/>)", {}, "7,2"},
        {R"(<c r="C"/>)", {}, "col 3"},
        {R"(<c r="$XFD"/>)", {}, "col 16384"},
        {R"(<c r="XFE"/>)", {}, "worksheet cell reference XFE exceeds Excel column limit of 16384"},
        {R"(<c r="A0"/>)", {}, "invalid worksheet cell reference A0"},
        {R"(<c r="7"/>)", {}, "invalid worksheet cell reference 7"},
        {R"(<c r="A1B"/>)", {}, "invalid worksheet cell reference A1B"},
        {R"(<c r=""/>)", {}, "invalid worksheet cell reference "},
        {R"(<c r="$$A1"/>)", {}, "invalid worksheet cell reference $$A1"},
        {R"(<c r="A 1"/>)", {}, "invalid worksheet cell reference A 1"},
        {R"(<c r="A4294967296"/>)", {}, "invalid worksheet cell reference A4294967296"},
        {R"(<c r="ZZZZZZZ1"/>)", {}, "invalid worksheet cell reference ZZZZZZZ1"},
        {R"(<c r="ZZZZZZZ"/>)", {}, "invalid worksheet cell reference ZZZZZZZ"},
        {R"(<c r="A1048577"/>)", {}, "worksheet coordinate A1048577" + limits},
        {R"(<c r="XFE1"/>)", {}, "worksheet coordinate XFE1" + limits},
        {R"(<c r="XFD1048576"/>)", {}, "1048576,16384"},
        {R"(<c r="A5"/>)", 4u, "worksheet cell reference A5 disagrees with enclosing row 4"},
        {R"(<c r="A5"/>)", 5u, "5,1"},
        {R"(<c r="A5"/>)", {}, "5,1"},
        {R"(<c x:r="A5" r="B2"/>)", {}, "2,2"},
        {R"(<c r="B2" r="C3"/>)", {}, "2,2"},
        {R"(<c r="A&#x31;"/>)", {}, "1,1"},
    };
    for (const Case& c : cases) EXPECT_EQ(cell(c.tag, c.row), c.want) << c.tag;
}

TEST(CellReferenceAttribute, BadEntityIsAnXmlError) {
    auto r = cell_reference_attribute(tag_of(R"(<c r="A&bogus;1"/>)"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, pelkxl_reader::xlsx::models::ReaderError::Kind::Xml);
    EXPECT_TRUE(r.error().message.starts_with("worksheet cell reference: ")) << r.error().message;
}

std::string range(const std::string& tag) {
    auto r = range_reference_attribute(tag_of(tag));
    if (!r) return r.error().to_string();
    if (!*r) return "none";
    return std::to_string((*r)->first_row) + "," + std::to_string((*r)->first_column) + ":" +
           std::to_string((*r)->last_row) + "," + std::to_string((*r)->last_column);
}

TEST(RangeReferenceAttribute, Table) {
    const std::pair<std::string, std::string> cases[] = {
        {R"(<mergeCell/>)", "none"},
        {R"(<mergeCell ref="C3:A1"/>)", "1,1:3,3"},
        {R"(<mergeCell ref="A3:C1"/>)", "1,1:3,3"},
        {R"(<dimension ref="A1"/>)", "1,1:1,1"},
        {R"(<mergeCell ref="A1:B2:Z9"/>)", "1,1:2,2"},
        {R"(<mergeCell ref="$A$1:$B$2"/>)", "1,1:2,2"},
        {R"(<mergeCell ref="A1:"/>)", "none"},
        {R"(<mergeCell ref="1:2"/>)", "none"},
        {R"(<mergeCell ref="A:B"/>)", "none"},
        {R"(<mergeCell ref=""/>)", "none"},
        {R"(<mergeCell ref="A1:XFE5"/>)",
         "worksheet coordinate XFE5 exceeds Excel limits of 1048576 rows and 16384 columns"},
        {R"(<mergeCell ref="A1048577:A1"/>)",
         "worksheet coordinate A1048577 exceeds Excel limits of 1048576 rows and 16384 columns"},
        {R"(<mergeCell ref="XFD1048576"/>)", "1048576,16384:1048576,16384"},
    };
    for (const auto& [tag, want] : cases) EXPECT_EQ(range(tag), want) << tag;
}

TEST(CheckCoordinate, Limits) {
    EXPECT_TRUE(check_coordinate(0, 0));
    EXPECT_TRUE(check_coordinate(1048576, 16384));
    EXPECT_FALSE(check_coordinate(1048577, 1));
    EXPECT_FALSE(check_coordinate(1, 16385));
}

}  // namespace
