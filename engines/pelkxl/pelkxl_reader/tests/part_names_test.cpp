#include <gtest/gtest.h>

#include "pelkxl_reader/xlsx/part_names.hpp"

namespace {

using namespace pelkxl_reader::xlsx::part_names;

TEST(PartNames, Paths) {
    const struct {
        const char* path;
        const char* normalised;
        const char* rels;
        const char* folder;
    } cases[] = {
        {"a/../../b", "b", "_rels/b.rels", ""},
        {"./a//b/", "a/b", "a/_rels/b.rels", "a/"},
        {"..", "", "_rels/.rels", ""},
        {"workbook.xml", "workbook.xml", "_rels/workbook.xml.rels", ""},
        {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/_rels/sheet1.xml.rels", "xl/worksheets/"},
        {"/xl/./workbook.xml", "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/"},
        {"xl/charts/../drawings/drawing1.xml", "xl/drawings/drawing1.xml", "xl/drawings/_rels/drawing1.xml.rels",
         "xl/drawings/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_part_path(c.path), c.normalised) << c.path;
        EXPECT_EQ(rels_part_name(c.path), c.rels) << c.path;
        EXPECT_EQ(part_folder(c.path), c.folder) << c.path;
    }
}

TEST(PartNames, RelationshipTargets) {
    EXPECT_EQ(resolve_relationship_target("xl/worksheets/", "xl/media/image1.png"), "xl/media/image1.png");
    EXPECT_EQ(resolve_relationship_target("xl/worksheets/", "/xl/media/image1.png"), "xl/media/image1.png");
    EXPECT_EQ(resolve_relationship_target("xl/worksheets/", "../drawings/drawing1.xml"), "xl/drawings/drawing1.xml");
    EXPECT_EQ(resolve_relationship_target("xl/", "worksheets/sheet1.xml"), "xl/worksheets/sheet1.xml");
}

TEST(PartNames, A1Coordinates) {
    EXPECT_EQ(a1_coordinate(1, 1), "A1");
    EXPECT_EQ(a1_coordinate(1048576, 16384), "XFD1048576");
    EXPECT_EQ(a1_coordinate(5, 0), "5");
    EXPECT_EQ(a1_coordinate(0, 27), "AA0");
    EXPECT_EQ(a1_coordinate(4294967295u, 4294967295u), "MWLQKWU4294967295");
}

TEST(PartNames, Newlines) {
    EXPECT_EQ(normalize_newlines("a\r\r\nb"), "a\n\nb");
    EXPECT_EQ(normalize_newlines("\r\n\r\n"), "\n\n");
    EXPECT_EQ(normalize_newlines("x\ry\r"), "x\ny\n");
    EXPECT_EQ(normalize_newlines("plain\n"), "plain\n");
    std::string long_text(100000, 'a');
    long_text[500] = '\r';
    long_text[501] = '\n';
    long_text[70000] = '\r';
    std::string expected(long_text);
    expected.erase(500, 1);
    expected[69999] = '\n';
    EXPECT_EQ(normalize_newlines(long_text), expected);
}

}  // namespace
