// ROW, COLUMN and COLUMNS, reference dimensions and classified arguments.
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
    ev.values.insert_id(graph::CellId(0, 1, 1), ExcelValue::text("5"));
    ev.current_cell = graph::CellId(0, 7, 3);
    ev.current_formula_key = "Sheet1!C7";
    return ev;
}

std::vector<Expr> args(std::string_view formula) { return parser::parse(formula)->as<Expr::Function>()->args; }

// A number, or the shape and first and last elements of an array.
std::string shown(const EvalValue& v) {
    auto text = [](const ExcelValue& x) {
        if (const auto* n = std::get_if<ExcelValue::Number>(&x.value)) return std::to_string(static_cast<long>(n->value));
        if (const auto* e = std::get_if<ExcelValue::Error>(&x.value)) return "error" + std::to_string(static_cast<int>(e->kind));
        return std::string("?");
    };
    if (const auto* s = std::get_if<ExcelValue>(&v)) return text(*s);
    const auto& a = std::get<ArrayValue>(v);
    return std::to_string(a.values.rows) + "x" + std::to_string(a.values.columns) + " " +
           text(a.values.values.front()) + ".." + text(a.values.values.back());
}

TEST(RowColumn, Table) {
    auto ev = workbook();
    const std::string value = "error" + std::to_string(static_cast<int>(ErrorKind::Value));
    struct Case {
        const char* call;
        bool row;
        bool intersection;
        std::string want;
    };
    for (const Case& c : std::vector<Case>{
             {"ROW()", true, false, "7"},
             {"COLUMN()", false, false, "3"},
             {"ROW(B3:D5)", true, false, "3x1 3..5"},
             {"ROW(B3:D5)", true, true, "3"},
             {"COLUMN(B3:D5)", false, false, "1x3 2..4"},
             {"COLUMN(3:5)", false, false, "1x16384 1..16384"},
             {"COLUMN(3:5)", false, true, "1"},
             {"ROW(B:B)", true, true, "1"},
             {"ROW(D9)", true, false, "9"},
             {"ROW(A1,A2)", true, false, value},
             {"ROW(#REF!)", true, false, "error" + std::to_string(static_cast<int>(ErrorKind::Ref))},
             {"ROW(1)", true, false, value},
             {"ROW((A1:A2,B3))", true, false, value},
             {"ROW(A1:A2:B4)", true, false, "4x1 1..4"},
         }) {
        ev.implicit_intersection = c.intersection;
        EXPECT_EQ(shown(ev.eval_row_or_column(args(c.call), c.row)), c.want) << c.call << " " << c.intersection;
    }
    ev.implicit_intersection = false;
    // A position-independent single cell still gives a one-element array.
    const parser::RelativeCoordinate r{false, 4, 0}, col{false, 2, 0};
    const std::vector<Expr> cell{Expr(Expr::RelativeReference{parser::RelativeReference{r, r, col, col, std::nullopt, true}})};
    EXPECT_EQ(shown(ev.eval_row_or_column(cell, true)), "1x1 4..4");
    // A reference text that is an error literal.
    EXPECT_EQ(shown(ev.eval_row_or_column({Expr::reference("#REF!")}, true)), value);
    const auto whole = ev.eval_row_or_column(args("ROW(B:B)"), true);
    EXPECT_EQ(std::get<ArrayValue>(whole).values.rows, 1'048'576u);
    ev.current_formula_key.reset();
    EXPECT_EQ(shown(ev.eval_row_or_column({}, true)), value);
}

TEST(RowColumn, ColumnsAndDimensions) {
    auto ev = workbook();
    const std::string value = "error" + std::to_string(static_cast<int>(ErrorKind::Value));
    struct Case {
        const char* call;
        std::string want;
    };
    for (const Case& c : std::vector<Case>{{"COLUMNS(5)", "1"},
                                           {"COLUMNS({1,2,3;4,5,6})", "3"},
                                           {"COLUMNS(1:1)", "16384"},
                                           {"COLUMNS(C1:A1)", "3"},
                                           {"COLUMNS((A1:B2,C3))", value},
                                           {"COLUMNS(#N/A)", "error" + std::to_string(static_cast<int>(ErrorKind::NA))},
                                           {"COLUMNS(1/0)", "error" + std::to_string(static_cast<int>(ErrorKind::Div0))}}) {
        EXPECT_EQ(shown(ev.eval_columns(args(c.call))), c.want) << c.call;
    }
    EXPECT_EQ(shown(ev.eval_columns({})), value);
    // A whole column cut to the used rows keeps its size as written.
    const parser::RelativeCoordinate first{false, 1, 0}, last{false, 1'048'576, 0}, a{false, 1, 0}, b{false, 2, 0};
    const Expr columns(Expr::RelativeReference{parser::RelativeReference{first, last, a, b, std::nullopt, false}});
    EXPECT_EQ(ev.reference_argument(columns, std::nullopt), (std::pair<std::uint64_t, std::uint64_t>{1'048'576, 2}));
    EXPECT_EQ(ev.reference_argument(Expr::number(1), std::nullopt).error(), ErrorKind::Value);
    EXPECT_EQ(ev.reference_argument(Expr::reference("#DIV/0!"), std::nullopt).error(), ErrorKind::Div0);
}

TEST(RowColumn, ClassifiedArguments) {
    auto ev = workbook();
    // A text cell is skipped by the aggregate class, which is no number.
    EXPECT_EQ(ev.eval_classified_argument(ValueParameterClass::AggregateNumbers, Expr::reference("A1")).error(),
              ErrorKind::Value);
    EXPECT_EQ(ev.eval_classified_argument(ValueParameterClass::AggregateNumbers, Expr::text("5")), 5.0);
    EXPECT_EQ(ev.eval_classified_argument(ValueParameterClass::AggregateA, Expr::reference("A1")), 0.0);
    EXPECT_EQ(ev.eval_classified_argument(ValueParameterClass::Integer, Expr::number(-2.9)), -2.0);
    EXPECT_EQ(ev.eval_classified_argument(ValueParameterClass::Number, Expr::reference("A1")), 5.0);
}

}  // namespace
