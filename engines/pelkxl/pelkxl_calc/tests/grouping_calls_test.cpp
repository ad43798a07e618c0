// The lambda calls of GROUPBY and PIVOTBY.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eval_text.hpp"
#include "one_sheet.hpp"
#include "pelkxl_calc/evaluator/grouping.hpp"
#include "pelkxl_calc/parser.hpp"

namespace {

using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;
using calc_test::shown;

ExcelValue num(double v) { return ExcelValue::number(v); }
ExcelValue text(const char* t) { return ExcelValue::text(t); }

std::string lambda_of(FormulaEvaluator& ev, const char* formula) {
    const auto tree = parser::parse(formula);
    if (!tree) return "parse error";
    const auto l = aggregation_lambda(ev, *tree);
    if (!l) return shown(ExcelValue::error(l.error()));
    return std::to_string(l->params.size()) + " parameters";
}

TEST(GroupingCalls, FunctionArguments) {
    auto ev = calc_test::one_sheet();
    ev.defined_names = {{"SHARE", "=LAMBDA(v, t, v/t)"}};
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"_xleta.PRODUCT", "1 parameters"},
        {"_xleta.PERCENTOF", "2 parameters"},
        {"PRODUCT", "1 parameters"},
        {"PERCENTOF", "2 parameters"},
        {"LAMBDA(v, v)", "1 parameters"},
        {"Share", "2 parameters"},
        {"LET(f, LAMBDA(v, t, v), f)", "2 parameters"},
        {"LAMBDA(a, b, c, a)", "#VALUE!"},
        {"LAMBDA(1)", "#VALUE!"},
        {"5", "#VALUE!"},
        {"{1,2}", "#VALUE!"},
        {"#N/A", "#N/A"},
        {"1/0", "#DIV/0!"},
        {"Nope", "#NAME?"},
    };
    for (const auto& [formula, want] : cases) {
        EXPECT_EQ(lambda_of(ev, formula), want) << formula;
        EXPECT_EQ(ev.eval_depth, 0u);
        EXPECT_TRUE(ev.lexical_scopes.empty());
    }
}

// Six source rows with two levels of row and column fields and values 1..6
// (and 10..60 in a second value column).
RelativeToContext context(std::uint8_t mode) {
    RelativeToContext c;
    c.mode = mode;
    c.row_group = {{text("A"), text("x")}, {1, 2, 3}};
    c.column_group = {{text("P"), num(1)}, {1, 4, 5}};
    c.rows = {1, 2, 3, 4, 5, 6};
    c.row_fields = {{text("A"), text("x"), text("a"), text("x"), text("A"), text("x"), text("A"), text("z"),
                     text("B"), text("y"), text("B"), text("y")},
                    6,
                    2};
    c.column_fields = value::RangeValue{{text("P"), num(1), text("Q"), num(1), text("P"), num(2), text("P"), num(1),
                                         text("P"), num(2), text("Q"), num(2)},
                                        6,
                                        2};
    c.values = {{num(1), num(10), num(2), num(20), num(3), num(30), num(4), num(40), num(5), num(50), num(6), num(60)},
                6,
                2};
    return c;
}

TEST(GroupingCalls, PercentOfInEveryRelativeToMode) {
    auto ev = calc_test::one_sheet();
    const auto percentof = aggregation_lambda(ev, *parser::parse("_xleta.PERCENTOF"));
    ASSERT_TRUE(percentof);
    const EvalValue cell = values_at_rows(context(0).values, {1}, 1);
    // The totals: column group {1,4,5}; row group {1,2,3}; all rows; the row
    // group's rows under column key P {1,3}; the column group's rows under
    // row key A {1,4}.
    const std::vector<std::pair<std::uint8_t, double>> cases = {
        {0, 1.0 / 10}, {1, 1.0 / 6}, {2, 1.0 / 21}, {3, 1.0 / 4}, {4, 1.0 / 5},
    };
    for (const auto& [mode, want] : cases) {
        const ExcelValue v = aggregate_group_cell(ev, *percentof, cell, context(mode));
        ASSERT_EQ(v.tag(), 1u) << int(mode) << " " << shown(v);
        EXPECT_DOUBLE_EQ(std::get<ExcelValue::Number>(v.value).value, want) << int(mode);
        EXPECT_EQ(ev.lambda_depth, 0u);
        EXPECT_TRUE(ev.lexical_scopes.empty());
    }
    // The second value column.
    auto c = context(1);
    c.value_column = 2;
    EXPECT_EQ(shown(aggregate_group_cell(ev, *percentof, values_at_rows(c.values, {2}, 2), c)), shown(num(20.0 / 60)));
    // Groups of depth 1 (and no column fields) take every row of the group.
    c = context(3);
    c.column_group.key.resize(1);
    EXPECT_EQ(shown(aggregate_group_cell(ev, *percentof, cell, c)), shown(num(1.0 / 6)));
    c.column_group.key = {text("P"), num(1)};
    c.column_fields.reset();
    EXPECT_EQ(shown(aggregate_group_cell(ev, *percentof, cell, c)), shown(num(1.0 / 6)));
    c = context(4);
    c.row_group.key.clear();
    EXPECT_EQ(shown(aggregate_group_cell(ev, *percentof, cell, c)), shown(num(1.0 / 10)));
    // No matching row: the total is an array with no row.
    c = context(3);
    c.column_group.key = {text("R"), num(1)};
    EXPECT_EQ(shown(parent_group_values(c.row_group.rows, &*c.column_fields, {text("R")}, c.values, 1)), "{}");
    EXPECT_EQ(shown(aggregate_group_cell(ev, *percentof, cell, c)), "#DIV/0!");
}

TEST(GroupingCalls, OneParameterAndFailingCells) {
    auto ev = calc_test::one_sheet();
    const auto c = context(2);
    const EvalValue cell = values_at_rows(c.values, {1, 2, 9}, 1);
    EXPECT_EQ(shown(cell), "{1;2;_}");
    EXPECT_EQ(shown(values_at_rows(c.values, {1}, 3)), "{_}");
    const auto first = aggregation_lambda(ev, *parser::parse("LAMBDA(v, PERCENTOF(v, {4}))"));
    ASSERT_TRUE(first);
    EXPECT_EQ(shown(aggregate_group_cell(ev, *first, cell, c)), "0.75");
    const auto square = aggregation_lambda(ev, *parser::parse("LAMBDA(v, {1,2;3,4})"));
    ASSERT_TRUE(square);
    EXPECT_EQ(shown(aggregate_group_cell(ev, *square, cell, c)), "#CALC!");
    const auto failing = aggregation_lambda(ev, *parser::parse("LAMBDA(v, 1/0)"));
    ASSERT_TRUE(failing);
    EXPECT_EQ(shown(aggregate_group_cell(ev, *failing, cell, c)), "#DIV/0!");
    auto bad = c;
    bad.mode = 9;
    const auto two = aggregation_lambda(ev, *parser::parse("LAMBDA(v, t, 1)"));
    ASSERT_TRUE(two);
    EXPECT_EQ(shown(aggregate_group_cell(ev, *two, cell, bad)), "#VALUE!");
    EXPECT_EQ(ev.lambda_depth, 0u);
}

}  // namespace
