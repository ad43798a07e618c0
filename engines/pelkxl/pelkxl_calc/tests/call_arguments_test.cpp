// The shared argument routines of the function families: readers of one
// value, arrays and counts, optional arguments, lifted arguments, number
// lists, evaluated call arguments, value iteration and sheet numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "eval_text.hpp"
#include "pelkxl_calc/evaluator/call_arguments.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/parser.hpp"

namespace {

using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;
using calc_test::evaluate;
using calc_test::shown;
using parser::Expr;
using value::ErrorKind;
using value::RangeValue;

ExcelValue num(double v) { return ExcelValue::number(v); }
ExcelValue txt(std::string v) { return ExcelValue::text(std::move(v)); }
ExcelValue err(ErrorKind k) { return ExcelValue::error(k); }

// Sheet1 to Sheet4; on Sheet1: A1:A3 1, 2, 3; B1 #N/A; B2 "1,000"; B3
// TRUE; B4 "abc"; B5 #NUM!; C1 empty.
FormulaEvaluator workbook() {
    FormulaEvaluator ev("Sheet1");
    ev.workbook_sheets = {"Sheet1", "Sheet2", "Sheet3", "Sheet4"};
    ev.sheets_set = true;
    for (graph::SheetId i = 0; i < ev.workbook_sheets.size(); ++i) {
        EXPECT_TRUE(ev.graph->intern_sheet(ev.workbook_sheets[i]));
        EXPECT_TRUE(ev.values.seed_sheet(i, ev.workbook_sheets[i]));
    }
    for (std::uint32_t r = 1; r <= 3; ++r) ev.values.insert_id(graph::CellId(0, r, 1), num(r));
    ev.values.insert_id(graph::CellId(0, 1, 2), err(ErrorKind::NA));
    ev.values.insert_id(graph::CellId(0, 2, 2), txt("1,000"));
    ev.values.insert_id(graph::CellId(0, 3, 2), ExcelValue::logical(true));
    ev.values.insert_id(graph::CellId(0, 4, 2), txt("abc"));
    ev.values.insert_id(graph::CellId(0, 5, 2), err(ErrorKind::Num));
    ev.current_cell = graph::CellId(0, 10, 10);
    ev.current_formula_key = "Sheet1!J10";
    return ev;
}

Expr parsed(std::string_view text) {
    auto e = parser::parse(text);
    EXPECT_TRUE(e) << text;
    return e ? std::move(*e) : Expr::missing();
}

std::string kind_or(const std::expected<std::uint64_t, ErrorKind>& v) {
    return v ? std::to_string(*v) : std::string(value::error_text(v.error()));
}

// An array bound to a name, for shapes no formula makes.
void bind_array(FormulaEvaluator& ev, const std::string& name, std::size_t rows, std::size_t columns) {
    ArrayValue a;
    a.values = RangeValue{{}, rows, columns};
    ev.lexical_scopes.emplace_back();
    ev.lexical_scopes.back().emplace(name, LexicalBinding{a});
}

TEST(CallArguments, FirstValuesArraysAndCounts) {
    auto ev = workbook();
    bind_array(ev, "EMPTY", 0, 0);
    bind_array(ev, "WIDE", 1, 16'385);
    EXPECT_EQ(shown(ev.eval_first_value(parsed("{1,2;3,4;5,6}"))), "1");
    EXPECT_EQ(shown(ev.eval_first_value(parsed("EMPTY"))), "_");
    EXPECT_EQ(shown(ev.eval_first_value(parsed("A2:A3"))), "2");
    EXPECT_EQ(shown(ev.eval_first_value(parsed("(A1,A2)"))), "#VALUE!");

    struct Array {
        const char* formula;
        std::string want;  // the array, or the error kind
    };
    for (const auto& c : std::vector<Array>{{"B1", "{#N/A}"},
                                            {"#N/A", "#N/A"},
                                            {"1/0", "#DIV/0!"},
                                            {"Sheet1!B5", "{#NUM!}"},
                                            {"A1:A3", "{1;2;3}"},
                                            {"7", "{7}"},
                                            {"EMPTY", "#VALUE!"},
                                            {"WIDE", "#VALUE!"},
                                            {"(A1,A2)", "#VALUE!"}}) {
        const auto a = ev.eval_array_argument(parsed(c.formula));
        EXPECT_EQ(a ? shown(*a) : std::string(value::error_text(a.error())), c.want) << c.formula;
    }

    struct Count {
        const char* formula;
        std::uint64_t bound;
        std::string want;
    };
    for (const auto& c : std::vector<Count>{{"2.9", 10, "2"},
                                            {"0.5", 10, "#VALUE!"},
                                            {"-3", 10, "#VALUE!"},
                                            {"\"3\"", 10, "3"},
                                            {"\"x\"", 10, "#VALUE!"},
                                            {"TRUE", 10, "1"},
                                            {"1048576", kGridRows, "1048576"},
                                            {"1048577", kGridRows, "#NUM!"},
                                            {"1E+308*10", kGridRows, "#NUM!"},
                                            {"1/0", 10, "#DIV/0!"},
                                            {"A2:A3", 10, "2"}}) {
        EXPECT_EQ(kind_or(ev.eval_count_argument(parsed(c.formula), c.bound)), c.want) << c.formula;
    }
    // Callers: RANDARRAY and EXPAND.
    EXPECT_EQ(evaluate(ev, "RANDARRAY(1048577)"), "#NUM!");
    EXPECT_EQ(evaluate(ev, "EXPAND({1},0.5)"), "#VALUE!");

    EXPECT_EQ(shown(ev.eval_optional_or_one(nullptr)), "1");
    const Expr missing = Expr::missing();
    EXPECT_EQ(shown(ev.eval_optional_or_one(&missing)), "1");
    const Expr zero = Expr::number(0);
    EXPECT_EQ(shown(ev.eval_optional_or_one(&zero)), "0");
    ev.lexical_scopes.clear();
}

TEST(CallArguments, ElementsAndResultVectors) {
    const RangeValue a{{num(1), ExcelValue::blank(), txt("x"), num(4)}, 2, 3};
    struct At {
        std::uint64_t r, c;
        std::string want;
    };
    for (const auto& t : std::vector<At>{{1, 1, "1"}, {1, 2, "0"}, {1, 3, "\"x\""}, {2, 1, "4"}, {2, 2, "0"},
                                         {0, 1, "0"}, {3, 1, "0"}, {1, 4, "0"}}) {
        EXPECT_EQ(shown(array_element(a, t.r, t.c)), t.want) << t.r << "," << t.c;
    }
    EXPECT_EQ(try_value_vec(0)->capacity(), 0u);
    EXPECT_GE(try_value_vec(5)->capacity(), 5u);
    EXPECT_GE(try_index_vec(5)->capacity(), 5u);
    // A byte size past what a vector can hold fails as #NUM! instead of stopping.
    EXPECT_EQ(try_value_vec(std::vector<ExcelValue>().max_size() + 1).error(), ErrorKind::Num);
    EXPECT_EQ(try_index_vec(std::vector<std::uint64_t>().max_size() + 1).error(), ErrorKind::Num);
    EXPECT_EQ(try_value_vec(static_cast<std::size_t>(-1)).error(), ErrorKind::Num);
}

TEST(CallArguments, OptionalArguments) {
    auto ev = workbook();
    // SEQUENCE's columns written as nothing is 1; a start given as text reads as its number.
    EXPECT_EQ(evaluate(ev, "SEQUENCE(3,,5)"), "{5;6;7}");
    EXPECT_EQ(evaluate(ev, "SEQUENCE(2,1,\"5\")"), "{5;6}");
    EXPECT_EQ(evaluate(ev, "SEQUENCE(2,1,A2:A3)"), "{2;3}");
    EXPECT_EQ(evaluate(ev, "SORT({2,1;1,2},1,1,\"TRUE\")"), "{1,2;2,1}");
    const Expr text = Expr::text("x");
    EXPECT_EQ(optional_number_argument(&text, 1, ev).error(), ErrorKind::Value);
    EXPECT_EQ(*optional_number_argument(nullptr, 3, ev), 3);
    const Expr error = parsed("#REF!");
    EXPECT_EQ(optional_number_argument(&error, 1, ev).error(), ErrorKind::Ref);
    EXPECT_EQ(shown(optional_value_argument(nullptr, ExcelValue::logical(false), ev)), "FALSE");
    EXPECT_EQ(shown(optional_evaluated_argument(nullptr, err(ErrorKind::NA), ev)), "#N/A");
    const Expr array = parsed("{1,2}");
    EXPECT_EQ(shown(optional_evaluated_argument(&array, err(ErrorKind::NA), ev)), "{1,2}");

    EXPECT_EQ(shown(value_or_fallback(std::nullopt, err(ErrorKind::Ref), false)), "#REF!");
    EXPECT_EQ(shown(value_or_fallback(ExcelValue::blank(), err(ErrorKind::Ref), false)), "0");
    EXPECT_EQ(shown(value_or_fallback(ExcelValue::blank(), err(ErrorKind::Ref), true)), "_");
    EXPECT_EQ(shown(value_or_fallback(num(5), err(ErrorKind::Ref), false)), "5");

    // Without a formula registered for the cell, the origin stays.
    const graph::CellId at(0, 1, 1);
    EXPECT_EQ(ev.origin_if_implicit(at), at);
    EXPECT_EQ(ev.origin_if_implicit(std::nullopt), std::nullopt);
    ev.legacy_array_ranges["Sheet1!J10"] = LegacyArrayRange{"J10", 1, 1, 10, 10};
    ev.legacy_array_ranges["Sheet1!K10"] = LegacyArrayRange{"K10:K11", 2, 1, 10, 11};
    EXPECT_TRUE(ev.is_single_cell_array_formula("Sheet1!J10"));
    EXPECT_FALSE(ev.is_single_cell_array_formula("Sheet1!K10"));
    EXPECT_FALSE(ev.is_single_cell_array_formula("Sheet1!L10"));
}

TEST(CallArguments, GroupingFiltersAndLinearModels) {
    const RangeValue filter{{ExcelValue::logical(true), txt("yes"), num(0)}, 3, 1};
    EXPECT_EQ(*filter_row_test(nullptr, 7), true);
    EXPECT_EQ(*filter_row_test(&filter, 1), true);
    EXPECT_EQ(filter_row_test(&filter, 2).error(), ErrorKind::Value);
    EXPECT_EQ(*filter_row_test(&filter, 3), false);
    EXPECT_EQ(*filter_row_test(&filter, 4), false);
    const std::vector<std::uint64_t> rows = {2, 3, 5};
    const auto groups = column_groups(rows);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_TRUE(groups[0].key.empty());
    EXPECT_EQ(groups[0].rows, rows);

    auto ev = workbook();
    const Expr y = parsed("{1;2;4}");
    auto in = linear_model_input(ev, y, nullptr, 0, true);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->known_x, (std::vector<double>{1, 2, 3}));
    EXPECT_DOUBLE_EQ(in->known_y[2], std::log(4.0));
    EXPECT_EQ(in->variables, 1u);
    EXPECT_EQ(variable_columns(*in), (std::vector<std::vector<double>>{{1, 2, 3}}));
    EXPECT_EQ(linear_model_input(ev, parsed("{1;0}"), nullptr, 0, true).error(), ErrorKind::Num);
    EXPECT_EQ(linear_model_input(ev, parsed("{1;\"a\"}"), nullptr, 0, false).error(), ErrorKind::Value);
    EXPECT_EQ(linear_model_input(ev, parsed("{1;#N/A}"), nullptr, 0, false).error(), ErrorKind::NA);
    const Expr by_columns = parsed("{1,10;2,20;3,30}");
    in = linear_model_input(ev, y, &by_columns, 1, false);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->variables, 2u);
    EXPECT_EQ(variable_columns(*in), (std::vector<std::vector<double>>{{1, 2, 3}, {10, 20, 30}}));
    const Expr by_rows = parsed("{1,2,3;10,20,30}");
    in = linear_model_input(ev, y, &by_rows, 2, false);
    ASSERT_TRUE(in);
    EXPECT_EQ(variable_columns(*in), (std::vector<std::vector<double>>{{1, 2, 3}, {10, 20, 30}}));
}

