#include <gtest/gtest.h>

#include "pelkxl_core/formula_prefix.hpp"

namespace {

using pelkxl_core::formula_prefix::prefix_table;
using pelkxl_core::formula_prefix::storage_formula;

TEST(FormulaPrefix, TableIsSortedWithTwoWorksheetNames) {
    auto t = prefix_table();
    ASSERT_EQ(t.size(), 175u);
    int xlws = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(t[i - 1].name, t[i].name);
        }
        if (t[i].xlws) {
            ++xlws;
            EXPECT_TRUE(t[i].name == "FILTER" || t[i].name == "SORT") << t[i].name;
        }
    }
    EXPECT_EQ(xlws, 2);
}

TEST(FormulaPrefix, UnchangedInputIsBorrowed) {
    for (const char* f : {"SUM(A1:A9)", "Sheet1!A1", "_xlfn.CONCAT(A1)", "A1+B1", "\"xlookup(\"", "@", "A1+@",
                          "#REF!", "#N/A", "Table1[#Data]", "IF(#DIV/0!,1)", "'it''s'!A1", ""}) {
        auto r = storage_formula(f);
        EXPECT_FALSE(r.owned.has_value()) << f << " -> " << r.text();
        EXPECT_EQ(r.text().data(), f);
        EXPECT_FALSE(r.rewritten);
    }
}

