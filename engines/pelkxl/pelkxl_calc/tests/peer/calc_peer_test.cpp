// The value rules against two other spreadsheet programs: each case is a
// formula written into a workbook with openpyxl, calculated by LibreOffice
// (saved back as xlsx) and by Gnumeric (ssconvert --recalc), and compared with
// what our routines give for it. Known differences are listed with their
// reasons in known_differences.txt; a listed difference that disappears fails
// too, so the list stays true.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/numtext.hpp"
#include "pelkxl_calc/evaluator/array_utils.hpp"
#include "pelkxl_calc/evaluator/criteria.hpp"
#include "pelkxl_calc/evaluator/error_utils.hpp"
#include "pelkxl_calc/evaluator/formula_evaluator.hpp"
#include "pelkxl_calc/evaluator/math_functions.hpp"
#include "pelkxl_calc/evaluator/value_utils.hpp"
#include "pelkxl_calc/parser.hpp"
#include "test_support/peer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pelkxl_calc;
using namespace pelkxl_calc::evaluator;
using math_functions::RoundMode;
using nlohmann::json;
using parser::InfixOp;
using value::ErrorKind;
using value::ExcelValue;
using test_support::peer::run;

const fs::path kPeerDir = fs::absolute(fs::path(PELK_SOURCE_ROOT) / "engines/pelkxl/pelkxl_calc/tests/peer");

ExcelValue num(double v) { return ExcelValue::number(v); }
ExcelValue txt(std::string v) { return ExcelValue::text(std::move(v)); }
ExcelValue arith(InfixOp op, const ExcelValue& a, const ExcelValue& b) { return *array_utils::scalar_arithmetic(op, a, b); }
ExcelValue compare(InfixOp op, const ExcelValue& a, const ExcelValue& b) {
    return *array_utils::scalar_comparison(op, a, b);
}
// "text"+0: the number a text coerces to.
ExcelValue coerce(std::string text) { return arith(InfixOp::Add, txt(std::move(text)), num(0)); }
ExcelValue joined(const ExcelValue& v) { return arith(InfixOp::Concat, txt(""), v); }
ExcelValue round(RoundMode m, double x, double n) { return math_functions::round_value(m, x, n); }

struct Case {
    std::string formula;
    ExcelValue ours;
};

