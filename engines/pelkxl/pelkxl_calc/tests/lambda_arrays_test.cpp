// MAP, REDUCE, SCAN, BYROW, BYCOL and MAKEARRAY.
#include <gtest/gtest.h>

#include <vector>

#include "eval_text.hpp"
#include "one_sheet.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"

namespace {

using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;
using calc_test::Case;
using calc_test::evaluate;

FormulaEvaluator sheet() {
    auto ev = calc_test::one_sheet();
    ev.values.insert("Sheet1!A1", ExcelValue::number(-1));
    ev.values.insert("Sheet1!A2", ExcelValue::number(2));
    ev.values.insert("Sheet1!A3", ExcelValue::number(-3));
    ev.values.insert("Sheet1!B1", ExcelValue::number(4));
    ev.current_cell = graph::CellId(0, 10, 5);
    ev.current_formula_key = "Sheet1!E10";
    ev.defined_names = {{"ADD", "=LAMBDA(a, b, a+b)"}, {"TWICE", "=LAMBDA(x, x*2)"}};
    return ev;
}

void check(FormulaEvaluator& ev, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(evaluate(ev, c.formula), c.want) << c.formula;
        EXPECT_EQ(ev.eval_depth, 0u) << c.formula;
        EXPECT_EQ(ev.lambda_depth, 0u) << c.formula;
        EXPECT_TRUE(ev.lexical_scopes.empty()) << c.formula;
        EXPECT_TRUE(ev.active_names.empty()) << c.formula;
    }
}

TEST(LambdaArrays, Map) {
    auto ev = sheet();
    check(ev, {
                  {"MAP({1,2;3,4}, LAMBDA(x, x*10))", "{10,20;30,40}"},
                  {"MAP({1,2}, {10,20}, LAMBDA(a, b, a+b))", "{11,22}"},
                  {"MAP({1,2}, {1,2,3}, LAMBDA(a, b, a+b))", "#VALUE!"},
                  {"MAP({1,2}, LAMBDA(a, b, a))", "#VALUE!"},
                  {"MAP({1,2}, {3,4}, LAMBDA(a, a))", "#VALUE!"},
                  {"MAP({1,2}, 5)", "#VALUE!"},
                  {"MAP({1,0}, LAMBDA(x, 1/x))", "{1,#DIV/0!}"},
                  // A scalar is one element; a scalar error is the whole result.
                  {"MAP(3, LAMBDA(x, x+1))", "{4}"},
                  {"MAP(1/0, LAMBDA(x, x+1))", "#DIV/0!"},
                  {"MAP({1,2}, 1/0, LAMBDA(a, b, a))", "#DIV/0!"},
                  // Cells of a reference, blanks as blanks; a function name as the lambda.
                  {"MAP(A1:A4, LAMBDA(x, x*2))", "{-2;4;-6;0}"},
                  {"MAP(A1:B1, Twice)", "{-2,8}"},
                  {"MAP({1,2}, {3,4}, Add)", "{4,6}"},
                  {"MAP({1,2}, LAMBDA(x, SEQUENCE(2)))", "#CALC!"},
                  {"MAP({1,2}, LAMBDA(x, SEQUENCE(1)))", "{1,1}"},
                  {"MAP({\"a\",TRUE}, LAMBDA(x, x&\"!\"))", "{\"a!\",\"TRUE!\"}"},
                  // A lambda sees what it captured.
                  {"LET(k, 3, MAP({1,2}, LAMBDA(x, x*k)))", "{3,6}"},
              });
}

