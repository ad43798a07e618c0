#include "pelkxl_formula/translate.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace pelkxl_formula::translate;
using pelkxl_formula::tokenizer::TokenizeError;

RefDelta fill(std::int32_t dr, std::int32_t dc) {
    RefDelta d = RefDelta::empty();
    d.row_delta = dr;
    d.col_delta = dc;
    d.row_from = 1;
    d.col_from = 1;
    d.keep_absolute = true;
    return d;
}

RefDelta insert_rows(std::uint32_t r, std::int32_t n) {
    RefDelta d = RefDelta::empty();
    d.row_delta = n;
    d.row_from = r;
    return d;
}

RefDelta insert_cols(std::uint32_t c, std::int32_t n) {
    RefDelta d = RefDelta::empty();
    d.col_delta = n;
    d.col_from = c;
    return d;
}

RefDelta delete_rows(std::uint32_t r, std::uint32_t n) {
    RefDelta d = RefDelta::empty();
    d.row_delta = -static_cast<std::int32_t>(n);
    d.row_from = r + n;
    d.deleted = Rect{r, r + n - 1, 1, 16384};
    return d;
}

RefDelta delete_cols(std::uint32_t c, std::uint32_t n) {
    RefDelta d = RefDelta::empty();
    d.col_delta = -static_cast<std::int32_t>(n);
    d.col_from = c + n;
    d.deleted = Rect{1, 1048576, c, c + n - 1};
    return d;
}

RefDelta renames(std::vector<std::pair<std::string, std::string>> m) {
    RefDelta d = RefDelta::empty();
    for (auto& [k, v] : m) d.sheet_renames.emplace(k, v);
    return d;
}

struct Case {
    std::string name;
    RefDelta delta;
    std::string formula;
    std::string want;
    std::uint32_t changed;
    std::uint32_t invalidated;
};

void run(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        auto r = translate_with_meta(c.formula, c.delta);
        ASSERT_TRUE(r.has_value()) << c.name << " " << c.formula << ": " << r.error().message();
        EXPECT_EQ(r->formula, c.want) << c.name << " " << c.formula;
        EXPECT_EQ(r->refs_changed, c.changed) << c.name << " " << c.formula;
        EXPECT_EQ(r->refs_invalidated, c.invalidated) << c.name << " " << c.formula;
    }
}

TEST(Translate, Fill) {
    run({
        {"fill 1,1", fill(1, 1), "=A1+$B$1+B$2+$C3", "=B2+$B$1+C$2+$C4", 3, 0},
        {"fill -1,0", fill(-1, 0), "=A1", "=#REF!", 1, 1},
        {"fill 0,1", fill(0, 1), "=XFD1", "=#REF!", 1, 1},
        {"fill 2,0", fill(2, 0), "=SUM(A1:B2)", "=SUM(A3:B4)", 1, 0},
        {"fill whole sheet", fill(1, 0), "=SUM(A1:XFD1048576)", "=SUM(A1:XFD1048576)", 0, 0},
        {"fill cols", fill(0, 1), "=A:A", "=B:B", 1, 0},
        {"fill abs cols", fill(0, 1), "=$A:$A", "=$A:$A", 0, 0},
        {"fill rows", fill(1, 0), "=1:1", "=2:2", 1, 0},
        {"fill all rows", fill(1, 0), "=1:1048576", "=1:1048576", 0, 0},
        {"fill all cols", fill(0, 3), "=A:XFD", "=A:XFD", 0, 0},
        {"fill rows off sheet", fill(1, 0), "=1048576:1048576", "=#REF!", 1, 1},
        {"fill text untouched", fill(1, 0), "=\"A1\"&A1", "=\"A1\"&A2", 1, 0},
        {"fill name", fill(1, 0), "=MyName+1", "=MyName+1", 0, 0},
        {"fill at", fill(1, 0), "=@A1", "=@A2", 1, 0},
        {"fill prefixed", fill(1, 2), "='My Sheet'!A1*Sheet2!$A2", "='My Sheet'!C2*Sheet2!$A3", 2, 0},
        {"fill area half off", fill(0, -1), "=SUM(A1:C1)", "=SUM(#REF!)", 1, 1},
        {"fill keeps order", fill(1, 0), "=B2:A1", "=B3:A2", 1, 0},
        {"fill external", fill(1, 0), "=[1]Sheet1!A1+Table1[Col]+#N/A", "=[1]Sheet1!A1+Table1[Col]+#N/A", 0, 0},
        {"fill overlong", fill(1, 0), "=XFE1+A1048577+AAAA1", "=XFE1+A1048577+AAAA1", 0, 0},
        {"fill range endpoint", fill(1, 0), "=A1:INDEX(B:B,2)", "=A1:INDEX(B:B,2)", 0, 0},
        {"fill string after colon", fill(1, 0), "=A1:\"x\"&B1", "=A1:\"x\"&B2", 1, 0},
    });
}

