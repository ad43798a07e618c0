// Implicit intersection, single values and origins of reference values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/parser.hpp"

namespace {

using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;

ExcelValue num(double v) { return ExcelValue::number(v); }
ExcelValue err(ErrorKind k) { return ExcelValue::error(k); }

ArrayValue array(std::size_t rows, std::size_t columns, std::vector<ExcelValue> values,
                 std::optional<std::pair<std::uint32_t, std::uint16_t>> origin = std::nullopt) {
    ArrayValue a;
    a.values = value::RangeValue{std::move(values), rows, columns};
    if (origin) a.origin = graph::CellId(0, origin->first, origin->second);
    return a;
}

TEST(Intersection, FormulaCellTable) {
    const std::vector<ExcelValue> ten = {num(1), num(2), num(3), num(4), num(5),
                                         num(6), num(7), num(8), num(9), num(10)};
    struct Case {
        const char* what;
        EvalValue value;
        std::string key;
        ExcelValue want;
    };
    const std::vector<Case> cases = {
        {"scalar", num(7), "Sheet1!C5", num(7)},
        {"areas", Areas{}, "Sheet1!C5", err(ErrorKind::Value)},
        {"column, row 5", array(10, 1, ten, std::pair{1u, std::uint16_t{1}}), "Sheet1!C5", num(5)},
        {"column, row 12", array(10, 1, ten, std::pair{1u, std::uint16_t{1}}), "Sheet1!C12", err(ErrorKind::Value)},
        {"row, column C", array(1, 10, ten, std::pair{4u, std::uint16_t{2}}), "Sheet1!C99", num(2)},
        {"row, column A", array(1, 10, ten, std::pair{4u, std::uint16_t{2}}), "Sheet1!A4", err(ErrorKind::Value)},
        {"block", array(2, 5, ten, std::pair{3u, std::uint16_t{1}}), "Sheet1!B4", num(7)},
        {"block missed", array(2, 5, ten, std::pair{3u, std::uint16_t{1}}), "Sheet1!F4", err(ErrorKind::Value)},
        {"beyond stored", array(10, 1, {num(1)}, std::pair{1u, std::uint16_t{1}}), "Sheet1!A3", err(ErrorKind::Ref)},
        {"no origin: first", array(1, 3, {num(1), num(2), num(3)}), "", num(1)},
        {"no cell key: first", array(1, 3, {num(1), num(2), num(3)}, std::pair{1u, std::uint16_t{1}}), "", num(1)},
        {"one empty cell", array(1, 1, {}), "Sheet1!A1", err(ErrorKind::Ref)},
        {"one cell", array(1, 1, {num(4)}), "Sheet1!Z9", num(4)},
        {"empty array", array(0, 0, {}), "", err(ErrorKind::Ref)},
    };
    for (const auto& c : cases) EXPECT_EQ(intersect_to_scalar(c.value, c.key), c.want) << c.what;
}

TEST(Intersection, SingleValues) {
    EXPECT_EQ(single_value(num(3)), num(3));
    EXPECT_EQ(single_value(err(ErrorKind::NA)), err(ErrorKind::NA));
    EXPECT_EQ(single_value(array(1, 1, {})), ExcelValue::blank());
    EXPECT_EQ(single_value(array(1, 1, {num(2)})), num(2));
    EXPECT_EQ(single_value(array(1, 2, {num(1), num(2)})).error(), ErrorKind::Calc);
    EXPECT_EQ(single_value(Areas{}).error(), ErrorKind::Calc);
}

TEST(Intersection, ReferenceOriginsAndText) {
    FormulaEvaluator ev("Sheet1");
    ASSERT_TRUE(ev.graph->intern_sheet("Sheet1"));
    ASSERT_TRUE(ev.graph->intern_sheet("My Sheet"));
    ev.workbook_sheets = {"Sheet1", "My Sheet"};

    // A1:B3 read as a 3 x 2 range gets origin A1 and is no longer a reference.
    auto read = ev.resolve_reference_text("A1:B3");
    auto done = ev.eval_reference(parser::Expr::reference("A1:B3"), read);
    const auto& a = std::get<ArrayValue>(done);
    ASSERT_TRUE(a.origin);
    EXPECT_EQ(std::pair(a.origin->row(), a.origin->column()), (std::pair<std::uint32_t, std::uint16_t>{1, 1}));
    EXPECT_FALSE(a.from_reference);
    EXPECT_EQ(reference_text_origin("'My Sheet'!D9:B2"), (std::pair<std::uint32_t, std::uint32_t>{2, 2}));
    EXPECT_EQ(reference_text_origin("7:3"), (std::pair<std::uint32_t, std::uint32_t>{3, 1}));
    EXPECT_EQ(reference_text_origin("E:C"), (std::pair<std::uint32_t, std::uint32_t>{1, 3}));
    EXPECT_EQ(reference_text_origin("A1"), std::nullopt);
    EXPECT_EQ(reference_text_origin("__pelkxl_spill_tmp__12!A1:B2"), std::nullopt);
    EXPECT_TRUE(reference_text_origin("__pelkxl_spill_tmp__1x!A1:B2"));
    // A single cell's value is left alone.
    EXPECT_EQ(std::get<ExcelValue>(ev.eval_reference(parser::Expr::reference("A1"), ExcelValue::blank())),
              ExcelValue::blank());

    // Implicit intersection: a formula in C2 reading A1:A5 gets A2.
    for (int r = 1; r <= 5; ++r) ev.values.insert("Sheet1!A" + std::to_string(r), num(r * 10));
    ev.implicit_intersection = true;
    ev.current_formula_key = "Sheet1!C2";
    const auto column = ev.resolve_reference_text("A1:A5");
    EXPECT_EQ(std::get<ExcelValue>(ev.eval_reference(parser::Expr::reference("A1:A5"), column)), num(20));
    // Position-independent references take their origin from the formula cell.
    ev.current_cell = graph::CellId(0, 2, 3);
    const parser::RelativeReference rel{{true, 0, -1}, {true, 0, 3}, {true, 0, -2}, {true, 0, -2}, std::nullopt, false};
    EXPECT_EQ(std::get<ExcelValue>(ev.eval_reference(parser::Expr(parser::Expr::RelativeReference{rel}), column)),
              num(20));
    EXPECT_EQ(ev.reference_text(rel), "Sheet1!A1:A5");
    parser::RelativeReference other = rel;
    other.sheet = 1;
    other.single_cell = true;
    EXPECT_EQ(ev.reference_text(other), "'My Sheet'!A1");
    const parser::RelativeReference above{{true, 0, -2}, {true, 0, -2}, {false, 1, 0}, {false, 1, 0}, std::nullopt, true};
    EXPECT_EQ(ev.reference_text(above), "#REF!");

    // Reference test: position-independent references only.
    std::vector<parser::Expr> args;
    args.push_back(parser::Expr::number(1));
    args.push_back(parser::Expr::unary('-', parser::Expr(parser::Expr::RelativeReference{rel})));
    EXPECT_TRUE(expr_contains_reference(parser::Expr::function("SUM", std::move(args))));
    EXPECT_FALSE(expr_contains_reference(parser::Expr::reference("A1")));
    EXPECT_FALSE(expr_contains_reference(parser::Expr::name("Rate")));
}

}  // namespace