std::vector<Case> cases() {
    const ExcelValue t = ExcelValue::logical(true);
    const ExcelValue f = ExcelValue::logical(false);
    std::vector<Case> out = {
        // Text to number.
        {"=\"1,234\"+0", coerce("1,234")},
        {"=\"(5)\"+0", coerce("(5)")},
        {"=\"$-5\"+0", coerce("$-5")},
        {"=\"50%\"+0", coerce("50%")},
        {"=\"$1,000\"+0", coerce("$1,000")},
        {"=\"1e3%\"+0", coerce("1e3%")},
        {"=\"(+5)\"+0", coerce("(+5)")},
        {"=\" 12 \"+0", coerce(" 12 ")},
        {"=\"1,000.5e2\"+0", coerce("1,000.5e2")},
        {"=\".5\"+0", coerce(".5")},
        {"=\"- 5\"+0", coerce("- 5")},
        {"=\"-$5\"+0", coerce("-$5")},
        {"=\"1,23\"+0", coerce("1,23")},
        {"=\"--5\"+0", coerce("--5")},
        {"=\"5%%\"+0", coerce("5%%")},
        {"=\"1.234,5\"+0", coerce("1.234,5")},
        {"=\"abc\"+0", coerce("abc")},
        {"=\"3\"+\"4\"", arith(InfixOp::Add, txt("3"), txt("4"))},
        {"=TRUE*5", arith(InfixOp::Mul, t, num(5))},
        // Comparisons.
        {"=\"a\"=\"A\"", compare(InfixOp::Eq, txt("a"), txt("A"))},
        {"=\"a\"<\"B\"", compare(InfixOp::Lt, txt("a"), txt("B"))},
        {"=1<\"0\"", compare(InfixOp::Lt, num(1), txt("0"))},
        {"=\"zzz\"<FALSE", compare(InfixOp::Lt, txt("zzz"), f)},
        {"=FALSE<TRUE", compare(InfixOp::Lt, f, t)},
        {"=(0.1+0.2)=0.3", compare(InfixOp::Eq, num(0.1 + 0.2), num(0.3))},
        {"=1=1+1E-12", compare(InfixOp::Eq, num(1), num(1 + 1e-12))},
        {"=\"\xC3\xA9\"=\"\xC3\x89\"", compare(InfixOp::Eq, txt("\xC3\xA9"), txt("\xC3\x89"))},
        {"=TRUE>1", compare(InfixOp::Gt, t, num(1))},
        {"=\"ab\"<\"abc\"", compare(InfixOp::Lt, txt("ab"), txt("abc"))},
        // Concatenation and the text of numbers.
        {"=\"\"&(0.1+0.2)", joined(num(0.1 + 0.2))},
        {"=\"\"&(1/3)", joined(num(1.0 / 3))},
        {"=\"\"&(2/3)", joined(num(2.0 / 3))},
        {"=\"\"&1E+20", joined(num(1e20))},
        {"=\"\"&1E+19", joined(num(1e19))},
        {"=\"\"&123456789012345678901", joined(num(123456789012345678901.0))},
        {"=\"\"&1E-300", joined(num(1e-300))},
        {"=\"\"&0.00000123", joined(num(0.00000123))},
        {"=\"\"&1.2345678E-15", joined(num(1.2345678e-15))},
        {"=\"\"&1.5E-7", joined(num(1.5e-7))},
        {"=\"\"&-0.5", joined(num(-0.5))},
        {"=\"\"&1234.5", joined(num(1234.5))},
        {"=\"\"&1234567890123456", joined(num(1234567890123456.0))},
        {"=\"\"&123456789012345", joined(num(123456789012345.0))},
        {"=\"\"&PI()", joined(num(3.141592653589793))},
        {"=\"\"&(1E+15+0.3)", joined(num(1e15 + 0.3))},
        {"=1&TRUE", arith(InfixOp::Concat, num(1), t)},
        {"=\"\"&(1/0)", arith(InfixOp::Concat, txt(""), arith(InfixOp::Div, num(1), num(0)))},
        // ROUND family.
        {"=ROUND(2.675,2)", round(RoundMode::Half, 2.675, 2)},
        {"=ROUND(1.005,2)", round(RoundMode::Half, 1.005, 2)},
        {"=ROUND(0.285,2)", round(RoundMode::Half, 0.285, 2)},
        {"=ROUND(-2.5,0)", round(RoundMode::Half, -2.5, 0)},
        {"=ROUND(0.5,0)", round(RoundMode::Half, 0.5, 0)},
        {"=ROUND(1234.5678,-2)", round(RoundMode::Half, 1234.5678, -2)},
        {"=ROUNDUP(0.1+0.2,1)", round(RoundMode::Up, 0.1 + 0.2, 1)},
        {"=ROUNDDOWN(0.1+0.2,1)", round(RoundMode::Down, 0.1 + 0.2, 1)},
        {"=ROUNDUP(3.2,0)", round(RoundMode::Up, 3.2, 0)},
        {"=ROUNDUP(-3.2,0)", round(RoundMode::Up, -3.2, 0)},
        {"=ROUNDDOWN(-3.7,0)", round(RoundMode::Down, -3.7, 0)},
        {"=ROUNDUP(1E-20,2)", round(RoundMode::Up, 1e-20, 2)},
        {"=ROUNDDOWN(8.3,1)", round(RoundMode::Down, 8.3, 1)},
        {"=ROUNDUP(10000000000000,0)", round(RoundMode::Up, 10000000000000, 0)},
        {"=ROUNDDOWN(1234.5678,2.9)", round(RoundMode::Down, 1234.5678, 2.9)},
        // Powers.
        {"=POWER(2,0.5)", arith(InfixOp::Pow, num(2), num(0.5))},
        {"=POWER(0,0)", arith(InfixOp::Pow, num(0), num(0))},
        {"=POWER(0,-1)", arith(InfixOp::Pow, num(0), num(-1))},
        {"=POWER(10,400)", arith(InfixOp::Pow, num(10), num(400))},
        {"=2^1024", arith(InfixOp::Pow, num(2), num(1024))},
        {"=(-8)^(1/3)", arith(InfixOp::Pow, num(-8), num(1.0 / 3))},
        {"=\"4\"^0.5", arith(InfixOp::Pow, txt("4"), num(0.5))},
        {"=TRUE^0.5", arith(InfixOp::Pow, t, num(0.5))},
        {"=2^10", arith(InfixOp::Pow, num(2), num(10))},
        {"=2^-2", arith(InfixOp::Pow, num(2), num(-2))},
        {"=1.1^35", arith(InfixOp::Pow, num(1.1), num(35))},
        {"=(-2)^3", arith(InfixOp::Pow, num(-2), num(3))},
        // Arithmetic errors.
        {"=1/0", arith(InfixOp::Div, num(1), num(0))},
        {"=1E-200*1E-200", arith(InfixOp::Mul, num(1e-200), num(1e-200))},
        {"=1E+308*10", arith(InfixOp::Mul, num(1e308), num(10))},
        {"=\"abc\"+NA()", arith(InfixOp::Add, txt("abc"), ExcelValue::error(ErrorKind::NA))},
        {"=NA()+\"abc\"", arith(InfixOp::Add, ExcelValue::error(ErrorKind::NA), txt("abc"))},
    };
    return out;
}

