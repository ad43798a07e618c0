// Defined names by scope, LET, LAMBDA, ISOMITTED and calls of lambdas.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eval_text.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/parser.hpp"

namespace {

using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;
using calc_test::Case;
using calc_test::evaluate;
using calc_test::shown;
using parser::Expr;

ExcelValue num(double v) { return ExcelValue::number(v); }

FormulaEvaluator workbook() {
    FormulaEvaluator ev("Sheet1");
    ev.workbook_sheets = {"Sheet1", "Sheet2", "Sheet3"};
    ev.sheets_set = true;
    for (graph::SheetId i = 0; i < ev.workbook_sheets.size(); ++i) {
        EXPECT_TRUE(ev.graph->intern_sheet(ev.workbook_sheets[i]));
        EXPECT_TRUE(ev.values.seed_sheet(i, ev.workbook_sheets[i]));
    }
    ev.values.insert("Sheet1!A1", num(5));
    ev.values.insert("Sheet2!A1", num(7));
    ev.current_cell = graph::CellId(0, 10, 5);
    ev.current_formula_key = "Sheet1!E10";
    ev.defined_names = {
        {"RATE", "=0.1"},          {"X", "=X+1"},
        {"Y", "=Z"},               {"Z", "=Y"},
        {"BAD", "=SUM("},          {"DOUBLE", "=LAMBDA(x, x*2)"},
        {"ALIAS", "=DOUBLE"},      {"LOOP", "=LOOP"},
        {"DEEP", "=LAMBDA(n, DEEP(n+1))"}, {"FIVE", "=A1"},
    };
    ev.sheet_defined_names["Sheet2"] = {{"RATE", "=0.2"}, {"TWICE", "=A1*2"}};
    ev.sheet_defined_names["Beta"] = {{"TAX", "=1"}};
    ev.sheet_defined_names["alpha"] = {{"TAX", "=2"}};
    return ev;
}

// Every stack and depth counter is back where it started.
void expect_balanced(const FormulaEvaluator& ev) {
    EXPECT_EQ(ev.eval_depth, 0u);
    EXPECT_EQ(ev.lambda_depth, 0u);
    EXPECT_TRUE(ev.lexical_scopes.empty());
    EXPECT_TRUE(ev.active_names.empty());
    EXPECT_TRUE(ev.sheet_context.empty());
}

void check(FormulaEvaluator& ev, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(evaluate(ev, c.formula), c.want) << c.formula;
        expect_balanced(ev);
    }
}

// A lambda call nested `depth` deep in lambda bodies.
std::string nested_calls(int depth) {
    std::string f = "x";
    for (int i = 0; i < depth; ++i) f = "LAMBDA(x, " + f + ")(x)";
    return "LET(x, 1, " + f + ")";
}

TEST(DefinedNames, ScopesAndSelfReference) {
    auto ev = workbook();
    check(ev, {
                  {"Rate", "0.1"},
                  {"rate*10", "1"},
                  {"Sheet2!Rate", "0.2"},
                  {"'Sheet2'!Rate", "0.2"},
                  {"Sheet3!Rate", "0.1"},
                  {"[0]!Rate", "0.1"},
                  {"[0]!Tax", "2"},
                  {"Tax", "#NAME?"},
                  {"Sheet2!Twice", "14"},
                  {"Five", "5"},
                  {"X", "#NAME?"},
                  {"Y", "#NAME?"},
                  {"Bad", "#NAME?"},
                  {"Nope", "#NAME?"},
              });
    // On Sheet2 the sheet's own definition wins; [0]! still reads the workbook's.
    ev.current_cell = graph::CellId(1, 10, 5);
    ev.current_formula_key = "Sheet2!E10";
    check(ev, {{"Rate", "0.2"}, {"[0]!Rate", "0.1"}, {"Twice", "14"}, {"Sheet1!Rate", "0.1"}});
}

