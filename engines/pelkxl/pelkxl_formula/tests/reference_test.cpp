#include "pelkxl_formula/reference.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace pelkxl_formula::reference;

TEST(Reference, ParseCell) {
    struct Case {
        std::string text;
        std::optional<CellRef> want;
    };
    const std::vector<Case> cases = {
        {"A1", CellRef{1, 1, false, false}},
        {"$XFD$1048576", CellRef{1048576, 16384, true, true}},
        {"xfd1", CellRef{1, 16384, false, false}},
        {"b$7", CellRef{7, 2, false, true}},
        {"$C3", CellRef{3, 3, true, false}},
        {"A01", CellRef{1, 1, false, false}},
        {"TAX2023", CellRef{2023, 13570, false, false}},
        {"XFE1", std::nullopt},
        {"A0", std::nullopt},
        {"A1048577", std::nullopt},
        {"A99999999999", std::nullopt},
        {"AAAA1", std::nullopt},
        {"1A", std::nullopt},
        {"A", std::nullopt},
        {"$A", std::nullopt},
        {"A$", std::nullopt},
        {"A1B", std::nullopt},
        {"A+1", std::nullopt},
        {" A1", std::nullopt},
        {"A1 ", std::nullopt},
        {"$$A1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_cell(c.text), c.want) << c.text;
}

TEST(Reference, ColumnLetters) {
    const std::vector<std::pair<std::uint32_t, std::string>> cases = {
        {0, ""}, {1, "A"}, {26, "Z"}, {27, "AA"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}, {18279, "AAAA"},
        {4294967295u, "MWLQKWU"},
    };
    for (const auto& [n, s] : cases) {
        EXPECT_EQ(col_letter(n), s) << n;
        if (n != 0) {
            EXPECT_EQ(col_letters_to_num(s), n) << s;
        }
    }
    EXPECT_EQ(col_letters_to_num("xfd"), 16384u);
    EXPECT_EQ(col_letters_to_num("A1"), std::nullopt);
    EXPECT_EQ(col_letters_to_num(""), std::nullopt);
    EXPECT_EQ(col_letters_to_num("MWLQKWV"), std::nullopt);  // one past 2^32-1
    EXPECT_EQ(col_letters_to_num("AAAAAAAAAAAAAAAAAAAA"), std::nullopt);
}

TEST(Reference, SheetNameQuoting) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Sheet1", false}, {"_x", false}, {"2019", true}, {"My Sheet", true}, {"Sheet.1", true},
        {"Résumé", true}, {"", true}, {"A1", false}, {"TRUE", false}, {"It's", true},
    };
    for (const auto& [n, q] : cases) EXPECT_EQ(sheet_name_needs_quoting(n), q) << n;
}

TEST(Reference, StripSheetPrefix) {
    struct Case {
        std::string text;
        std::optional<SheetPrefix> prefix;
        std::string rest;
    };
    const std::vector<Case> cases = {
        {"Sheet1!A1", SheetPrefix{"Sheet1", std::nullopt, false}, "A1"},
        {"'My Sheet'!A1", SheetPrefix{"My Sheet", std::nullopt, true}, "A1"},
        {"'It''s'!A1", SheetPrefix{"It's", std::nullopt, true}, "A1"},
        {"Sheet1:Sheet3!A1", SheetPrefix{"Sheet1", "Sheet3", false}, "A1"},
        {"'Sheet1:Sheet3'!A1", SheetPrefix{"Sheet1", "Sheet3", true}, "A1"},
        {"'a:b:c'!A1", SheetPrefix{"a:b:c", std::nullopt, true}, "A1"},
        {"':b'!A1", SheetPrefix{":b", std::nullopt, true}, "A1"},
        {"'Sheet 1':'Sheet 3'!A1", SheetPrefix{"Sheet 1", "Sheet 3", true}, "A1"},
        {"'Sheet 1':Sheet3!A1", SheetPrefix{"Sheet 1", "Sheet3", true}, "A1"},
        {"Sheet1:'Sheet 3'!A1", SheetPrefix{"Sheet1", "Sheet 3", true}, "A1"},
        {"Sheet.1!A1", SheetPrefix{"Sheet.1", std::nullopt, false}, "A1"},
        {"Résumé!B2", SheetPrefix{"Résumé", std::nullopt, false}, "B2"},
        {"S!", SheetPrefix{"S", std::nullopt, false}, ""},
        {"!A1", std::nullopt, "!A1"},
        {"My Sheet!A1", std::nullopt, "My Sheet!A1"},
        {"[Book]Sheet1!A1", std::nullopt, "[Book]Sheet1!A1"},
        {"Table1[a!b]", std::nullopt, "Table1[a!b]"},
        {"'abc", std::nullopt, "'abc"},
        {"'abc'", std::nullopt, "'abc'"},
        {"'abc'x!A1", std::nullopt, "'abc'x!A1"},
        {"'Sheet 1':Bad Name!A1", std::nullopt, "'Sheet 1':Bad Name!A1"},
        {"'Sheet 1':'x'A1", std::nullopt, "'Sheet 1':'x'A1"},
        {"1Sheet!A1", std::nullopt, "1Sheet!A1"},
        {"A1", std::nullopt, "A1"},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto r = strip_sheet_prefix(c.text);
        EXPECT_EQ(r.prefix, c.prefix) << c.text;
        EXPECT_EQ(r.rest, c.rest) << c.text;
    }
}