ExcelValue from_peer(const json& cell) {
    const std::string type = cell[0];
    if (type == "n") return num(base::numtext::parse_f64(cell[1].get<std::string>()).value_or(std::nan("")));
    if (type == "s") return txt(cell[1].get<std::string>());
    if (type == "b") return ExcelValue::logical(cell[1].get<bool>());
    if (type == "e") return ExcelValue::error(error_utils::parse_error_literal(cell[1].get<std::string>()));
    return ExcelValue::blank();
}

bool agrees(const ExcelValue& ours, const ExcelValue& peer) {
    const auto* a = std::get_if<ExcelValue::Number>(&ours.value);
    const auto* b = std::get_if<ExcelValue::Number>(&peer.value);
    // LibreOffice writes fifteen significant digits.
    if (a && b) return std::fabs(a->value - b->value) <= 1e-14 * std::max(std::fabs(a->value), std::fabs(b->value));
    return ours == peer;
}

std::string shown(const ExcelValue& v) {
    const char* kinds[] = {"blank", "number", "text", "logical", "error", "member", "set"};
    return std::string(kinds[v.tag()]) + " " + value_utils::value_to_text(v);
}

// "peer<TAB>formula<TAB>reason" lines.
std::map<std::pair<std::string, std::string>, std::string> known_differences() {
    std::map<std::pair<std::string, std::string>, std::string> out;
    std::ifstream in(kPeerDir / "known_differences.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto a = line.find('\t');
        const auto b = line.find('\t', a + 1);
        out[{line.substr(0, a), line.substr(a + 1, b - a - 1)}] = line.substr(b + 1);
    }
    return out;
}

