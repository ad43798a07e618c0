// Lookup positions and numeric matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "pelkxl_calc/evaluator/lookup_search.hpp"
#include "pelkxl_calc/parser.hpp"

namespace {

using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;

ExcelValue num(double v) { return ExcelValue::number(v); }
ExcelValue txt(std::string v) { return ExcelValue::text(std::move(v)); }
const ExcelValue kTrue = ExcelValue::logical(true);

using Vec = std::vector<ExcelValue>;

TEST(LookupSearch, ApproximateMatch) {
    EXPECT_EQ(collect_lookup_values(Vec{num(1), num(3), num(5), num(5), num(7)}, num(5), false), 3u);
    EXPECT_EQ(collect_lookup_values(Vec{num(1), txt("x"), num(3), kTrue, num(5)}, num(4), false), 2u);
    EXPECT_EQ(collect_lookup_values(Vec{num(1), num(2), num(3)}, num(0), false), std::nullopt);
    EXPECT_EQ(collect_lookup_values(Vec{num(1), num(2), num(3)}, num(10), false), 2u);
    EXPECT_EQ(collect_lookup_values(Vec{txt("e"), txt("c"), txt("a")}, txt("b"), true), 1u);
    EXPECT_EQ(collect_lookup_values(Vec{}, num(1), false), std::nullopt);
    EXPECT_EQ(collect_lookup_values(Vec{txt("a")}, num(1), false), std::nullopt);
    // Sparse vectors: gaps are blanks and never collected.
    StoredCells sparse;
    sparse.cell_count = 1000;
    for (std::uint64_t i = 0; i < 1000; i += 10) sparse.cells.emplace_back(i, num(static_cast<double>(i)));
    EXPECT_EQ(collect_lookup_values(sparse, num(555), false), 550u);
    EXPECT_EQ(collect_lookup_values(sparse, num(990), false), 990u);
    EXPECT_EQ(collect_lookup_values(sparse, num(-1), false), std::nullopt);
    // Every target in a long ascending vector, against a linear search.
    Vec ascending;
    for (int i = 0; i < 300; ++i) ascending.push_back(num(i / 3));
    for (int t = -1; t <= 101; ++t) {
        std::optional<std::uint64_t> want;
        for (std::uint64_t i = 0; i < ascending.size(); ++i) {
            if (std::get<ExcelValue::Number>(ascending[i].value).value <= t) want = i;
        }
        EXPECT_EQ(collect_lookup_values(ascending, num(t), false), want) << t;
    }
}

TEST(LookupSearch, ExactMatch) {
    EXPECT_EQ(exact_match_position(Vec{num(1), txt("banana"), txt("Apple")}, txt("ap*")), 2u);
    EXPECT_EQ(exact_match_position(Vec{num(1), txt("TRUE"), kTrue}, kTrue), 2u);
    EXPECT_EQ(exact_match_position(Vec{txt("1"), num(1)}, num(1)), 1u);
    EXPECT_EQ(exact_match_position(Vec{num(1)}, num(2)), std::nullopt);
    const Vec with_blanks{ExcelValue::blank(), ExcelValue::error(value::ErrorKind::NA)};
    for (const auto& v : with_blanks) {
        EXPECT_EQ(exact_match_position(with_blanks, v), std::nullopt);
        EXPECT_EQ(collect_lookup_values(with_blanks, v, false), std::nullopt);
    }
    auto shared = std::make_shared<cell_values::SharedRange>();
    shared->values = {num(4), txt("k"), num(9)};
    EXPECT_EQ(exact_match_position(std::shared_ptr<const cell_values::SharedRange>(shared), num(9)), 2u);
}

TEST(NumericMatrix, Conversions) {
    const double inf = std::numeric_limits<double>::infinity();
    auto column = [](Vec v) {
        ArrayValue a;
        a.values = value::RangeValue{std::move(v), 0, 1};
        a.values.rows = a.values.values.size();
        return MatrixArgument{a, a.values.rows, 1};
    };
    EXPECT_EQ(numeric_matrix(column({num(1), num(2), txt("x")}), false).error(), ErrorKind::Value);
    EXPECT_EQ(numeric_matrix(column({num(1), num(2), num(inf)}), false).error(), ErrorKind::Num);
    EXPECT_EQ(numeric_matrix(column({txt("x"), num(0)}), true).error(), ErrorKind::Num);
    EXPECT_EQ(numeric_matrix(column({num(1), num(2)}), false)->values, (std::vector<double>{1, 2}));
    MatrixArgument five{ExcelValue::number(5), 3, 1};
    EXPECT_EQ(numeric_matrix(five, false)->values, (std::vector<double>{5, 5, 5}));
    EXPECT_EQ(numeric_matrix(MatrixArgument{ExcelValue::number(-1), 1, 1}, true).error(), ErrorKind::Num);

    FormulaEvaluator ev("Sheet1");
    ASSERT_TRUE(ev.graph->intern_sheet("Sheet1"));
    ASSERT_TRUE(ev.values.seed_sheet(0, "Sheet1"));
    ev.values.insert("Sheet1!A1", ExcelValue::error(ErrorKind::NA));
    ev.current_cell = graph::CellId(0, 5, 5);
    const auto scalar = matrix_argument(ev, *parser::parse("5"));
    ASSERT_TRUE(scalar.has_value());
    EXPECT_EQ(numeric_matrix(*scalar, false)->values, (std::vector<double>{5}));
    EXPECT_EQ(matrix_argument(ev, *parser::parse("NA()+0")).error(), ErrorKind::Name);
    const auto from_cell = matrix_argument(ev, *parser::parse("A1"));
    ASSERT_TRUE(from_cell.has_value());
    EXPECT_EQ(numeric_matrix(*from_cell, false).error(), ErrorKind::Value);
    EXPECT_EQ(matrix_argument(ev, *parser::parse("1/0")).error(), ErrorKind::Div0);
    const auto block = matrix_argument(ev, *parser::parse("{1,2;3,4}"));
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->rows, 2u);
    EXPECT_EQ(numeric_matrix(*block, true)->values, (std::vector<double>{1, 2, 3, 4}));
}

}  // namespace
