// The evaluator's defaults and the rules of its copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "pelkxl_calc/evaluator/formula_evaluator.hpp"

namespace {

using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;

struct OneConnection : OlapConnection {};

TEST(EvaluatorState, NewEvaluatorDefaults) {
    ::setenv("PELKXL_TEST_EPOCH", "0", 1);
    FormulaEvaluator ev("Data");
    ::unsetenv("PELKXL_TEST_EPOCH");
    EXPECT_EQ(ev.workbook_sheets, std::vector<std::string>{"Data"});
    EXPECT_EQ(ev.default_sheet, "Data");
    EXPECT_EQ(ev.current_sheet_name(), "Data");
    EXPECT_EQ(ev.calc_mode, "auto");
    EXPECT_FALSE(ev.iteration.has_value());
    EXPECT_FALSE(ev.sheets_set);
    EXPECT_TRUE(ev.result_cacheable);
    EXPECT_EQ(ev.web_limits.max_response_bytes, 1'048'576u);
    EXPECT_EQ(ev.web_limits.second, 10u);
    EXPECT_EQ(ev.web_limits.third, 0u);
    EXPECT_DOUBLE_EQ(ev.host.now_serial, 25569.0);
    EXPECT_EQ(ev.values.used_extent(), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
    // Shared and guarded containers exist and are empty; hooks and the trace are absent.
    ASSERT_TRUE(ev.hidden_rows && ev.filtered_rows && ev.sheet_rectangles && ev.cell_formats && ev.sheet_origins &&
                ev.tables && ev.graph && ev.olap_connections && ev.olap_status && ev.web_cache && ev.web_status &&
                ev.failure_note);
    EXPECT_TRUE(ev.hidden_rows->empty() && ev.tables->empty() && ev.olap_connections->value.empty());
    EXPECT_FALSE(ev.failure_note->value.has_value());
    EXPECT_FALSE(ev.dynamic_trace || ev.olap_resolver || ev.web_resolver || ev.formula_backend);
    EXPECT_FALSE(ev.refusal.has_value() || ev.scalar_order_cache.has_value() || ev.snapshot_graph);
    EXPECT_EQ(ev.eval_depth + ev.lambda_depth + ev.random_seed + ev.calculation_generation + ev.random_draws, 0u);
    EXPECT_FALSE(ev.skip_nested_aggregates || ev.skip_error_values || ev.implicit_intersection ||
                 ev.clamp_whole_ranges);
    EXPECT_EQ(ev.row_visibility_mode, 0);
}

TEST(EvaluatorState, CopyClearsTransientFlagsOnly) {
    FormulaEvaluator ev("Data");
    // As while SUBTOTAL(109, ...) reads its references.
    ev.row_visibility_mode = 2;
    ev.skip_nested_aggregates = true;
    ev.skip_error_values = true;
    ev.implicit_intersection = true;
    ev.clamp_whole_ranges = true;
    ev.date1904 = ev.option_b = ev.option_c = ev.sheets_set = true;
    ev.result_cacheable = false;
    ev.random_seed = 7;
    ev.calculation_generation = 3;
    ev.random_draws = 5;
    ev.lambda_depth = 2;
    ev.eval_depth = 4;
    ev.iteration = IterationSettings{100, 0.001};
    ev.current_formula_key = "Data!B2";
    ev.sheet_context = {"Other"};

    FormulaEvaluator copy = clone_formula_evaluator(ev);
    EXPECT_EQ(copy.row_visibility_mode, 0);
    EXPECT_FALSE(copy.skip_nested_aggregates || copy.skip_error_values || copy.implicit_intersection ||
                 copy.clamp_whole_ranges);
    EXPECT_EQ(ev.row_visibility_mode, 2);
    EXPECT_TRUE(ev.skip_nested_aggregates && ev.skip_error_values && ev.implicit_intersection &&
                ev.clamp_whole_ranges);

    EXPECT_TRUE(copy.date1904 && copy.option_b && copy.option_c && copy.sheets_set);
    EXPECT_FALSE(copy.result_cacheable);
    EXPECT_EQ(copy.random_seed, 7u);
    EXPECT_EQ(copy.calculation_generation, 3u);
    EXPECT_EQ(copy.random_draws, 5u);
    EXPECT_EQ(copy.lambda_depth, 2u);
    EXPECT_EQ(copy.eval_depth, 4u);
    ASSERT_TRUE(copy.iteration.has_value());
    EXPECT_EQ(copy.iteration->max_iterations, 100u);
    EXPECT_EQ(copy.current_formula_key, ev.current_formula_key);
    EXPECT_EQ(copy.current_sheet_name(), "Other");
}

TEST(EvaluatorState, CopySharesSnapshotsHooksAndGuardedState) {
    FormulaEvaluator ev("Data");
    ev.olap_resolver = std::make_shared<OlapResolver>();
    ev.formula_backend = std::make_shared<FormulaBackend>();
    ev.dynamic_trace = std::make_shared<Guarded<DynamicTrace>>();
    ev.tables = std::make_shared<const std::map<std::string, RegisteredTable, std::less<>>>(
        std::map<std::string, RegisteredTable, std::less<>>{{"sales", RegisteredTable{"Data", {"a"}, 1, 5, 1, 1, 0}}});
    ev.scalar_order_cache.emplace(ev.graph, std::make_shared<const graph::ScalarFormulaOrder>());

    FormulaEvaluator copy = clone_formula_evaluator(ev);
    // The same targets, not copies of them.
    EXPECT_EQ(copy.graph, ev.graph);
    EXPECT_EQ(copy.tables, ev.tables);
    EXPECT_EQ(copy.hidden_rows, ev.hidden_rows);
    EXPECT_EQ(copy.filtered_rows, ev.filtered_rows);
    EXPECT_EQ(copy.sheet_rectangles, ev.sheet_rectangles);
    EXPECT_EQ(copy.cell_formats, ev.cell_formats);
    EXPECT_EQ(copy.sheet_origins, ev.sheet_origins);
    EXPECT_EQ(copy.scalar_order_cache->second, ev.scalar_order_cache->second);
    EXPECT_EQ(copy.olap_resolver, ev.olap_resolver);
    EXPECT_EQ(copy.formula_backend, ev.formula_backend);

    // A connection the copy opens is seen by the evaluator it came from; so
    // are notes, statuses, cached responses and traced reads.
    {
        std::lock_guard lock(copy.olap_connections->lock);
        copy.olap_connections->value["cube"] = std::make_shared<OneConnection>();
    }
    copy.failure_note->value = "SQRTX: refused";
    copy.web_cache->value["http://x"] = "1";
    copy.web_status->value = "down";
    copy.olap_status->value = "no cube";
    copy.dynamic_trace->value.reads.insert("Data!A1");
    EXPECT_EQ(ev.olap_connections->value.count("cube"), 1u);
    EXPECT_EQ(ev.failure_note->value, "SQRTX: refused");
    EXPECT_EQ(ev.web_cache->value.at("http://x"), "1");
    EXPECT_EQ(ev.web_status->value, "down");
    EXPECT_EQ(ev.olap_status->value, "no cube");
    EXPECT_EQ(ev.dynamic_trace->value.reads.count("Data!A1"), 1u);
}

TEST(EvaluatorState, CopyOwnsItsValuesNamesAndLists) {
    FormulaEvaluator ev("Data");
    ASSERT_TRUE(ev.graph->intern_sheet("Data"));
    ASSERT_TRUE(ev.values.seed_sheet(0, "Data"));
    ev.values.insert("Data!A1", value::ExcelValue::number(1));
    ev.defined_names["RATE"] = "=0.1";
    ev.custom_functions["MYFN"] = {nullptr, true};
    ev.unconditional_formulas.insert("Data!B1");
    ev.spills["Data!C2"] = "Data!C1";
    ev.workbook_sheets.push_back("Other");

    FormulaEvaluator copy = clone_formula_evaluator(ev);
    copy.values.insert("Data!A1", value::ExcelValue::number(2));
    copy.defined_names["RATE"] = "=0.2";
    copy.custom_functions.erase("MYFN");
    copy.unconditional_formulas.clear();
    copy.spills.clear();
    copy.workbook_sheets.pop_back();

    EXPECT_EQ(ev.values.get("Data!A1"), value::ExcelValue::number(1));
    EXPECT_EQ(copy.values.get("Data!A1"), value::ExcelValue::number(2));
    EXPECT_EQ(ev.defined_names.at("RATE"), "=0.1");
    EXPECT_EQ(ev.custom_functions.count("MYFN"), 1u);
    EXPECT_EQ(ev.unconditional_formulas.count("Data!B1"), 1u);
    EXPECT_EQ(ev.spills.size(), 1u);
    EXPECT_EQ(ev.workbook_sheets.size(), 2u);
    // Both still see the same graph.
    EXPECT_EQ(copy.graph, ev.graph);
}

TEST(EvaluatorState, SnapshotsSharedByACopyAreCopiedOnWrite) {
    FormulaEvaluator ev("Data");
    ASSERT_TRUE(ev.graph->intern_sheet("Data"));
    ASSERT_TRUE(ev.values.seed_sheet(0, "Data"));
    for (std::uint32_t r = 1; r <= 40; ++r) ev.values.insert_id(graph::CellId(0, r, 1), value::ExcelValue::number(r));
    auto before = ev.values.shared_range("Data", 1, 1, 40, 1);
    ASSERT_TRUE(before);
    FormulaEvaluator copy = clone_formula_evaluator(ev);
    copy.values.insert_id(graph::CellId(0, 3, 1), value::ExcelValue::number(300));
    auto in_copy = copy.values.shared_range("Data", 1, 1, 40, 1);
    auto in_source = ev.values.shared_range("Data", 1, 1, 40, 1);
    ASSERT_TRUE(in_copy && in_source);
    EXPECT_EQ(in_copy->values[2], value::ExcelValue::number(300));
    EXPECT_EQ(in_source->values[2], value::ExcelValue::number(3));
}

}  // namespace