TEST(Translate, DynamicFunctions) {
    auto r = translate_with_meta("=INDIRECT(\"A1\")", fill(1, 0));
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->dynamic_refs);
    EXPECT_EQ(r->formula, "=INDIRECT(\"A1\")");
    for (std::string f : {"=index(A:A,1)", "=Choose(1,A1)", "=OFFSET(A1,1,1)", "=ADDRESS(1,1)", "=HYPERLINK(\"x\")"}) {
        auto m = translate_with_meta(f, fill(0, 0));
        ASSERT_TRUE(m.has_value());
        EXPECT_TRUE(m->dynamic_refs) << f;
    }
    for (std::string f : {"=SUM(A1)", "=_xlfn.INDEX(A1)", "=MYINDEX(A1)", "=\"INDEX(\""}) {
        auto m = translate_with_meta(f, fill(0, 0));
        ASSERT_TRUE(m.has_value());
        EXPECT_FALSE(m->dynamic_refs) << f;
    }
}

TEST(Translate, InsertRowsAndColumns) {
    run({
        {"insert rows", insert_rows(5, 2), "=A4+A5+$A$10", "=A4+A7+$A$12", 2, 0},
        {"insert rows area", insert_rows(5, 2), "=SUM(A3:A10)", "=SUM(A3:A12)", 1, 0},
        {"insert rows row range", insert_rows(5, 1), "=4:5", "=4:6", 1, 0},
        {"insert rows all rows", insert_rows(5, 1), "=1:1048576", "=1:1048576", 0, 0},
        {"insert rows other sheet too", insert_rows(1, 1), "=Sheet2!A1", "=Sheet2!A2", 1, 0},
        {"insert past end", insert_rows(2, 1), "=A1048576", "=#REF!", 1, 1},
        {"insert cols", insert_cols(2, 3), "=A1+B1+$C:$C", "=A1+E1+$F:$F", 2, 0},
    });
    EXPECT_EQ(shift("=A4+A5+$A$10", AxisShift{5, 2, false, false}), "=A4+A7+$A$12");
    EXPECT_EQ(shift("=A4+A5+$A$10", AxisShift{5, 2, false, true}), "=A4+A7+$A$10");
    EXPECT_EQ(shift("=B1+C$1", AxisShift{2, -1, true, false}), "=A1+B$1");
    EXPECT_EQ(shift("=SUM(A1", AxisShift{1, 1, false, false}), "=SUM(A1");
}