TEST(CallArguments, LiftedArgumentsAndNumberLists) {
    auto ev = workbook();
    const std::vector<Expr> args = {parsed("A1:A2"), parsed("A1:A1"), parsed("{1,2}"), parsed("A1:A3*1")};
    std::vector<array_lift::ValueArgument> values;
    for (std::size_t i = 0; i < args.size(); ++i) values.push_back({ev.eval(args[i]), i});
    const auto [lifted, rest] = array_lift::split_lifted_arguments(std::move(values), args);
    ASSERT_EQ(lifted.size(), 1u);
    EXPECT_EQ(lifted[0].position, 0u);
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_EQ(rest[0].position, 1u);
    EXPECT_EQ(rest[2].position, 3u);

    auto numbers = [&](std::vector<const char*> formulas, bool cash) -> std::string {
        std::vector<Expr> list;
        for (const char* f : formulas) list.push_back(parsed(f));
        const auto got = cash ? collect_cash_flows(ev, list) : collect_argument_numbers(ev, list);
        if (!got) return std::string(value::error_text(got.error()));
        std::string out;
        for (const double x : *got) out += (out.empty() ? "" : ",") + shown(ExcelValue::number(x));
        return out;
    };
    EXPECT_EQ(numbers({"1", "\"2\"", "TRUE"}, false), "#VALUE!");
    EXPECT_EQ(numbers({"1", "\"2\""}, false), "1,2");
    EXPECT_EQ(numbers({"C1", "B2", "B3"}, true), "0,1000,1");
    EXPECT_EQ(numbers({"1", "B4"}, true), "#VALUE!");
    EXPECT_EQ(numbers({"1", "B5", "1/0"}, true), "#NUM!");
    EXPECT_EQ(numbers({}, true), "");
}