TEST(FormulaPrefix, Rewrites) {
    struct Case {
        const char* in;
        const char* out;
        bool rewritten;
    };
    const Case cases[] = {
        {"xlookup(A1,B:B,C:C)", "_xlfn.XLOOKUP(A1,B:B,C:C)", false},
        {"SORT(A1:A9)", "_xlfn._xlws.SORT(A1:A9)", false},
        {"filter(A1:A9,B1:B9)", "_xlfn._xlws.FILTER(A1:A9,B1:B9)", false},
        {"SORTBY(A1:A9,B1:B9)", "_xlfn.SORTBY(A1:A9,B1:B9)", false},
        {"IFS(A1,1)+CONCAT(\"IFS(\",T[IFS(1)])", "_xlfn.IFS(A1,1)+_xlfn.CONCAT(\"IFS(\",T[IFS(1)])", false},
        {"'a b'!XOR(1)+Sheet1!IFNA(1)+$NOW_(1)", "'a b'!XOR(1)+Sheet1!IFNA(1)+$NOW_(1)", false},
        {"NOW_(1)+T.TEST(A1)", "_xlfn.NOW_(1)+_xlfn.T.TEST(A1)", false},
        {"LET(x, 1, x + 1)", "_xlfn.LET(_xlpm.x, 1, _xlpm.x + 1)", false},
        {"LET(x, x, x)", "_xlfn.LET(_xlpm.x, x, _xlpm.x)", false},
        {"LAMBDA(a, b, a*b)(2, 3)", "_xlfn.LAMBDA(_xlpm.a, _xlpm.b, _xlpm.a*_xlpm.b)(2, 3)", false},
        {"LET(f, LAMBDA(n, n+1), f(2))", "_xlfn.LET(_xlpm.f, _xlfn.LAMBDA(_xlpm.n, _xlpm.n+1), _xlpm.f(2))", false},
        {"LET(_xlpm.x, 1, x + 1)", "_xlfn.LET(_xlpm.x, 1, _xlpm.x + 1)", false},
        {"_xlfn.LET(X, 2, x*XLOOKUP(x,A:A,B:B))", "_xlfn.LET(_xlpm.X, 2, _xlpm.x*_xlfn.XLOOKUP(_xlpm.x,A:A,B:B))",
         false},
        {"LET(a,1,b,a+1,a+b)", "_xlfn.LET(_xlpm.a,1,_xlpm.b,_xlpm.a+1,_xlpm.a+_xlpm.b)", false},
        {"LET(x,1,\"x\"&x)", "_xlfn.LET(_xlpm.x,1,\"x\"&_xlpm.x)", false},
        {"LET(1x,2,3)", "_xlfn.LET(1x,2,3)", false},
        {"LET(x, 1", "_xlfn.LET(_xlpm.x, 1", false},
        {"LAMBDA(x)", "_xlfn.LAMBDA(x)", false},
        // Commas inside brackets of an argument do not split the call.
        {"LET(x, SUM({1,2},(3,4)), x)", "_xlfn.LET(_xlpm.x, SUM({1,2},(3,4)), _xlpm.x)", false},
        {"LET(x, (1, LET(y, 2, y)), x+y)", "_xlfn.LET(_xlpm.x, (1, _xlfn.LET(_xlpm.y, 2, _xlpm.y)), _xlpm.x+y)", false},
        {"LAMBDA(a, {a, (a)}, a)", "_xlfn.LAMBDA(_xlpm.a, {a, (a)}, _xlpm.a)", false},
        {"LET(x, (1, x)", "_xlfn.LET(_xlpm.x, (1, x)", false},
        {"LET(x}, y, x)", "_xlfn.LET(x}, y, x)", false},
        {"A1#", "_xlfn.ANCHORARRAY(A1)", true},
        {"SUM(A1#)", "SUM(_xlfn.ANCHORARRAY(A1))", true},
        {"Sheet1!A1:B2#", "_xlfn.ANCHORARRAY(Sheet1!A1:B2)", true},
        {"'My Sheet'!A1#", "_xlfn.ANCHORARRAY('My Sheet'!A1)", true},
        {"SORT(A1:A9)#", "_xlfn.ANCHORARRAY(_xlfn._xlws.SORT(A1:A9))", true},
        {"@A1", "_xlfn.SINGLE(A1)", true},
        {"@A1:A9+1", "_xlfn.SINGLE(A1:A9)+1", true},
        {"@A1#", "_xlfn.SINGLE(_xlfn.ANCHORARRAY(A1))", true},
        {"SUM(@B:B)", "SUM(_xlfn.SINGLE(B:B))", true},
        {"@INDEX(A:A,1)*2", "_xlfn.SINGLE(INDEX(A:A,1))*2", true},
        {"IF(A1,#N/A,B1#)", "IF(A1,#N/A,_xlfn.ANCHORARRAY(B1))", true},
        // The operand of "@" ends at an operator or blank at its own depth, or
        // at an unmatched closing bracket.
        {"@@A1", "_xlfn.SINGLE(_xlfn.SINGLE(A1))", true},
        {"@(A1+@B1)*2", "_xlfn.SINGLE((A1+_xlfn.SINGLE(B1)))*2", true},
        {"{@A1,2}", "{_xlfn.SINGLE(A1),2}", true},
        {"(@A1", "(_xlfn.SINGLE(A1)", true},
        {"@A1)", "_xlfn.SINGLE(A1))", true},
        {"@#DIV/0!", "_xlfn.SINGLE(#DIV)/0!", true},
        {"@'a b'!A1 & @\"x\"", "_xlfn.SINGLE('a b'!A1) & _xlfn.SINGLE(\"x\")", true},
    };
    for (const auto& c : cases) {
        auto r = storage_formula(c.in);
        EXPECT_EQ(r.text(), c.out) << c.in;
        EXPECT_EQ(r.rewritten, c.rewritten) << c.in;
    }
}

TEST(FormulaPrefix, UnterminatedRunsAndNonAscii) {
    EXPECT_EQ(storage_formula("XLOOKUP(\"abc").text(), "_xlfn.XLOOKUP(\"abc");
    EXPECT_EQ(storage_formula("\"abc XLOOKUP(").text(), "\"abc XLOOKUP(");
    EXPECT_EQ(storage_formula("[abc XLOOKUP(").text(), "[abc XLOOKUP(");
    EXPECT_EQ(storage_formula("ÄXOR(1)+XOR(1)").text(), "ÄXOR(1)+_xlfn.XOR(1)");
    EXPECT_EQ(storage_formula("Grüße!A1#").text(), "_xlfn.ANCHORARRAY(Grüße!A1)");
    const std::string long_name(40, 'A');
    EXPECT_EQ(storage_formula(long_name + "(1)").text(), long_name + "(1)");
}

}  // namespace
