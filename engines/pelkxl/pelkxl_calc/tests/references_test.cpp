// Reading references: cell keys, rectangles cut to the used extent, the
// exclusions of aggregate arguments and references written as text.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/parser.hpp"

namespace {

using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;

ExcelValue num(double v) { return ExcelValue::number(v); }
ExcelValue err(ErrorKind k) { return ExcelValue::error(k); }

template <class T>
std::optional<ErrorKind> error_of(const std::expected<T, ErrorKind>& r) {
    if (r) return std::nullopt;
    return r.error();
}

// Three sheets registered with the store and the graph, the list authoritative.
FormulaEvaluator workbook() {
    FormulaEvaluator ev("Sheet1");
    ev.workbook_sheets = {"Sheet1", "Sheet2", "Sheet3", "My Sheet"};
    ev.sheets_set = true;
    for (graph::SheetId i = 0; i < ev.workbook_sheets.size(); ++i) {
        EXPECT_TRUE(ev.graph->intern_sheet(ev.workbook_sheets[i]));
        EXPECT_TRUE(ev.values.seed_sheet(i, ev.workbook_sheets[i]));
    }
    return ev;
}

ArrayValue array(const EvalValue& v) {
    const auto* a = std::get_if<ArrayValue>(&v);
    EXPECT_NE(a, nullptr);
    return a ? *a : ArrayValue{};
}

TEST(References, NewEvaluatorDefaults) {
    FormulaEvaluator ev("Data");
    EXPECT_EQ(ev.workbook_sheets, std::vector<std::string>{"Data"});
    EXPECT_EQ(ev.default_sheet, "Data");
    EXPECT_EQ(ev.current_sheet_name(), "Data");
    EXPECT_FALSE(ev.sheets_set);
    EXPECT_EQ(ev.used_extent(), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
    ev.current_formula_key = "Other!C7";
    EXPECT_EQ(ev.current_sheet_name(), "Other");
    ev.sheet_context.push_back("Inner");
    EXPECT_EQ(ev.current_sheet_name(), "Inner");
}

TEST(References, CanonicalKeys) {
    auto ev = workbook();
    ev.default_sheet = "Sheet1";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"sheet2!a1", "Sheet2!A1"},          {"'My Sheet'!$B$3", "My Sheet!B3"}, {"Other!A1", "Other!A1"},
        {"A1:B2", "Sheet1!A1:B2"},          {"Other!A1:B2", "Other!A1:B2"},     {"$c$10", "Sheet1!C10"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(ev.canonical_ref(text), want) << text;
    EXPECT_EQ(ev.canonical_cell_key(std::nullopt, 3, 28, "sheet3"), "Sheet3!AB3");
    EXPECT_EQ(ev.canonical_sheet_name("MY SHEET"), "My Sheet");
    EXPECT_EQ(ev.canonical_sheet_name("Nowhere"), "Nowhere");
}

TEST(References, UsedExtentAndCutting) {
    auto ev = workbook();
    ev.values.insert("Sheet2!B10", num(1));  // used up to row 10 on another sheet
    ev.values.insert("Sheet1!A1", num(5));
    for (int r = 1; r <= 10; ++r) ev.values.insert("Sheet2!A" + std::to_string(r), num(r));

    // A:D on an empty sheet is cut at the workbook's last used row.
    auto ad = ev.materialize_range("Sheet3", 1, 1, 1'048'576, 4, "Sheet1");
    ASSERT_TRUE(ad);
    EXPECT_EQ(ad->values.rows, 10u);
    EXPECT_EQ(ad->values.columns, 4u);
    EXPECT_EQ(ad->declared_size, (std::pair<std::uint32_t, std::uint32_t>{1'048'576, 4}));
    EXPECT_TRUE(ad->from_reference);
    EXPECT_FALSE(ad->origin);
    // Starting below the used rows: cut to the single first row.
    auto below = ev.materialize_range("Sheet3", 20, 1, 1'048'576, 4, "Sheet1");
    ASSERT_TRUE(below);
    EXPECT_EQ(below->values.rows, 1u);

    // The formula being evaluated and registered formulas widen the extent.
    ev.current_formula_key = "Sheet1!E30";
    EXPECT_EQ(ev.used_extent(), (std::pair<std::uint32_t, std::uint32_t>{30, 5}));
    ev.current_formula_key.reset();
    ASSERT_TRUE(ev.graph->cell_from_reference("Sheet3!F40", "Sheet1"));
    ev.graph->insert_node(*ev.graph->cell_from_reference("Sheet3!F40", "Sheet1"), graph::FormulaText("1"), {});
    EXPECT_EQ(ev.used_extent(), (std::pair<std::uint32_t, std::uint32_t>{40, 6}));
    EXPECT_EQ(ev.clamp_to_used_extent(1, 1, 1'048'576, 16'384), (std::pair<std::uint32_t, std::uint32_t>{40, 6}));
    EXPECT_EQ(ev.clamp_to_used_extent(50, 8, 1'048'576, 16'384), (std::pair<std::uint32_t, std::uint32_t>{50, 8}));
    EXPECT_EQ(ev.clamp_to_used_extent(1, 1, 99, 16'384), (std::pair<std::uint32_t, std::uint32_t>{99, 6}));
    EXPECT_EQ(ev.clamp_to_used_extent(1, 1, 99, 3), (std::pair<std::uint32_t, std::uint32_t>{99, 3}));
}

TEST(References, WholeColumnsWithAndWithoutClamping) {
    auto ev = workbook();
    for (int r = 1; r <= 10; ++r) ev.values.insert("Sheet1!A" + std::to_string(r), num(r));
    // One full column is read whole when not clamping.
    auto whole = ev.materialize_range(std::nullopt, 1, 1, 1'048'576, 1, "Sheet1");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->values.rows, 1'048'576u);
    EXPECT_EQ(whole->values.values.size(), 1'048'576u);
    EXPECT_EQ(whole->values.values[9], num(10));
    EXPECT_EQ(whole->values.values[10], ExcelValue::blank());
    EXPECT_FALSE(whole->declared_size);
    // Two columns exceed a million cells: cut.
    auto two = ev.materialize_range(std::nullopt, 1, 1, 1'048'576, 2, "Sheet1");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->values.rows, 10u);
    EXPECT_EQ(two->declared_size, (std::pair<std::uint32_t, std::uint32_t>{1'048'576, 2}));
    // Clamping on (aggregate arguments): the single column is cut too.
    ev.clamp_whole_ranges = true;
    auto clamped = ev.materialize_range(std::nullopt, 1, 1, 1'048'576, 1, "Sheet1");
    ASSERT_TRUE(clamped);
    EXPECT_EQ(clamped->values.rows, 10u);
    EXPECT_EQ(clamped->values.values.back(), num(10));
    EXPECT_EQ(clamped->declared_size, (std::pair<std::uint32_t, std::uint32_t>{1'048'576, 1}));
}

TEST(References, SizeLimit) {
    auto ev = workbook();
    // Not touching the sheet's end: never cut.
    EXPECT_EQ(error_of(ev.materialize_range("Sheet1", 1, 1, 2048, 2049, "Sheet1")), ErrorKind::Value);
    auto exact = ev.materialize_range("Sheet1", 1, 1, 2048, 2048, "Sheet1");
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->values.values.size(), 4'194'304u);
    // Corners in any order.
    ev.values.insert("Sheet1!B2", num(7));
    auto swapped = ev.materialize_range("sheet1", 2, 2, 1, 1, "Sheet1");
    ASSERT_TRUE(swapped);
    EXPECT_EQ(swapped->values.values,
              (std::vector<ExcelValue>{ExcelValue::blank(), ExcelValue::blank(), ExcelValue::blank(), num(7)}));
}

TEST(References, SnapshotAndCellPathsAgree) {
    auto ev = workbook();
    for (int r = 1; r <= 20; ++r) ev.values.insert("Sheet2!B" + std::to_string(r), num(r));
    ev.values.insert("Sheet2!C3", ExcelValue::text("t"));
    auto snap = ev.materialize_range("Sheet2", 1, 1, 20, 3, "Sheet1");  // 60 cells: snapshot
    ASSERT_TRUE(snap);
    EXPECT_EQ(ev.values.cached_snapshots(), 1u);
    ev.skip_error_values = true;  // forces the cell path
    auto cells = ev.materialize_range("Sheet2", 1, 1, 20, 3, "Sheet1");
    ASSERT_TRUE(cells);
    EXPECT_EQ(snap->values.values, cells->values.values);
    EXPECT_EQ(cells->values.values[2 * 3 + 2], ExcelValue::text("t"));
}

TEST(References, AggregateExclusions) {
    auto ev = workbook();
    ev.values.insert("Sheet1!A1", num(1));
    ev.values.insert("Sheet1!A2", num(2));
    ev.values.insert("Sheet1!A3", err(ErrorKind::Div0));
    ev.values.insert("Sheet1!A4", num(4));
    ev.filtered_rows = std::make_shared<const RowSets>(RowSets{{"Sheet1", {2}}});
    ev.hidden_rows = std::make_shared<const RowSets>(RowSets{{"Sheet1", {1}}});
    const auto cell = ev.graph->cell_from_reference("Sheet1!A4", "Sheet1");
    ASSERT_TRUE(cell);
    ev.graph->insert_node(*cell, graph::FormulaText("SUBTOTAL(9,B1:B2)"), {});
    auto parsed = std::make_shared<graph::ParsedFormula>();
    parsed->expr = parser::parse("1+subtotal(9,B1:B2)").value();
    ASSERT_TRUE(ev.graph->replace_parsed_formula("Sheet1!A4", "Sheet1", parsed));

    struct Case {
        std::uint8_t mode;
        bool errors;
        bool nested;
        std::vector<ExcelValue> want;
    };
    const ExcelValue b = ExcelValue::blank();
    const std::vector<Case> cases = {
        {0, false, false, {num(1), num(2), err(ErrorKind::Div0), num(4)}},
        {1, false, false, {num(1), b, err(ErrorKind::Div0), num(4)}},
        {2, false, false, {b, b, err(ErrorKind::Div0), num(4)}},
        {0, true, false, {num(1), num(2), b, num(4)}},
        {0, false, true, {num(1), num(2), err(ErrorKind::Div0), b}},
        {2, true, true, {b, b, b, b}},
    };
    for (const auto& c : cases) {
        ev.row_visibility_mode = c.mode;
        ev.skip_error_values = c.errors;
        ev.skip_nested_aggregates = c.nested;
        auto r = ev.materialize_range("Sheet1", 1, 1, 4, 1, "Sheet1");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->values.values, c.want) << int(c.mode) << c.errors << c.nested;
        // A single cell that is dropped reads as an empty one-by-one range.
        for (int row = 1; row <= 4; ++row) {
            const auto v = ev.resolve_reference_text("A" + std::to_string(row));
            if (c.want[row - 1] == b) {
                EXPECT_EQ(array(v).values.rows, 1u);
                EXPECT_TRUE(array(v).values.values.empty());
            } else {
                EXPECT_EQ(std::get<ExcelValue>(v), c.want[row - 1]);
            }
        }
    }
    EXPECT_FALSE(expr_calls_subtotal_or_aggregate(parser::parse("SUM(A1)+-B2").value()));
    EXPECT_TRUE(expr_calls_subtotal_or_aggregate(parser::parse("-SUM(1,Aggregate(9,4,A1))").value()));
}

TEST(References, ReferenceText) {
    auto ev = workbook();
    ev.values.insert("Sheet1!B2", num(12));
    ev.values.insert("Sheet2!A1", num(21));
    ev.values.insert("Sheet3!A1", num(31));
    ev.values.insert("My Sheet!B2", num(42));
    ev.values.insert("Ghost!A1", num(99));  // a sheet outside the list, stored by text
    ev.named_scalar_values["Rate"] = num(0.5);
    ev.named_range_values["Pair"] = value::RangeValue{{num(1), num(2)}, 1, 2};

    const std::vector<std::pair<std::string, ExcelValue>> scalars = {
        {"Sheet1!B2", num(12)},          {"'My Sheet'!B2", num(42)},      {"sheet2!$A$1", num(21)},
        {"B2", num(12)},                 {"C9", ExcelValue::blank()},      {"Missing!A1", err(ErrorKind::Ref)},
        {"Ghost!A1", num(99)},           {"Ghost!A2", err(ErrorKind::Ref)}, {"#DIV/0!", err(ErrorKind::Div0)},
        {"Rate", num(0.5)},              {"Unknown", err(ErrorKind::Ref)}, {"Sheet1:Nope!A1", err(ErrorKind::Ref)},
        {"Missing!A1:B2", err(ErrorKind::Ref)},
    };
    for (const auto& [text, want] : scalars) {
        const auto v = ev.resolve_reference_text(text);
        ASSERT_TRUE(std::holds_alternative<ExcelValue>(v)) << text;
        EXPECT_EQ(std::get<ExcelValue>(v), want) << text;
    }
    EXPECT_EQ(array(ev.resolve_reference_text("Pair")).values.columns, 2u);

    // Without an authoritative list, unknown sheets read as empty.
    ev.sheets_set = false;
    EXPECT_EQ(std::get<ExcelValue>(ev.resolve_reference_text("Missing!A1")), ExcelValue::blank());
    ev.sheets_set = true;

    // Spans in either direction.
    for (const std::string text : {"Sheet3:Sheet1!A1", "Sheet1:Sheet3!A1"}) {
        const auto v = ev.resolve_reference_text(text);
        const auto* areas = std::get_if<Areas>(&v);
        ASSERT_NE(areas, nullptr) << text;
        ASSERT_EQ(areas->areas.size(), 3u);
        EXPECT_EQ(areas->areas[1].values.values, std::vector<ExcelValue>{num(21)});
        EXPECT_EQ(areas->areas[2].values.values, std::vector<ExcelValue>{num(31)});
    }

    // Whole columns and rows, written backwards.
    ev.values.insert("Sheet1!E10", num(1));
    const auto& ce = array(ev.resolve_reference_text("E:C"));
    EXPECT_EQ(ce.values.columns, 3u);
    EXPECT_EQ(ce.values.rows, 10u);  // cut: three columns exceed a million cells
    EXPECT_EQ(ce.declared_size, (std::pair<std::uint32_t, std::uint32_t>{1'048'576, 3}));
    const auto& rows = array(ev.resolve_reference_text("5:3"));
    EXPECT_EQ(rows.values.rows, 3u);
    EXPECT_EQ(rows.values.columns, 16'384u);  // under a million cells: read whole
    EXPECT_FALSE(rows.declared_size);
}

TEST(References, StoredCellsAndOffsets) {
    auto ev = workbook();
    ReferenceBounds b{"Sheet1", std::nullopt, false, 2, 4, 2, 3};
    EXPECT_EQ(ev.cell_value_at(b, 0, 1), std::nullopt);
    EXPECT_EQ(ev.cell_value_at(b, 4, 1), std::nullopt);
    EXPECT_EQ(ev.cell_value_at(b, 1, 3), std::nullopt);
    EXPECT_EQ(ev.cell_value_at(b, 1, 1), ExcelValue::blank());
    ev.values.insert("Sheet1!C4", num(3));
    ev.values.insert("Sheet1!B2", num(1));
    ev.values.insert("Sheet1!Z9", num(9));
    EXPECT_EQ(ev.cell_value_at(b, 3, 2), num(3));
    const auto stored = ev.lookup_values_in_bounds(b);
    const auto* cells = std::get_if<StoredCells>(&stored);
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->cell_count, 6u);
    ASSERT_EQ(cells->cells.size(), 2u);
    EXPECT_EQ(cells->cells[0], (std::pair<std::uint64_t, ExcelValue>{0, num(1)}));
    EXPECT_EQ(cells->cells[1], (std::pair<std::uint64_t, ExcelValue>{5, num(3)}));
    // Many stored cells, some under text keys, come back sorted.
    FormulaEvaluator loose("Sheet1");
    for (int r = 30; r >= 1; --r) loose.values.insert("Sheet1!A" + std::to_string(r), num(r));
    const auto many = loose.lookup_values_in_bounds({"sheet1", std::nullopt, false, 1, 30, 1, 1});
    ASSERT_EQ(std::get<StoredCells>(many).cells.size(), 30u);
    EXPECT_TRUE(std::is_sorted(std::get<StoredCells>(many).cells.begin(), std::get<StoredCells>(many).cells.end(),
                               [](const auto& x, const auto& y) { return x.first < y.first; }));
    // Values under text keys are read cell by cell too.
    const auto loose_range = loose.materialize_range("Sheet1", 2, 1, 3, 1, "Sheet1");
    ASSERT_TRUE(loose_range);
    EXPECT_EQ(loose_range->values.values, (std::vector<ExcelValue>{num(2), num(3)}));
}

TEST(References, SheetNumbersAndOrigins) {
    auto ev = workbook();
    EXPECT_EQ(ev.sheet_number(std::nullopt), 1u);
    EXPECT_EQ(ev.sheet_number("sheet3!A1"), 3u);
    EXPECT_EQ(ev.sheet_number("'My Sheet'!A1:B2"), 4u);
    EXPECT_EQ(ev.sheet_number("B2"), 1u);
    EXPECT_EQ(error_of(ev.sheet_number("#REF!")), ErrorKind::Ref);
    EXPECT_EQ(error_of(ev.sheet_number("A:A")), ErrorKind::Value);
    EXPECT_EQ(error_of(ev.sheet_number("Missing!A1")), ErrorKind::NA);
    EXPECT_EQ(ev.sheet_origin_text(), "A1");
    ev.sheet_origins = std::make_shared<const std::map<std::string, std::string, std::less<>>>(
        std::map<std::string, std::string, std::less<>>{{"Sheet1", "C5"}});
    EXPECT_EQ(ev.sheet_origin_text(), "C5");
    EXPECT_EQ(sheet_span(ev.workbook_sheets, "SHEET2", "sheet1"), (std::vector<std::string>{"Sheet1", "Sheet2"}));
    EXPECT_EQ(sheet_span(ev.workbook_sheets, "Sheet2", "Nope"), std::nullopt);
}

}  // namespace

namespace {

parser::Expr relative(parser::RelativeCoordinate r1, parser::RelativeCoordinate r2, parser::RelativeCoordinate c1,
                      parser::RelativeCoordinate c2, bool single = false,
                      std::optional<graph::SheetId> sheet = std::nullopt) {
    return parser::Expr(parser::Expr::RelativeReference{parser::RelativeReference{r1, r2, c1, c2, sheet, single}});
}
parser::RelativeCoordinate at(std::uint32_t v) { return {false, v, 0}; }
parser::RelativeCoordinate by(std::int64_t offset) { return {true, 0, offset}; }

TEST(References, ReferenceArguments) {
    auto ev = workbook();
    // No anchor: nothing resolves.
    const auto rect = relative(by(-1), by(1), at(1), at(2));
    EXPECT_EQ(ev.range_argument(rect), std::nullopt);
    EXPECT_EQ(ev.cell_argument(rect), ErrorKind::Ref);

    ev.current_formula_key = "Sheet2!C5";  // anchor through the graph's sheet registry
    auto b = ev.range_argument(rect);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->sheet, "Sheet2");
    EXPECT_EQ(std::tie(b->first_row, b->last_row, b->first_col, b->last_col), std::tuple(4u, 6u, 1u, 2u));
    EXPECT_EQ(ev.cell_argument(rect), std::nullopt);
    // Another sheet by id; written backwards.
    b = ev.range_argument(relative(at(9), at(2), by(1), by(-2), false, graph::SheetId{2}));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->sheet, "Sheet3");
    EXPECT_EQ(std::tie(b->first_row, b->last_row, b->first_col, b->last_col), std::tuple(2u, 9u, 1u, 4u));
    EXPECT_EQ(ev.range_argument(relative(at(1), at(2), at(1), at(2), false, graph::SheetId{40})), std::nullopt);
    // Off the sheet: row 0 and row 1,048,577.
    ev.current_cell = graph::CellId(0, 1, 1);
    for (const auto& off : {relative(by(-1), by(0), at(1), at(2)), relative(by(0), by(1'048'576), at(1), at(2))}) {
        EXPECT_EQ(ev.range_argument(off), std::nullopt);
        EXPECT_EQ(ev.cell_argument(off), ErrorKind::Ref);
    }
    EXPECT_EQ(ev.range_argument(relative(at(1), at(1), at(1), at(1), true)), std::nullopt);

    // Reference text.
    const std::vector<std::pair<std::string, std::optional<std::tuple<std::string, unsigned, unsigned, unsigned, unsigned>>>>
        texts = {
            {"sheet3!B4:A2", std::tuple("Sheet3", 2u, 4u, 1u, 2u)},
            {"3:5", std::tuple("Sheet2", 3u, 5u, 1u, 16'384u)},
            {"D:B", std::tuple("Sheet2", 1u, 1'048'576u, 2u, 4u)},
            {"A1", std::nullopt},
            {"Sheet1:Sheet3!A1:B2", std::nullopt},
            {"#REF!", std::nullopt},
        };
    for (const auto& [text, want] : texts) {
        const auto got = ev.range_argument(parser::Expr::reference(text));
        ASSERT_EQ(got.has_value(), want.has_value()) << text;
        if (got) {
            EXPECT_EQ(std::tuple(got->sheet, got->first_row, got->last_row, got->first_col, got->last_col), *want)
                << text;
        }
    }
    EXPECT_EQ(ev.range_argument(parser::Expr::number(1)), std::nullopt);
    EXPECT_EQ(ev.cell_argument(parser::Expr::reference("#N/A")), ErrorKind::NA);
    EXPECT_EQ(ev.cell_argument(parser::Expr::reference("A1")), std::nullopt);

    // Data-table input keys.
    EXPECT_EQ(ev.single_cell_argument_key(parser::Expr::reference("b$7")), "Sheet2!B7");
    EXPECT_EQ(ev.single_cell_argument_key(parser::Expr::reference("sheet1!B7")), "Sheet1!B7");
    EXPECT_EQ(error_of(ev.single_cell_argument_key(parser::Expr::reference("#DIV/0!"))), ErrorKind::Div0);
    EXPECT_EQ(error_of(ev.single_cell_argument_key(parser::Expr::reference("A1:B2"))), ErrorKind::Value);
    EXPECT_EQ(error_of(ev.single_cell_argument_key(parser::Expr::number(3))), ErrorKind::Value);
}

TEST(References, CellReadsByIdAreTraced) {
    auto ev = workbook();
    ev.values.insert("Sheet2!B3", num(23));
    ev.values.insert("Loose!A1", num(1));  // kept under its text key
    const ReferenceBounds b{"Sheet2", std::nullopt, false, 2, 3, 1, 2};
    ev.values.start_formula_reads({graph::CellId(1, 3, 2)});
    EXPECT_EQ(ev.cell_value_at_id(b, 2, 2, true, 1), num(23));
    EXPECT_EQ(ev.cell_value_at_id(b, 1, 1, true, 1), ExcelValue::blank());
    EXPECT_EQ(ev.cell_value_at_id(b, 3, 1, true, 1), std::nullopt);
    EXPECT_EQ(ev.values.take_formula_reads(), std::vector<graph::CellId>{graph::CellId(1, 3, 2)});
    EXPECT_EQ(ev.cell_value_at_id(b, 2, 2, false, 0), num(23));
}

}  // namespace

namespace {

TEST(References, RangeReadsAreTracedOnce) {
    auto ev = workbook();
    ev.values.insert("Sheet1!A2", num(2));
    ev.values.start_formula_reads({graph::CellId(0, 2, 1), graph::CellId(0, 9, 9)});
    ev.skip_error_values = true;  // the cell path
    ASSERT_TRUE(ev.materialize_range("Sheet1", 1, 1, 3, 2, "Sheet1"));
    EXPECT_EQ(ev.values.take_formula_reads(), std::vector<graph::CellId>{graph::CellId(0, 2, 1)});
}

// Under exclusions only stored cells are checked; an unstored cell is blank
// either way and its read is traced, a stored excluded cell is not read.
TEST(References, FilteredReadsOfUnstoredCells) {
    auto ev = workbook();
    ev.values.insert("Sheet1!A1", num(1));
    ev.values.insert("Sheet1!A3", num(3));  // filtered
    ev.values.insert("Sheet1!A5", err(ErrorKind::NA));
    ev.filtered_rows = std::make_shared<const RowSets>(RowSets{{"Sheet1", {2, 3}}});
    ev.row_visibility_mode = 1;
    ev.skip_error_values = true;
    ev.values.start_formula_reads({graph::CellId(0, 1, 1), graph::CellId(0, 2, 1), graph::CellId(0, 3, 1),
                                   graph::CellId(0, 4, 1), graph::CellId(0, 5, 1)});
    const auto a = ev.materialize_range("Sheet1", 1, 1, 5, 1, "Sheet1");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->values.values, (std::vector<ExcelValue>{num(1), ExcelValue::blank(), ExcelValue::blank(),
                                                         ExcelValue::blank(), ExcelValue::blank()}));
    EXPECT_EQ(ev.values.take_formula_reads(),
              (std::vector<graph::CellId>{graph::CellId(0, 1, 1), graph::CellId(0, 2, 1), graph::CellId(0, 4, 1)}));
}

}  // namespace
