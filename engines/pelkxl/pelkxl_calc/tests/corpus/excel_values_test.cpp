// Values Excel cached for operator, ROUND and POWER formulas of the outside
// corpus (shared formulas moved to each of their cells), against the value rules. Operands are literals or cells of the same
// sheet (read as the cell's cached value); other formulas are left to the
// evaluator. Differences reviewed so far are listed with their reasons in
// excel_value_differences.txt.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ranges>
#include <pugixml.hpp>
#include <set>
#include <string>

#include "base/ascii.hpp"
#include "base/numtext.hpp"
#include "base/zip.hpp"
#include "pelkxl_calc/evaluator/array_utils.hpp"
#include "pelkxl_calc/evaluator/coercion.hpp"
#include "pelkxl_calc/evaluator/error_utils.hpp"
#include "pelkxl_calc/evaluator/math_functions.hpp"
#include "pelkxl_calc/evaluator/value_utils.hpp"
#include "pelkxl_calc/parser.hpp"
#include "pelkxl_formula/reference.hpp"
#include "shared_formula_text.hpp"
#include "excel_compare.hpp"
#include "test_support/corpus.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;
using parser::Expr;
using parser::InfixOp;
using value::ErrorKind;
using value::ExcelValue;

struct Sheet {
    std::map<std::string, ExcelValue> values;  // cached values by upper-case cell name
    std::vector<std::pair<std::string, std::string>> formulas;  // cell, formula text
};

std::vector<std::string> shared_strings(base::zip::Archive& archive) {
    std::vector<std::string> out;
    for (const auto& entry : archive.entries()) {
        if (entry.name != "xl/sharedStrings.xml") continue;
        auto part = archive.read(entry.index, 256u << 20);
        if (!part) break;
        pugi::xml_document doc;
        if (!doc.load_buffer(part->data(), part->size())) break;
        for (pugi::xml_node si : doc.document_element().children("si")) {
            std::string text;
            for (pugi::xml_node t : si.select_nodes(".//t")
                     | std::views::transform([](const pugi::xpath_node& n) { return n.node(); })) {
                text += t.text().get();
            }
            out.push_back(text);
        }
    }
    return out;
}

ExcelValue cached_value(pugi::xml_node c, const std::vector<std::string>& strings) {
    const std::string type = c.attribute("t").value();
    const pugi::xml_node v = c.child("v");
    if (type == "inlineStr") return ExcelValue::text(c.child("is").child("t").text().get());
    if (!v) return ExcelValue::blank();
    const std::string text = v.text().get();
    if (type == "s") {
        auto i = base::numtext::parse_u64(text);
        return i && *i < strings.size() ? ExcelValue::text(strings[*i]) : ExcelValue::blank();
    }
    if (type == "str") return ExcelValue::text(text);
    if (type == "b") return ExcelValue::logical(text == "1");
    if (type == "e") return ExcelValue::error(error_utils::parse_error_literal(text));
    auto n = base::numtext::parse_f64(text);
    return n ? ExcelValue::number(*n) : ExcelValue::text(text);
}

Sheet read_sheet(const base::Bytes& part, const std::vector<std::string>& strings) {
    Sheet s;
    pugi::xml_document doc;
    if (!doc.load_buffer(part.data(), part.size())) return s;
    struct Master {
        std::string text;
        pelkxl_formula::reference::CellRef at;
    };
    std::map<std::string, Master> masters;
    for (pugi::xml_node row : doc.document_element().child("sheetData").children("row")) {
        for (pugi::xml_node c : row.children("c")) {
            const std::string cell = base::ascii::to_upper(c.attribute("r").value());
            s.values[cell] = cached_value(c, strings);
            const pugi::xml_node f = c.child("f");
            const std::string type = f.attribute("t").value();
            if (!f || type == "array" || type == "dataTable") continue;
            std::string text = f.text().get();
            const auto at = pelkxl_formula::reference::parse_cell(cell);
            if (type == "shared") {
                // Cells of a shared formula hold the master's text moved to them.
                const std::string si = f.attribute("si").value();
                if (!text.empty()) {
                    if (at) masters[si] = {text, *at};
                } else if (auto m = masters.find(si); m != masters.end() && at) {
                    text = calc_corpus::moved_shared_formula(m->second.text, m->second.at, *at).value_or("");
                }
            }
            if (!text.empty()) s.formulas.emplace_back(cell, text);
        }
    }
    return s;
}

// A formula of literals, same-sheet cells, operators and ROUND, ROUNDUP,
// ROUNDDOWN and POWER calls; none for anything else.
class MiniEval {
public:
    explicit MiniEval(const Sheet& sheet) : sheet_(sheet) {}

