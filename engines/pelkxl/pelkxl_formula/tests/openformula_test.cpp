#include "pelkxl_formula/openformula.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace pelkxl_formula::openformula;

TEST(OpenFormula, Formulas) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"of:=SUM([.A1:.B2])", "=SUM(A1:B2)"},
        {"=SUM([.A1:.B2])", "=SUM(A1:B2)"},
        {"SUM([.A1])", "=SUM(A1)"},
        {"of:=[Sheet1.A1]+[$Sheet2.$B$2]", "=Sheet1!A1+Sheet2!$B$2"},
        {"of:=SUM([Sheet1.A1:Sheet1.B2])", "=SUM(Sheet1!A1:B2)"},
        {"of:=SUM([Sheet1.A1:Sheet2.B2])", "=SUM(Sheet1!A1:Sheet2!B2)"},
        {"of:=['My Sheet'.A1]", "='My Sheet'!A1"},
        {"of:=['a.b'.A1]", "='a.b'!A1"},
        {"of:=IF([.A1]>0;1;2)", "=IF(A1>0,1,2)"},
        {"of:={1;2}", "={1;2}"},
        {"of:=SUM({1;2};3)", "=SUM({1;2},3)"},
        {"of:=[.A1:.B]", "=[.A1:.B]"},
        {"of:=[#REF!]", "=[#REF!]"},
        {"of:=[.$A$1]", "=$A$1"},
        {"of:=SUM([.A1", "=SUM([.A1"},
        {"of:=SUM([.A1]", "=SUM([.A1]"},
        {"x-y:=1", "=x-y:=1"},
        {":=1", "=:=1"},
        {"msoxl:=A1+1", "=A1+1"},
        {"of:=\"a;b\"&[.C3]", "=\"a;b\"&C3"},
        {"of:=[.A1] ; [.B1]", "=A1 , B1"},
        {"", "="},
        {"of:=", "="},
        {"=", "="},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_openformula(in), out) << in;
}

TEST(OpenFormula, References) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Sheet1.A1:Sheet1.B2", "Sheet1!A1:B2"},
        {"Sheet1.A1:Sheet2.B2", "Sheet1!A1:Sheet2!B2"},
        {".A1", "A1"},
        {"$.A1", "A1"},
        {".$A$1", "$A$1"},
        {"$Sheet1.$A$1", "Sheet1!$A$1"},
        {"$.$B$2:.C3", "$B$2:C3"},
        {"A1", "A1"},
        {"Sheet1", "Sheet1"},
        {"", ""},
        {"Sheet1.A1#", "Sheet1.A1#"},
        {"'x.y'.B2", "'x.y'!B2"},
        {"Sheet1.XFE1", "Sheet1.XFE1"},
        {".A1:.B2:.C3", "A1:B2:C3"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_openformula_reference(in), out) << in;
}

}  // namespace