// Each peer's values of column A for the formulas, one per row, written
// after the input cells; none when no peer program is installed.
std::optional<std::map<std::string, json>> peer_values(const std::vector<std::string>& formulas,
                                                       const std::string& inputs) {
    const bool have_lo = test_support::peer::executable("/usr/bin/soffice");
    const bool have_gnumeric = test_support::peer::executable("/usr/bin/ssconvert");
    if (!have_lo && !have_gnumeric) return std::nullopt;
    test_support::peer::TempDir dir("pelkxl_calc_peer");
    std::string text;
    for (const std::string& f : formulas) text += f + "\n";
    test_support::peer::write_file(dir.path() / "formulas.txt", text);
    test_support::peer::write_file(dir.path() / "inputs.txt", inputs);
    const std::string script = "/usr/bin/python3 '" + (kPeerDir / "calc_cells.py").string() + "'";
    auto made = run("cd '" + dir.path().string() + "' && " + script + " write cases.xlsx inputs.txt < formulas.txt 2>&1");
    EXPECT_EQ(made.status, 0) << made.out;

    std::map<std::string, fs::path> results;
    if (have_lo) {
        auto conv = run("cd '" + dir.path().string() + "' && /usr/bin/soffice --headless --norestore " +
                        "-env:UserInstallation=file://" + (dir.path() / "profile").string() +
                        " --convert-to 'xlsx:Calc Office Open XML' --outdir lo cases.xlsx 2>&1");
        EXPECT_EQ(conv.status, 0) << conv.out;
        results["libreoffice"] = dir.path() / "lo" / "cases.xlsx";
    }
    if (have_gnumeric) {
        auto conv = run("cd '" + dir.path().string() + "' && /usr/bin/ssconvert --recalc cases.xlsx gnumeric.xlsx 2>&1");
        EXPECT_EQ(conv.status, 0) << conv.out;
        results["gnumeric"] = dir.path() / "gnumeric.xlsx";
    }
    std::map<std::string, json> out;
    for (const auto& [peer, book] : results) {
        auto r = run(script + " read '" + book.string() + "' " + std::to_string(formulas.size()) + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        if (r.status != 0) continue;
        out[peer] = json::parse(r.out);
    }
    return out;
}

// Every case against every peer; differences must be listed, and listed ones must still occur.
void compare_with_peers(const std::vector<Case>& all, const std::string& inputs) {
    std::vector<std::string> formulas;
    for (const Case& c : all) formulas.push_back(c.formula);
    const auto results = peer_values(formulas, inputs);
    if (!results) GTEST_SKIP() << "neither soffice nor ssconvert is installed";
    const auto known = known_differences();
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& [peer, values] : *results) {
        ASSERT_EQ(values.size(), all.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            const ExcelValue theirs = from_peer(values[i]);
            if (agrees(all[i].ours, theirs)) continue;
            seen.insert({peer, all[i].formula});
            if (!known.contains({peer, all[i].formula})) {
                ADD_FAILURE() << peer << ": " << all[i].formula << " gives " << shown(theirs) << ", ours "
                              << shown(all[i].ours);
            }
        }
    }
    std::set<std::string> formulas_here(formulas.begin(), formulas.end());
    for (const auto& [key, reason] : known) {
        if (results->contains(key.first) && formulas_here.contains(key.second) && !seen.contains(key)) {
            ADD_FAILURE() << "known difference no longer seen: " << key.first << ": " << key.second;
        }
    }
}

// Each formula evaluated as the plain formula of column A of its own row
// over the input cells (their lines for the workbook go to `inputs`).
std::vector<Case> evaluated_on_sheet(const std::vector<std::string>& formulas,
                                     const std::vector<std::pair<std::string, ExcelValue>>& cells,
                                     std::string& inputs) {
    FormulaEvaluator ev("Sheet");
    ev.workbook_sheets = {"Sheet"};
    ev.sheets_set = true;
    EXPECT_TRUE(ev.graph->intern_sheet("Sheet"));
    EXPECT_TRUE(ev.values.seed_sheet(0, "Sheet"));
    auto put = [&](const std::string& cell, const ExcelValue& v) {
        const auto at = pelkxl_formula::reference::parse_cell(cell);
        if (!at) {
            ADD_FAILURE() << cell;
            return;
        }
        ev.values.insert_id(graph::CellId(0, at->row, static_cast<std::uint16_t>(at->col)), v);
        if (const auto* n = std::get_if<ExcelValue::Number>(&v.value)) {
            inputs += cell + "\tn:" + base::numtext::shortest(n->value) + "\n";
        } else if (const auto* t = std::get_if<ExcelValue::Text>(&v.value)) {
            inputs += cell + "\ts:" + t->value + "\n";
        } else if (const auto* b = std::get_if<ExcelValue::Logical>(&v.value)) {
            inputs += cell + "\tb:" + (b->value ? "1" : "0") + "\n";
        } else {
            inputs += cell + "\te:" + value_utils::value_to_text(v) + "\n";
        }
    };
    for (const auto& [cell, v] : cells) put(cell, v);

    std::vector<Case> all;
    for (std::size_t i = 0; i < formulas.size(); ++i) {
        const auto row = static_cast<std::uint32_t>(i + 1);
        const auto tree = parser::parse(std::string_view(formulas[i]).substr(1));
        if (!tree) {
            ADD_FAILURE() << formulas[i];
            continue;
        }
        ev.current_cell = graph::CellId(0, row, 1);
        ev.current_formula_key = "Sheet!A" + std::to_string(row);
        ev.implicit_intersection = true;
        // As a formula cell's value: the reference completed and intersected.
        ExcelValue ours = intersect_to_scalar(ev.eval_reference(*tree, ev.eval(*tree)), *ev.current_formula_key);
        ev.implicit_intersection = false;
        if (ours.tag() == 0) ours = num(0);  // a formula shows an empty cell as 0
        all.push_back({formulas[i], ours});
    }
    return all;
}