TEST(Translate, DeleteRows) {
    const RefDelta d = delete_rows(5, 3);
    run({
        {"cells", d, "=A3+A6+A10", "=A3+#REF!+A7", 2, 1},
        {"area across", d, "=SUM(A3:A10)", "=SUM(A3:A7)", 1, 0},
        {"area top inside", d, "=SUM(A6:A9)", "=SUM(A5:A6)", 1, 0},
        {"area bottom inside", d, "=SUM(A3:A6)", "=SUM(A3:A4)", 1, 0},
        {"area inside", d, "=SUM(A5:A7)", "=SUM(#REF!)", 1, 1},
        {"area reversed", d, "=SUM(A10:A3)", "=SUM(A7:A3)", 1, 0},
        {"area reversed cut", d, "=SUM(B9:A6)", "=SUM(B6:A5)", 1, 0},
        {"area above", d, "=SUM(A1:B4)", "=SUM(A1:B4)", 0, 0},
        {"whole sheet", d, "=SUM(A1:XFD1048576)", "=SUM(A1:XFD1048576)", 0, 0},
        {"rows inside", d, "=5:7", "=#REF!", 1, 1},
        {"rows across", d, "=3:10", "=3:7", 1, 0},
        {"rows top inside", d, "=6:9", "=5:6", 1, 0},
        {"rows bottom inside", d, "=3:6", "=3:4", 1, 0},
        {"rows all", d, "=1:1048576", "=1:1048576", 0, 0},
        {"cols untouched", d, "=A:B", "=A:B", 0, 0},
        {"other sheet too", d, "=Sheet2!A6", "=#REF!", 1, 1},
    });
}

TEST(Translate, DeleteColumns) {
    const RefDelta d = delete_cols(2, 2);
    run({
        {"area", d, "=SUM(A1:D1)", "=SUM(A1:B1)", 1, 0},
        {"cols", d, "=D:D", "=B:B", 1, 0},
        {"cols inside", d, "=B:C", "=#REF!", 1, 1},
        {"cols cut", d, "=A:C", "=A:A", 1, 0},
        {"cols all", d, "=A:XFD", "=A:XFD", 0, 0},
        {"cell inside", d, "=C5", "=#REF!", 1, 1},
        {"area inside", d, "=B1:C9", "=#REF!", 1, 1},
        {"area left cut", d, "=C1:E2", "=B1:C2", 1, 0},
        {"rows untouched", d, "=3:4", "=3:4", 0, 0},
    });
}

TEST(Translate, DeleteScopedToSheet) {
    RefDelta d = delete_rows(5, 1);
    d.edit_sheet = "Data";
    d.home_sheet = "Data";
    run({
        {"home", d, "=A5+A6", "=#REF!+A5", 2, 1},
        {"named", d, "=Data!A5", "=#REF!", 1, 1},
        {"other sheet cell shifts only", d, "=Other!A5+Other!A6", "=Other!A5+Other!A5", 1, 0},
        {"other sheet area", d, "=SUM(Other!A5:A5)", "=SUM(Other!A5:A5)", 0, 0},
        {"home area", d, "=SUM(A5:A5)", "=SUM(#REF!)", 1, 1},
    });
    RefDelta u = delete_rows(5, 1);
    u.edit_sheet = "Data";  // no home sheet: unprefixed references are undetermined
    run({{"undetermined", u, "=A5+SUM(A5:A6)", "=A5+SUM(A5:A5)", 1, 0}});
}

TEST(Translate, DeleteInnerRectangle) {
    RefDelta d = RefDelta::empty();
    d.deleted = Rect{2, 3, 2, 3};
    run({
        {"cell inside", d, "=B2+D4", "=#REF!+D4", 1, 1},
        {"area inside", d, "=SUM(B2:C3)", "=SUM(#REF!)", 1, 1},
        {"area overlapping stays", d, "=SUM(A1:C3)", "=SUM(A1:C3)", 0, 0},
    });
}

TEST(Translate, Move) {
    RefDelta d = RefDelta::empty();
    d.moved = Rect{1, 2, 1, 2};  // A1:B2
    d.move_to_row = 10;
    d.move_to_col = 3;  // to C10
    run({
        {"cell in block", d, "=A1+B2+C3", "=C10+D11+C3", 2, 0},
        {"area in block", d, "=SUM(A1:B2)", "=SUM(C10:D11)", 1, 0},
        {"one corner", d, "=SUM(B2:E5)", "=SUM(D11:E5)", 1, 0},
        {"keeps anchors", d, "=$A$1", "=$C$10", 1, 0},
    });
    RefDelta off = RefDelta::empty();
    off.moved = Rect{1, 1, 1, 1};
    off.move_to_row = 1048577;
    off.move_to_col = 1;
    run({{"off sheet", off, "=A1", "=#REF!", 1, 1}});
    // The row shift applies to the moved position.
    RefDelta moved_and_shifted = d;
    moved_and_shifted.row_delta = 2;
    moved_and_shifted.row_from = 5;
    run({{"move then shift", moved_and_shifted, "=A1+A6+SUM(A1:B2)", "=C12+A8+SUM(C12:D13)", 3, 0}});
    RefDelta scoped = d;
    scoped.home_sheet = "S";
    run({{"move on home sheet only", scoped, "=A1+T!A1+S!A1", "=C10+T!A1+S!C10", 2, 0}});
}

