// Evaluation of expression nodes: literals, references, operators, the
// nesting guard and the transient flags.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/parser.hpp"

namespace {

using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;
using parser::Expr;
using parser::InfixOp;

ExcelValue num(double v) { return ExcelValue::number(v); }
ExcelValue txt(std::string v) { return ExcelValue::text(std::move(v)); }
ExcelValue err(ErrorKind k) { return ExcelValue::error(k); }

FormulaEvaluator workbook() {
    FormulaEvaluator ev("Sheet1");
    ev.workbook_sheets = {"Sheet1", "Sheet2"};
    ev.sheets_set = true;
    for (graph::SheetId i = 0; i < ev.workbook_sheets.size(); ++i) {
        EXPECT_TRUE(ev.graph->intern_sheet(ev.workbook_sheets[i]));
        EXPECT_TRUE(ev.values.seed_sheet(i, ev.workbook_sheets[i]));
    }
    return ev;
}

void at(FormulaEvaluator& ev, std::uint32_t row, std::uint16_t column) {
    ev.current_cell = graph::CellId(0, row, column);
    ev.current_formula_key = "Sheet1!" + std::string(1, static_cast<char>('A' + column - 1)) + std::to_string(row);
}

parser::RelativeCoordinate absolute(std::uint32_t v) { return {false, v, 0}; }
parser::RelativeCoordinate relative(std::int64_t off) { return {true, 0, off}; }

Expr cells(parser::RelativeCoordinate r1, parser::RelativeCoordinate c1, parser::RelativeCoordinate r2,
           parser::RelativeCoordinate c2, std::optional<graph::SheetId> sheet = std::nullopt) {
    parser::RelativeReference r{r1, r2, c1, c2, sheet, false};
    return Expr(Expr::RelativeReference{r});
}
Expr cell(parser::RelativeCoordinate r, parser::RelativeCoordinate c, std::optional<graph::SheetId> sheet = {}) {
    parser::RelativeReference x{r, r, c, c, sheet, true};
    return Expr(Expr::RelativeReference{x});
}
Expr area(std::uint32_t r1, std::uint32_t c1, std::uint32_t r2, std::uint32_t c2) {
    return cells(absolute(r1), absolute(c1), absolute(r2), absolute(c2));
}
Expr array_literal(std::uint32_t rows, std::uint32_t columns, std::vector<ExcelValue> v) {
    return Expr(Expr::Array{std::move(v), rows, columns});
}

ExcelValue scalar(const EvalValue& v) {
    const auto* s = std::get_if<ExcelValue>(&v);
    EXPECT_NE(s, nullptr);
    return s ? *s : ExcelValue::blank();
}
ArrayValue array(const EvalValue& v) {
    const auto* a = std::get_if<ArrayValue>(&v);
    EXPECT_NE(a, nullptr);
    return a ? *a : ArrayValue{};
}

TEST(Eval, LiteralsAndUnaryOperators) {
    auto ev = workbook();
    at(ev, 1, 3);
    struct Case {
        const char* what;
        Expr e;
        ExcelValue want;
    };
    const std::vector<Case> cases = {
        {"number", Expr::number(2.5), num(2.5)},
        {"text", Expr::text("t"), txt("t")},
        {"logical", Expr::boolean(true), ExcelValue::logical(true)},
        {"missing", Expr::missing(), ExcelValue::blank()},
        {"error literal text", Expr::reference("#N/A"), err(ErrorKind::NA)},
        {"+abc", Expr::unary('+', Expr::text("abc")), txt("abc")},
        {"-abc", Expr::unary('-', Expr::text("abc")), err(ErrorKind::Value)},
        {"-\"2\"", Expr::unary('-', Expr::text("2")), num(-2)},
        {"50%", Expr::unary('%', Expr::number(50)), num(0.5)},
        {"-TRUE", Expr::unary('-', Expr::boolean(true)), num(-1)},
        {"-blank", Expr::unary('-', Expr::missing()), num(0)},
        {"-error", Expr::unary('-', Expr::reference("#DIV/0!")), err(ErrorKind::Div0)},
        {"+error", Expr::unary('+', Expr::reference("#DIV/0!")), err(ErrorKind::Div0)},
        {"other operator", Expr::unary('!', Expr::number(1)), err(ErrorKind::Value)},
        {"name", Expr::name("X"), err(ErrorKind::Name)},
        {"error literal read as a name", Expr::name("#N/A"), err(ErrorKind::NA)},
        {"lower-case error literal name", Expr::name("#div/0!"), err(ErrorKind::Div0)},
        {"other name with a hash", Expr::name("#X"), err(ErrorKind::Name)},
        {"function", Expr::function("SUM", {}), err(ErrorKind::Name)},
        {"call of an error", Expr::call(Expr::reference("#REF!"), {}), err(ErrorKind::Ref)},
        {"call of a value", Expr::call(Expr::number(1), {}), err(ErrorKind::Value)},
        {"range operator over values", Expr::infix(InfixOp::Range, Expr::number(1), Expr::number(2)),
         err(ErrorKind::Value)},
    };
    for (const auto& c : cases) EXPECT_EQ(scalar(ev.eval(c.e)), c.want) << c.what;

    const auto neg = array(ev.eval(Expr::unary(
        '-', array_literal(2, 2, {num(1), txt("x"), ExcelValue::logical(true), err(ErrorKind::NA)}))));
    EXPECT_EQ(neg.values.rows, 2u);
    EXPECT_EQ(neg.values.columns, 2u);
    EXPECT_EQ(neg.values.values, (std::vector<ExcelValue>{num(-1), err(ErrorKind::Value), num(-1), err(ErrorKind::NA)}));
    EXPECT_FALSE(neg.from_reference);
}

TEST(Eval, CellAndRangeReferences) {
    auto ev = workbook();
    ev.values.insert("Sheet1!A1", num(1));
    ev.values.insert("Sheet1!A2", num(2));
    ev.values.insert("Sheet1!B2", num(22));
    ev.values.insert("Sheet2!C3", num(33));
    for (int r = 1; r <= 10; ++r) ev.values.insert("Sheet1!D" + std::to_string(r), num(r));
    at(ev, 3, 2);  // B3

    EXPECT_EQ(scalar(ev.eval(cell(relative(-1), relative(0)))), num(22));             // B2
    EXPECT_EQ(scalar(ev.eval(cell(absolute(3), absolute(3), graph::SheetId{1}))), num(33));
    EXPECT_EQ(scalar(ev.eval(cell(absolute(9), absolute(9)))), ExcelValue::blank());
    struct Bad {
        const char* what;
        Expr e;
        ErrorKind want;
    };
    const std::vector<Bad> bad = {
        {"above row 1", cell(relative(-3), relative(0)), ErrorKind::Ref},
        {"left of column A", cell(relative(0), relative(-2)), ErrorKind::Ref},
        {"past the last row", cell(relative(1'048'574), relative(0)), ErrorKind::Ref},
        {"past the last column", cells(absolute(1), absolute(1), absolute(1), absolute(16'385)), ErrorKind::Ref},
        {"unknown sheet id", cell(absolute(1), absolute(1), graph::SheetId{7}), ErrorKind::Ref},
        {"5,000,000 cells", area(1, 1, 1'000'000, 5), ErrorKind::Value},
    };
    for (const auto& c : bad) EXPECT_EQ(scalar(ev.eval(c.e)), err(c.want)) << c.what;

    // Corners written backwards are ordered.
    const auto a = array(ev.eval(area(2, 2, 1, 1)));
    EXPECT_EQ(a.values.rows, 2u);
    EXPECT_EQ(a.values.values, (std::vector<ExcelValue>{num(1), ExcelValue::blank(), num(2), num(22)}));
    EXPECT_TRUE(a.from_reference);
    EXPECT_FALSE(a.declared_size);

    // Two whole columns outside an aggregate are cut to the used rows.
    const auto ab = array(ev.eval(area(1, 1, 1'048'576, 2)));
    EXPECT_EQ(ab.values.rows, 10u);
    ASSERT_TRUE(ab.declared_size);
    EXPECT_EQ(*ab.declared_size, (std::pair<std::uint32_t, std::uint32_t>{1'048'576, 2}));
    // A1:D1048576 is cut as well.
    EXPECT_EQ(array(ev.eval(area(1, 1, 1'048'576, 4))).values.rows, 10u);

    // No formula cell: #REF!.
    FormulaEvaluator loose = workbook();
    EXPECT_EQ(scalar(loose.eval(cell(absolute(1), absolute(1)))), err(ErrorKind::Ref));

    // Only the cell read is traced.
    ev.values.start_formula_reads({graph::CellId(0, 2, 2), graph::CellId(0, 1, 1)});
    EXPECT_EQ(scalar(ev.eval(cell(relative(-1), relative(0)))), num(22));
    EXPECT_EQ(ev.values.take_formula_reads(), std::vector<graph::CellId>{graph::CellId(0, 2, 2)});
}

TEST(Eval, BinaryOperators) {
    auto ev = workbook();
    for (int r = 1; r <= 3; ++r) {
        ev.values.insert("Sheet1!A" + std::to_string(r), num(r));
        ev.values.insert("Sheet1!B" + std::to_string(r), num(10 * r));
    }
    at(ev, 5, 5);
    const auto row = array_literal(1, 3, {num(1), num(2), num(3)});
    const auto col = array_literal(2, 1, {num(10), num(20)});
    auto add = [](Expr l, Expr r) { return Expr::infix(InfixOp::Add, std::move(l), std::move(r)); };

    const auto b = array(ev.eval(add(row, col)));
    EXPECT_EQ(b.values.rows, 2u);
    EXPECT_EQ(b.values.columns, 3u);
    EXPECT_EQ(b.values.values, (std::vector<ExcelValue>{num(11), num(12), num(13), num(21), num(22), num(23)}));

    const auto times = array(ev.eval(Expr::infix(InfixOp::Mul, area(1, 1, 3, 1), Expr::number(2))));
    EXPECT_EQ(times.values.values, (std::vector<ExcelValue>{num(2), num(4), num(6)}));
    ASSERT_TRUE(times.origin);
    EXPECT_EQ(*times.origin, graph::CellId(0, 1, 1));
    EXPECT_FALSE(array(ev.eval(add(area(1, 1, 3, 1), area(1, 2, 3, 2)))).origin);
    EXPECT_TRUE(array(ev.eval(add(area(1, 1, 3, 1), area(1, 1, 3, 1)))).origin);

    EXPECT_EQ(scalar(ev.eval(add(Expr::infix(InfixOp::Div, Expr::number(1), Expr::number(0)),
                                 Expr::reference("#N/A")))),
              err(ErrorKind::Div0));
    EXPECT_EQ(scalar(ev.eval(Expr::infix(InfixOp::Concat, Expr::text("a"), Expr::number(1)))), txt("a1"));

    // A comparison whose left operand is an error never reads its right operand.
    ev.values.start_formula_reads({graph::CellId(0, 1, 1)});
    EXPECT_EQ(scalar(ev.eval(Expr::infix(InfixOp::Eq, Expr::reference("#DIV/0!"), cell(absolute(1), absolute(1))))),
              err(ErrorKind::Div0));
    EXPECT_TRUE(ev.values.take_formula_reads().empty());
    EXPECT_EQ(scalar(ev.eval(Expr::infix(InfixOp::Lt, Expr::number(1), Expr::reference("#NUM!")))),
              err(ErrorKind::Num));
    EXPECT_EQ(scalar(ev.eval(Expr::infix(InfixOp::Lt, Expr::number(1), cell(absolute(2), absolute(1))))),
              ExcelValue::logical(true));

    // Implicit intersection of A1:A3 with the formula in C2 and in C7.
    ev.implicit_intersection = true;
    at(ev, 2, 3);
    EXPECT_EQ(scalar(ev.eval(add(area(1, 1, 3, 1), Expr::number(1)))), num(3));
    EXPECT_EQ(scalar(ev.eval(Expr::unary('-', area(1, 1, 3, 1)))), num(-2));
    at(ev, 7, 3);
    EXPECT_EQ(scalar(ev.eval(add(area(1, 1, 3, 1), Expr::number(1)))), err(ErrorKind::Value));
    // An array literal is not intersected.
    EXPECT_EQ(array(ev.eval(add(row, Expr::number(1)))).values.values,
              (std::vector<ExcelValue>{num(2), num(3), num(4)}));
}

TEST(Eval, FilteringFlagsReachOnlyReferences) {
    auto ev = workbook();
    ev.values.insert("Sheet1!A1", num(1));
    ev.values.insert("Sheet1!A2", err(ErrorKind::Div0));
    ev.values.insert("Sheet1!A3", num(3));
    at(ev, 5, 2);
    ev.skip_error_values = true;
    const auto direct = array(ev.eval(area(1, 1, 3, 1)));
    EXPECT_EQ(direct.values.values, (std::vector<ExcelValue>{num(1), ExcelValue::blank(), num(3)}));
    // Under an operator the flags are off for the operand.
    const auto negated = array(ev.eval(Expr::unary('-', area(1, 1, 3, 1))));
    EXPECT_EQ(negated.values.values, (std::vector<ExcelValue>{num(-1), err(ErrorKind::Div0), num(-3)}));
    EXPECT_TRUE(ev.skip_error_values);
}

TEST(Eval, NestingLimit) {
    auto ev = workbook();
    auto nested = [](std::size_t depth) {
        Expr e = Expr::number(1);
        for (std::size_t i = 1; i < depth; ++i) e = Expr::unary('-', std::move(e));
        return e;
    };
    EXPECT_EQ(scalar(ev.eval(nested(512))), num(-1));  // 511 signs
    EXPECT_EQ(scalar(ev.eval(nested(513))), err(ErrorKind::Value));
    EXPECT_EQ(scalar(ev.eval(nested(5'000))), err(ErrorKind::Value));
    EXPECT_EQ(ev.eval_depth, 0u);
    // The parser refuses the deeper tree itself.
    EXPECT_FALSE(parser::parse(std::string(600, '-') + "1"));
}

// Random trees, errors and the nesting limit included, leave every flag and
// the depth as they were.
TEST(Eval, RandomTreesRestoreFlagsAndDepth) {
    auto ev = workbook();
    ev.values.insert("Sheet1!A1", num(1));
    ev.values.insert("Sheet1!A2", err(ErrorKind::NA));
    std::mt19937 rng(40);
    std::function<Expr(int)> tree = [&](int depth) -> Expr {
        const int k = depth <= 0 ? static_cast<int>(rng() % 5) : static_cast<int>(rng() % 11);
        switch (k) {
            case 0: return Expr::number(static_cast<double>(rng() % 7));
            case 1: return Expr::text(rng() % 2 ? "2" : "x");
            case 2: return Expr::reference(rng() % 2 ? "A1:A2" : "#VALUE!");
            case 3: return cell(absolute(1 + rng() % 3), absolute(1));
            case 4: return area(1, 1, 1 + rng() % 3, 1 + rng() % 2);
            case 5: return Expr::unary("+-%"[rng() % 3], tree(depth - 1));
            case 6:
            case 7: return Expr::infix(static_cast<InfixOp>(rng() % 15), tree(depth - 1), tree(depth - 1));
            case 8: {
                std::vector<Expr> args;
                args.push_back(tree(depth - 1));
                return Expr::function(rng() % 2 ? "SUM" : "OFFSET", std::move(args));
            }
            case 9: return Expr::call(tree(depth - 1), {});
            default: {
                Expr e = tree(depth - 1);
                for (int i = 0; i < 520; ++i) e = Expr::unary('-', std::move(e));
                return e;
            }
        }
    };
    for (int i = 0; i < 300; ++i) {
        at(ev, 1 + rng() % 5, 3);
        ev.clamp_whole_ranges = rng() % 2;
        ev.row_visibility_mode = static_cast<std::uint8_t>(rng() % 3);
        ev.skip_nested_aggregates = rng() % 2;
        ev.skip_error_values = rng() % 2;
        ev.implicit_intersection = rng() % 2;
        const auto before = std::tuple(ev.clamp_whole_ranges, ev.row_visibility_mode, ev.skip_nested_aggregates,
                                       ev.skip_error_values, ev.implicit_intersection);
        (void)ev.eval(tree(4));
        EXPECT_EQ(before, std::tuple(ev.clamp_whole_ranges, ev.row_visibility_mode, ev.skip_nested_aggregates,
                                     ev.skip_error_values, ev.implicit_intersection));
        EXPECT_EQ(ev.eval_depth, 0u);
    }
}

}  // namespace

namespace {

TEST(ArgumentShaping, SingleValues) {
    auto ev = workbook();
    for (int r = 1; r <= 5; ++r) ev.values.insert("Sheet1!A" + std::to_string(r), num(r));
    for (int c = 0; c < 5; ++c) ev.values.insert("Sheet1!" + std::string(1, static_cast<char>('A' + c)) + "9", num(90 + c));
    ev.values.insert("Sheet1!B1", err(ErrorKind::Div0));
    ev.skip_error_values = true;
    ev.row_visibility_mode = 2;
    struct Case {
        const char* what;
        std::uint32_t row;
        bool intersect;
        Expr e;
        ExcelValue want;
    };
    const std::vector<Case> cases = {
        {"column from C3", 3, true, Expr::reference("A1:A5"), num(3)},
        {"column from C7", 7, true, Expr::reference("A1:A5"), err(ErrorKind::Value)},
        {"mode off", 7, false, Expr::reference("A1:A5"), num(1)},
        {"row from C9", 9, true, Expr::reference("A9:E9"), num(92)},
        {"block", 3, true, Expr::reference("A1:B5"), err(ErrorKind::Value)},
        {"single cell", 7, true, Expr::reference("A2"), num(2)},
        {"filters off inside", 1, false, Expr::reference("B1:B3"), err(ErrorKind::Div0)},
        {"unstored", 1, false, Expr::reference("Z1:Z3"), ExcelValue::blank()},
        {"scalar", 1, true, Expr::number(4), num(4)},
        {"array literal", 1, true, array_literal(1, 2, {txt("a"), num(2)}), txt("a")},
        {"empty array", 1, false, array_literal(0, 0, {}), ExcelValue::blank()},
    };
    for (const auto& c : cases) {
        at(ev, c.row, 3);
        ev.implicit_intersection = c.intersect;
        EXPECT_EQ(ev.eval_single_value(c.e), c.want) << c.what;
        EXPECT_TRUE(ev.skip_error_values);
        EXPECT_EQ(ev.row_visibility_mode, 2);
    }
}

TEST(ArgumentShaping, WidenedSingleCells) {
    auto ev = workbook();
    at(ev, 1, 10);
    for (int r = 2; r <= 4; ++r) {
        ev.values.insert("Sheet1!B" + std::to_string(r), num(10 * r + 2));
        ev.values.insert("Sheet1!C" + std::to_string(r), num(10 * r + 3));
    }
    ev.values.insert("Sheet2!XFD1", num(7));
    const std::vector<ExcelValue> block = {num(22), num(23), num(32), num(33), num(42), num(43)};
    EXPECT_EQ(ev.expand_single_cell_range(Expr::reference("B2"), 3, 2), block);
    EXPECT_EQ(ev.expand_single_cell_range(Expr::reference("$B$2:B2"), 3, 2), block);
    EXPECT_EQ(ev.expand_single_cell_range(Expr::reference("B2:C4"), 1, 1), block);
    EXPECT_EQ(ev.expand_single_cell_range(Expr::reference("B2:C4"), 5, 5), block);
    EXPECT_EQ(ev.expand_single_cell_range(Expr::reference("B2"), 1, 1), std::vector<ExcelValue>{num(22)});
    EXPECT_EQ(ev.expand_single_cell_range(Expr::number(5), 3, 2), std::vector<ExcelValue>{num(5)});
    EXPECT_EQ(ev.expand_single_cell_range(Expr::reference("Sheet2!XFD1"), 1, 2),
              (std::vector<ExcelValue>{num(7), ExcelValue::blank()}));
    EXPECT_EQ(ev.expand_single_cell_range(Expr::reference("B2"), 5'000'000, 1),
              std::vector<ExcelValue>{err(ErrorKind::Value)});
    // Widened reads are traced once each.
    ev.values.start_formula_reads({graph::CellId(0, 3, 3)});
    (void)ev.expand_single_cell_range(Expr::reference("B2"), 3, 2);
    EXPECT_EQ(ev.values.take_formula_reads(), std::vector<graph::CellId>{graph::CellId(0, 3, 3)});
}

TEST(ArgumentShaping, ValuesOfAreas) {
    auto ev = workbook();
    ev.values.insert("Sheet1!A1", num(1));
    ev.values.insert("Sheet2!C1", num(3));
    const ReferenceBounds a{"Sheet1", std::nullopt, false, 1, 2, 1, 1};
    const ReferenceBounds c{"Sheet2", std::nullopt, false, 1, 1, 3, 3};
    const auto one = array(ev.values_of_areas({a}));
    EXPECT_EQ(one.values.values, (std::vector<ExcelValue>{num(1), ExcelValue::blank()}));
    const auto two = ev.values_of_areas({a, c});
    ASSERT_TRUE(std::holds_alternative<Areas>(two));
    ASSERT_EQ(std::get<Areas>(two).areas.size(), 2u);
    EXPECT_EQ(std::get<Areas>(two).areas[1].values.values, std::vector<ExcelValue>{num(3)});
    EXPECT_TRUE(std::get<Areas>(ev.values_of_areas({})).areas.empty());
    const ReferenceBounds huge{"Sheet1", std::nullopt, false, 1, 1'000'000, 1, 5};
    EXPECT_EQ(scalar(ev.values_of_areas({a, huge})), err(ErrorKind::Value));
}

}  // namespace

namespace {

TEST(Eval, ScalarsAggregateArgumentsAndArrays) {
    auto ev = workbook();
    for (int r = 1; r <= 10; ++r) ev.values.insert("Sheet1!A" + std::to_string(r), num(r));
    ev.values.insert("Sheet1!B1", err(ErrorKind::Div0));
    at(ev, 5, 3);
    ev.skip_error_values = true;  // as AGGREGATE's option to ignore errors sets it
    struct Case {
        const char* what;
        std::uint32_t row;
        bool intersect;
        Expr e;
        ExcelValue want;
    };
    const std::vector<Case> cases = {
        {"one-cell range", 5, false, area(2, 1, 2, 1), num(2)},
        {"1 x 2 range", 5, false, area(1, 1, 1, 2), err(ErrorKind::Value)},
        {"empty 1 x 1 array", 5, false, array_literal(1, 1, {}), ExcelValue::blank()},
        {"error cell under the ignore option", 5, false, cell(absolute(1), absolute(2)), err(ErrorKind::Div0)},
        {"A1:A10 from row 5", 5, true, area(1, 1, 10, 1), num(5)},
        {"A1:A10 from row 12", 12, true, area(1, 1, 10, 1), err(ErrorKind::Value)},
        {"text A1:A10 from row 5", 5, true, Expr::reference("A1:A10"), num(5)},
        {"array constant", 5, true, array_literal(1, 3, {num(1), num(2), num(3)}), num(1)},
        {"areas", 5, false, Expr::reference("Sheet1:Sheet2!A1"), err(ErrorKind::Value)},
    };
    for (const auto& c : cases) {
        at(ev, c.row, 3);
        ev.implicit_intersection = c.intersect;
        EXPECT_EQ(ev.eval_scalar(c.e), c.want) << c.what;
        EXPECT_TRUE(ev.skip_error_values) << c.what;
        EXPECT_EQ(ev.implicit_intersection, c.intersect) << c.what;
    }
    // An array constant with no formula cell reduces to its first element.
    FormulaEvaluator loose = workbook();
    loose.implicit_intersection = true;
    EXPECT_EQ(loose.eval_scalar(array_literal(1, 3, {num(1), num(2), num(3)})), num(1));

    // Aggregate arguments: a plain range is read whole, operators keep the mode.
    ev.skip_error_values = false;
    ev.implicit_intersection = true;
    at(ev, 2, 3);
    EXPECT_EQ(array(ev.eval_aggregate_argument(area(1, 1, 3, 1))).values.values,
              (std::vector<ExcelValue>{num(1), num(2), num(3)}));
    EXPECT_TRUE(ev.implicit_intersection);
    EXPECT_EQ(scalar(ev.eval_aggregate_argument(Expr::infix(InfixOp::Mul, area(1, 1, 3, 1), Expr::number(2)))),
              num(4));
    EXPECT_EQ(scalar(ev.eval_aggregate_argument(Expr::unary('-', area(1, 1, 3, 1)))), num(-2));
    EXPECT_EQ(array(ev.eval_aggregate_argument(Expr::unary('+', area(1, 1, 3, 1)))).values.values.size(), 3u);

    // Arrays.
    ev.implicit_intersection = false;
    const auto one = array(ev.eval_as_array(Expr::number(7)));
    EXPECT_EQ(one.values.values, std::vector<ExcelValue>{num(7)});
    EXPECT_FALSE(one.origin);
    EXPECT_EQ(scalar(ev.eval_as_array(Expr::reference("#N/A"))), err(ErrorKind::NA));
    EXPECT_EQ(array(ev.eval_as_array(area(1, 1, 2, 1))).values.rows, 2u);
    ASSERT_TRUE(std::holds_alternative<Areas>(ev.eval(Expr::reference("Sheet1:Sheet2!A1"))));
    EXPECT_EQ(scalar(ev.eval_as_array(Expr::reference("Sheet1:Sheet2!A1"))), err(ErrorKind::Value));
}

TEST(Eval, ReferenceOperatorsInValueContext) {
    auto ev = workbook();
    at(ev, 10, 10);
    for (std::uint32_t r = 1; r <= 4; ++r) {
        for (std::uint16_t c = 1; c <= 4; ++c) ev.values.insert_id(graph::CellId(0, r, c), num(r * 10 + c));
    }
    ev.values.insert_id(graph::CellId(1, 3, 3), num(99));
    auto ref = [](const char* t) { return Expr::reference(t); };
    auto op = [](InfixOp o, Expr l, Expr r) { return Expr::infix(o, std::move(l), std::move(r)); };
    struct Case {
        const char* what;
        Expr e;
        std::vector<std::vector<double>> areas;  // first values of each area, row-major
        std::optional<ErrorKind> error;
    };
    const std::vector<Case> cases = {
        {"A1:B2 from two cells", op(InfixOp::Range, ref("A1"), ref("B2")), {{11, 12, 21, 22}}, {}},
        {"A1:B2:C3 widens", op(InfixOp::Range, ref("A1:B2"), ref("C3")), {{11, 12, 13, 21, 22, 23, 31, 32, 33}}, {}},
        {"position-independent corners", op(InfixOp::Range, area(2, 2, 2, 2), area(3, 3, 3, 3)), {{22, 23, 32, 33}}, {}},
        {"different sheets", op(InfixOp::Range, ref("A1:B2"), ref("Sheet2!C3")), {}, ErrorKind::Value},
        {"error literal operand", op(InfixOp::Range, ref("#REF!"), ref("A1")), {}, ErrorKind::Ref},
        {"value operand", op(InfixOp::Range, ref("A1"), Expr::number(2)), {}, ErrorKind::Value},
        {"name operand", op(InfixOp::Range, ref("A1"), Expr::name("X")), {}, ErrorKind::Name},
        {"union in order", op(InfixOp::Union, ref("A1:B1"), ref("C3")), {{11, 12}, {33}}, {}},
        {"union across sheets", op(InfixOp::Union, ref("C3"), ref("Sheet2!C3")), {{33}, {99}}, {}},
        {"union's first error", op(InfixOp::Union, ref("#N/A"), ref("#DIV/0!")), {}, ErrorKind::NA},
        {"disjoint intersection", op(InfixOp::Intersect, ref("A1:B2"), ref("C3:D4")), {}, ErrorKind::Null},
        {"overlap", op(InfixOp::Intersect, ref("A1:C3"), ref("B2:D4")), {{22, 23, 32, 33}}, {}},
        {"sheet case ignored", op(InfixOp::Intersect, ref("Sheet1!A1:B2"), ref("sheet1!B2:C3")), {{22}}, {}},
        {"other sheet never overlaps", op(InfixOp::Intersect, ref("A1:D4"), ref("Sheet2!A1:D4")), {},
         ErrorKind::Null},
        {"intersection of a union", op(InfixOp::Intersect, op(InfixOp::Union, ref("A1:A4"), ref("C1:C4")), ref("A2:D2")),
         {{21}, {23}}, {}},
    };
    for (const auto& c : cases) {
        const EvalValue v = ev.eval(c.e);
        if (c.error) {
            EXPECT_EQ(scalar(v), err(*c.error)) << c.what;
            continue;
        }
        std::vector<std::vector<double>> got;
        auto collect = [&](const ArrayValue& a) {
            std::vector<double> values;
            for (const auto& x : a.values.values) {
                const auto* n = std::get_if<ExcelValue::Number>(&x.value);
                values.push_back(n ? n->value : -1);
            }
            got.push_back(values);
        };
        if (const auto* a = std::get_if<ArrayValue>(&v)) collect(*a);
        if (const auto* list = std::get_if<Areas>(&v)) {
            for (const auto& a : list->areas) collect(a);
        }
        EXPECT_EQ(got, c.areas) << c.what;
    }
    EXPECT_EQ(ev.eval_depth, 0u);

    // A rectangle made by an operator keeps its place for implicit
    // intersection: E1:E2:E4 from row 3 is E3, from row 10 #VALUE!.
    ev.implicit_intersection = true;
    const Expr widened = op(InfixOp::Mul, op(InfixOp::Range, ref("C1:C2"), ref("C4")), Expr::number(1));
    const Expr overlap = op(InfixOp::Add, op(InfixOp::Intersect, ref("C1:C4"), ref("A1:D4")), Expr::number(0));
    at(ev, 3, 6);
    EXPECT_EQ(scalar(ev.eval(widened)), num(33));
    EXPECT_EQ(scalar(ev.eval(overlap)), num(33));
    at(ev, 10, 6);
    EXPECT_EQ(scalar(ev.eval(widened)), err(ErrorKind::Value));
    EXPECT_EQ(scalar(ev.eval(overlap)), err(ErrorKind::Value));
    ev.implicit_intersection = false;
}

TEST(Eval, ReferenceMethodDepthAndWholeColumns) {
    auto ev = workbook();
    at(ev, 1, 1);
    ev.values.insert_id(graph::CellId(0, 3, 2), num(5));
    // A:B:C1 is two whole columns widened by a cell: read cut to the used rows.
    const auto v = ev.eval(Expr::infix(InfixOp::Range, Expr::reference("A:B"), Expr::reference("C1")));
    const auto a = array(v);
    EXPECT_EQ(a.values.rows, 3u);
    EXPECT_EQ(a.values.columns, 3u);
    // Unions nested past the reference depth give #VALUE!, and the depth is back.
    Expr deep = Expr::reference("A1");
    for (int i = 0; i < 140; ++i) deep = Expr::infix(InfixOp::Union, std::move(deep), Expr::reference("B1"));
    const auto refused = ev.eval_reference_method(deep);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), ErrorKind::Value);
    EXPECT_EQ(scalar(ev.eval(deep)), err(ErrorKind::Value));
    EXPECT_EQ(ev.eval_depth, 0u);
    Expr shallow = Expr::reference("A1");
    for (int i = 0; i < 100; ++i) shallow = Expr::infix(InfixOp::Union, std::move(shallow), Expr::reference("B1"));
    const auto list = ev.eval_reference_method(shallow);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->size(), 101u);
}

}  // namespace