TEST(LambdaArrays, ReduceAndScan) {
    auto ev = sheet();
    check(ev, {
                  {"REDUCE(0, {1,2,3}, LAMBDA(a, v, a+v))", "6"},
                  {"SCAN(0, {1,2,3}, LAMBDA(a, v, a+v))", "{1,3,6}"},
                  {"SCAN(1, {1,2;3,4}, LAMBDA(a, v, a*v))", "{1,2;6,24}"},
                  {"REDUCE(0, {1,2}, LAMBDA(a, v, SEQUENCE(2)))", "{1;2}"},
                  {"SCAN(0, {1,2}, LAMBDA(a, v, SEQUENCE(2)))", "#CALC!"},
                  // The accumulator may be an array between calls.
                  {"REDUCE({0,0}, {1,2}, LAMBDA(a, v, a+v))", "{3,3}"},
                  {"REDUCE(, {1,2}, LAMBDA(a, v, a+v))", "3"},
                  {"REDUCE(7, {1,2}, Add)", "10"},
                  {"REDUCE(\"\", {\"a\",\"b\"}, LAMBDA(a, v, a&v))", "\"ab\""},
                  {"REDUCE(0, 1/0, LAMBDA(a, v, a+v))", "#DIV/0!"},
                  {"REDUCE(0, {1,2}, LAMBDA(a, a))", "#VALUE!"},
                  {"SCAN(0, {1,2}, LAMBDA(a, b, c, a))", "#VALUE!"},
                  {"SCAN(0, {1,2}, 3)", "#VALUE!"},
                  {"REDUCE(0, A1:A3, LAMBDA(a, v, a+v))", "-2"},
                  {"SCAN(0, {1,0,2}, LAMBDA(a, v, a/v))", "{0,#DIV/0!,#DIV/0!}"},
              });
}

TEST(LambdaArrays, ByRowAndByCol) {
    auto ev = sheet();
    check(ev, {
                  {"BYROW({1,2;3,4}, LAMBDA(r, PERCENTOF(r, {10,10})))", "{0.15;0.35}"},
                  {"BYCOL({1,2;3,4}, LAMBDA(c, PERCENTOF(c, {10;10})))", "{0.2,0.3}"},
                  {"BYROW({1,2;3,4}, LAMBDA(r, PERCENTOF(r, r)))", "{1;1}"},
                  {"BYROW({1,2;3,4}, LAMBDA(r, r))", "#CALC!"},
                  {"BYROW({1;2}, LAMBDA(r, r*3))", "{3;6}"},
                  {"BYCOL(A1:B1, LAMBDA(c, c+1))", "{0,5}"},
                  {"BYROW({1,2}, LAMBDA(a, b, a))", "#VALUE!"},
                  {"BYROW(1/0, LAMBDA(r, r))", "#DIV/0!"},
              });
}

TEST(LambdaArrays, MakeArray) {
    auto ev = sheet();
    check(ev, {
                  {"MAKEARRAY(2, 3, LAMBDA(r, c, r*c))", "{1,2,3;2,4,6}"},
                  {"MAKEARRAY(1, 1, LAMBDA(r, c, r+c))", "{2}"},
                  {"MAKEARRAY(\"2\", TRUE, LAMBDA(r, c, r))", "{1;2}"},
                  {"MAKEARRAY(2, 2, Add)", "{2,3;3,4}"},
                  {"MAKEARRAY(0, 3, LAMBDA(r, c, r))", "#VALUE!"},
                  {"MAKEARRAY(1.5, 3, LAMBDA(r, c, r))", "#VALUE!"},
                  {"MAKEARRAY(-1, 3, LAMBDA(r, c, r))", "#VALUE!"},
                  {"MAKEARRAY(\"x\", 3, LAMBDA(r, c, r))", "#VALUE!"},
                  {"MAKEARRAY(1/0, 3, LAMBDA(r, c, r))", "#VALUE!"},
                  {"MAKEARRAY(1, 16385, LAMBDA(r, c, r))", "#VALUE!"},
                  {"MAKEARRAY(1048577, 1, LAMBDA(r, c, r))", "#VALUE!"},
                  {"MAKEARRAY(2000, 1000, LAMBDA(r, c, r))", "#NUM!"},
                  {"MAKEARRAY(2, 2, LAMBDA(r, r))", "#VALUE!"},
                  {"MAKEARRAY(2, 2, LAMBDA(r, c, SEQUENCE(r)))", "#CALC!"},
              });
}

