// The evaluator against Excel: every formula of the Excel-saved workbooks of
// the outside corpus that uses only what the evaluator computes (literals,
// references, operators) is evaluated over the workbook's cached values and
// compared with the value Excel cached for it. Cells, formulas and cached
// values are read with openpyxl (excel_cells.py). Differences reviewed so far
// are listed with their reasons in excel_eval_differences.txt.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/numtext.hpp"
#include "pelkxl_calc/evaluator/error_utils.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/evaluator/value_utils.hpp"
#include "pelkxl_calc/parser.hpp"
#include "pelkxl_formula/reference.hpp"
#include "excel_compare.hpp"
#include "test_support/corpus.hpp"
#include "test_support/peer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;
using nlohmann::json;
using parser::Expr;
using value::ExcelValue;

ExcelValue from_json(const json& kind, const json& v) {
    const std::string type = kind;
    if (type == "n") return ExcelValue::number(base::numtext::parse_f64(v.get<std::string>()).value_or(std::nan("")));
    if (type == "s") return ExcelValue::text(v.get<std::string>());
    if (type == "b") return ExcelValue::logical(v.get<bool>());
    if (type == "e") return ExcelValue::error(error_utils::parse_error_literal(v.get<std::string>()));
    return ExcelValue::blank();
}

// Only literals (error literals arrive as names), references, operators and the functions the evaluator
// computes itself (RANDARRAY left out): no defined names or calls of expressions.
bool evaluable(const Expr& e) {
    static const std::set<std::string> kOwn = {"SEQUENCE", "UNIQUE", "SORT", "FILTER", "EXPAND", "TRIMRANGE",
                                               "PERCENTOF", "TRUE", "FALSE", "IF", "IFS", "SWITCH", "IFERROR",
                                               "IFNA", "AND", "OR", "XOR", "NOT", "MAP", "REDUCE", "SCAN",
                                               "BYROW", "BYCOL", "MAKEARRAY", "INDIRECT", "OFFSET"};
    std::vector<const Expr*> stack{&e};
    while (!stack.empty()) {
        const Expr* x = stack.back();
        stack.pop_back();
        if (x->is<Expr::Call>()) return false;
        if (const auto* n = x->as<Expr::Name>(); n && !error_utils::error_literal_kind(n->text)) return false;
        if (const auto* f = x->as<Expr::Function>()) {
            if (!kOwn.contains(f->name)) return false;
            for (const auto& a : f->args) stack.push_back(&a);
        }
        if (const auto* r = x->as<Expr::Reference>(); r && r->text.find('[') != std::string::npos) return false;
        if (const auto* u = x->as<Expr::Unary>()) stack.push_back(u->operand.get());
        if (const auto* in = x->as<Expr::Infix>()) {
            stack.push_back(in->left.get());
            stack.push_back(in->right.get());
        }
    }
    return true;
}


