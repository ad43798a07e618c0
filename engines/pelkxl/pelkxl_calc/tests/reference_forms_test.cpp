// Expressions as rectangles (defined names, INDEX, OFFSET, INDIRECT, the
// reference operators), ISREF's test, INDIRECT's texts in A1 and R1C1 form,
// INDIRECT and OFFSET as values, and the trace of the cells they reach.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "eval_text.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/parser.hpp"
#include "pelkxl_formula/reference.hpp"

namespace {

using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;
using calc_test::Case;
using calc_test::evaluate;
using calc_test::shown;

ExcelValue num(double v) { return ExcelValue::number(v); }

// Sheet1, Sheet2 and "My Sheet"; the formula cell is Sheet1!B5.
FormulaEvaluator workbook() {
    FormulaEvaluator ev("Sheet1");
    ev.workbook_sheets = {"Sheet1", "Sheet2", "My Sheet"};
    ev.sheets_set = true;
    for (graph::SheetId i = 0; i < ev.workbook_sheets.size(); ++i) {
        EXPECT_TRUE(ev.graph->intern_sheet(ev.workbook_sheets[i]));
        EXPECT_TRUE(ev.values.seed_sheet(i, ev.workbook_sheets[i]));
    }
    for (int r = 1; r <= 6; ++r) {
        ev.values.insert("Sheet1!A" + std::to_string(r), num(r));
        ev.values.insert("Sheet1!B" + std::to_string(r), num(10 * r));
    }
    ev.values.insert("Sheet2!A1", num(100));
    ev.values.insert("Sheet2!A2", num(200));
    ev.values.insert("My Sheet!A1", num(7));
    ev.current_cell = graph::CellId(0, 5, 2);
    ev.current_formula_key = "Sheet1!B5";
    ev.defined_names = {
        {"BLOCK", "=Sheet1!$A$1:$B$4"}, {"RATES", "=Sheet1!$A$1:$A$5"}, {"TWO", "=1+1"},
        {"SELFR", "=SELFR:A1"},         {"BAD", "=SUM("},               {"ALIASED", "=Block"},
    };
    ev.sheet_defined_names["Sheet2"] = {{"LOCAL", "=A1:A2"}};
    return ev;
}

void expect_balanced(const FormulaEvaluator& ev, const std::string& what) {
    EXPECT_EQ(ev.eval_depth, 0u) << what;
    EXPECT_TRUE(ev.active_names.empty()) << what;
    EXPECT_TRUE(ev.sheet_context.empty()) << what;
    EXPECT_TRUE(ev.lexical_scopes.empty()) << what;
}

std::string shown_error(ErrorKind k) { return shown(ExcelValue::error(k)); }

// The rectangles as "Sheet!A1:B2" joined by commas, or the error.
std::string rectangles(FormulaEvaluator& ev, const std::string& formula) {
    const auto tree = parser::parse(formula);
    if (!tree) return "parse error: " + tree.error();
    const auto list = ev.eval_reference_method(*tree);
    if (!list) return shown_error(list.error());
    std::string out;
    namespace ref = pelkxl_formula::reference;
    for (const auto& b : *list) {
        if (!out.empty()) out += ",";
        out += b.sheet + "!" + ref::col_letter(b.first_col) + std::to_string(b.first_row);
        if (b.first_row != b.last_row || b.first_col != b.last_col) {
            out += ":" + ref::col_letter(b.last_col) + std::to_string(b.last_row);
        }
    }
    return out;
}

TEST(ReferenceForms, Rectangles) {
    auto ev = workbook();
    const std::vector<Case> cases = {
        {"(A1:B2,C3)", "Sheet1!A1:B2,Sheet1!C3"},
        {"A1:B2 C3:D4", "#NULL!"},
        {"A1:C3 B2:D4", "Sheet1!B2:C3"},
        {"Sheet1!A1:B2 sheet1!B2:C3", "Sheet1!B2"},
        {"A1:B2:Sheet2!C3", "#VALUE!"},
        {"A1:B2:D4", "Sheet1!A1:D4"},
        {"1+2", "#VALUE!"},
        // Defined names: ranges, aliases, the name's own sheet, self-reference.
        {"Block", "Sheet1!A1:B4"},
        {"Aliased", "Sheet1!A1:B4"},
        {"Block C3:C9", "#NULL!"},
        {"Block B2:C3", "Sheet1!B2:B3"},
        {"Sheet2!Local", "Sheet2!A1:A2"},
        {"SelfR", "#NAME?"},
        {"Bad", "#NAME?"},
        {"Nope", "#NAME?"},
        {"Two", "#VALUE!"},
        // INDEX.
        {"INDEX(A1:C3,2)", "Sheet1!A2"},
        {"INDEX(A1:C1,2)", "Sheet1!B1"},
        {"INDEX(A1:C3,0,2)", "Sheet1!B1:B3"},
        {"INDEX(A1:C3,2,0)", "Sheet1!A2:C2"},
        {"INDEX(A1:C3,,)", "Sheet1!A1:C3"},
        {"INDEX(A1:C3,3,3)", "Sheet1!C3"},
        {"INDEX(A1:C3,4,1)", "#REF!"},
        {"INDEX(A1:C3,1,4)", "#REF!"},
        {"INDEX(A1:C3,-1,1)", "#VALUE!"},
        {"INDEX(A1:C3,2.9,1.2)", "Sheet1!A2"},
        {"INDEX((A1,B2),1)", "#VALUE!"},
        {"INDEX(A1:C3,1/0)", "#DIV/0!"},
        {"INDEX(Block,2,2)", "Sheet1!B2"},
        // OFFSET.
        {"OFFSET(A1,0,0,-2,1)", "#REF!"},
        {"OFFSET(B5,0,0,-2,1)", "Sheet1!B4:B5"},
        {"OFFSET(A1,1,1,0)", "#REF!"},
        {"OFFSET(A1,1,1,-0.5)", "#VALUE!"},
        {"OFFSET(A1,1,1,0.5)", "#REF!"},
        {"OFFSET(A1,\"2\",\"x\")", "#VALUE!"},
        {"OFFSET(A1,\"2\",TRUE)", "Sheet1!B3"},
        {"OFFSET(A1,1048576,0)", "#REF!"},
        {"OFFSET(A1,-1,0)", "#REF!"},
        {"OFFSET(A1:B2,1,1)", "Sheet1!B2:C3"},
        {"OFFSET(A1,1,1,2,3)", "Sheet1!B2:D3"},
        {"OFFSET(D4,-1,-1,-3,-3)", "Sheet1!A1:C3"},
        {"OFFSET(A1,1/0,0)", "#DIV/0!"},
        {"OFFSET(Sheet2!A1,1,0)", "Sheet2!A2"},
        {"OFFSET(XFD1,0,1)", "#REF!"},
        {"OFFSET(A1,0,0,1048577)", "#REF!"},
        {"OFFSET((A1,B2),0,0)", "#VALUE!"},
        {"OFFSET(#REF!,0,0)", "#REF!"},
        {"OFFSET(INDEX(A1:C3,2,2),1,1)", "Sheet1!C3"},
        // INDIRECT and XLOOKUP.
        {"INDIRECT(\"B2\")", "Sheet1!B2"},
        {"INDIRECT(\"R2C3\",FALSE)", "Sheet1!C2"},
        {"INDIRECT({\"A1\",\"B2\"})", "#VALUE!"},
        {"INDIRECT(\"Nope!A1\")", "#REF!"},
        {"INDIRECT(\"Rates\")", "Sheet1!A1:A5"},
        {"INDIRECT(\"A1\"):B3", "Sheet1!A1:B3"},
        {"XLOOKUP(1,A1:A3,B1:B3)", "#VALUE!"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rectangles(ev, c.formula), c.want) << c.formula;
        expect_balanced(ev, c.formula);
    }
    // A binding holds a value, not a place.
    ev.lexical_scopes.push_back({{"BLOCK", LexicalBinding{num(1)}}});
    EXPECT_EQ(rectangles(ev, "Block"), "#VALUE!");
    ev.lexical_scopes.clear();
}

TEST(ReferenceForms, NamesAsReferencesInValueContext) {
    auto ev = workbook();
    for (const Case& c : std::vector<Case>{
             {"Block B2:C3", "{20;30}"},
             {"(Sheet2!Local)", "{100;200}"},
             {"OFFSET(A1,1,1):B3", "{20;30}"},
         }) {
        EXPECT_EQ(evaluate(ev, c.formula), c.want) << c.formula;
        expect_balanced(ev, c.formula);
    }
}

TEST(ReferenceForms, YieldsReference) {
    auto ev = workbook();
    const std::vector<std::pair<const char*, bool>> cases = {
        {"IF(TRUE,A1,1)", true},      {"IF(FALSE,A1)", false},     {"IF(FALSE,1,B2)", true},
        {"IF(\"x\",A1,B1)", false},   {"CHOOSE(2,1,A1)", true},    {"CHOOSE(3,A1,B1)", false},
        {"CHOOSE(0,A1,B1)", false},   {"CHOOSE(1/0,A1)", false},   {"A1", true},
        {"A:A", true},                {"1", false},                {"\"A1\"", false},
        {"Block", true},              {"Nope", false},             {"INDIRECT(\"A1\")", true},
        {"INDIRECT(\"Nope!A1\")", false}, {"OFFSET(A1,1,1)", true}, {"A1:B2 C3:D4", false},
        {"(A1,B2)", true},            {"PERCENTOF(1,2)", false},
    };
    for (const auto& [formula, want] : cases) {
        const auto tree = parser::parse(formula);
        ASSERT_TRUE(tree) << formula;
        EXPECT_EQ(ev.expression_yields_reference(*tree), want) << formula;
        expect_balanced(ev, formula);
    }
}

TEST(ReferenceForms, IndirectTexts) {
    auto ev = workbook();
    struct TextCase {
        const char* text;
        bool a1;
        const char* want;
    };
    const std::vector<TextCase> cases = {
        {"R2C3", false, "C2"},
        {"r2c3", false, "C2"},
        {"R[1]C[-1]", false, "A6"},
        {"R[+1]C", false, "B6"},
        {"RC", false, "B5"},
        {"R3", false, "3:3"},
        {"C2", false, "B:B"},
        {"R1:R3", false, "1:3"},
        {"R1C1:R2C2", false, "A1:B2"},
        {"R1C1:R2", false, "#REF!"},
        {"R0C1", false, "#REF!"},
        {"R1C16385", false, "#REF!"},
        {"R[-5]C", false, "#REF!"},
        {"R1C1x", false, "#REF!"},
        {"R[1C1", false, "#REF!"},
        {"A1", false, "#REF!"},
        {"Sheet2!R1C1", false, "Sheet2!A1"},
        {"My Sheet!R1C1", false, "'My Sheet'!A1"},
        {"A1", true, "A1"},
        {"$B$2:C3", true, "$B$2:C3"},
        {"My Sheet!A1", true, "'My Sheet'!A1"},
        {"'My Sheet'!A1", true, "'My Sheet'!A1"},
        {"sheet2!A1", true, "sheet2!A1"},
        {"Other!A1", true, "#REF!"},
        {"Sheet1:Sheet2!A1", true, "#REF!"},
        {"Rates", true, "Sheet1!$A$1:$A$5"},
        {"Two", true, "#REF!"},
        {"Nope", true, "#REF!"},
        {"", true, "#REF!"},
        {"A1:", true, "#REF!"},
    };
    for (const auto& c : cases) {
        const auto t = ev.indirect_reference_text(ExcelValue::text(c.text), c.a1);
        EXPECT_EQ(t ? *t : shown_error(t.error()), c.want) << c.text << " a1=" << c.a1;
    }
    // R1C1 texts are read from the formula cell; without one from A1.
    ev.current_formula_key = "Sheet1!A1";
    EXPECT_FALSE(ev.indirect_reference_text(ExcelValue::text("R[-1]C"), false));
    ev.current_formula_key.reset();
    EXPECT_EQ(ev.indirect_reference_text(ExcelValue::text("R[1]C[1]"), false).value_or(""), "B2");
    // Errors pass; a number is its text; a bound name is no reference.
    EXPECT_EQ(ev.indirect_reference_text(ExcelValue::error(ErrorKind::NA), true).error(), ErrorKind::NA);
    EXPECT_EQ(ev.indirect_reference_text(num(1), true).error(), ErrorKind::Ref);
    ev.lexical_scopes.push_back({{"RATES", LexicalBinding{num(1)}}});
    EXPECT_EQ(ev.indirect_reference_text(ExcelValue::text("Rates"), true).error(), ErrorKind::Ref);
    ev.lexical_scopes.clear();

    // Argument shapes and counts.
    ev.current_formula_key = "Sheet1!B5";
    const auto two = ev.indirect_reference_texts({*parser::parse("{\"A1\",\"B2\"}")});
    ASSERT_TRUE(two);
    EXPECT_EQ(two->texts, (std::vector<std::string>{"A1", "B2"}));
    EXPECT_EQ(two->rows, 1u);
    EXPECT_EQ(two->columns, 2u);
    const auto one = parser::Expr::text("A1");
    EXPECT_EQ(ev.indirect_reference_texts({one, one, one}).error(), ErrorKind::Value);
    EXPECT_EQ(ev.indirect_reference_texts({}).error(), ErrorKind::Value);
    EXPECT_EQ(ev.indirect_reference_texts({*parser::parse("{\"A1\",\"x\"}")}).error(), ErrorKind::Ref);
    EXPECT_EQ(ev.indirect_reference_texts({one, parser::Expr::text("maybe")}).error(), ErrorKind::Value);
    expect_balanced(ev, "texts");
}

TEST(ReferenceForms, IndirectAndOffsetValues) {
    auto ev = workbook();
    const std::vector<Case> cases = {
        {"INDIRECT(\"A2\")", "2"},
        {"INDIRECT(\"a2:b3\")", "{2,20;3,30}"},
        {"INDIRECT(\"R2C1\",FALSE)", "2"},
        {"INDIRECT(\"R2C1\",0)", "2"},
        {"INDIRECT(\"My Sheet!A1\")", "7"},
        {"INDIRECT(\"'My Sheet'!A1\")", "7"},
        {"INDIRECT(\"Sheet2!A1:A2\")", "{100;200}"},
        {"INDIRECT({\"A1\",\"B2\"})", "{1,20}"},
        {"INDIRECT({\"A1\";\"A1:A2\"})", "{1;#VALUE!}"},
        {"INDIRECT(\"Rates\")", "{1;2;3;4;5}"},
        {"INDIRECT(\"Two\")", "#REF!"},
        {"INDIRECT(\"Other!A1\")", "#REF!"},
        {"INDIRECT(1/0)", "#DIV/0!"},
        {"INDIRECT(\"A1\",1/0)", "#DIV/0!"},
        {"INDIRECT(A1)", "#REF!"},
        {"OFFSET(A1,1,0)", "{2}"},
        {"OFFSET(A1,1,0,2,2)", "{2,20;3,30}"},
        {"OFFSET(B5,0,0,-2,1)", "{40;50}"},
        {"OFFSET(A1,0,0,-2,1)", "#REF!"},
        {"OFFSET(Sheet2!A1,1,0)", "{200}"},
        {"OFFSET(A1,2,0)+OFFSET(A1,0,1)", "{13}"},
        {"OFFSET(A1,0,0,2048,2049)", "#VALUE!"},
        {"OFFSET(A1,0,0,1048576,2)", "{1,10;2,20;3,30;4,40;5,50;6,60}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(evaluate(ev, c.formula), c.want) << c.formula;
        expect_balanced(ev, c.formula);
    }
}

TEST(ReferenceForms, DynamicTrace) {
    auto ev = workbook();
    // Nothing is recorded without a trace.
    EXPECT_EQ(evaluate(ev, "INDIRECT(\"A1\")"), "1");
    ev.dynamic_trace = std::make_shared<Guarded<DynamicTrace>>();
    const DynamicTrace& trace = ev.dynamic_trace->value;

    EXPECT_EQ(evaluate(ev, "INDIRECT(\"A1:A10\")"), "{1;2;3;4;5;6;_;_;_;_}");
    EXPECT_EQ(trace.counted, 10u);
    EXPECT_EQ(trace.reads.size(), 10u);
    EXPECT_TRUE(trace.reads.contains("Sheet1!A10"));
    // Repeats count again but add no keys; OFFSET and other sheets record too.
    EXPECT_EQ(evaluate(ev, "OFFSET(A1,1,0,2,1)"), "{2;3}");
    EXPECT_EQ(evaluate(ev, "INDIRECT(\"Sheet2!A1\")"), "100");
    EXPECT_EQ(trace.counted, 13u);
    EXPECT_EQ(trace.reads.size(), 11u);
    EXPECT_TRUE(trace.reads.contains("Sheet2!A1"));
    // A whole column records its used cells only.
    EXPECT_EQ(evaluate(ev, "INDIRECT(\"C:C\")").substr(0, 2), "{_");
    EXPECT_EQ(trace.counted, 13u + 6u);
    EXPECT_TRUE(trace.reads.contains("Sheet1!C6"));
    EXPECT_FALSE(trace.reads.contains("Sheet1!C7"));

    // Past the budget the trace closes, adds nothing, and the value stands.
    ev.dynamic_trace->value.counted = kMaxDynamicCells - 5;
    const auto keys = trace.reads.size();
    EXPECT_EQ(evaluate(ev, "INDIRECT(\"B1:B6\")"), "{10;20;30;40;50;60}");
    ASSERT_TRUE(trace.budget_error);
    EXPECT_EQ(trace.budget_error->counted, kMaxDynamicCells + 1);
    EXPECT_EQ(trace.budget_error->limit, 16'777'216u);
    EXPECT_EQ(trace.budget_error->kind, 2u);
    EXPECT_EQ(trace.reads.size(), keys);
    EXPECT_EQ(evaluate(ev, "INDIRECT(\"D1\")"), "_");
    EXPECT_EQ(trace.reads.size(), keys);
    EXPECT_EQ(trace.counted, kMaxDynamicCells - 5);
}

}  // namespace