TEST(CalcPeer, ValueRulesAgainstLibreOfficeAndGnumeric) {
    if (!test_support::peer::python_has("openpyxl")) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    compare_with_peers(cases(), "");
}

// Formulas of operators and references evaluated by the evaluator, each in
// column A of its own row, over input cells: one value of each kind in
// F1:K1, the row number in D1:D400 and 10, 20, ..., 50 in E1:E5. The
// formulas are plain (not array) formulas, so ranges in them are
// implicitly intersected with the formula's row.
TEST(CalcPeer, EvaluatorAgainstLibreOfficeAndGnumeric) {
    if (!test_support::peer::python_has("openpyxl")) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    std::vector<std::string> formulas;
    const std::vector<std::string> kinds = {"$F$1", "$G$1", "$H$1", "$I$1", "$J$1", "$K$1"};
    for (const char* op : {"+", "-", "/", "&", "=", "<"}) {
        for (const auto& a : kinds) {
            for (const auto& b : kinds) formulas.push_back("=" + a + op + b);
        }
    }
    for (const auto& a : kinds) {
        formulas.push_back("=-" + a);
        formulas.push_back("=" + a + "%");
        formulas.push_back("=" + a);
    }
    for (const char* f : {
             "=$D$1:$D$400*2", "=D:D*3", "=$D:$D&\"x\"", "=$E$1:$E$5+1", "=$E$1:$E$5", "=$E$1:$E$5>25",
             "=$E$2:$E$4*$D$2:$D$4", "=$E$1:$E$5*{1;2;3;4;5}", "=$D$1:$E$1*1", "=$E$1:$E$2:$E$4*1",
             "=($E$1:$E$5 $D$3:$E$3)*1", "=($E$1:$E$5 $D$1:$D$5)", "=($E$1,$E$2)*1", "=($E$1:$E$5 $D$9:$D$9)",
             "={1,2,3}+1", "={1;2}*{10,20}", "={\"a\",\"b\"}&\"c\"", "={1,2,3}>{2,2,2}", "=-{5,6}",
             "={1,#N/A}+1", "=$E$3:$E$1*1", "=$F$1:$G$1+0", "=$K$1:$K$2+1", "=$D$2-$E$2*$D$3^2/$E$1",
             "=($D$3+$E$3)%", "=$H$1&$D$7&$I$1", "=$D$5:$D$7=$D$6",
         }) {
        formulas.push_back(f);
    }
    // INDIRECT in A1 and R1C1 form, OFFSET with negative sizes, and both as references.
    for (const char* f : {
             "=INDIRECT(\"D7\")", "=INDIRECT(\"$E$2\")*1", "=INDIRECT(\"R3C4\",FALSE)",
             "=INDIRECT(\"R[1]C[3]\",FALSE)", "=INDIRECT(\"rc[4]\",0)", "=INDIRECT(\"'Sheet'!E4\")",
             "=INDIRECT(\"Sheet!E5\")", "=INDIRECT(\"Nope!A1\")", "=INDIRECT(\"R0C1\",FALSE)",
             "=INDIRECT(\"R1C1:R2\",FALSE)", "=INDIRECT(\"C5\",FALSE)", "=INDIRECT(\"D\"&3)+0",
             "=INDIRECT(\"R2C4:R4C4\",FALSE)", "=INDIRECT(\"x\")", "=INDIRECT(1/0)", "=OFFSET($D$5,-2,1)",
             "=OFFSET($E$5,0,0,-3,-1)", "=OFFSET($D$1,1,0,0)", "=OFFSET($D$1,-1,0)", "=OFFSET($D$2,\"1\",TRUE)",
             "=OFFSET($D$10,0,0,-2,1)", "=OFFSET($D$1,0,0,3,1)*2", "=OFFSET(INDIRECT(\"D2\"),1,1)",
             "=OFFSET($D$2,0,0,-0.5)", "=OFFSET($D$2,1.9,0.9)", "=OFFSET($D$3,0,0,-2,-1):$E$4",
         }) {
        formulas.push_back(f);
    }
    // Some of the range formulas again further down, past the ends of E1:E5.
    for (const char* f : {"=$E$1:$E$5+2", "=$E$1:$E$5&\"\"", "=$D$1:$D$400/$E$1:$E$5"}) formulas.push_back(f);

    const std::vector<std::pair<std::string, ExcelValue>> kind_cells = {
        {"F1", num(5)}, {"G1", txt("7")}, {"H1", txt("abc")}, {"I1", ExcelValue::logical(true)},
        {"K1", ExcelValue::error(ErrorKind::Div0)}};
    std::vector<std::pair<std::string, ExcelValue>> cells = kind_cells;
    for (int r = 1; r <= 400; ++r) cells.emplace_back("D" + std::to_string(r), num(r));
    for (int r = 1; r <= 5; ++r) cells.emplace_back("E" + std::to_string(r), num(10.0 * r));
    std::string inputs;
    const std::vector<Case> all = evaluated_on_sheet(formulas, cells, inputs);
    compare_with_peers(all, inputs);
}