TEST(DefinedNames, RecordsAndPlainRanges) {
    auto ev = workbook();
    const auto tax = ev.lookup_defined_name("[0]!tax");
    ASSERT_TRUE(tax);
    EXPECT_EQ(tax->scope, "alpha");
    EXPECT_EQ(tax->formula, "=2");
    const auto twice = ev.find_defined_name("twice", "SHEET2");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->name, "TWICE");
    EXPECT_EQ(twice->scope, "Sheet2");
    EXPECT_FALSE(ev.find_defined_name("Twice", "Sheet1"));

    ev.defined_names["BLOCK"] = "=Sheet1!$A$1:$B$4";
    ev.defined_names["ROWS2"] = "=Sheet1!$1:$2";
    ev.defined_names["NOSHEET"] = "=$A$1:$B$4";
    ev.defined_names["ONECELL"] = "=Sheet1!$A$1";
    ev.defined_names["SPAN"] = "=Sheet1:Sheet2!$A$1:$B$4";
    const auto block = ev.defined_name_value("Block");
    ASSERT_TRUE(block);
    ASSERT_TRUE(block->as<Expr::Reference>());
    EXPECT_EQ(block->as<Expr::Reference>()->text, "Sheet1!$A$1:$B$4");
    EXPECT_TRUE(ev.defined_name_value("Rows2"));
    for (const char* n : {"NoSheet", "OneCell", "Span", "Rate", "Nope"}) EXPECT_FALSE(ev.defined_name_value(n)) << n;
    // A name under evaluation, and a name shadowed by a binding, give nothing.
    ev.active_names.push_back({std::nullopt, "BLOCK"});
    EXPECT_FALSE(ev.defined_name_value("Block"));
    ev.active_names.clear();
    ev.lexical_scopes.push_back({{"BLOCK", LexicalBinding{num(1)}}});
    EXPECT_FALSE(ev.defined_name_value("block"));
    ev.lexical_scopes.clear();

    EXPECT_EQ(ev.unresolved_name_error(Expr::name("Nope")), ExcelValue::error(ErrorKind::Name));
    EXPECT_FALSE(ev.unresolved_name_error(Expr::name("rate")));
    EXPECT_FALSE(ev.unresolved_name_error(Expr::number(1)));
}

TEST(Lambdas, LetLambdaAndIsOmitted) {
    auto ev = workbook();
    check(ev, {
                  {"LET(x, 2, y, x*3, x+y)", "8"},
                  {"LET(x, 1, x, x+1, x)", "2"},
                  {"LET(x, 1, 2, 3, x)", "#NAME?"},
                  {"LET(x, , x)", "_"},
                  {"LET(f, LAMBDA(n, n*2), f(21))", "42"},
                  {"LET(f, LAMBDA(n, n*2), f)", "#CALC!"},
                  {"LAMBDA(x, y, x+y)(1)", "#N/A"},
                  {"LAMBDA(x, y, ISOMITTED(y))(1)", "TRUE"},
                  {"LAMBDA(x, y, ISOMITTED(y))(1, )", "TRUE"},
                  {"LAMBDA(x, y, ISOMITTED(x))(1)", "FALSE"},
                  {"ISOMITTED(z)", "FALSE"},
                  {"LAMBDA(x, x)(1, 2)", "#VALUE!"},
                  {"LAMBDA(a, LAMBDA(b, a+b))(1)(2)", "3"},
                  {"LET(add, LAMBDA(a, LAMBDA(b, a+b)), add(10)(5))", "15"},
                  {"LAMBDA(x, x+1)", "#CALC!"},
                  {"LAMBDA(A1, 2)", "#VALUE!"},
                  {"LAMBDA(x, X, 2)(1, 2)", "#VALUE!"},
                  {"LAMBDA(x, x*2)(LET(y, 3, y))", "6"},
                  // Static scoping: a lambda keeps the bindings it was made
                  // with and never sees its caller's.
                  {"LET(a, 1, f, LAMBDA(x, a+x), a, 100, f(0))", "1"},
                  {"LET(f, LAMBDA(x, b), LET(b, 5, f(0)))", "#NAME?"},
                  {"LET(ABS, LAMBDA(x, 99), ABS(-1))", "99"},
                  {"LAMBDA(f, f(2))(LAMBDA(x, x*10))", "20"},
              });
    EXPECT_EQ(shown(ev.eval_let({Expr::name("x"), Expr::number(1)})), "#VALUE!");
    EXPECT_EQ(shown(ev.eval_let({Expr::name("x"), Expr::number(1), Expr::number(2), Expr::number(3)})), "#VALUE!");
    expect_balanced(ev);
}