TEST(Translate, Rename) {
    run({
        {"case-insensitive, quoting added", renames({{"Sheet1", "My Data"}}), "=Sheet1!A1+sheet1!B2",
         "='My Data'!A1+'My Data'!B2", 2, 0},
        {"quotes dropped", renames({{"Sheet1", "Data"}}), "='Sheet1'!A1", "=Data!A1", 1, 0},
        {"span end", renames({{"Sheet3", "Last"}}), "=Sheet1:Sheet3!A1", "=Sheet1:Last!A1", 1, 0},
        {"other sheet", renames({{"Sheet1", "Data"}}), "=Sheet2!A1+A1", "=Sheet2!A1+A1", 0, 0},
        {"quote in name", renames({{"Sheet1", "It's"}}), "=SUM(Sheet1!A1:B2)", "=SUM('It''s'!A1:B2)", 1, 0},
        {"rows and cols", renames({{"S", "T U"}}), "=S!1:2+S!A:B", "='T U'!1:2+'T U'!A:B", 2, 0},
        {"strings untouched", renames({{"Sheet1", "X"}}), "=\"Sheet1!A1\"", "=\"Sheet1!A1\"", 0, 0},
    });
    EXPECT_EQ(rename_sheet("=Sheet1!A1+sheet1!B2", "Sheet1", "My Data"), "='My Data'!A1+'My Data'!B2");
    EXPECT_EQ(rename_sheet("=SUM(Sheet1!A1", "Sheet1", "X"), "=SUM(Sheet1!A1");
}

TEST(Translate, TablesAndSpecialTexts) {
    run({
        {"table prefix dropped", fill(3, 3), "=Sheet1!Table1[Col]", "=Table1[Col]", 0, 0},
        {"table under delete", delete_rows(1, 1), "=Sheet1!Table1[Col]", "=Table1[Col]", 0, 0},
        {"equals alone", fill(1, 1), "=", "", 0, 0},
        {"empty", fill(1, 1), "", "", 0, 0},
        {"literal", fill(1, 1), "A1+1", "A1+1", 0, 0},
    });
}

TEST(Translate, TokenizerErrorsPassThrough) {
    auto r = translate_with_meta("=SUM(A1", fill(1, 0));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), TokenizeError{TokenizeError::UnclosedSubexpression{}});
    auto deep = translate_with_meta("=" + std::string(2000, '(') + "A1", fill(1, 0));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error(), TokenizeError{TokenizeError::NestingTooDeep{1025}});
    auto bad = translate_with_meta("=#SPILL!", fill(1, 0));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), TokenizeError{TokenizeError::InvalidErrorCode{1}});
}

TEST(Translate, EmptyDeltaIsIdentity) {
    const RefDelta e = RefDelta::empty();
    EXPECT_FALSE(e.home_sheet || e.edit_sheet || e.deleted || e.moved);
    EXPECT_TRUE(e.sheet_renames.empty());
    EXPECT_EQ(e.row_delta, 0);
    EXPECT_EQ(e.row_from, 0u);
    EXPECT_FALSE(e.keep_absolute);
    for (std::string f : {"=SUM(A1:B2,$C$3,1:1,A:A)", "='My Sheet'!A1+Sheet1:Sheet3!B2", "=A1#+@B2"}) {
        auto r = translate_with_meta(f, e);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->formula, f);
        EXPECT_EQ(r->refs_changed, 0u);
    }
}

}  // namespace