// COUNTIF of one cell against one criterion text per row: C holds the
// value, D the criterion, A =COUNTIF(C,D); ours is whether the compiled
// criterion matches the value.
TEST(CalcPeer, CountifCriteriaAgainstLibreOfficeAndGnumeric) {
    if (!test_support::peer::python_has("openpyxl")) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    const std::vector<std::pair<std::string, ExcelValue>> values = {
        {"n:6", num(6)},
        {"s:6", txt("6")},
        {"n:0", num(0)},
        {"", ExcelValue::blank()},
        {"s:a", txt("a")},
        {"s:A", txt("A")},
        {"s:apple", txt("apple")},
        {"s:APPLE", txt("APPLE")},
        {"s:banana", txt("banana")},
        {"b:1", ExcelValue::logical(true)},
        {"n:1", num(1)},
        {"n:" + base::numtext::shortest(0.1 + 0.2), num(0.1 + 0.2)},
        {"n:" + base::numtext::shortest(1000.1 + 0.2), num(1000.1 + 0.2)},
        {"n:1000.3", num(1000.3)},
        {"s:*", txt("*")},
        {"e:#N/A", ExcelValue::error(ErrorKind::NA)},
    };
    const std::vector<std::string> criteria = {">5", "=6", "6", "<b", "a*", "<>a*", "~*", "=", "<>", "=0", "0",
                                               "0.3", "=0.3", "1000.3", "=1000.3", ">=1000.3", "<1000.3",
                                               "<>1000.3", "TRUE", "=a", "<>6", "?????"};
    std::string inputs;
    std::vector<Case> all;
    std::size_t row = 0;
    for (const auto& [written, v] : values) {
        for (const auto& c : criteria) {
            ++row;
            const std::string r = std::to_string(row);
            if (!written.empty()) inputs += "C" + r + "\t" + written + "\n";
            inputs += "D" + r + "\ts:" + c + "\n";
            const bool match =
                range_codes::criterion_matches(range_codes::compile_criterion(txt(c)), v);
            // The formula text names the value and the criterion, so that each row's text is its own.
            all.push_back({"=COUNTIF(C" + r + ",D" + r + ")+0*LEN(\"" + written + " " + c + "\")",
                           num(match ? 1 : 0)});
        }
    }
    compare_with_peers(all, inputs);
}