TEST(Lambdas, DefinedNameLambdasAndDepthLimits) {
    auto ev = workbook();
    check(ev, {
                  {"Double(4)", "8"},
                  {"Alias(5)", "10"},
                  {"Double", "#CALC!"},
                  {"Loop(1)", "#NAME?"},
                  {"Deep(1)", "#CALC!"},
                  {"LET(x, 1, x(2))", "#NAME?"},
                  {"(1+2)(3)", "#VALUE!"},
                  {"Nope(1)", "#NAME?"},
              });
    EXPECT_EQ(evaluate(ev, nested_calls(64)), "1");
    expect_balanced(ev);
    EXPECT_EQ(evaluate(ev, nested_calls(65)), "#CALC!");
    expect_balanced(ev);
    // A lambda named like a built-in takes its place.
    ev.defined_names["ABS"] = "=LAMBDA(x, x+1000)";
    check(ev, {{"ABS(-1)", "999"}});
}

TEST(Lambdas, ScopesOfACall) {
    auto ev = workbook();
    LambdaValue l{{"X", "X", "Y"}, {{{"C", LexicalBinding{num(9)}}}}, Expr::name("X")};
    std::vector<LexicalBinding> bindings;
    bindings.push_back(LexicalBinding{num(1)});
    bindings.push_back(LexicalBinding{num(2)});
    EXPECT_EQ(ev.push_lambda_scopes(l, std::move(bindings)), 2u);
    ASSERT_EQ(ev.lexical_scopes.size(), 2u);
    EXPECT_EQ(shown(ev.lookup_lexical_binding("x")->value), "2");
    EXPECT_EQ(ev.lookup_lexical_binding("Y")->kind, LexicalBinding::Kind::Omitted);
    EXPECT_EQ(shown(ev.lookup_lexical_binding("c")->value), "9");
    EXPECT_FALSE(ev.lookup_lexical_binding("D"));
    ev.lexical_scopes.clear();

    const auto eta = ev.lambda_from_expr(Expr::name("_xleta.percentof"));
    ASSERT_TRUE(eta);
    EXPECT_EQ(eta->params, (std::vector<std::string>{"__PELKXL_ETA_0", "__PELKXL_ETA_1"}));
    EXPECT_EQ(ev.lambda_from_expr(Expr::name("_xleta.ABS"))->params.size(), 1u);
    EXPECT_FALSE(ev.lambda_from_expr(Expr::name("_xleta.NOSUCHFUNCTION")));
    EXPECT_EQ(ev.lambda_argument(Expr::name("abs"), 3)->params.size(), 3u);
    EXPECT_FALSE(ev.lambda_argument(Expr::name("Rate"), 1));
    EXPECT_FALSE(ev.lambda_argument(Expr::name("NoSuchFunction"), 1));
}

TEST(Lambdas, ParameterNames) {
    struct Names {
        std::vector<std::string> names;
        bool valid;
    };
    const std::vector<Names> cases = {
        {{}, true},
        {{"Ω"}, true},
        {{"_total"}, true},
        {{"\\x", "a_1", "rate2"}, true},
        {{"x²"}, true},
        {{"A1"}, false},
        {{"XFD3"}, false},
        {{"x.y"}, false},
        {{"1x"}, false},
        {{"X", "x"}, false},
        {{""}, false},
        {{std::string(256, 'a')}, false},
    };
    for (const auto& c : cases) {
        std::vector<Expr> exprs;
        for (const auto& n : c.names) exprs.push_back(Expr::name(n));
        EXPECT_EQ(valid_parameter_names(exprs), c.valid) << (c.names.empty() ? std::string() : c.names.front());
    }
    EXPECT_TRUE(valid_parameter_names(std::vector<Expr>{Expr::name(std::string(255, 'a'))}));
    EXPECT_FALSE(valid_parameter_names(std::vector<Expr>{Expr::number(1)}));
    std::vector<Expr> many;
    for (int i = 0; i < 254; ++i) many.push_back(Expr::name("p_" + std::to_string(i)));
    EXPECT_FALSE(valid_parameter_names(many));
    many.pop_back();
    EXPECT_TRUE(valid_parameter_names(many));
}

}  // namespace
