// Function calls: routing, reference rewriting, array lifting, the
// dispatcher's own functions and its argument-count rules.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "pelkxl_calc/evaluator/dispatch.hpp"
#include "eval_text.hpp"
#include "one_sheet.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/evaluator/value_utils.hpp"
#include "pelkxl_calc/parser.hpp"

namespace {

using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;
using parser::Expr;
using calc_test::Case;
using calc_test::evaluate;
using calc_test::shown;

ExcelValue num(double v) { return ExcelValue::number(v); }
ExcelValue txt(std::string v) { return ExcelValue::text(std::move(v)); }

FormulaEvaluator workbook() {
    FormulaEvaluator ev = calc_test::one_sheet();
    // A1:A3 = 1, 2, 3; B1:B3 = a, A, b.
    for (std::uint32_t r = 1; r <= 3; ++r) ev.values.insert_id(graph::CellId(0, r, 1), num(r));
    ev.values.insert_id(graph::CellId(0, 1, 2), txt("a"));
    ev.values.insert_id(graph::CellId(0, 2, 2), txt("A"));
    ev.values.insert_id(graph::CellId(0, 3, 2), txt("b"));
    ev.current_cell = graph::CellId(0, 10, 5);
    ev.current_formula_key = "Sheet1!E10";
    return ev;
}

void check(FormulaEvaluator& ev, const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(evaluate(ev, c.formula), c.want) << c.formula;
    EXPECT_EQ(ev.eval_depth, 0u);
    EXPECT_FALSE(ev.implicit_intersection);
    EXPECT_TRUE(ev.lexical_scopes.empty());
}

TEST(Dispatch, OwnFunctionsAndCountRules) {
    auto ev = workbook();
    check(ev, {
                  {"TRUE()", "TRUE"},
                  {"FALSE()", "FALSE"},
                  {"JIS(\"a\")", "#NAME?"},
                  {"FOO(1)", "#NAME?"},
                  {"LET(x,1,x)", "1"},
                  {"LAMBDA(x,x+1)", "#CALC!"},
                  {"TABLE(A1,A2,1)", "#NAME?"},
              });
    // Counts outside the dispatcher's rules (the parser refuses most of
    // these, so the calls are built by hand).
    auto numbers = [](std::size_t n) { return std::vector<Expr>(n, Expr::number(1)); };
    struct Count {
        const char* name;
        std::size_t n;
    };
    for (const Count& c : std::vector<Count>{{"FILTER", 1}, {"FILTER", 4}, {"UNIQUE", 0}, {"UNIQUE", 4},
                                             {"SEQUENCE", 0}, {"SEQUENCE", 5}, {"PERCENTOF", 1}, {"PERCENTOF", 3},
                                             {"EXPAND", 1}, {"EXPAND", 5}, {"SORT", 0}, {"SORT", 5},
                                             {"TRIMRANGE", 0}, {"TRIMRANGE", 4}, {"RANDARRAY", 6}, {"TABLE", 2},
                                             {"TABLE", 4}, {"TRUE", 1}, {"FALSE", 2}}) {
        EXPECT_EQ(shown(ev.call_function_or_name_error(c.name, numbers(c.n))), "#VALUE!") << c.name << " " << c.n;
    }
    // A name that is not upper case matches no stage.
    EXPECT_EQ(shown(ev.call_function_or_name_error("true", {})), "#NAME?");
    // Names are folded before dispatch.
    EXPECT_EQ(evaluate(ev, "sequence(2,2)"), evaluate(ev, "SEQUENCE(2,2)"));
}

TEST(Dispatch, DynamicArrayFunctions) {
    auto ev = workbook();
    check(ev, {
                  {"SEQUENCE(2,2)", "{1,2;3,4}"},
                  {"SEQUENCE(0)", "#VALUE!"},
                  {"SEQUENCE(1024,1025)", "#NUM!"},
                  {"SEQUENCE(1,16385)", "#VALUE!"},
                  {"SEQUENCE(,3)", "{1,2,3}"},
                  {"SEQUENCE(3,1,10,-5)", "{10;5;0}"},
                  {"SEQUENCE(1,2,1E+308,1E+308)", "#NUM!"},
                  {"SEQUENCE(\"x\")", "#VALUE!"},
                  {"FILTER(A1:A3,A1:A3>1)", "{2;3}"},
                  {"FILTER(A1:A3,A1:A3>5)", "#CALC!"},
                  {"FILTER(A1:A3,A1:A3>5,\"none\")", "\"none\""},
                  {"FILTER({1,2,3},{TRUE,FALSE,TRUE})", "{1,3}"},
                  {"FILTER(A1:A3,{TRUE,FALSE})", "#VALUE!"},
                  {"FILTER(A1:A3,{1;\"x\";0})", "#VALUE!"},
                  {"UNIQUE(B1:B3)", "{\"a\";\"b\"}"},
                  {"UNIQUE(B1:B3,FALSE,TRUE)", "{\"b\"}"},
                  {"UNIQUE({1;1;2;2},FALSE,TRUE)", "#VALUE!"},
                  {"UNIQUE({1,1,2},TRUE)", "{1,2}"},
                  {"UNIQUE({1,2;1,2;1,3})", "{1,2;1,3}"},
                  {"UNIQUE({0;-0;\"0\"})", "{0;\"0\"}"},
                  {"UNIQUE(1/0)", "#DIV/0!"},
                  {"PERCENTOF({1,1},{2,2})", "0.5"},
                  {"PERCENTOF(1,{1,-1})", "#DIV/0!"},
                  {"PERCENTOF(A1:A3,A1:B3)", "1"},
                  {"PERCENTOF({1E+308,1E+308},1)", "#NUM!"},
                  {"EXPAND({1,2;3,4},3,3)", "{1,2,#N/A;3,4,#N/A;#N/A,#N/A,#N/A}"},
                  {"EXPAND({1,2;3,4},3,,0)", "{1,2;3,4;0,0}"},
                  {"EXPAND({1,2;3,4},1)", "#VALUE!"},
                  {"EXPAND({1,2},2,2,{1,2})", "#VALUE!"},
                  {"SORT({3,\"b\";1,\"a\";3,\"a\"})", "{1,\"a\";3,\"b\";3,\"a\"}"},
                  {"SORT({3,\"b\";1,\"a\";3,\"a\"},2,-1)", "{3,\"b\";1,\"a\";3,\"a\"}"},
                  {"SORT({3,1,2},1,1,TRUE)", "{1,2,3}"},
                  {"SORT({1,2},3)", "#VALUE!"},
                  {"SORT({1,2},1,2)", "#VALUE!"},
                  {"TRIMRANGE({1})", "{1}"},
              });
}

TEST(Dispatch, TrimRangeOverCells) {
    auto ev = workbook();
    // C3:C4 hold values inside C1:D6.
    ev.values.insert_id(graph::CellId(0, 3, 3), num(7));
    ev.values.insert_id(graph::CellId(0, 4, 3), num(8));
    check(ev, {
                  {"TRIMRANGE(C1:D6)", "{7;8}"},
                  {"TRIMRANGE(C1:D6,2)", "{_;_;7;8}"},
                  {"TRIMRANGE(C1:D6,2,0)", "{_,_;_,_;7,_;8,_}"},
                  {"TRIMRANGE(C1:D6,1,2)", "{7;8;_;_}"},
                  {"TRIMRANGE(F1:G6)", "#REF!"},
                  {"TRIMRANGE(C1:D6,4)", "#VALUE!"},
                  {"TRIMRANGE(C1:D6,1.5)", "#VALUE!"},
              });
}

TEST(Dispatch, RandomDraws) {
    // Hand-computed: FNV-1a of the key from the offset basis xor the seed,
    // mixed with the generation and counter, through splitmix64.
    EXPECT_DOUBLE_EQ(table::random_draw("Sheet1!A1", 0, 0, 0), 0.9950614746692199);
    EXPECT_DOUBLE_EQ(table::random_draw("Sheet1!A1", 0, 0, 1), 0.8854447712985526);
    EXPECT_DOUBLE_EQ(table::random_draw("Sheet1!B2", 42, 3, 7), 0.794202784050225);

    auto ev = workbook();
    ev.current_formula_key = "Sheet1!A1";
    auto tree = parser::parse("RANDARRAY(1,2)");
    ASSERT_TRUE(tree.has_value());
    const auto v = std::get<ArrayValue>(ev.eval(*tree));
    EXPECT_EQ(v.values.values[0], num(0.9950614746692199));
    EXPECT_EQ(v.values.values[1], num(0.8854447712985526));
    EXPECT_EQ(ev.random_draws, 2u);

    auto dice = parser::parse("RANDARRAY(20,20,1,6,TRUE)");
    ASSERT_TRUE(dice.has_value());
    const auto d = std::get<ArrayValue>(ev.eval(*dice));
    ASSERT_EQ(d.values.values.size(), 400u);
    std::set<double> faces;
    for (const auto& x : d.values.values) {
        const double n = std::get<ExcelValue::Number>(x.value).value;
        EXPECT_EQ(n, std::floor(n));
        faces.insert(n);
    }
    EXPECT_EQ(faces, (std::set<double>{1, 2, 3, 4, 5, 6}));

    // Same seed, generation, cell and draw order: same numbers.
    auto a = workbook(), b = workbook();
    a.random_seed = b.random_seed = 9;
    EXPECT_EQ(shown(a.eval(*dice)), shown(b.eval(*dice)));
    check(ev, {
                  {"RANDARRAY(1,1,2.5,2.7,TRUE)", "#VALUE!"},
                  {"RANDARRAY(1025,1024)", "#NUM!"},
                  {"RANDARRAY(0)", "#VALUE!"},
                  {"RANDARRAY(-1)", "#VALUE!"},
                  {"RANDARRAY(1,1,5,1)", "#VALUE!"},
              });
}

TEST(FunctionCall, ReferenceRewriting) {
    auto ev = workbook();
    const parser::RelativeCoordinate row1{false, 1, 0}, row9{false, 9, 0}, col1{false, 1, 0}, col2{false, 2, 0};
    const Expr a1_a9(Expr::RelativeReference{parser::RelativeReference{row1, row9, col1, col1, std::nullopt, false}});
    const Expr b1_b9(Expr::RelativeReference{parser::RelativeReference{row1, row9, col2, col2, std::nullopt, false}});
    const Expr a1(Expr::RelativeReference{parser::RelativeReference{row1, row1, col1, col1, std::nullopt, true}});
    const std::vector<Expr> sumifs = {b1_b9, a1_a9, Expr::text("x"), a1};
    struct Want {
        const char* name;
        std::vector<bool> kept;  // argument still a position-independent reference
    };
    for (const Want& w : std::vector<Want>{{"SUMIFS", {true, true, false, false}},
                                          {"MAXIFS", {true, true, false, false}},
                                          {"COUNTIFS", {true, false, false, false}},
                                          {"VLOOKUP", {true, true, false, true}},
                                          {"SUM", {false, false, false, false}}}) {
        const auto r = ev.rewrite_reference_arguments(w.name, sumifs);
        ASSERT_TRUE(r.has_value()) << w.name;
        const auto& args = r->has_value() ? **r : sumifs;
        for (std::size_t i = 0; i < args.size(); ++i) {
            EXPECT_EQ(args[i].is<Expr::RelativeReference>(), w.kept[i]) << w.name << " " << i;
        }
    }
    const auto sum = ev.rewrite_reference_arguments("SUM", sumifs);
    EXPECT_EQ((**sum)[0].as<Expr::Reference>()->text, "Sheet1!B1:B9");
    EXPECT_EQ((**sum)[3].as<Expr::Reference>()->text, "Sheet1!A1");
    // A custom function of the same name has every argument rewritten.
    ev.custom_functions["SUMIFS"] = {nullptr, false};
    const auto custom = ev.rewrite_reference_arguments("SUMIFS", sumifs);
    EXPECT_FALSE((**custom)[0].is<Expr::RelativeReference>());
    // No formula cell: #REF! for the whole call.
    ev.current_cell.reset();
    ev.current_formula_key.reset();
    EXPECT_EQ(ev.rewrite_reference_arguments("SUM", sumifs).error(), ErrorKind::Ref);
    EXPECT_EQ(shown(ev.eval(Expr::function("SUM", {a1}))), "#REF!");
    // Without references nothing is copied.
    EXPECT_FALSE(ev.rewrite_reference_arguments("SUM", {Expr::number(1)})->has_value());
}

TEST(FunctionCall, LiftingShapes) {
    auto ev = workbook();
    // The families are not dispatched yet, so each element is #NAME?; the
    // shapes, the checks by letter and the #N/A fill are the lifting's.
    check(ev, {
                  {"ABS(A1:A3)", "{#NAME?;#NAME?;#NAME?}"},
                  {"ABS(A1:A1)", "#NAME?"},
                  {"ATAN2({1,2,3},{1;2;3})", "{#NAME?,#NAME?,#NAME?;#NAME?,#NAME?,#NAME?;#NAME?,#NAME?,#NAME?}"},
                  {"ATAN2({1,2;3,4},{1,2,3;4,5,6;7,8,9})",
                   "{#NAME?,#NAME?,#N/A;#NAME?,#NAME?,#N/A;#N/A,#N/A,#N/A}"},
                  {"NOT({\"TRUE\";\"yes\";\"false\"})", "{FALSE;#VALUE!;TRUE}"},
                  {"ABS({1;\"x\";#DIV/0!})", "{#NAME?;#VALUE!;#DIV/0!}"},
                  {"LEFT(B1:B3,{1,2})", "{#NAME?,#NAME?;#NAME?,#NAME?;#NAME?,#NAME?}"},
                  {"EDATE(A1:A3,1)", "#NAME?"},
                  {"EDATE({1;2;3},A1:A3)", "{#VALUE!;#VALUE!;#VALUE!}"},
                  {"LARGE(A1:A3,1)", "#NAME?"},
              });
    // Under implicit intersection a reference argument is intersected first.
    ev.implicit_intersection = true;
    EXPECT_EQ(evaluate(ev, "ABS(A1:A3)"), "#NAME?");
    ev.implicit_intersection = false;
}

TEST(FunctionCall, SingleIntersectsWithTheFormulaCell) {
    auto ev = workbook();
    ev.current_cell = graph::CellId(0, 2, 5);
    ev.current_formula_key = "Sheet1!E2";
    check(ev, {
                  {"SINGLE(A1:A3)", "2"},
                  {"SINGLE(5)", "5"},
                  {"SINGLE({7,8})", "7"},
                  {"SINGLE(A1:A3,1)", "#VALUE!"},
              });
    ev.current_cell = graph::CellId(0, 9, 5);
    ev.current_formula_key = "Sheet1!E9";
    EXPECT_EQ(evaluate(ev, "SINGLE(A1:A3)"), "#VALUE!");
}

TEST(Dispatch, UniqueItemsHashedLikeTheirEquality) {
    // Many repeated rows in a scrambled order keep their first appearance.
    value::RangeValue a;
    a.columns = 2;
    for (int i = 0; i < 5000; ++i) {
        const int k = (i * 7919) % 1000;
        a.values.push_back(num(k));
        a.values.push_back(k % 2 ? txt("Odd") : txt("even"));
        ++a.rows;
    }
    const auto kept = table::unique_items(a, false, false);
    ASSERT_EQ(kept.size(), 1000u);
    for (std::size_t i = 1; i < kept.size(); ++i) EXPECT_LT(kept[i - 1], kept[i]);
    EXPECT_TRUE(table::unique_items(a, false, true).empty());
    // Texts fold ASCII letters only; a short row reads as blanks.
    value::RangeValue b{{txt("\xC3\xA9"), txt("\xC3\x89"), txt("x"), txt("X"), ExcelValue::blank()}, 6, 1};
    EXPECT_EQ(table::unique_items(b, false, false), (std::vector<std::size_t>{0, 1, 2, 4}));
}

}  // namespace