// MAP over whole arrays at once gives what element-by-element calls give:
// each body beside the same body behind a LET, which is called per element.
TEST(LambdaArrays, WholeArrayMapMatchesElementCalls) {
    auto ev = sheet();
    ev.values.insert("Sheet1!C1", ExcelValue::text("abc"));
    ev.values.insert("Sheet1!C2", ExcelValue::logical(true));
    ev.values.insert("Sheet1!C3", ExcelValue::error(ErrorKind::NA));
    const char* arrays[] = {"A1:C4", "{1,\"2\",TRUE;#DIV/0!,\"x\",-3}"};
    const char* bodies[] = {"x*2+1", "-x%", "x&\"!\"", "x>1", "x=\"\"", "1/x", "x^2-x", "(x<>0)*5", "7", "x",
                            "\"a\"<x", "1/0+x"};
    for (const char* array : arrays) {
        for (const char* body : bodies) {
            const std::string fast = std::string("MAP(") + array + ", LAMBDA(x, " + body + "))";
            const std::string slow = std::string("MAP(") + array + ", LAMBDA(x, LET(y, 0, " + body + ")))";
            const std::string want = evaluate(ev, slow);
            EXPECT_EQ(evaluate(ev, fast), want) << fast;
            EXPECT_EQ(want.front(), '{') << slow;
        }
    }
    // Two arrays; under implicit intersection the arrays stay whole.
    ev.implicit_intersection = true;
    check(ev, {{"MAP({1,2;3,4}, {10,20;30,40}, LAMBDA(a, b, a*b-b))", "{0,20;60,120}"},
               {"MAP(A1:A3, LAMBDA(x, -x))", "{1;-2;3}"}});
    ev.implicit_intersection = false;
    // Inside a lambda near the depth limit every element is refused alike.
    ev.defined_names["NEST"] = "=LAMBDA(n, MAP({1,2}, LAMBDA(x, x+n)))";
    check(ev, {{"NEST(1)", "{2,3}"}});
}

// Lambdas that call the array functions again, and the depth limit inside them.
TEST(LambdaArrays, NestedCallsAndDepth) {
    auto ev = sheet();
    ev.defined_names["DOWN"] = "=LAMBDA(n, MAP(n, LAMBDA(x, DOWN(x+1))))";
    check(ev, {
                  {"MAP({1,2}, LAMBDA(x, REDUCE(0, SEQUENCE(x), LAMBDA(a, v, a+v))))", "{1,3}"},
                  {"BYROW(MAKEARRAY(2, 2, LAMBDA(r, c, r*10+c)), LAMBDA(r, PERCENTOF(r, {100,100})))", "{0.115;0.215}"},
                  // Each element's recursion is cut at the depth limit.
                  {"DOWN(1)", "{#CALC!}"},
              });
}

// Argument counts the parser lets through only for some names.
TEST(LambdaArrays, ArgumentCounts) {
    auto ev = sheet();
    using parser::Expr;
    const Expr one = Expr::number(1);
    const Expr lambda = *parser::parse("LAMBDA(a, b, a+b)");
    EXPECT_EQ(calc_test::shown(ev.eval_map({lambda})), "#VALUE!");
    EXPECT_EQ(calc_test::shown(ev.eval_map({})), "#VALUE!");
    EXPECT_EQ(calc_test::shown(ev.eval_reduce_scan({one, lambda}, false)), "#VALUE!");
    EXPECT_EQ(calc_test::shown(ev.eval_reduce_scan({one, one, lambda, one}, true)), "#VALUE!");
    EXPECT_EQ(calc_test::shown(ev.eval_by_row_col({one}, true)), "#VALUE!");
    EXPECT_EQ(calc_test::shown(ev.eval_by_row_col({one, lambda, one}, false)), "#VALUE!");
    EXPECT_EQ(calc_test::shown(ev.eval_makearray({one, one})), "#VALUE!");
    EXPECT_EQ(calc_test::shown(ev.eval_reduce_scan({one, one, lambda}, true)), "{2}");
}

}  // namespace
