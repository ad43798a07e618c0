// Arbitrary bytes as references written as text (as INDIRECT gives them) on
// a small workbook: values or errors only, no rectangle beyond the cell
// limit, and the same answers with aggregate exclusions on for rectangles'
// sizes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "pelkxl_calc/evaluator/formula_evaluator.hpp"

namespace {

using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;

FormulaEvaluator make_workbook() {
    FormulaEvaluator ev("Sheet1");
    ev.workbook_sheets = {"Sheet1", "Sheet2", "My Sheet"};
    ev.sheets_set = true;
    for (graph::SheetId i = 0; i < ev.workbook_sheets.size(); ++i) {
        if (!ev.graph->intern_sheet(ev.workbook_sheets[i]) || !ev.values.seed_sheet(i, ev.workbook_sheets[i])) {
            std::abort();
        }
    }
    for (int r = 1; r <= 40; ++r) {
        ev.values.insert("Sheet1!A" + std::to_string(r), ExcelValue::number(r));
        ev.values.insert("Sheet2!C" + std::to_string(r), ExcelValue::error(ErrorKind::Div0));
    }
    ev.values.insert("Elsewhere!B2", ExcelValue::text("x"));
    ev.named_scalar_values["Rate"] = ExcelValue::number(0.5);
    ev.current_formula_key = "Sheet1!D5";
    ev.filtered_rows = std::make_shared<const RowSets>(RowSets{{"Sheet1", {2, 3}}});
    return ev;
}

std::uint64_t cells(const EvalValue& v) {
    auto of = [](const ArrayValue& a) {
        if (a.values.values.size() > kMaxRangeCells) std::abort();
        if (a.values.values.size() > a.values.rows * a.values.columns) std::abort();
        return std::uint64_t{a.values.rows} * a.values.columns;
    };
    if (const auto* a = std::get_if<ArrayValue>(&v)) return of(*a);
    if (const auto* areas = std::get_if<Areas>(&v)) {
        std::uint64_t n = 0;
        for (const auto& a : areas->areas) n += of(a);
        return n;
    }
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 256) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static FormulaEvaluator ev = make_workbook();
    ev.row_visibility_mode = 0;
    ev.skip_error_values = false;
    const EvalValue plain = ev.resolve_reference_text(text);
    (void)ev.canonical_ref(text);
    (void)ev.sheet_number(text);
    // Exclusions blank cells but never change a rectangle's shape.
    ev.row_visibility_mode = 2;
    ev.skip_error_values = true;
    const EvalValue filtered = ev.resolve_reference_text(text);
    if (plain.index() != filtered.index() && !std::holds_alternative<ArrayValue>(filtered)) std::abort();
    if (plain.index() == filtered.index() && cells(plain) != cells(filtered)) std::abort();
    return 0;
}