TEST(CallArguments, CallArgumentsAndValueIteration) {
    auto ev = workbook();
    const Expr call = parsed("SUM(,LAMBDA(x,x),1+1,_xleta.ABS)");
    const auto& args = call.as<Expr::Function>()->args;
    const auto got = evaluate_call_arguments(ev, args);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<CallArgument::Missing>(got[0].value));
    EXPECT_TRUE(std::holds_alternative<LambdaValue>(got[1].value));
    ASSERT_TRUE(std::holds_alternative<EvalValue>(got[2].value));
    EXPECT_EQ(shown(std::get<EvalValue>(got[2].value)), "2");
    EXPECT_TRUE(std::holds_alternative<LambdaValue>(got[3].value));

    std::vector<std::string> seen;
    const std::vector<Expr> list = {parsed("1"), parsed("{2,3;4,5}"), parsed("(A1,A2:A3)"), parsed("99")};
    flatten_argument_values(ev, list, [&](const ExcelValue& v) {
        seen.push_back(shown(v));
        return seen.size() < 7;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3", "4", "5", "1", "2"}));
    EXPECT_TRUE(flatten_values(num(1)).empty());
    EXPECT_EQ(flatten_values(ev.eval(parsed("(A1,A2:A3)"))).size(), 3u);
    EXPECT_EQ(flatten_row_values({{num(1), num(2)}, {num(3)}}, {num(4)}).size(), 4u);

    const std::vector<ExcelValue> texts = {num(1.5), ExcelValue::blank(), txt("a"), ExcelValue::logical(true)};
    EXPECT_EQ(*value_texts(texts), (std::vector<std::string>{"1.5", "a", "TRUE"}));
    const std::vector<ExcelValue> with_error = {num(1), err(ErrorKind::Div0), txt("a")};
    EXPECT_EQ(value_texts(with_error).error(), ErrorKind::Div0);

    struct Words {
        const char* text;
        std::vector<std::string> want;
    };
    for (const auto& w : std::vector<Words>{{"5 Jan, 2024", {"5", "Jan", "2024"}},
                                            {"2024-01-05", {"2024", "01", "05"}},
                                            {"  ,- ", {}},
                                            {"1\xC2\xA0Mai\xE3\x80\x80" "2024", {"1", "Mai", "2024"}}}) {
        EXPECT_EQ(split_date_words(w.text), w.want) << w.text;
    }
    EXPECT_EQ(column_letters_range(26, 28), (std::vector<std::string>{"Z", "AA", "AB"}));
    EXPECT_TRUE(column_letters_range(3, 2).empty());
    EXPECT_EQ(ascii_digits("a1b2\xD9\xA3" "3"), "123");
    const std::vector<double> xs = {1, 2.5};
    EXPECT_EQ(shown(numbers_to_values(xs)[1]), "2.5");

    const RangeValue grid{{num(1), txt("a"), ExcelValue::logical(true), err(ErrorKind::NA)}, 2, 2};
    std::vector<std::string> cells;
    for (const auto& v : array_cells_row_major(grid, 1, 2, t_cell)) cells.push_back(shown(v));
    EXPECT_EQ(cells, (std::vector<std::string>{"\"\"", "\"a\"", "\"\"", "#N/A"}));
    EXPECT_EQ(array_cells_row_major(grid, 2, 5, [](const ExcelValue& v) { return v; }).size(), 2u);
}

TEST(CallArguments, WholeCountsAndSheets) {
    auto ev = workbook();
    struct Whole {
        const char* formula;
        bool want;
    };
    for (const auto& w : std::vector<Whole>{{"0", false},
                                            {"1", true},
                                            {"1048576", true},
                                            {"1048577", false},
                                            {"2.5", false},
                                            {"\"3\"", true},
                                            {"TRUE", true},
                                            {"\"x\"", false},
                                            {"1/0", false}}) {
        EXPECT_EQ(is_whole_count(ev, parsed(w.formula), kGridRows), w.want) << w.formula;
    }

    struct Sheet {
        const char* argument;  // nullptr: no argument
        bool count;
        std::string want;
    };
    for (const auto& s : std::vector<Sheet>{{nullptr, false, "1"},
                                            {"Sheet3!A1", false, "3"},
                                            {"\"Sheet2\"", false, "2"},
                                            {"\"sheet4\"", false, "4"},
                                            {"\"a/b\"", false, "#N/A"},
                                            {"\"Nope\"", false, "#N/A"},
                                            {"1/0", false, "#DIV/0!"},
                                            {nullptr, true, "4"},
                                            {"Sheet2:Sheet4!A1", true, "3"},
                                            {"Sheet4:Sheet2!A1:B2", true, "3"},
                                            {"A1", true, "1"},
                                            {"\"x\"", true, "#N/A"},
                                            {"1/0", true, "#DIV/0!"}}) {
        const std::optional<Expr> e = s.argument ? std::optional<Expr>(parsed(s.argument)) : std::nullopt;
        const Expr* p = e ? &*e : nullptr;
        EXPECT_EQ(shown(s.count ? sheet_count_of(ev, p) : sheet_number_of(ev, p)), s.want)
            << (s.argument ? s.argument : "()") << " " << s.count;
    }
    ev.custom_functions["MYFN"] = {nullptr, false};
    EXPECT_TRUE(is_custom_function_name(ev, "MYFN"));
    EXPECT_FALSE(is_custom_function_name(ev, "myfn"));
    EXPECT_FALSE(no_custom_functions("MYFN"));
}

}  // namespace
