// Arbitrary formulas evaluated on a small workbook (as a value, a scalar, an
// aggregate argument, an array and a single value): values or errors only,
// no array past the cell limit, and the nesting depth, the binding stack and
// the transient flags as they were before. Function calls reach the
// dispatcher's own functions, the logical functions (lazy arguments and
// their own lifting over ranges and errors) and the lifting of calls over
// arrays; defined names, LET and lambdas keep their scopes, sheet context
// and depths balanced.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "pelkxl_calc/evaluator/criteria.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/parser.hpp"

namespace {

using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;

FormulaEvaluator make_workbook() {
    FormulaEvaluator ev("Sheet1");
    ev.workbook_sheets = {"Sheet1", "Sheet2"};
    ev.sheets_set = true;
    for (graph::SheetId i = 0; i < ev.workbook_sheets.size(); ++i) {
        if (!ev.graph->intern_sheet(ev.workbook_sheets[i]) || !ev.values.seed_sheet(i, ev.workbook_sheets[i])) {
            std::abort();
        }
    }
    for (int r = 1; r <= 20; ++r) {
        ev.values.insert("Sheet1!A" + std::to_string(r), ExcelValue::number(r));
        ev.values.insert("Sheet1!B" + std::to_string(r), ExcelValue::text(r % 2 ? "x" : "2"));
        ev.values.insert("Sheet2!C" + std::to_string(r), ExcelValue::error(ErrorKind::Div0));
    }
    ev.current_cell = graph::CellId(0, 5, 4);
    ev.current_formula_key = "Sheet1!D5";
    ev.filtered_rows = std::make_shared<const RowSets>(RowSets{{"Sheet1", {2, 3}}});
    ev.defined_names = {{"RATE", "=0.1"},           {"SELF", "=SELF+1"},
                        {"PING", "=PONG"},          {"PONG", "=PING"},
                        {"BAD", "=SUM("},           {"TWICE", "=LAMBDA(x, x*2)"},
                        {"ALIAS", "=TWICE"},        {"DEEP", "=LAMBDA(n, DEEP(n+1))"},
                        {"BLOCK", "=Sheet1!$A$1:$B$4"}};
    ev.sheet_defined_names["Sheet2"] = {{"RATE", "=0.2"}, {"LOCAL", "=A1*2"}};
    return ev;
}

void check(const EvalValue& v) {
    auto of = [](const ArrayValue& a) {
        if (a.values.values.size() > kMaxRangeCells) std::abort();
        // An excluded single cell is an empty 1 x 1 range.
        if (a.values.values.size() > std::uint64_t{a.values.rows} * a.values.columns) std::abort();
    };
    if (const auto* a = std::get_if<ArrayValue>(&v)) of(*a);
    if (const auto* areas = std::get_if<Areas>(&v)) {
        for (const auto& a : areas->areas) of(a);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 512) return 0;
    static FormulaEvaluator ev = make_workbook();
    // The first byte chooses the flags the formula is evaluated under.
    const std::uint8_t flags = data[0];
    ev.implicit_intersection = flags & 1;
    ev.clamp_whole_ranges = flags & 2;
    ev.skip_error_values = flags & 4;
    ev.skip_nested_aggregates = flags & 8;
    ev.row_visibility_mode = static_cast<std::uint8_t>((flags >> 4) % 3);
    const auto before = std::tuple(ev.implicit_intersection, ev.clamp_whole_ranges, ev.skip_error_values,
                                   ev.skip_nested_aggregates, ev.row_visibility_mode);
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The text as a criterion, tested against values of every kind.
    const auto criterion = evaluator::range_codes::compile_criterion(ExcelValue::text(std::string(text)));
    for (const ExcelValue& cell : {ExcelValue::blank(), ExcelValue::number(1000.3), ExcelValue::text(std::string(text)),
                                   ExcelValue::text("a*b~"), ExcelValue::logical(true), ExcelValue::error(ErrorKind::NA)}) {
        (void)evaluator::range_codes::criterion_matches(criterion, cell);
    }
    const auto tree = parser::parse(text);
    if (!tree) return 0;
    check(ev.eval(*tree));
    (void)ev.eval_scalar(*tree);
    check(ev.eval_aggregate_argument(*tree));
    check(ev.eval_as_array(*tree));
    (void)ev.eval_single_value(*tree);
    if (ev.eval_depth != 0 || !ev.lexical_scopes.empty() || ev.lambda_depth != 0 || !ev.active_names.empty() ||
        !ev.sheet_context.empty()) {
        std::abort();
    }
    if (before != std::tuple(ev.implicit_intersection, ev.clamp_whole_ranges, ev.skip_error_values,
                             ev.skip_nested_aggregates, ev.row_visibility_mode)) {
        std::abort();
    }
    return 0;
}
