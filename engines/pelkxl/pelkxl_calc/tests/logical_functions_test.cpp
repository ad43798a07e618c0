// The logical functions: branching with lazy arguments, lifting over ranges
// and arrays, error traps, logical folds, and the element rules they share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eval_text.hpp"
#include "one_sheet.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/evaluator/lifted_arguments.hpp"
#include "pelkxl_calc/parser.hpp"

namespace {

using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;
using calc_test::Case;
using calc_test::evaluate;
using calc_test::shown;
using value::ErrorKind;

ExcelValue num(double v) { return ExcelValue::number(v); }
ExcelValue txt(std::string v) { return ExcelValue::text(std::move(v)); }
ExcelValue yes(bool v) { return ExcelValue::logical(v); }
ExcelValue err(ErrorKind k) { return ExcelValue::error(k); }

// A1:A3 1, 2, 3; B1:B3 "a", "A", "b"; C1:D1 TRUE, FALSE; C2:D2 TRUE, "yes";
// C3:D3 TRUE, TRUE; E1:G1 1, #DIV/0!, 3; H1 #N/A, H2 #DIV/0!, H3 empty.
FormulaEvaluator workbook() {
    FormulaEvaluator ev = calc_test::one_sheet();
    auto put = [&](std::uint32_t r, std::uint16_t c, ExcelValue v) {
        ev.values.insert_id(graph::CellId(0, r, c), std::move(v));
    };
    for (std::uint32_t r = 1; r <= 3; ++r) put(r, 1, num(r));
    put(1, 2, txt("a"));
    put(2, 2, txt("A"));
    put(3, 2, txt("b"));
    put(1, 3, yes(true));
    put(1, 4, yes(false));
    put(2, 3, yes(true));
    put(2, 4, txt("yes"));
    put(3, 3, yes(true));
    put(3, 4, yes(true));
    put(1, 5, num(1));
    put(1, 6, err(ErrorKind::Div0));
    put(1, 7, num(3));
    put(1, 8, err(ErrorKind::NA));
    put(2, 8, err(ErrorKind::Div0));
    ev.current_cell = graph::CellId(0, 20, 10);
    ev.current_formula_key = "Sheet1!J20";
    return ev;
}

void check(FormulaEvaluator& ev, const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(evaluate(ev, c.formula), c.want) << c.formula;
    EXPECT_EQ(ev.eval_depth, 0u);
    EXPECT_TRUE(ev.lexical_scopes.empty());
}

TEST(LogicalFunctions, If) {
    auto ev = workbook();
    check(ev, {
                  {"IF(TRUE,1)", "1"},
                  {"IF(FALSE,1)", "FALSE"},
                  {"IF(FALSE,1,)", "0"},
                  {"IF(TRUE,,2)", "0"},
                  {"IF(1/0,1,2)", "#DIV/0!"},
                  {"IF(\"true\",1,2)", "1"},
                  {"IF(\"x\",1,2)", "#VALUE!"},
                  {"IF(H3,1,2)", "2"},
                  {"IF(TRUE,A1:A3)", "{1;2;3}"},
                  {"IF(A1:A1,\"one\")", "\"one\""},
                  // A test range: one result per element.
                  {"IF(C1:D1,1,2)", "{1,2}"},
                  {"IF(C2:D2,1,2)", "{1,#VALUE!}"},
                  {"IF(C1:D1,1)", "{1,FALSE}"},
                  {"IF(C1:D1,,2)", "{0,2}"},
                  {"IF(E1:G1,\"y\",\"n\")", "{\"y\",#DIV/0!,\"y\"}"},
                  {"IF({1,0;0,1},\"y\",\"n\")", "{\"y\",\"n\";\"n\",\"y\"}"},
                  {"IF(A1:A3>1,A1:A3*10,\"small\")", "{\"small\";20;30}"},
                  // Branches larger than the test widen the result; the test
                  // row repeats down, positions outside a branch are #N/A.
                  {"IF(C1:D1,A1:A3,9)", "{1,9;2,9;3,9}"},
                  {"IF({TRUE;FALSE;TRUE},{1,2},0)", "{1,2;0,0;1,2}"},
                  {"IF({TRUE,TRUE},{1;2},{3,4,5})", "{1,1;2,2}"},
                  {"IF({TRUE,FALSE},{1;2},{3,4,5})", "{1,4,#N/A;2,4,#N/A}"},
                  // A branch that no element chooses is never evaluated.
                  {"IF(C3:D3,1,1/0)", "{1,1}"},
                  {"IF(C3:D3,1,SEQUENCE(0))", "{1,1}"},
                  {"IF((A1,A2),1,2)", "#VALUE!"},
              });
}

TEST(LogicalFunctions, IfsAndSwitch) {
    auto ev = workbook();
    check(ev, {
                  {"IFS(FALSE,1,TRUE,2)", "2"},
                  {"IFS(FALSE,1)", "#N/A"},
                  {"IFS(TRUE,1,FALSE)", "#VALUE!"},
                  {"IFS(\"x\",1)", "#VALUE!"},
                  {"IFS(TRUE,1/0)", "#DIV/0!"},
                  {"IFS(A1:A3>1,\"x\",TRUE,\"y\")", "{\"y\";\"x\";\"x\"}"},
                  {"IFS(C2:D2,1,TRUE,0)", "{1,#VALUE!}"},
                  // Per-element errors stay in their place once an array was met.
                  {"IFS(A1:A3=2,1/0,TRUE,0)", "{0;#DIV/0!;0}"},
                  // A scalar error before any array is the whole result.
                  {"IFS(1/0,1,A1:A3,2)", "#DIV/0!"},
                  // An argument met only later widens the shape.
                  {"IFS({TRUE;FALSE},1,TRUE,{5;6;7})", "{1;6;#N/A}"},
                  {"SWITCH(2,1,10,2,20)", "20"},
                  {"SWITCH(3,1,10,2,20)", "#N/A"},
                  {"SWITCH(3,1,10,2,20,0)", "0"},
                  {"SWITCH(\"a\",\"A\",1,2)", "1"},
                  {"SWITCH(\"ab\",\"AB \",1,2)", "2"},
                  {"SWITCH(\"1\",1,\"number\",\"text\")", "\"text\""},
                  {"SWITCH(H3,0,\"zero\")", "\"zero\""},
                  {"SWITCH(0,H3,\"blank\")", "\"blank\""},
                  {"SWITCH(\"\",H3,\"blank\",\"other\")", "\"other\""},
                  {"SWITCH(TRUE,1,\"one\",TRUE,\"true\")", "\"true\""},
                  {"SWITCH(1,1/0,1,1,2)", "#DIV/0!"},
                  {"SWITCH(1,1,2,1/0,3)", "2"},
                  {"SWITCH(H1,1,2)", "#N/A"},
                  {"SWITCH(A1:A3,1,\"one\",2,\"two\",\"other\")", "{\"one\";\"two\";\"other\"}"},
                  {"SWITCH(B1:B3,\"a\",1,0)", "{1;1;0}"},
                  {"SWITCH(2,A1:A3,\"hit\",\"miss\")", "{\"miss\";\"hit\";\"miss\"}"},
              });
}

TEST(LogicalFunctions, ErrorTraps) {
    auto ev = workbook();
    check(ev, {
                  {"IFERROR(1/0,5)", "5"},
                  {"IFNA(1/0,5)", "#DIV/0!"},
                  {"IFNA(H1,\"na\")", "\"na\""},
                  {"IFERROR(H2,)", "0"},
                  {"IFERROR(7,1/0)", "7"},
                  {"IFERROR(A1:A3,0)", "{1;2;3}"},
                  {"IFERROR(E1:G1,0)", "{1,0,3}"},
                  {"IFNA(E1:G1,0)", "{1,#DIV/0!,3}"},
                  {"IFNA(H1:H2,0)", "{0;#DIV/0!}"},
                  {"IFERROR(E1:G1,{7,8,9})", "{1,8,3}"},
                  // A shorter value than fallback: positions outside it take the fallback.
                  {"IFERROR({1;#N/A},{7;8;9})", "{1;8;9}"},
                  {"IFERROR({#N/A},{7;8;9})", "{7;8;9}"},
                  {"IFERROR(1/0,{7,8})", "{7,8}"},
                  {"IFERROR((A1,A2),0)", "#VALUE!"},
                  {"IFERROR(1/0,(A1,A2))", "#VALUE!"},
              });
}

TEST(LogicalFunctions, FoldsAndNot) {
    auto ev = workbook();
    check(ev, {
                  {"AND(TRUE,1)", "TRUE"},
                  {"AND(TRUE,0)", "FALSE"},
                  // A typed text that is no logical is an error, as in Excel.
                  {"AND(\"abc\",TRUE)", "#VALUE!"},
                  {"AND(\"1\",1)", "#VALUE!"},
                  {"OR(TRUE,\"FALSE\")", "TRUE"},
                  {"OR(\"true\")", "TRUE"},
                  {"OR(B1:B3)", "#VALUE!"},
                  {"OR(B1)", "#VALUE!"},
                  {"OR(H3)", "#VALUE!"},
                  {"OR(,)", "FALSE"},
                  {"XOR(TRUE,TRUE,TRUE)", "TRUE"},
                  {"XOR(TRUE,TRUE)", "FALSE"},
                  {"XOR(C1:D1)", "TRUE"},
                  {"AND(A1:A3)", "TRUE"},
                  {"AND(A1:A3,B1:B3,FALSE)", "FALSE"},
                  {"OR(H2)", "#DIV/0!"},
                  {"OR(TRUE,H2)", "#DIV/0!"},
                  {"OR(C2:D2)", "TRUE"},
                  {"AND(E1:G1)", "#DIV/0!"},
                  {"AND({1,\"x\",TRUE})", "TRUE"},
                  // A typed error wins over an earlier error from a reference.
                  {"OR(H1,1/0)", "#DIV/0!"},
                  {"AND(H2,#N/A)", "#N/A"},
                  {"OR((B1,A1))", "TRUE"},
                  {"AND((A1,(B1,C1)),D1)", "FALSE"},
                  {"NOT(0)", "TRUE"},
                  {"NOT(\"x\")", "#VALUE!"},
                  {"NOT(\"FALSE\")", "TRUE"},
                  {"NOT(H3)", "TRUE"},
                  {"NOT(1/0)", "#DIV/0!"},
                  {"NOT(A1:A3)", "{FALSE;FALSE;FALSE}"},
                  {"NOT(C1:D1)", "{FALSE,TRUE}"},
              });
}

// Each argument of the branching functions is evaluated at most once per
// call, also when the call lifts over a range: every RANDARRAY() evaluation
// counts one draw.
TEST(LogicalFunctions, EachArgumentEvaluatedAtMostOnce) {
    struct Count {
        const char* formula;
        std::uint64_t draws;
    };
    const std::vector<Count> counts = {
        {"IF(C1:D1,RANDARRAY(),RANDARRAY())", 2},
        {"IF(C3:D3,RANDARRAY(),RANDARRAY())", 1},
        {"IF(A1:A3>0,A1:A3+RANDARRAY(),RANDARRAY())", 1},
        {"IF(RANDARRAY()<2,RANDARRAY(),RANDARRAY())", 2},
        {"IFS(A1:A3>1,RANDARRAY(),TRUE,RANDARRAY())", 2},
        {"IFS(A1:A3>2,RANDARRAY(),A1:A3>0,RANDARRAY(),TRUE,RANDARRAY())", 2},
        {"IFS(TRUE,RANDARRAY(),RANDARRAY()<2,RANDARRAY())", 1},
        {"SWITCH(A1:A3,1,RANDARRAY(),2,RANDARRAY(),RANDARRAY())", 3},
        {"SWITCH(A1:A3,RANDARRAY(),0,RANDARRAY(),1)", 2},
        {"SWITCH(1,1,RANDARRAY(),2,RANDARRAY(),RANDARRAY())", 1},
        {"SWITCH(RANDARRAY()*0+2,1,A1:A3,2,RANDARRAY(),RANDARRAY())", 2},
        {"IFERROR(E1:G1,RANDARRAY())", 1},
        {"IFERROR(A1:A3,RANDARRAY())", 0},
        {"IFNA(E1:G1,RANDARRAY())", 0},
        {"IFNA(H1:H2+RANDARRAY(),RANDARRAY())", 2},
    };
    for (const auto& c : counts) {
        auto ev = workbook();
        const auto tree = parser::parse(c.formula);
        ASSERT_TRUE(tree) << c.formula;
        (void)ev.eval(*tree);
        EXPECT_EQ(ev.random_draws, c.draws) << c.formula;
    }
}

TEST(LogicalFunctions, ElementRules) {
    auto array = [](std::vector<ExcelValue> v, std::size_t rows, std::size_t columns) -> EvalValue {
        ArrayValue a;
        a.values = value::RangeValue{std::move(v), rows, columns};
        return a;
    };
    const EvalValue row = array({num(1), num(2), num(3)}, 1, 3);
    const EvalValue square = array({num(1), num(2), num(3), num(4)}, 2, 2);
    const EvalValue empty = array({}, 0, 0);
    struct At {
        const EvalValue* v;
        std::uint64_t r, c;
        std::string want;
    };
    const EvalValue scalar = txt("s");
    const EvalValue areas = Areas{};
    for (const auto& t : std::vector<At>{{&row, 2, 3, "3"},
                                         {&row, 1, 4, "#N/A"},
                                         {&square, 3, 1, "#N/A"},
                                         {&square, 2, 2, "4"},
                                         {&scalar, 9, 9, "\"s\""},
                                         {&areas, 1, 1, "#VALUE!"}}) {
        EXPECT_EQ(shown(array_lift::element_at(*t.v, t.r, t.c)), t.want) << t.r << "," << t.c;
    }
    EXPECT_EQ(shown(array_lift::first_element(empty)), "#N/A");
    EXPECT_EQ(shown(array_lift::first_element(square)), "1");

    // SWITCH matching.
    struct Match {
        ExcelValue x, v;
        bool want;
    };
    for (const auto& m : std::vector<Match>{{ExcelValue::blank(), num(0), true},
                                            {ExcelValue::blank(), ExcelValue::blank(), true},
                                            {ExcelValue::blank(), txt(""), false},
                                            {num(0), ExcelValue::blank(), true},
                                            {num(1), txt("1"), false},
                                            {txt("abc"), txt("ABC"), true},
                                            {txt("\xC3\xA9"), txt("\xC3\x89"), false},
                                            {yes(true), num(1), false},
                                            {yes(false), yes(false), true}}) {
        EXPECT_EQ(switch_values_match(m.x, m.v), m.want) << shown(m.x) << " " << shown(m.v);
    }

    // IFERROR elements: a value with two rows, a fallback with three.
    const EvalValue value2 = array({num(1), err(ErrorKind::Div0)}, 2, 1);
    const EvalValue fallback3 = array({num(7), num(8), num(9)}, 3, 1);
    EXPECT_EQ(shown(iferror_element(1, 1, value2, fallback3, false)), "1");
    EXPECT_EQ(shown(iferror_element(2, 1, value2, fallback3, false)), "8");
    EXPECT_EQ(shown(iferror_element(2, 1, value2, fallback3, true)), "#DIV/0!");
    EXPECT_EQ(shown(iferror_element(3, 1, value2, fallback3, true)), "9");
}

}  // namespace