TEST(ExcelEval, FormulasOverReferencesGiveExcelsCachedValues) {
    const fs::path root = fs::path(PELK_SOURCE_ROOT "/../shared/corpus");
    if (!fs::is_directory(root)) GTEST_SKIP() << "no outside corpus at " << root;
    if (!test_support::peer::python_has("openpyxl")) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    test_support::peer::TempDir dir("pelkxl_calc_excel_eval");
    std::string list;
    for (const auto& f : test_support::corpus::files_with(root / "xlsx-excel", {".xlsx", ".xlsm"})) {
        list += fs::absolute(f).string() + "\n";
    }
    for (const auto& f : test_support::corpus::files_with(root / "xlsx-excel-formulas", {".xlsx", ".xlsm"})) {
        list += fs::absolute(f).string() + "\n";
    }
    // Two workbooks of other writers whose cached values hold logical formulas.
    for (const char* f : {"formula.issue.xlsx", "issue446.xlsx"}) {
        if (fs::exists(root / "spreadsheets-mixed" / f)) list += fs::absolute(root / "spreadsheets-mixed" / f).string() + "\n";
    }
    test_support::peer::write_file(dir.path() / "books.txt", list);
    const auto cells = test_support::peer::run("/usr/bin/python3 '" +
                                               fs::absolute("tests/corpus/excel_cells.py").string() + "' < '" +
                                               (dir.path() / "books.txt").string() + "'");
    ASSERT_EQ(cells.status, 0) << cells.out;

    const auto reviewed = calc_corpus::reviewed_differences("tests/corpus/excel_eval_differences.txt");
    std::set<std::string> differing;
    std::size_t checked = 0, books = 0;
    std::size_t start = 0;
    while (start < cells.out.size()) {
        std::size_t end = cells.out.find('\n', start);
        if (end == std::string::npos) end = cells.out.size();
        const json book = json::parse(cells.out.substr(start, end - start));
        start = end + 1;
        ++books;
        std::vector<std::string> sheets = book["sheets"];
        FormulaEvaluator ev(sheets.front());
        ev.workbook_sheets = sheets;
        ev.sheets_set = true;
        for (graph::SheetId i = 0; i < sheets.size(); ++i) {
            ASSERT_TRUE(ev.graph->intern_sheet(sheets[i]));
            ASSERT_TRUE(ev.values.seed_sheet(i, sheets[i]));
        }
        struct Formula {
            graph::CellId at;
            std::string cell;
            std::string text;
            ExcelValue cached;
            bool array = false;
        };
        std::vector<Formula> formulas;
        for (const json& c : book["cells"]) {
            const auto sheet = c[0].get<graph::SheetId>();
            const auto ref = pelkxl_formula::reference::parse_cell(c[1].get<std::string>());
            if (!ref) continue;
            const graph::CellId at(sheet, ref->row, static_cast<std::uint16_t>(ref->col));
            ExcelValue v = from_json(c[2], c[3]);
            if (!c[4].is_null()) {
                formulas.push_back({at, sheets[sheet] + "!" + c[1].get<std::string>(), c[4], v, c[5].get<bool>()});
            }
            if (v.tag() != 0) ev.values.insert_id(at, std::move(v));
        }
        const std::string name = fs::path(book["file"].get<std::string>()).filename().string();
        for (const auto& f : formulas) {
            std::string_view text = f.text;
            if (text.starts_with('=')) text.remove_prefix(1);
            const auto tree = parser::parse(text);
            if (!tree || !evaluable(*tree)) continue;
            ev.current_cell = f.at;
            ev.current_formula_key = ev.canonical_cell_key(ev.workbook_sheets[f.at.sheet()], f.at.row(),
                                                           f.at.column(), ev.default_sheet);
            ExcelValue ours;
            if (f.array) {
                // An array formula's cell holds the top-left element of its result.
                const EvalValue v = ev.eval(*tree);
                if (const auto* s = std::get_if<ExcelValue>(&v)) {
                    ours = *s;
                } else if (const auto* a = std::get_if<ArrayValue>(&v)) {
                    ours = a->values.values.empty() ? ExcelValue::blank() : a->values.values.front();
                } else {
                    ours = ExcelValue::error(value::ErrorKind::Value);
                }
            } else {
                // As a formula cell's value: the reference completed and intersected.
                ev.implicit_intersection = true;
                ours = intersect_to_scalar(ev.eval_reference(*tree, ev.eval(*tree)), *ev.current_formula_key);
                ev.implicit_intersection = false;
            }
            if (ours.tag() == 0) ours = ExcelValue::number(0);  // a formula shows an empty cell as 0
            ++checked;
            if (calc_corpus::same_value(ours, f.cached)) continue;
            const std::string where = name + "!" + f.cell;
            differing.insert(where);
            if (!reviewed.contains(where)) {
                ADD_FAILURE() << where << ": " << f.text << " gives " << calc_corpus::shown(ours) << ", Excel "
                              << calc_corpus::shown(f.cached);
            }
        }
    }
    for (const auto& [where, reason] : reviewed) {
        if (!differing.contains(where)) ADD_FAILURE() << "reviewed difference no longer happens: " << where;
    }
    std::printf("books %zu, formulas evaluated against Excel: %zu, reviewed differences %zu\n", books, checked,
                differing.size());
    EXPECT_GT(checked, 100u);
}

}  // namespace