// The nine logical functions over one value of each kind (a number, a
// numeric text, a text, a logical, an error, an empty cell), over ranges
// and unions of them, and over typed values. The newer functions carry the
// "_xlfn." prefix a workbook stores them with.
TEST(CalcPeer, LogicalFunctionsAgainstLibreOfficeAndGnumeric) {
    if (!test_support::peer::python_has("openpyxl")) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    const std::vector<std::pair<std::string, ExcelValue>> cells = {
        {"F1", num(5)}, {"G1", txt("7")}, {"H1", txt("abc")}, {"I1", ExcelValue::logical(true)},
        {"K1", ExcelValue::error(ErrorKind::Div0)}, {"L1", num(0)}, {"M1", txt("TRUE")},
        {"N1", ExcelValue::error(ErrorKind::NA)}, {"F2", ExcelValue::logical(false)}, {"G2", txt("false")}};
    std::vector<std::string> formulas;
    for (const char* k : {"$F$1", "$G$1", "$H$1", "$I$1", "$J$1", "$K$1", "$L$1", "$M$1", "$N$1", "$F$2"}) {
        const std::string a(k);
        for (const std::string& f : {"=IF(" + a + ",\"t\",\"f\")", "=IF(" + a + ",\"t\")", "=AND(" + a + ")",
                                     "=AND(" + a + ",TRUE)", "=OR(" + a + ",FALSE)", "=_xlfn.XOR(" + a + ",TRUE)",
                                     "=NOT(" + a + ")", "=IFERROR(" + a + ",\"e\")", "=_xlfn.IFNA(" + a + ",\"na\")",
                                     "=_xlfn.IFS(" + a + ",\"t\",TRUE,\"f\")",
                                     "=_xlfn.SWITCH(" + a + ",5,\"five\",\"ABC\",\"abc\",TRUE,\"true\",0,\"zero\",\"other\")"}) {
            formulas.push_back(f);
        }
    }
    for (const char* f : {
             "=AND($F$1:$N$1)", "=OR($F$1:$N$1)", "=_xlfn.XOR($F$1:$N$1)", "=AND($F$1:$J$1)", "=OR($G$1:$H$1)",
             "=_xlfn.XOR($F$1:$I$1,$F$2)", "=AND($F$1:$I$1,$F$2:$G$2)", "=OR(($G$1,$H$1))", "=AND(($F$1,$I$1),$J$1)",
             "=AND(\"abc\",TRUE)", "=AND(\"1\",1)", "=OR(\"true\")", "=OR(\"abc\")", "=_xlfn.XOR(TRUE,TRUE,TRUE)",
             "=AND(TRUE,1/0)", "=OR($K$1,TRUE)", "=OR(TRUE,$K$1)", "=AND($N$1,1/0)", "=NOT(\"FALSE\")", "=NOT(\"x\")",
             "=NOT(0)", "=NOT(\"\")", "=IF(1/0,1,2)", "=IF(\"TRUE\",1,2)", "=IF(FALSE,1,)", "=IF(TRUE,,1)",
             "=_xlfn.IFS(FALSE,1,TRUE,2)", "=_xlfn.IFS(FALSE,1)", "=_xlfn.IFS(\"abc\",1,TRUE,2)", "=_xlfn.SWITCH(2,1,10,2,20)",
             "=_xlfn.SWITCH(3,1,10,2,20)", "=_xlfn.SWITCH(3,1,10,2,20,0)", "=_xlfn.SWITCH(\"1\",1,\"n\",\"t\")",
             "=_xlfn.SWITCH($J$1,0,\"zero\",\"blank\")", "=_xlfn.SWITCH(0,$J$1,\"blank\",\"no\")",
             "=_xlfn.SWITCH(\"\",$J$1,\"blank\",\"no\")", "=_xlfn.SWITCH(1,1/0,1,1,2)", "=_xlfn.SWITCH(1,1,2,1/0,3)",
             "=IFERROR(1/0,5)", "=_xlfn.IFNA(1/0,5)", "=_xlfn.IFNA($N$1,5)", "=IFERROR($K$1,)", "=IFERROR(\"x\"+1,\"bad\")",
         }) {
        formulas.push_back(f);
    }
    std::string inputs;
    const std::vector<Case> all = evaluated_on_sheet(formulas, cells, inputs);
    compare_with_peers(all, inputs);
}

}  // namespace
