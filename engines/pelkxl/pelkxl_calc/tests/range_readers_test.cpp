// Range and scalar argument readers of the function library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "one_sheet.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/parser.hpp"

namespace {

using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;
using parser::Expr;

FormulaEvaluator workbook() {
    FormulaEvaluator ev = calc_test::one_sheet();
    for (std::uint32_t r = 1; r <= 10; ++r) ev.values.insert_id(graph::CellId(0, r, 1), ExcelValue::number(r));
    ev.values.insert_id(graph::CellId(0, 2, 2), ExcelValue::text("b2"));
    ev.current_cell = graph::CellId(0, 3, 6);
    ev.current_formula_key = "Sheet1!F3";
    return ev;
}

Expr parsed(std::string_view text) { return *parser::parse(text); }

TEST(RangeReaders, Snapshots) {
    auto ev = workbook();
    const auto whole = ev.range_snapshot_argument(Expr::reference("A:D"));
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->rows, 10u);
    EXPECT_EQ(whole->columns, 4u);
    EXPECT_EQ(whole->full_rows, 1'048'576u);
    EXPECT_EQ(whole->full_columns, 4u);
    EXPECT_EQ(whole->range->values[4], ExcelValue::number(2));
    // Ten cells are below the snapshot window.
    EXPECT_FALSE(ev.range_snapshot_argument(Expr::reference("A:A")).has_value());
    // A relative area moved above row 1.
    const parser::RelativeCoordinate up{true, 0, -5}, down{true, 0, 40}, c1{false, 1, 0}, c2{false, 2, 0};
    const Expr above(Expr::RelativeReference{parser::RelativeReference{up, down, c1, c2, std::nullopt, false}});
    EXPECT_FALSE(ev.range_snapshot_argument(above).has_value());
    const parser::RelativeCoordinate same{true, 0, -2};
    const Expr inside(Expr::RelativeReference{parser::RelativeReference{same, down, c1, c2, std::nullopt, false}});
    const auto rel = ev.range_snapshot_argument(inside);
    ASSERT_TRUE(rel.has_value());
    EXPECT_EQ(rel->rows, 43u);
    // Aggregation filters keep the reader from snapshots.
    ev.row_visibility_mode = 1;
    EXPECT_FALSE(ev.range_snapshot_argument(Expr::reference("A:D")).has_value());
}

TEST(RangeReaders, CellBlocks) {
    auto ev = workbook();
    const auto block = ev.cell_block_at_reference(Expr::reference("sheet1!A2:B9"), 2, 2);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(*block, (std::vector<ExcelValue>{ExcelValue::number(2), ExcelValue::text("b2"), ExcelValue::number(3),
                                               ExcelValue::blank()}));
    const auto column = ev.cell_block_at_reference(Expr::reference("B:A"), 1, 1);
    ASSERT_TRUE(column.has_value());
    EXPECT_EQ(column->front(), ExcelValue::number(1));
    EXPECT_FALSE(ev.cell_block_at_reference(Expr::number(1), 1, 1).has_value());
    EXPECT_FALSE(ev.cell_block_at_reference(Expr::reference("#REF!"), 1, 1).has_value());
}

TEST(RangeReaders, ScalarReaders) {
    auto ev = workbook();
    EXPECT_EQ(ev.integer_argument(parsed("2.9")), 2);
    EXPECT_EQ(ev.integer_argument(parsed("-2.9")), -2);
    EXPECT_EQ(ev.integer_argument(parsed("1E+12")), 2147483647);
    EXPECT_EQ(ev.number_argument(parsed("\"12.5\"")), 12.5);
    EXPECT_EQ(ev.number_argument(parsed("TRUE")).error(), ErrorKind::Value);
    EXPECT_EQ(ev.number_argument(parsed("\"x\"")).error(), ErrorKind::Value);
    EXPECT_EQ(ev.number_argument(parsed("1/0")).error(), ErrorKind::Div0);
    EXPECT_EQ(ev.number_argument(Expr::missing()), 0.0);
    // The value reader of the number class takes logicals as 1 or 0.
    EXPECT_EQ(ev.number_argument(ExcelValue::logical(true)), 1.0);
    EXPECT_EQ(ev.number_argument(ExcelValue::text("x")).error(), ErrorKind::Value);
    auto basis = [&](Expr sixth) {
        std::vector<Expr> args(5, Expr::number(1));
        args.push_back(std::move(sixth));
        return ev.basis_argument(args);
    };
    EXPECT_EQ(basis(Expr::number(4)), 4);
    EXPECT_EQ(basis(Expr::number(5)).error(), ErrorKind::Num);
    EXPECT_EQ(basis(Expr::number(-1)).error(), ErrorKind::Num);
    EXPECT_EQ(basis(Expr::text("2")), 2);
    EXPECT_EQ(basis(Expr::boolean(true)).error(), ErrorKind::Value);
    EXPECT_EQ(basis(Expr::missing()), 0);
    EXPECT_EQ(ev.basis_argument(std::vector<Expr>(3, Expr::number(9))), 0);
}

}  // namespace