    std::optional<ExcelValue> eval(const Expr& e) {
        if (const auto* n = e.as<Expr::Number>()) return ExcelValue::number(n->value);
        if (const auto* t = e.as<Expr::Text>()) return ExcelValue::text(t->value);
        if (const auto* b = e.as<Expr::Bool>()) return ExcelValue::logical(b->value);
        if (const auto* r = e.as<Expr::Reference>()) {
            const std::string text = base::ascii::to_upper(r->text);
            if (text.find_first_of("!:") != std::string::npos) return std::nullopt;
            auto cell = pelkxl_formula::reference::parse_cell(text);
            if (!cell) return std::nullopt;
            std::string plain;
            for (char ch : text)
                if (ch != '$') plain.push_back(ch);
            auto it = sheet_.values.find(plain);
            return it == sheet_.values.end() ? ExcelValue::blank() : it->second;
        }
        if (const auto* u = e.as<Expr::Unary>()) {
            auto v = eval(*u->operand);
            if (!v) return std::nullopt;
            operators_ = true;
            if (u->op == '+') return v;
            if (u->op == '-') return *array_utils::scalar_arithmetic(InfixOp::Sub, ExcelValue::number(0), *v);
            return *array_utils::scalar_arithmetic(InfixOp::Div, *v, ExcelValue::number(100));
        }
        if (const auto* b = e.as<Expr::Infix>()) {
            if (b->op <= InfixOp::Range) return std::nullopt;
            auto l = eval(*b->left);
            auto r = l ? eval(*b->right) : std::nullopt;
            if (!r) return std::nullopt;
            operators_ = true;
            if (b->op >= InfixOp::Eq) return *array_utils::scalar_comparison(b->op, *l, *r);
            return *array_utils::scalar_arithmetic(b->op, *l, *r);
        }
        if (const auto* f = e.as<Expr::Function>()) {
            const bool round = f->name == "ROUND" || f->name == "ROUNDUP" || f->name == "ROUNDDOWN";
            if ((!round && f->name != "POWER") || f->args.size() != 2) return std::nullopt;
            auto a = eval(f->args[0]);
            auto b = a ? eval(f->args[1]) : std::nullopt;
            if (!b) return std::nullopt;
            operators_ = true;
            if (!round) return *array_utils::scalar_arithmetic(InfixOp::Pow, *a, *b);
            for (const ExcelValue* v : {&*a, &*b}) {
                if (v->tag() == 4) return *v;
            }
            auto x = coercion::coerces_to_number(*a, false);
            auto n = coercion::coerces_to_number(*b, false);
            if (!x || !n) return ExcelValue::error(ErrorKind::Value);
            const auto mode = f->name == "ROUND"     ? math_functions::RoundMode::Half
                              : f->name == "ROUNDUP" ? math_functions::RoundMode::Up
                                                     : math_functions::RoundMode::Down;
            return math_functions::round_value(mode, *x, *n);
        }
        return std::nullopt;
    }

    bool used_operators() const { return operators_; }

private:
    const Sheet& sheet_;
    bool operators_ = false;
};


TEST(ExcelValues, OperatorFormulasGiveExcelsCachedValues) {
    const fs::path root = fs::path(PELK_SOURCE_ROOT "/../shared/corpus");
    if (!fs::is_directory(root)) GTEST_SKIP() << "no outside corpus at " << root;
    std::vector<fs::path> files;
    for (const char* name : {"formula_results01.xlsx", "escapes01.xlsx", "types06.xlsx", "types07.xlsx"}) {
        files.push_back(root / "xlsx-excel" / name);
    }
    for (const auto& f : test_support::corpus::files_with(root / "xlsx-excel-formulas", {".xlsx", ".xlsm"})) {
        files.push_back(f);
    }
    const auto reviewed = calc_corpus::reviewed_differences("tests/corpus/excel_value_differences.txt");
    std::set<std::string> differing;
    std::size_t checked = 0;
    for (const fs::path& file : files) {
        auto archive = base::zip::Archive::open(base::share(test_support::corpus::read_bytes(file)));
        if (!archive) continue;
        const auto strings = shared_strings(*archive);
        for (const auto& entry : archive->entries()) {
            if (!entry.name.starts_with("xl/worksheets/sheet") || !entry.name.ends_with(".xml")) continue;
            auto part = archive->read(entry.index, 256u << 20);
            if (!part) continue;
            const Sheet sheet = read_sheet(*part, strings);
            for (const auto& [cell, text] : sheet.formulas) {
                auto tree = parser::parse(text);
                if (!tree) continue;
                MiniEval eval(sheet);
                auto ours = eval.eval(*tree);
                if (!ours || !eval.used_operators()) continue;
                if (ours->tag() == 0) ours = ExcelValue::number(0);  // a formula shows an empty cell as 0
                ++checked;
                const ExcelValue& excel = sheet.values.at(cell);
                if (calc_corpus::same_value(*ours, excel)) continue;
                const std::string where = file.filename().string() + "/" + entry.name + "!" + cell;
                differing.insert(where);
                if (!reviewed.contains(where)) {
                    ADD_FAILURE() << where << ": =" << text << " gives " << calc_corpus::shown(*ours) << ", Excel "
                                  << calc_corpus::shown(excel);
                }
            }
        }
    }
    for (const auto& [where, reason] : reviewed) {
        if (!differing.contains(where)) ADD_FAILURE() << "reviewed difference no longer happens: " << where;
    }
    std::printf("formulas checked against Excel: %zu, reviewed differences %zu\n", checked, differing.size());
    EXPECT_GT(checked, 100u);
}

}  // namespace
