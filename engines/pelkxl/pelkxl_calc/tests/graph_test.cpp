#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <thread>

#include "pelkxl_calc/graph/dependency_graph.hpp"
#include "pelkxl_calc/graph/reference_text.hpp"

namespace {

using namespace pelkxl_calc::graph;
using pelkxl_calc::parser::Expr;
using pelkxl_calc::parser::RelativeCoordinate;

// Registers a formula on a cell text ("Sheet1!A1"), reading its references from the text.
FormulaId add(DependencyGraph& g, std::string_view cell_text, std::string_view formula,
              const NameTable* names = nullptr) {
    const auto cell = g.cell_from_reference(cell_text, "Sheet1");
    EXPECT_TRUE(cell) << cell_text;
    const std::string sheet = g.sheet_names()[cell->sheet()];
    auto refs = g.extract_references(formula, sheet, names);
    g.insert_node(*cell, FormulaText(std::string(formula)), std::move(refs));
    return *g.formula_at(*cell);
}

std::string range_text(const DependencyGraph& g, const CellRange& r) {
    return *g.format_cell(CellId(r.sheet, r.first_row, static_cast<std::uint16_t>(r.first_column))) + ":" +
           g.format_cell(CellId(r.sheet, r.last_row, static_cast<std::uint16_t>(std::min<std::uint32_t>(
                                                                   r.last_column, kMaxColumn))))
               ->substr(g.sheet_names()[r.sheet].size() + 1);
}

// "cells ... | ranges ... | names ... | dynamic"
std::string describe(const DependencyGraph& g, const FormulaReferences& refs) {
    std::string out = "cells";
    for (CellId c : refs.cells) out += " " + *g.format_cell(c);
    out += " | ranges";
    for (const auto& r : refs.ranges) out += " " + range_text(g, r);
    out += " | names";
    for (const auto& n : refs.names) out += " " + n;
    if (refs.dynamic) out += " | dynamic";
    return out;
}

std::vector<std::string> names_of(const DependencyGraph& g, const std::vector<FormulaId>& ids) {
    std::vector<std::string> out;
    for (FormulaId id : ids) out.push_back(g.public_name(id));
    return out;
}

TEST(DependencyGraph, InternsSheetsIgnoringAsciiCase) {
    DependencyGraph g;
    EXPECT_EQ(g.intern_sheet("Sheet1"), SheetId{0});
    EXPECT_EQ(g.intern_sheet("SHEET1"), SheetId{0});
    EXPECT_EQ(g.known_sheet_id("sheet1"), SheetId{0});
    EXPECT_EQ(g.known_sheet_id("Sheet2"), std::nullopt);
    EXPECT_EQ(g.intern_sheet("Ärger"), SheetId{1});
    EXPECT_EQ(g.known_sheet_id("äRGER"), std::nullopt);  // only A to Z fold
    EXPECT_EQ(g.sheet_names(), (std::vector<std::string>{"Sheet1", "Ärger"}));
}

TEST(DependencyGraph, RefusesTheSheetAfterTheLimit) {
    DependencyGraph g;
    for (int i = 0; i < 65536; ++i) ASSERT_TRUE(g.intern_sheet("S" + std::to_string(i)));
    EXPECT_EQ(g.intern_sheet("one more"), std::unexpected(GraphError{"Excel workbook sheet limit"}));
    EXPECT_EQ(g.intern_sheet("s7"), SheetId{7});
    EXPECT_EQ(g.cell_from_reference("new!A1", "S0"), std::unexpected(GraphError{"Excel workbook sheet limit"}));
    // The recorder adds nothing for a sheet it cannot intern.
    EXPECT_EQ(describe(g, g.extract_references("=new!A1+S1!B2", "S0", nullptr)), "cells S1!B2 | ranges | names");
    EXPECT_EQ(g.sheet_names().size(), 65536u);
}

TEST(DependencyGraph, CellTexts) {
    struct Case {
        std::string_view text;
        std::string expected;  // public text, or the error
    };
    const Case cases[] = {
        {"'It''s'!B2", "It's!B2"},
        {"A1", "Sheet1!A1"},
        {"$C$3", "Sheet1!C3"},
        {"Other!XFD1048576", "Other!XFD1048576"},
        {"Sheet1!A1:B2", "formula graph cell references are canonical A1 cells"},
        {"Sheet1!A0", "formula graph cell references are canonical A1 cells"},
        {"Sheet1!XFE1", "formula graph cell references are canonical A1 cells"},
        {"Sheet1!", "formula graph cell references are canonical A1 cells"},
    };
    for (const auto& c : cases) {
        DependencyGraph g;
        auto cell = g.cell_from_reference(c.text, "Sheet1");
        EXPECT_EQ(cell ? *g.format_cell(*cell) : cell.error().message, c.expected) << c.text;
    }
    DependencyGraph g;
    ASSERT_TRUE(g.intern_sheet("Sheet1"));
    EXPECT_EQ(g.cell_from_reference_known("Unknown!A1", "Sheet1"), std::nullopt);
    EXPECT_EQ(g.cell_from_reference_known("sheet1!B2", "x"), CellId(0, 2, 2));
    EXPECT_EQ(g.cell_from_reference_known("B2", "Sheet1"), CellId(0, 2, 2));
    EXPECT_EQ(g.cell_from_reference_known("Sheet1!B", "Sheet1"), std::nullopt);
    EXPECT_EQ(g.sheet_names().size(), 1u);
}

TEST(DependencyGraph, ExtractsReferencesFromText) {
    const NameTable names = {
        {"Rate", "=Sheet1!$B$1"},         {"Loop", "=Loop+1"},       {"Chain", "=Rate*Other!C1:C2"},
        {"A", "=B"},                      {"B", "=A+Sheet1!D4"},     {"[0]!Local", "=Sheet1!E5"},
        {"Runtime", "=INDIRECT(\"A1\")"}, {"Bare", "Sheet1!F6:G7"},
    };
    struct Case {
        std::string_view formula;
        std::string expected;
    };
    const Case cases[] = {
        {"=ROW(A1)+B1", "cells Sheet1!B1 | ranges | names"},
        {"=COLUMNS(A1:C3)", "cells | ranges | names"},
        {"=ROW((A1))+ROW(A2,A3)", "cells Sheet1!A3 | ranges | names"},
        {"=OFFSET(A1,1,1)", "cells | ranges | names | dynamic"},
        {"=OFFSET(A1,B1,1)", "cells Sheet1!B1 | ranges | names | dynamic"},
        {"=TABLE(A1,B1)", "cells Sheet1!A1 | ranges | names | dynamic"},
        {"=TABLE(A1,B1,C1,D1,E1)", "cells Sheet1!A1 Sheet1!C1 Sheet1!E1 | ranges | names | dynamic"},
        {"=INDIRECT(\"B7\")", "cells | ranges | names | dynamic"},
        {"=_xlfn.SUM(b2)", "cells Sheet1!B2 | ranges | names"},
        {"=SUM(Sheet2!A1:B2)", "cells | ranges Sheet2!A1:B2 | names"},
        {"=SUM(B5:A1)", "cells | ranges Sheet1!A1:B5 | names"},
        {"=SUM(A:A)", "cells | ranges Sheet1!A1:A1048576 | names"},
        {"=SUM(2:3)", "cells | ranges Sheet1!A2:XFD3 | names"},
        {"=Sheet1:Sheet3!B2", "cells Sheet1!B2 Sheet2!B2 Sheet3!B2 | ranges | names"},
        {"=SUM(Sheet3:Sheet2!A1:A2)", "cells | ranges Sheet2!A1:A2 Sheet3!A1:A2 | names"},
        {"=Sheet1:Missing!B2", "cells | ranges | names"},
        {"=[1]Sheet1!A1+A2", "cells Sheet1!A2 | ranges | names [1]Sheet1!A1"},
        {"='C:\\[Book.xlsx]Data'!A1", "cells | ranges | names 'C:\\[Book.xlsx]Data'!A1"},
        {"=Rate*2", "cells Sheet1!B1 | ranges | names"},
        {"=rate", "cells Sheet1!B1 | ranges | names"},
        {"=Loop", "cells | ranges | names"},
        {"=Chain", "cells Sheet1!B1 | ranges Other!C1:C2 | names"},
        {"=A", "cells Sheet1!D4 | ranges | names"},
        {"=[0]!Local", "cells Sheet1!E5 | ranges | names"},
        {"=Runtime", "cells | ranges | names | dynamic"},
        {"=Bare", "cells | ranges Sheet1!F6:G7 | names"},
        {"=Unknown+1", "cells | ranges | names"},
        {"  B3  ", "cells Sheet1!B3 | ranges | names"},
        {"=SUM(A1", "cells | ranges | names"},
        {"=\"A1\"&TRUE", "cells | ranges | names"},
        {"={1,2;3,4}+C9", "cells Sheet1!C9 | ranges | names"},
    };
    for (const auto& c : cases) {
        DependencyGraph g;
        for (const char* s : {"Sheet1", "Sheet2", "Sheet3"}) ASSERT_TRUE(g.intern_sheet(s));
        EXPECT_EQ(describe(g, g.extract_references(c.formula, "Sheet1", &names)), c.expected) << c.formula;
    }
}

TEST(DependencyGraph, ExternalReferenceForms) {
    struct Case {
        std::string_view text;
        bool external;
    };
    const Case cases[] = {
        {"[Book.xlsx]Sheet1!A1", true},
        {"[2]Data!B2", true},
        {"'[Book.xlsx]Data'!A1", true},
        {"'x[y.xlsx'!A1", true},
        {"'[Book]Data'!A1", false},
        {"'Data.xlsx'!A1", false},
    };
    for (const auto& c : cases) {
        DependencyGraph g;
        const auto refs = g.extract_references(c.text, "Sheet1", nullptr);
        EXPECT_EQ(refs.names.contains(std::string(c.text)), c.external) << c.text;
        if (!c.external) {
            EXPECT_EQ(refs.cells.size(), 1u) << c.text;
        }
    }
}

// A tree whose one operand is a reference relative to the formula cell.
std::shared_ptr<const ParsedFormula> tree_with(pelkxl_calc::parser::RelativeReference ref, std::string_view function,
                                               bool scalar = true) {
    std::vector<Expr> args;
    args.push_back(Expr(Expr::RelativeReference{ref}));
    args.push_back(Expr::infix(pelkxl_calc::parser::InfixOp::Add, Expr::number(1),
                               Expr(Expr::RelativeReference{ref})));
    auto parsed = std::make_shared<ParsedFormula>();
    parsed->expr = Expr::function(std::string(function), std::move(args));
    parsed->scalar = scalar;
    return parsed;
}

RelativeCoordinate rel(std::int64_t offset) { return {true, 0, offset}; }
RelativeCoordinate abs(std::uint32_t v) { return {false, v, 0}; }

TEST(DependencyGraph, BulkReadsPreparedTrees) {
    struct Case {
        pelkxl_calc::parser::RelativeReference ref;
        std::string_view function;
        std::string_view text;
        std::string expected;
    };
    // Formula on Sheet1!B2.
    const Case cases[] = {
        {{abs(1), abs(2), abs(1), abs(2), SheetId{1}, false}, "SUM", "=1", "cells | ranges Sheet2!A1:B2 | names"},
        {{rel(-1), rel(-1), rel(1), rel(1), std::nullopt, true}, "SUM", "=1", "cells Sheet1!C1 | ranges | names"},
        {{rel(-1), rel(-1), rel(1), rel(1), std::nullopt, true}, "ROW", "=1", "cells Sheet1!C1 | ranges | names"},
        {{rel(-2), rel(-2), rel(0), rel(0), std::nullopt, true}, "SUM", "=SUM(Z9)", "cells Sheet1!Z9 | ranges | names"},
        {{abs(1), abs(1), abs(1), abs(1), std::nullopt, true}, "OFFSET", "=OFFSET(D4,1,1)",
         "cells | ranges | names | dynamic"},
        {{abs(1), abs(1), abs(16384), rel(16383), std::nullopt, false}, "SUM", "=SUM(Y1)",
         "cells Sheet1!Y1 | ranges | names"},
    };
    for (const auto& c : cases) {
        DependencyGraph g;
        ASSERT_TRUE(g.intern_sheet("Sheet1"));
        ASSERT_TRUE(g.intern_sheet("Sheet2"));
        std::vector<BulkFormulaRegistration> regs(1);
        regs[0].cell = CellId(0, 2, 2);
        regs[0].text = FormulaText(std::string(c.text));
        regs[0].parsed = tree_with(c.ref, c.function);
        ASSERT_TRUE(g.add_formulas_bulk(std::move(regs), {}));
        EXPECT_EQ(describe(g, g.nodes()[0].references), c.expected) << c.text;
    }
}

TEST(DependencyGraph, BulkRegistration) {
    auto scalar = std::make_shared<ParsedFormula>();
    scalar->scalar = true;
    auto reg = [&](CellId cell, std::string text, bool bare = false) {
        BulkFormulaRegistration r;
        r.cell = cell;
        r.text = FormulaText(std::move(text));
        r.parsed = scalar;
        r.bare_text = bare;
        return r;
    };
    {
        // Chain C1 <- B1 <- A1 given out of order; a precedent cell text and a reference text.
        DependencyGraph g;
        ASSERT_TRUE(g.intern_sheet("Sheet1"));
        std::vector<BulkFormulaRegistration> regs;
        regs.push_back(reg(CellId(0, 1, 1), "=B1+1"));
        regs.push_back(reg(CellId(0, 1, 3), "5"));
        regs.push_back(reg(CellId(0, 1, 2), "C1*2", true));
        regs.push_back(reg(CellId(0, 2, 1), "=1"));
        regs.back().reference_text = "A1";
        regs.back().precedent_cells = {"'Sheet1'!$D$9", "E1"};
        auto order = g.add_formulas_bulk(std::move(regs), {});
        ASSERT_TRUE(order);
        ASSERT_TRUE(order->has_value());
        EXPECT_EQ(names_of(g, (*order)->order),
                  (std::vector<std::string>{"Sheet1!C1", "Sheet1!B1", "Sheet1!A1", "Sheet1!A2"}));
        std::vector<std::string> cells;
        for (CellId c : (*order)->cells) cells.push_back(*g.format_cell(c));
        EXPECT_EQ(cells, (std::vector<std::string>{"Sheet1!A1", "Sheet1!A2", "Sheet1!B1", "Sheet1!C1"}));
        EXPECT_EQ(describe(g, g.nodes()[3].references), "cells Sheet1!A1 Sheet1!E1 Sheet1!D9 | ranges | names");
        EXPECT_EQ(g.formula_text("B1", "Sheet1"), (std::pair<std::string_view, bool>{"C1*2", true}));
        EXPECT_EQ(g.bounds(), (std::pair<std::uint32_t, std::uint32_t>{2, 3}));
    }
    {
        DependencyGraph g;
        ASSERT_TRUE(g.intern_sheet("Sheet1"));
        std::vector<BulkFormulaRegistration> regs;
        regs.push_back(reg(CellId(0, 1, 1), "=B1"));
        regs.push_back(reg(CellId(0, 1, 1), "=C1"));
        EXPECT_EQ(g.add_formulas_bulk(std::move(regs), {}),
                  std::unexpected(GraphError{"bulk formula registrations must have distinct target cells"}));
        EXPECT_TRUE(g.nodes().empty());
    }
    {
        DependencyGraph g;
        ASSERT_TRUE(g.intern_sheet("Sheet1"));
        std::vector<BulkFormulaRegistration> regs;
        regs.push_back(reg(CellId(0, 1, 1), "=B1"));
        regs.push_back(reg(CellId(0, 1, 2), "=1"));
        regs.back().precedent_cells = {"NewSheet!A1:A2"};
        EXPECT_EQ(g.add_formulas_bulk(std::move(regs), {}),
                  std::unexpected(GraphError{"formula graph cell references are canonical A1 cells"}));
        EXPECT_TRUE(g.nodes().empty());
        EXPECT_TRUE(g.formula_by_cell().empty());
        EXPECT_EQ(g.sheet_names().size(), 1u);
    }
    // No schedule, every formula registered.
    struct NoSchedule {
        std::string_view a1;
        std::string_view b1;
    };
    for (const auto& c : {NoSchedule{"=SUM(C:C)", "=1"}, NoSchedule{"=B1", "=A1"}, NoSchedule{"=A1", "=1"},
                          NoSchedule{"=[1]Book!C1", "=1"}, NoSchedule{"=Rate", "=SUM(2:2)"}, NoSchedule{"=INDIRECT(\"C1\")", "=1"}}) {
        DependencyGraph g;
        ASSERT_TRUE(g.intern_sheet("Sheet1"));
        std::vector<BulkFormulaRegistration> regs;
        regs.push_back(reg(CellId(0, 1, 1), std::string(c.a1)));
        regs.push_back(reg(CellId(0, 1, 2), std::string(c.b1)));
        const NameTable names = {{"Rate", "=C1"}};
        auto order = g.add_formulas_bulk(std::move(regs), {{SheetId{0}, names}});
        ASSERT_TRUE(order);
        EXPECT_FALSE(order->has_value()) << c.a1;
        EXPECT_EQ(g.nodes().size(), 2u);
        EXPECT_EQ(g.formula_by_cell().size(), 2u);
    }
}

TEST(DependencyGraph, BulkScheduleMatchesSparseAndDenseSheets) {
    // The same formulas spread far apart (no grid) and packed (grid) give the same schedule shape.
    for (std::uint32_t stride : {1u, 100u}) {
        DependencyGraph g;
        ASSERT_TRUE(g.intern_sheet("S"));
        auto scalar = std::make_shared<ParsedFormula>();
        scalar->scalar = true;
        std::vector<BulkFormulaRegistration> regs;
        const std::uint32_t n = 40;
        for (std::uint32_t i = 0; i < n; ++i) {
            BulkFormulaRegistration r;
            r.cell = CellId(0, 1 + i * stride, 1);
            // Each formula sums every formula above it.
            r.text = FormulaText(i == 0 ? std::string("=1") : "=SUM(A1:A" + std::to_string(1 + (i - 1) * stride) + ")");
            r.parsed = scalar;
            regs.push_back(std::move(r));
        }
        std::reverse(regs.begin(), regs.end());
        auto order = g.add_formulas_bulk(std::move(regs), {});
        ASSERT_TRUE(order) << order.error().message;
        ASSERT_TRUE(order->has_value()) << stride;
        std::vector<std::uint32_t> rows;
        for (FormulaId id : (*order)->order) rows.push_back((g.nodes()[id].cell.row() - 1) / stride);
        std::vector<std::uint32_t> expected(n);
        std::iota(expected.begin(), expected.end(), 0u);
        EXPECT_EQ(rows, expected) << stride;
    }
}

TEST(DependencyGraph, RemovalMovesTheLastFormula) {
    DependencyGraph g;
    const FormulaId a = add(g, "A1", "=1");
    const FormulaId b = add(g, "B9", "=2");
    const FormulaId c = add(g, "C3", "=3");
    EXPECT_EQ(g.bounds(), (std::pair<std::uint32_t, std::uint32_t>{9, 3}));
    g.remove_formula_id(c);
    EXPECT_EQ(g.formula_at(CellId(0, 1, 1)), a);
    EXPECT_EQ(g.formula_at(CellId(0, 9, 2)), b);
    EXPECT_EQ(g.bounds(), (std::pair<std::uint32_t, std::uint32_t>{9, 2}));
    add(g, "C3", "=3");
    g.remove_formula_id(b);
    EXPECT_EQ(g.formula_at(CellId(0, 3, 3)), b);
    EXPECT_EQ(g.formula_at(CellId(0, 9, 2)), std::nullopt);
    EXPECT_EQ(g.formula("C3", "Sheet1"), "=3");
    EXPECT_EQ(g.bounds(), (std::pair<std::uint32_t, std::uint32_t>{3, 3}));
    g.remove_formula_id(std::nullopt);
    EXPECT_EQ(g.nodes().size(), 2u);
    auto parsed = std::make_shared<ParsedFormula>();
    EXPECT_TRUE(g.replace_parsed_formula("C3", "Sheet1", parsed));
    EXPECT_EQ(g.parsed_formula("Sheet1!C3", ""), parsed);
    EXPECT_EQ(g.replace_parsed_formula("D3", "Sheet1", parsed),
              std::unexpected(GraphError{"parsed formulas have registered cells"}));
    EXPECT_EQ(g.replace_parsed_formula("Nowhere!C3", "Sheet1", parsed),
              std::unexpected(GraphError{"parsed formulas have registered cells"}));
}

TEST(EdgeIndex, PrecedentsDependentsAndCells) {
    DependencyGraph g;
    const FormulaId a1 = add(g, "A1", "=B1+1");
    const FormulaId b1 = add(g, "B1", "=2");
    const FormulaId c5 = add(g, "C5", "=1");
    const FormulaId c7 = add(g, "C7", "=1");
    const FormulaId d1 = add(g, "D1", "=SUM(C1:C10)+C5+[1]Book!A1");
    const FormulaId e1 = add(g, "E1", "=E1+1");
    const EdgeIndex& index = g.edge_index();
    ASSERT_FALSE(index.budget_error);
    EXPECT_EQ(index.precedents[a1], std::vector<FormulaId>{b1});
    EXPECT_EQ(index.dependents[b1], std::vector<FormulaId>{a1});
    EXPECT_EQ(index.cell_dependents.at(CellId(0, 1, 2)), std::vector<FormulaId>{a1});
    EXPECT_EQ(index.precedents[d1], (std::vector<FormulaId>{c5, c7}));
    EXPECT_EQ(index.dependents[c5], std::vector<FormulaId>{d1});
    EXPECT_EQ(index.precedents[e1], std::vector<FormulaId>{e1});
    EXPECT_EQ(index.dependents[e1], std::vector<FormulaId>{e1});
    EXPECT_EQ(index.name_dependents.at("[1]Book!A1"), std::set<FormulaId>{d1});
    EXPECT_EQ(*g.dependents_of_cell(CellId(0, 6, 3)), std::set<FormulaId>{d1});
    EXPECT_EQ(*g.dependents_of_cell(CellId(0, 5, 3)), std::set<FormulaId>{d1});
    EXPECT_EQ(g.dependent_cell_texts("C10", "Sheet1"), std::vector<std::string>{"Sheet1!D1"});
    EXPECT_TRUE(g.dependent_cell_texts("C11", "Sheet1").empty());
    EXPECT_TRUE(g.dependent_cell_texts("Nowhere!C1", "Sheet1").empty());
}

TEST(EdgeIndex, BudgetTexts) {
    struct Case {
        budget::DependencyBudgetError error;
        std::string_view text;
    };
    const Case cases[] = {
        {{200000001, 200000000, 0},
         "formula dependency edge budget exceeded: at least 200000001 formula-to-formula edges counted, limit "
         "200000000"},
        {{4294967297, 4294967296, 1},
         "formula reference visit budget exceeded: at least 4294967297 formula references visited counted, limit "
         "4294967296"},
        {{11, 10, 2}, "dynamic reference cell budget exceeded: at least 11 dynamic reference cells counted, limit 10"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text);
}

TEST(EdgeIndex, StopsAtTheBudget) {
    // Formulas in A1:A4; B1 reads A1:A4 (4 edges), B2 reads A1 (1 edge): 5 edges in all.
    auto build = [](budget::Limits limits) {
        DependencyGraph g;
        for (int i = 1; i <= 4; ++i) add(g, "A" + std::to_string(i), "=1");
        add(g, "B1", "=SUM(A1:A4)");
        add(g, "B2", "=A1+SUM(A1:A4)");
        g.set_budget_limits(limits);
        return g.budget_error();
    };
    struct Case {
        budget::Limits limits;
        std::optional<budget::DependencyBudgetError> error;
    };
    const Case cases[] = {
        {{8, 100, 100}, std::nullopt},
        {{7, 100, 100}, budget::DependencyBudgetError{8, 7, 0}},
        {{3, 100, 100}, budget::DependencyBudgetError{4, 3, 0}},
        // Visits: 4 for B1's range, then 1 + 4 for B2 (memoised ranges still count).
        {{100, 9, 100}, std::nullopt},
        {{100, 8, 100}, budget::DependencyBudgetError{9, 8, 1}},
        {{100, 9, 0}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(build(c.limits), c.error) << c.limits.formula_edges << " " << c.limits.reference_visits;
    DependencyGraph g;
    add(g, "A1", "=1");
    add(g, "B1", "=A1");
    g.set_budget_limits({0, 100, 100});
    EXPECT_EQ(g.edge_index().precedents.size(), 0u);
    EXPECT_EQ(g.cycles_for_ids({0, 1}).error().message, g.budget_error()->text());
    EXPECT_FALSE(g.dependents_of_cell(CellId(0, 1, 1)));
    EXPECT_EQ(structure_shift::affected_formula_cells(g, {"Sheet1!A1"}), std::nullopt);
}

TEST(RangeBuckets, SmallRangesInBlocksLargeInAList) {
    struct Case {
        CellRange range;
        std::size_t blocks;  // 0: large
    };
    const Case cases[] = {
        {{0, 1, 2047, 1, 511}, 64},    {{0, 1, 3327, 1, 319}, 0},   {{0, 1, 2048, 1, 1}, 9},
        {{0, 255, 256, 63, 64}, 4},    {{0, 1, kMaxRow, 1, 1}, 0}, {{0, 1, 1, 1, kMaxColumn}, 0},
        {{0, 7, 7, 9, 9}, 1},
    };
    for (const auto& c : cases) {
        index::RangeBuckets b;
        b.insert(c.range, 3);
        EXPECT_EQ(b.blocks.size(), c.blocks) << c.range.last_row << "x" << c.range.last_column;
        EXPECT_EQ(b.large.size(), c.blocks == 0 ? 1u : 0u);
    }
    // A cell covered only by a large range is found through the list.
    DependencyGraph g;
    const FormulaId f = add(g, "Z1", "=SUM(A1:KZ5000)");
    EXPECT_EQ(*g.dependents_of_cell(CellId(0, 4999, 300)), std::set<FormulaId>{f});
    EXPECT_TRUE(g.dependents_of_cell(CellId(0, 5001, 300))->empty());
    EXPECT_EQ(g.edge_index().range_dependents.at(0).large.size(), 1u);
}

TEST(PositionIndex, SparseAndDenseAgree) {
    const std::vector<FormulaId> ids = {9, 2, 5};
    for (std::size_t n : {6u, 7u, 10u, 100u}) {
        index::PositionIndex p(n, ids);
        EXPECT_EQ(p.dense(), n <= 6) << n;
        if (n < 10) continue;
        EXPECT_EQ(p.position(9), 0u);
        EXPECT_EQ(p.position(2), 1u);
        EXPECT_EQ(p.position(5), 2u);
        EXPECT_EQ(p.position(3), index::PositionIndex::kAbsent);
    }
}

// Random formulas over a 6 x 6 block of two sheets.
std::vector<std::pair<std::string, std::string>> random_formulas(std::mt19937& rng, int count) {
    std::uniform_int_distribution<int> row(1, 6), col(0, 5), kind(0, 5), sheet(0, 1);
    auto cell = [&] { return std::string(1, static_cast<char>('A' + col(rng))) + std::to_string(row(rng)); };
    std::map<std::string, std::string> out;
    while (static_cast<int>(out.size()) < count) {
        const std::string where = (sheet(rng) ? "S2!" : "Sheet1!") + cell();
        std::string text = "=1";
        for (int k = 0, n = kind(rng); k < n; ++k) {
            const std::string prefix = sheet(rng) ? "S2!" : "";
            switch (kind(rng)) {
            case 0: text += "+SUM(" + prefix + cell() + ":" + cell() + ")"; break;
            case 1: text += "+N" + std::to_string(row(rng)); break;
            default: text += "+" + prefix + cell(); break;
            }
        }
        out[where] = text;
    }
    return {out.begin(), out.end()};
}

NameTable random_names() { return {{"N1", "=A1"}, {"N2", "=S2!B2:C3"}, {"N3", "=N1+D4"}}; }

TEST(EdgeIndex, IncrementalInsertEqualsRebuild) {
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        const auto formulas = random_formulas(rng, 14);
        const NameTable names = random_names();
        DependencyGraph live;
        ASSERT_TRUE(live.intern_sheet("Sheet1"));
        ASSERT_TRUE(live.intern_sheet("S2"));
        live.edge_index();
        for (const auto& [where, text] : formulas) add(live, where, text, &names);
        ASSERT_TRUE(live.edge_index_built());
        DependencyGraph rebuilt = live;
        rebuilt.set_budget_limits({});
        const EdgeIndex& a = live.edge_index();
        const EdgeIndex& b = rebuilt.edge_index();
        EXPECT_EQ(a.precedents, b.precedents) << round;
        EXPECT_EQ(a.dependents, b.dependents) << round;
        EXPECT_EQ(a.cell_dependents, b.cell_dependents) << round;
        EXPECT_EQ(a.name_dependents, b.name_dependents) << round;
        for (int r = 1; r <= 6; ++r)
            for (int c = 1; c <= 6; ++c)
                for (SheetId s : {SheetId{0}, SheetId{1}})
                    EXPECT_EQ(live.dependents_of_cell(CellId(s, r, c)), rebuilt.dependents_of_cell(CellId(s, r, c)));
    }
}

// Members of every cycle by brute-force reachability over the stored precedents.
std::set<std::set<std::string>> brute_force_cycles(const DependencyGraph& g) {
    const std::size_t n = g.nodes().size();
    std::vector<std::vector<std::uint8_t>> reach(n, std::vector<std::uint8_t>(n, 0));
    const auto& index = g.edge_index();
    for (std::size_t i = 0; i < n; ++i)
        for (FormulaId p : index.precedents[i]) reach[i][p] = 1;
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t i = 0; i < n; ++i)
            if (reach[i][k])
                for (std::size_t j = 0; j < n; ++j)
                    if (reach[k][j]) reach[i][j] = 1;
    std::set<std::set<std::string>> out;
    for (std::size_t i = 0; i < n; ++i) {
        if (!reach[i][i]) continue;
        std::set<std::string> members;
        for (std::size_t j = 0; j < n; ++j)
            if (reach[i][j] && reach[j][i]) members.insert(g.public_name(static_cast<FormulaId>(j)));
        out.insert(members);
    }
    return out;
}

// A cycle is a closed walk: each name reads the next, the last reads the first.
bool is_closed_path(const DependencyGraph& g, const Cycle& cycle, std::size_t path_length) {
    auto id = [&](const std::string& name) { return *g.formula_at(*g.cell_from_reference_known(name, "")); };
    const auto& index = g.edge_index();
    for (std::size_t i = 0; i < path_length; ++i) {
        const auto& pre = index.precedents[id(cycle[i])];
        if (!std::binary_search(pre.begin(), pre.end(), id(cycle[(i + 1) % path_length]))) return false;
    }
    return true;
}

// What the graph answers, in forms that do not depend on formula ids: lists
// given in id order (readers, affected cells) are sorted, cycles keep their
// start and their members, and cyclic regions their members.
struct Snapshot {
    std::vector<Cycle> cycles;
    std::vector<std::string> cells, topological, regions, remaining, affected;
    std::vector<std::pair<std::string, std::string>> formulas;
    std::vector<std::vector<std::string>> readers;
};

Snapshot snapshot(const DependencyGraph& g) {
    Snapshot s;
    s.cycles = *g.cycles_for_ids(g.public_order());
    for (auto& cycle : s.cycles) std::sort(cycle.begin() + 1, cycle.end());
    s.cells = g.formula_cells();
    s.formulas = g.formulas();
    s.topological = *g.topological_order_without_cycles();
    s.remaining = g.partial_topological_order(g.public_order())->second;
    s.regions = *g.cyclic_region_order();
    std::sort(s.regions.begin(), s.regions.end());
    s.affected = *structure_shift::affected_formula_cells(g, {"Sheet1!A1", "S2!C3"});
    std::sort(s.affected.begin(), s.affected.end());
    for (int r = 1; r <= 6; ++r)
        for (int c = 1; c <= 6; ++c)
            for (const char* sheet : {"Sheet1!", "S2!"}) {
                auto readers = g.dependent_cell_texts(
                    sheet + std::string(1, static_cast<char>('A' + c - 1)) + std::to_string(r), "");
                std::sort(readers.begin(), readers.end());
                s.readers.push_back(std::move(readers));
            }
    return s;
}

TEST(Cycles, RandomGraphsAgreeWithBruteForceAndIgnoreRegistrationOrder) {
    std::mt19937 rng(11);
    for (int round = 0; round < 60; ++round) {
        auto formulas = random_formulas(rng, 16);
        const NameTable names = random_names();
        DependencyGraph g;
        ASSERT_TRUE(g.intern_sheet("Sheet1"));
        ASSERT_TRUE(g.intern_sheet("S2"));
        for (const auto& [where, text] : formulas) add(g, where, text, &names);
        const Snapshot expected = snapshot(g);
        std::set<std::set<std::string>> found;
        const auto cycles = g.cycles_for_ids(g.public_order());
        for (const auto& cycle : *cycles) {
            found.insert(std::set<std::string>(cycle.begin(), cycle.end()));
            // The path part of a cycle is a closed walk of at least two members (or one with a self-edge).
            std::size_t path = cycle.size();
            while (path > 1 && !is_closed_path(g, cycle, path)) --path;
            EXPECT_TRUE(is_closed_path(g, cycle, path)) << round;
        }
        EXPECT_EQ(found, brute_force_cycles(g)) << round;
        // Closure of two changed cells against a direct reading of every formula's references.
        const std::set<CellId> changed = {CellId(0, 1, 1), CellId(1, 3, 3)};
        std::vector<std::uint8_t> brute(g.nodes().size(), 0);
        for (bool grew = true; grew;) {
            grew = false;
            for (std::size_t i = 0; i < g.nodes().size(); ++i) {
                if (brute[i]) continue;
                const auto& node = g.nodes()[i];
                auto reads = [&](CellId c) {
                    return node.references.cells.contains(c) ||
                           std::any_of(node.references.ranges.begin(), node.references.ranges.end(),
                                       [&](const CellRange& r) { return r.contains(c); });
                };
                bool hit = changed.contains(node.cell);
                for (CellId c : changed) hit = hit || reads(c);
                for (std::size_t j = 0; j < g.nodes().size() && !hit; ++j) hit = brute[j] && reads(g.nodes()[j].cell);
                if (hit) brute[i] = grew = 1;
            }
        }
        EXPECT_EQ(structure_shift::affected_formula_mask(g, changed, nullptr, {}), brute) << round;
        std::set<std::string> on_cycles;
        for (const auto& m : found) on_cycles.insert(m.begin(), m.end());
        EXPECT_EQ(*g.cycle_cells(), on_cycles);
        // Everything ordered comes after its in-list precedents; the rest is on or after a cycle.
        EXPECT_EQ(expected.topological.size() + expected.remaining.size(), g.nodes().size());
        for (const auto& name : on_cycles)
            EXPECT_TRUE(std::find(expected.remaining.begin(), expected.remaining.end(), name) != expected.remaining.end());
        std::vector<std::string> sorted_remaining = expected.remaining;
        std::sort(sorted_remaining.begin(), sorted_remaining.end());
        EXPECT_EQ(expected.regions, sorted_remaining);

        for (int shuffle = 0; shuffle < 3; ++shuffle) {
            std::shuffle(formulas.begin(), formulas.end(), rng);
            DependencyGraph other;
            // Sheets in the other order too: only public names matter.
            ASSERT_TRUE(other.intern_sheet("S2"));
            ASSERT_TRUE(other.intern_sheet("Sheet1"));
            for (const auto& [where, text] : formulas) add(other, where, text, &names);
            const Snapshot got = snapshot(other);
            EXPECT_EQ(got.cells, expected.cells) << round;
            EXPECT_EQ(got.formulas, expected.formulas) << round;
            EXPECT_EQ(got.topological, expected.topological) << round;
            EXPECT_EQ(got.remaining, expected.remaining) << round;
            EXPECT_EQ(got.readers, expected.readers) << round;
            EXPECT_EQ(got.affected, expected.affected) << round;
            EXPECT_EQ(got.cycles, expected.cycles) << round;
            EXPECT_EQ(got.regions, expected.regions) << round;
        }
    }
}

TEST(Cycles, PartExamples) {
    {
        DependencyGraph g;
        add(g, "A1", "=A2");
        add(g, "A2", "=A1");
        EXPECT_EQ(*g.cycles_for_ids(g.public_order()), (std::vector<Cycle>{{"Sheet1!A1", "Sheet1!A2"}}));
        EXPECT_EQ(*g.cycle_cells(), (std::set<std::string>{"Sheet1!A1", "Sheet1!A2"}));
        add(g, "A3", "=A1*2");
        add(g, "A4", "=5");
        EXPECT_EQ(*g.cyclic_region_order(), (std::vector<std::string>{"Sheet1!A1", "Sheet1!A2", "Sheet1!A3"}));
        EXPECT_EQ(*g.topological_order_without_cycles(), std::vector<std::string>{"Sheet1!A4"});
    }
    {
        DependencyGraph g;
        add(g, "B1", "=B1");
        add(g, "D1", "=1");
        add(g, "C1", "=A1");
        add(g, "A1", "=B1+Data!C1");
        add(g, "Data!C1", "=Sheet1!C1");
        EXPECT_EQ(*g.cycles_for_ids(g.public_order()),
                  (std::vector<Cycle>{{"Data!C1", "Sheet1!C1", "Sheet1!A1"}, {"Sheet1!B1"}}));
        // Started from A1's position in the given list.
        std::vector<FormulaId> ids = {3, 2, 4};
        EXPECT_EQ(*g.cycles_for_ids(ids), (std::vector<Cycle>{{"Sheet1!A1", "Data!C1", "Sheet1!C1"}}));
        EXPECT_EQ(*g.cycles_for_ids({2, 3}), std::vector<Cycle>{});
        EXPECT_EQ(g.cycles_for_ids({99}).error().message, "formula id outside the formula table");
        EXPECT_EQ(*g.partial_topological_ids({}), (std::pair<std::vector<FormulaId>, std::vector<FormulaId>>{}));
    }
    {
        DependencyGraph g;
        add(g, "A1", "=B1+1");
        add(g, "B1", "=1");
        EXPECT_EQ(*g.topological_order_without_cycles(), (std::vector<std::string>{"Sheet1!B1", "Sheet1!A1"}));
        EXPECT_TRUE(g.cyclic_region_order()->empty());
    }
}

TEST(Cycles, CanonicalPathSkipsMembersOffThePath) {
    // A1 reads B1 and C1; B1 reads A1; C1 reads B1: the path is A1, B1 and C1 follows by id.
    DependencyGraph g;
    add(g, "C1", "=B1");
    add(g, "B1", "=A1");
    add(g, "A1", "=B1+C1");
    EXPECT_EQ(*g.cycles_for_ids(g.public_order()), (std::vector<Cycle>{{"Sheet1!A1", "Sheet1!B1", "Sheet1!C1"}}));
    // A dead end (D1 reaches the cycle only through A1) is tried and left.
    DependencyGraph h;
    add(h, "A1", "=B1+C1");
    add(h, "B1", "=D1");
    add(h, "C1", "=A1");
    add(h, "D1", "=B1+C1");
    EXPECT_EQ(*h.cycles_for_ids(h.public_order()),
              (std::vector<Cycle>{{"Sheet1!A1", "Sheet1!B1", "Sheet1!D1", "Sheet1!C1"}}));
}

TEST(Cycles, CompleteComponentSearchIsLinear) {
    DependencyGraph g;
    const int n = 300;
    std::vector<FormulaId> ids;
    for (int i = 1; i <= n; ++i) {
        // Every formula reads every other one except the first: the first
        // member's neighbours all lead through long detours.
        std::string text = "=SUM(A1:A" + std::to_string(n) + ")";
        add(g, "A" + std::to_string(i), text);
    }
    CycleSearchStats stats;
    auto cycles = g.cycles_for_ids(g.public_order(), &stats);
    ASSERT_TRUE(cycles);
    ASSERT_EQ(cycles->size(), 1u);
    EXPECT_EQ((*cycles)[0].size(), static_cast<std::size_t>(n));
    const std::uint64_t edges = std::uint64_t{n} * n;
    EXPECT_LE(stats.path_steps, 2 * edges);
}

TEST(PublicOrder, SortsByPublicName) {
    DependencyGraph g;
    add(g, "Sheet1!B1", "=1");
    add(g, "Sheet1!A10", "=1");
    add(g, "Sheet1!A2", "=1");
    add(g, "Sheet 2!A1", "=1");
    add(g, "Sheet1!AA1", "=1");
    add(g, "Sheet!XFD1048576", "=1");
    add(g, "A!B!C1", "=1");  // a sheet named "A!B" beside "A" falls back to text
    add(g, "A!A1", "=1");
    const std::vector<std::string> expected = {"A!A1",       "A!B!C1",    "Sheet 2!A1", "Sheet!XFD1048576",
                                               "Sheet1!A10", "Sheet1!A2", "Sheet1!AA1", "Sheet1!B1"};
    EXPECT_EQ(g.formula_cells(), expected);
    std::vector<std::string> plain = expected;
    std::sort(plain.begin(), plain.end());
    EXPECT_EQ(plain, expected);
    EXPECT_EQ(names_of(g, g.sorted_ids({0, 1, 2})),
              (std::vector<std::string>{"Sheet1!A10", "Sheet1!A2", "Sheet1!B1"}));
}

TEST(PublicOrder, ListsBareTextsWithAnEqualsSign) {
    DependencyGraph g;
    auto scalar = std::make_shared<ParsedFormula>();
    ASSERT_TRUE(g.intern_sheet("Sheet1"));
    std::vector<BulkFormulaRegistration> regs(3);
    regs[0] = {{}, std::nullopt, FormulaText("SUM(B1)"), scalar, CellId(0, 1, 1), true};
    regs[1] = {{}, std::nullopt, FormulaText(" =B2"), scalar, CellId(0, 2, 1), true};
    regs[2] = {{}, std::nullopt, FormulaText("C1"), scalar, CellId(0, 3, 1), false};
    ASSERT_TRUE(g.add_formulas_bulk(std::move(regs), {}));
    EXPECT_EQ(g.formulas(), (std::vector<std::pair<std::string, std::string>>{
                                {"Sheet1!A1", "=SUM(B1)"}, {"Sheet1!A2", " =B2"}, {"Sheet1!A3", "C1"}}));
    EXPECT_EQ(describe(g, g.nodes()[0].references), "cells Sheet1!B1 | ranges | names");
}

TEST(DynamicDependencies, ReportsReplaceReadsAndRebuildTheIndex) {
    DependencyGraph g;
    add(g, "A1", "=1");
    const FormulaId f = add(g, "C1", "=INDIRECT(\"B\"&A1)");
    const FormulaId b7 = add(g, "B7", "=2");
    EXPECT_EQ(g.dynamic_formula_cells(), std::vector<std::string>{"Sheet1!C1"});
    EXPECT_EQ(g.edge_index().precedents[f], std::vector<FormulaId>{0});
    EXPECT_EQ(g.replace_dynamic_dependencies({{"C1", {"Sheet1!B7"}}, {"Z9", {"A1"}}}, "Sheet1"), true);
    EXPECT_FALSE(g.edge_index_built());
    EXPECT_EQ(g.edge_index().precedents[f], (std::vector<FormulaId>{0, b7}));
    EXPECT_EQ(g.replace_dynamic_dependencies({{"Sheet1!C1", {"B7"}}}, "Sheet1"), false);
    EXPECT_TRUE(g.edge_index_built());
    EXPECT_EQ(g.replace_dynamic_dependencies({{"C1", {"B7:B8"}}}, "Sheet1"),
              std::unexpected(GraphError{"formula graph cell references are canonical A1 cells"}));
    EXPECT_EQ(g.nodes()[f].dynamic_cells, std::set<CellId>{CellId(0, 7, 2)});
    // Spill anchors are read like cells; only growth discards the index.
    EXPECT_TRUE(g.add_spill_anchor_inputs(CellId(0, 1, 1), {CellId(0, 7, 2)}));
    EXPECT_EQ(g.edge_index().precedents[0], std::vector<FormulaId>{b7});
    EXPECT_FALSE(g.add_spill_anchor_inputs(CellId(0, 1, 1), {CellId(0, 7, 2)}));
    EXPECT_TRUE(g.edge_index_built());
}

TEST(DynamicDependencies, CyclesOfActualReads) {
    DependencyGraph g;
    add(g, "A1", "=INDIRECT(\"A2\")");
    add(g, "A2", "=INDIRECT(\"A1\")");
    add(g, "A3", "=A3");
    EXPECT_EQ(*g.cycles_for_ids(g.public_order()), std::vector<Cycle>{{"Sheet1!A3"}});
    const std::map<CellId, std::set<CellId>> reads = {
        {CellId(0, 1, 1), {CellId(0, 2, 1)}}, {CellId(0, 2, 1), {CellId(0, 1, 1)}}, {CellId(0, 9, 9), {}}};
    EXPECT_EQ(*g.cycles_for_reads(reads), (std::vector<Cycle>{{"Sheet1!A1", "Sheet1!A2"}, {"Sheet1!A3"}}));
    EXPECT_EQ(*g.cycles_for_ids(g.public_order()), std::vector<Cycle>{{"Sheet1!A3"}});
}

TEST(DynamicDependencies, PrecedentTexts) {
    DependencyGraph g;
    FormulaReferences refs = g.extract_references("=SUM(A:A)+Other!B2+N+SUM(C1:D1)+SUM(5:5)", "Sheet1", nullptr);
    refs.names.insert("N");
    EXPECT_EQ(*g.precedent_texts(refs, 3, 2),
              (std::set<std::string>{"N", "Other!B2", "Sheet1!A1", "Sheet1!A2", "Sheet1!A3", "Sheet1!A5",
                                     "Sheet1!B5", "Sheet1!C1", "Sheet1!D1"}));
    FormulaReferences big = g.extract_references("=SUM(A1:A99999)+B1", "Sheet1", nullptr);
    ASSERT_TRUE(g.precedent_texts(big, 1, 1));
    EXPECT_EQ(g.precedent_texts(big, 1, 1)->size(), 100000u);
    big = g.extract_references("=SUM(A1:A100001)", "Sheet1", nullptr);
    EXPECT_EQ(g.precedent_texts(big, 1, 1), std::unexpected(CellBudgetError{100001, 100000}));
}

TEST(MaterializedDependents, FindsReadersByCanonicalKey) {
    DependencyGraph g;
    const NameTable names = {};
    add(g, "B1", "=A1");
    add(g, "C1", "=SUM(A:A)");
    add(g, "D1", "=[1]Book!A1+SUM(A1:A60000)");
    add(g, "Data!E1", "=Sheet1!A1");
    auto snapshot = g.formula_dependents(10, 10);
    ASSERT_TRUE(snapshot);
    struct Case {
        std::string_view key;
        std::vector<std::string> readers;
    };
    const Case cases[] = {
        {"Sheet1!A1", {"Data!E1", "Sheet1!B1", "Sheet1!C1", "Sheet1!D1"}},
        {"Sheet1!A10", {"Sheet1!C1", "Sheet1!D1"}},
        {"Sheet1!A11", {"Sheet1!C1", "Sheet1!D1"}},  // in the block of the clamped column
        {"Sheet1!A300", {"Sheet1!D1"}},              // the column was clamped to the used rows
        {"Sheet1!A60000", {"Sheet1!D1"}},
        {"Sheet1!A60001", {}},
        {"'Sheet1'!A1", {}},
        {"Sheet1!$A$1", {}},
        {"sheet1!A1", {}},
        {"A1", {}},
        {"[1]Book!A1", {"Sheet1!D1"}},
        {"nonsense", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(snapshot->of(c.key), c.readers) << c.key;
    EXPECT_EQ(snapshot->name_count, 1u);
    add(g, "F1", "=SUM(A1:A100001)");
    EXPECT_EQ(g.formula_dependents(10, 10).error(), (CellBudgetError{100001, 100000}));
}

TEST(AffectedFormulas, MaskAndCells) {
    // A1 constant -> B1 -> C1; D1 reads column F; E1 and E2 read each other.
    DependencyGraph g;
    add(g, "C1", "=B1+1");
    add(g, "B1", "=A1*2");
    add(g, "D1", "=SUM(F:F)");
    add(g, "E1", "=E2");
    add(g, "E2", "=E1");
    add(g, "G1", "=B1+C1");
    struct Case {
        std::set<std::string> changed;
        std::vector<std::string> seeds;
        std::vector<std::string> marked;
    };
    const Case cases[] = {
        {{}, {}, {}},
        {{"Sheet1!A1"}, {}, {"Sheet1!C1", "Sheet1!B1", "Sheet1!G1"}},
        {{"Sheet1!C1"}, {}, {"Sheet1!C1", "Sheet1!G1"}},
        {{"Sheet1!Z9"}, {}, {}},
        {{}, {"Sheet1!Z9"}, {}},
        {{}, {"Sheet1!C1", "Sheet1!C1"}, {"Sheet1!C1", "Sheet1!G1"}},
        {{"Sheet1!C1"}, {"Sheet1!C1"}, {"Sheet1!C1", "Sheet1!G1"}},
        {{"Sheet1!E1"}, {}, {"Sheet1!E1", "Sheet1!E2"}},
        {{"Sheet1!F900"}, {}, {"Sheet1!D1"}},
    };
    for (const auto& c : cases) {
        std::set<CellId> changed;
        for (const auto& t : c.changed) changed.insert(*g.cell_from_reference_known(t, ""));
        std::vector<CellId> seeds;
        for (const auto& t : c.seeds) seeds.push_back(*g.cell_from_reference_known(t, ""));
        const auto mask = structure_shift::affected_formula_mask(g, changed, nullptr, seeds);
        ASSERT_EQ(mask.size(), g.nodes().size());
        std::vector<std::string> marked;
        for (std::size_t i = 0; i < mask.size(); ++i)
            if (mask[i]) marked.push_back(g.public_name(static_cast<FormulaId>(i)));
        EXPECT_EQ(marked, c.marked);
        if (c.seeds.empty()) {
            EXPECT_EQ(structure_shift::affected_formula_cells(g, c.changed), c.marked);
        }
        const std::set<CellId> seed_set(seeds.begin(), seeds.end());
        EXPECT_EQ(structure_shift::affected_formula_mask(g, changed, &seed_set, {}), mask);
    }
    // Non-canonical texts are ignored.
    for (const char* text : {"Sheet1!a1", "A1", "'Sheet1'!A1", "Sheet1!$A$1", "Nowhere!A1"})
        EXPECT_EQ(structure_shift::affected_formula_cells(g, {text}), std::vector<std::string>{}) << text;
    DependencyGraph empty;
    EXPECT_TRUE(structure_shift::affected_formula_mask(empty, {CellId(0, 1, 1)}, nullptr, {CellId(0, 1, 1)}).empty());
}

TEST(Cycles, LongChainsNeedNoDeepStack) {
    // A1 reads A2, ..., the last reads A1: one cycle through every formula,
    // and a tail of formulas reading the cycle.
    DependencyGraph g;
    ASSERT_TRUE(g.intern_sheet("Sheet1"));
    const std::uint32_t n = 100000;
    for (std::uint32_t r = 1; r <= n + 10; ++r) {
        FormulaReferences refs;
        refs.cells.insert(CellId(0, r < n ? r + 1 : r == n ? 1 : r - 1, 1));
        g.insert_node(CellId(0, r, 1), FormulaText("=0"), std::move(refs));
    }
    const auto cycles = g.cycles_for_ids(g.public_order());
    ASSERT_TRUE(cycles);
    ASSERT_EQ(cycles->size(), 1u);
    EXPECT_EQ((*cycles)[0].size(), n);
    EXPECT_EQ((*cycles)[0][1], "Sheet1!A2");
    const auto regions = g.cyclic_region_order();
    ASSERT_TRUE(regions);
    EXPECT_EQ(regions->size(), n + 10);
    EXPECT_EQ(regions->back(), "Sheet1!A100010");
    EXPECT_TRUE(g.topological_order_without_cycles()->empty());
    EXPECT_EQ(structure_shift::affected_formula_cells(g, {"Sheet1!A5"})->size(), n + 10);
}

TEST(EdgeIndex, ConcurrentReadersShareOneBuild) {
    DependencyGraph g;
    for (int i = 1; i <= 200; ++i) add(g, "A" + std::to_string(i), "=SUM(B1:B200)+A" + std::to_string(i + 1));
    std::vector<const EdgeIndex*> seen(4);
    std::vector<std::thread> readers;
    for (std::size_t t = 0; t < seen.size(); ++t)
        readers.emplace_back([&, t] {
            seen[t] = &g.edge_index();
            (void)g.public_order();
        });
    for (auto& r : readers) r.join();
    for (const EdgeIndex* index : seen) EXPECT_EQ(index, seen[0]);
    EXPECT_EQ(seen[0]->precedents[0], std::vector<FormulaId>{1});
}

TEST(DependencyGraph, CopiesAreIndependent) {
    DependencyGraph g;
    add(g, "A1", "=B1");
    add(g, "B1", "=1");
    g.edge_index();
    DependencyGraph copy = g;
    add(copy, "C1", "=A1");
    EXPECT_EQ(g.nodes().size(), 2u);
    EXPECT_EQ(g.edge_index().precedents.size(), 2u);
    EXPECT_EQ(copy.edge_index().dependents[0], std::vector<FormulaId>{2});
    DependencyGraph moved = std::move(copy);
    EXPECT_EQ(moved.formula_cells(), (std::vector<std::string>{"Sheet1!A1", "Sheet1!B1", "Sheet1!C1"}));
}

}  // namespace