TEST(Reference, ParseRefKinds) {
    using R = RefKind;
    const SheetPrefix s1{"Sheet1", std::nullopt, false};
    struct Case {
        std::string text;
        RefKind want;
    };
    const std::vector<Case> cases = {
        {"A1", R{R::Cell{std::nullopt, {1, 1, false, false}}}},
        {"Sheet1!$B$2", R{R::Cell{s1, {2, 2, true, true}}}},
        {"A1:B2", R{R::Area{std::nullopt, {1, 1, false, false}, {2, 2, false, false}}}},
        {"B2:A1", R{R::Area{std::nullopt, {2, 2, false, false}, {1, 1, false, false}}}},
        {"1:3", R{R::Rows{std::nullopt, {1, false}, {3, false}}}},
        {"$2:$2", R{R::Rows{std::nullopt, {2, true}, {2, true}}}},
        {"+1:3", R{R::Rows{std::nullopt, {1, false}, {3, false}}}},
        {"A:C", R{R::Cols{std::nullopt, {1, false}, {3, false}}}},
        {"$B:$B", R{R::Cols{std::nullopt, {2, true}, {2, true}}}},
        {"Sheet1!A:A", R{R::Cols{s1, {1, false}, {1, false}}}},
        {"Table1[Col]", R{R::Table{"Table1", "[Col]"}}},
        {"Sales[[#Totals],[Amount]]", R{R::Table{"Sales", "[[#Totals],[Amount]]"}}},
        {"Sheet1!Table1[Col]", R{R::Table{"Table1", "[Col]"}}},
        {"[Col]", R{R::External{"[Col]"}}},
        {"[@Col]", R{R::External{"[@Col]"}}},
        {"[1]Sheet1!A1", R{R::External{"[1]Sheet1!A1"}}},
        {"'[1]Sheet 1'!A1", R{R::External{"'[1]Sheet 1'!A1"}}},
        {"'[Book.xlsx]Sheet1'!A1", R{R::External{"'[Book.xlsx]Sheet1'!A1"}}},
        {"Sheet1![Col]", R{R::Unparsed{"Sheet1![Col]"}}},
        {"#REF!", R{R::ErrorLiteral{"#REF!"}}},
        {"Sheet1!#REF!", R{R::ErrorLiteral{"Sheet1!#REF!"}}},
        {"MyName", R{R::Unparsed{"MyName"}}},
        {"TAX2023", R{R::Cell{std::nullopt, {2023, 13570, false, false}}}},
        {"A1:B", R{R::Unparsed{"A1:B"}}},
        {"A1:XFE2", R{R::Unparsed{"A1:XFE2"}}},
        {"1:1048577", R{R::Unparsed{"1:1048577"}}},
        {"0:3", R{R::Unparsed{"0:3"}}},
        {"A1048577", R{R::Unparsed{"A1048577"}}},
        {"ABCD:ABCE", R{R::Unparsed{"ABCD:ABCE"}}},
        {"", R{R::Unparsed{""}}},
        {"@A1", R{R::Unparsed{"@A1"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_ref(c.text), c.want) << c.text;
}

TEST(Reference, RenderRefs) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"'Sheet1'!A1", "'Sheet1'!A1"},
        {"Sheet.1!A1", "'Sheet.1'!A1"},
        {"'It''s'!$A$1", "'It''s'!$A$1"},
        {"$1:$3", "$1:$3"},
        {"+1:3", "1:3"},
        {"$a$01", "$A$1"},
        {"Sheet1:Sheet3!B2:C$4", "Sheet1:Sheet3!B2:C$4"},
        {"'Sheet 1':Sheet3!A1", "'Sheet 1:Sheet3'!A1"},
        {"Sheet1!$A:C", "Sheet1!$A:C"},
        {"Sheet1!Table1[Col]", "Table1[Col]"},
        {"[1]Sheet1!A1", "[1]Sheet1!A1"},
        {"MyName", "MyName"},
        {"Sheet1!#REF!", "Sheet1!#REF!"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(parse_ref(in).render(), out) << in;
}

TEST(Reference, PrefixRenderQuoting) {
    EXPECT_EQ((SheetPrefix{"Sheet1", std::nullopt, false}.render()), "Sheet1!");
    EXPECT_EQ((SheetPrefix{"Sheet1", std::nullopt, true}.render()), "'Sheet1'!");
    EXPECT_EQ((SheetPrefix{"It's", std::nullopt, false}.render()), "'It''s'!");
    EXPECT_EQ((SheetPrefix{"A", std::string("B"), false}.render()), "A:B!");
    EXPECT_EQ((SheetPrefix{"A", std::string("B C"), false}.render()), "'A:B C'!");
    EXPECT_EQ((SheetPrefix{"x'", std::string("'y"), false}.render()), "'x'':''y'!");
    EXPECT_EQ(render_cell(CellRef{1048576, 16384, true, false}), "$XFD1048576");
}

}  // namespace

namespace {

// Overlong or malformed reference texts are names, never cells.
TEST(Reference, OverlongTexts) {
    const std::string long_cell = std::string(100000, 'A') + "1";
    EXPECT_EQ(parse_cell(long_cell), std::nullopt);
    EXPECT_EQ(parse_ref(long_cell), (RefKind{RefKind::Unparsed{long_cell}}));
    const std::string long_row = "A" + std::string(5000, '9');
    EXPECT_EQ(parse_ref(long_row), (RefKind{RefKind::Unparsed{long_row}}));
    const std::string long_rows = "1:" + std::string(40, '1');
    EXPECT_EQ(parse_ref(long_rows), (RefKind{RefKind::Unparsed{long_rows}}));
    const std::string long_sheet = std::string(70000, 'S') + "!A1";
    auto r = parse_ref(long_sheet);
    ASSERT_TRUE(std::holds_alternative<RefKind::Cell>(r.value));
    EXPECT_EQ(r.render(), long_sheet);
    EXPECT_EQ(parse_ref("4294967297:4294967297"), (RefKind{RefKind::Unparsed{"4294967297:4294967297"}}));
}

}  // namespace
