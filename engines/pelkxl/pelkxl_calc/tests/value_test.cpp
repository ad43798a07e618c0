#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>

#include "pelkxl_calc/evaluator/error_utils.hpp"
#include "pelkxl_calc/functions.hpp"
#include "pelkxl_calc/graph.hpp"
#include "pelkxl_calc/graph/reference_text.hpp"
#include "pelkxl_calc/value.hpp"

namespace {

using namespace pelkxl_calc;
using graph::CellId;
using graph::CellRange;
using value::ErrorKind;
using value::ExcelValue;
namespace rt = graph::reference_text;

TEST(CellId, LayoutAndOrder) {
    EXPECT_EQ(CellId(1, 2, 3).key(), (std::uint64_t{1} << 48) + 2 * (std::uint64_t{1} << 16) + 3);
    const CellId c(65535, 1048576, 16384);
    EXPECT_EQ(c.sheet(), 65535);
    EXPECT_EQ(c.row(), 1048576u);
    EXPECT_EQ(c.column(), 16384);
    std::vector<CellId> cells = {CellId(1, 1, 1), CellId(0, 1, 2), CellId(0, 2, 1)};
    std::sort(cells.begin(), cells.end());
    EXPECT_EQ(cells, (std::vector<CellId>{CellId(0, 1, 2), CellId(0, 2, 1), CellId(1, 1, 1)}));
    EXPECT_EQ(graph::format_cell("My Sheet", CellId(0, 1, 1)), "My Sheet!A1");
    EXPECT_EQ(graph::format_cell("S", CellId(0, 7, 703)), "S!AAA7");
}

TEST(CellRange, NormalisedOrderedAndContaining) {
    const CellRange r = CellRange::from_corners(0, 5, 4, 2, 7);
    EXPECT_EQ(r, (CellRange{0, 2, 5, 4, 7}));
    EXPECT_TRUE(r.contains(CellId(0, 2, 4)));
    EXPECT_TRUE(r.contains(CellId(0, 5, 7)));
    EXPECT_FALSE(r.contains(CellId(0, 6, 4)));
    EXPECT_FALSE(r.contains(CellId(1, 3, 5)));
    EXPECT_LT((CellRange{0, 1, 9, 1, 1}), (CellRange{0, 2, 2, 1, 1}));
    EXPECT_LT((CellRange{0, 1, 2, 5, 5}), (CellRange{0, 1, 3, 1, 1}));
    EXPECT_LT((CellRange{0, 9, 9, 9, 9}), (CellRange{1, 1, 1, 1, 1}));
}

TEST(ColumnLetters, UpToZZZ) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, ""}, {1, "A"}, {26, "Z"}, {27, "AA"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}, {18278, "ZZZ"},
    };
    for (auto [n, want] : cases) EXPECT_EQ(rt::column_letters(n), want) << n;
    EXPECT_FALSE(rt::column_letters(18279));
}

TEST(Values, Equality) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ExcelValue::number(1.0), ExcelValue::number(1.0));
    EXPECT_FALSE(ExcelValue::number(nan) == ExcelValue::number(nan));
    EXPECT_EQ(ExcelValue::number(0.0), ExcelValue::number(-0.0));
    EXPECT_FALSE(ExcelValue::text("a") == ExcelValue::text("A"));
    EXPECT_FALSE(ExcelValue::blank() == ExcelValue::text(""));
    EXPECT_EQ(ExcelValue::blank(), ExcelValue::blank());
    EXPECT_FALSE(ExcelValue::number(1) == ExcelValue::logical(true));
    EXPECT_EQ(ExcelValue::error(ErrorKind::NA), ExcelValue::error(ErrorKind::NA));
    EXPECT_FALSE(ExcelValue::error(ErrorKind::NA) == ExcelValue::error(ErrorKind::Ref));
    const ExcelValue m{ExcelValue::CubeMember{value::CubeBox({"c", "m", "Shown"})}};
    const ExcelValue copy = m;
    EXPECT_EQ(copy, m);
    EXPECT_FALSE(m == (ExcelValue{ExcelValue::CubeSet{value::CubeBox({"c", "m", "Shown"})}}));
    EXPECT_FALSE(m == (ExcelValue{ExcelValue::CubeMember{value::CubeBox({"c", "m", "Other"})}}));
    EXPECT_EQ(m.tag(), 5u);
}

TEST(Values, ErrorKindsAndLiterals) {
    const std::pair<ErrorKind, const char*> kinds[] = {
        {ErrorKind::Null, "#NULL!"},     {ErrorKind::Div0, "#DIV/0!"},     {ErrorKind::Value, "#VALUE!"},
        {ErrorKind::Ref, "#REF!"},       {ErrorKind::Name, "#NAME?"},      {ErrorKind::Num, "#NUM!"},
        {ErrorKind::NA, "#N/A"},         {ErrorKind::Calc, "#CALC!"},      {ErrorKind::Spill, "#SPILL!"},
        {ErrorKind::GettingData, "#GETTING_DATA"}, {ErrorKind::Blocked, "#BLOCKED!"}, {ErrorKind::Field, "#FIELD!"},
        {ErrorKind::Connect, "#CONNECT!"}, {ErrorKind::Busy, "#BUSY!"},    {ErrorKind::Unknown, "#UNKNOWN!"},
    };
    int n = 0;
    for (auto [k, t] : kinds) {
        EXPECT_EQ(static_cast<int>(k), n++);
        EXPECT_EQ(value::error_text(k), t);
        EXPECT_EQ(evaluator::error_utils::parse_error_literal(t), k);
    }
    EXPECT_EQ(evaluator::error_utils::parse_error_literal("#n/a"), ErrorKind::NA);
    EXPECT_EQ(evaluator::error_utils::parse_error_literal("Sheet1!#ref!"), ErrorKind::Ref);
    EXPECT_EQ(evaluator::error_utils::parse_error_literal("#what"), ErrorKind::Value);
    EXPECT_EQ(evaluator::error_utils::parse_error_literal("plain"), ErrorKind::Value);
}

TEST(RangeValue, RowsAndColumnsOfShortLists) {
    value::RangeValue r;
    r.rows = 2;
    r.columns = 3;
    for (int i = 0; i < 4; ++i) r.values.push_back(ExcelValue::number(i));
    EXPECT_EQ(r.row(1), (std::vector<ExcelValue>{ExcelValue::number(0), ExcelValue::number(1), ExcelValue::number(2)}));
    EXPECT_TRUE(r.row(2).empty());  // only one entry of row 2 is held
    EXPECT_TRUE(r.row(0).empty());
    EXPECT_TRUE(r.row(3).empty());
    EXPECT_EQ(r.column(1), (std::vector<ExcelValue>{ExcelValue::number(0), ExcelValue::number(3)}));
    EXPECT_EQ(r.column(2), (std::vector<ExcelValue>{ExcelValue::number(1)}));
    EXPECT_TRUE(r.column(0).empty());
    EXPECT_TRUE(r.column(4).empty());
    value::RangeValue huge;
    huge.rows = std::numeric_limits<std::size_t>::max();
    huge.columns = std::numeric_limits<std::size_t>::max();
    huge.values.push_back(ExcelValue::blank());
    EXPECT_TRUE(huge.row(3).empty());
    EXPECT_EQ(huge.column(1).size(), 1u);
}

TEST(ReferenceText, CaseInsensitiveOrder) {
    EXPECT_EQ(rt::eq_ignore_case("Sheet1", "SHEET1"), std::weak_ordering::equivalent);
    EXPECT_EQ(rt::eq_ignore_case("\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\x89"), std::weak_ordering::equivalent);  // Été, éTÉ
    EXPECT_EQ(rt::eq_ignore_case("ab", "abc"), std::weak_ordering::less);
    EXPECT_EQ(rt::eq_ignore_case("abd", "ABC"), std::weak_ordering::greater);
    // Below U+00C0 only ASCII capitals fold: U+00B5 stays, and [ sorts after Z's lower form? no: after folding Z is z.
    EXPECT_EQ(rt::eq_ignore_case("[", "Z"), std::weak_ordering::less);
    // One character may fold to two: U+0130 lowers to i and a combining dot.
    EXPECT_EQ(rt::eq_ignore_case("\xc4\xb0", "i\xcc\x87"), std::weak_ordering::equivalent);
    EXPECT_EQ(rt::eq_ignore_case("\xce\xa3", "\xcf\x83"), std::weak_ordering::equivalent);  // Σ σ
    EXPECT_NE(rt::eq_ignore_case("\xff", "\xfe"), std::weak_ordering::equivalent);
}

TEST(ReferenceText, LocalBookPrefixAndSheetSplit) {
    EXPECT_EQ(rt::strip_local_book_prefix("[0]!Total"), "Total");
    for (const char* t : {"[0]!A1", "[0]!Sheet1!X", "[0]!a:b", "[0]!", "[1]!Total", "Total"}) {
        EXPECT_FALSE(rt::strip_local_book_prefix(t)) << t;
    }
    struct Row {
        const char* text;
        std::optional<std::string> sheet;
        const char* rest;
    };
    const Row rows[] = {
        {"'My Sheet'!A1", "My Sheet", "A1"},
        {"'It''s'!B2", "It's", "B2"},
        {"[Book.xlsx]Sheet1!A1", "[Book.xlsx]Sheet1", "A1"},
        {"[a!b]S!A1", "[a!b]S", "A1"},
        {"!A1", std::nullopt, "!A1"},
        {"A1", std::nullopt, "A1"},
        {"", std::nullopt, ""},
        {"'open", std::nullopt, "'open"},
        {"'x'A1", std::nullopt, "'x'A1"},
    };
    for (const Row& r : rows) {
        const auto s = rt::split_sheet_prefix(r.text);
        EXPECT_EQ(s.sheet, r.sheet) << r.text;
        EXPECT_EQ(s.rest, r.rest) << r.text;
    }
}

// Cells covered, counted one by one.
std::uint64_t brute_count(const graph::FormulaReferences& refs) {
    std::set<CellId> seen;
    for (const CellRange& r : refs.ranges) {
        if (r.whole_column() || r.whole_row()) continue;
        for (std::uint32_t row = r.first_row; row <= r.last_row; ++row) {
            for (std::uint32_t col = r.first_column; col <= r.last_column; ++col) {
                seen.insert(CellId(r.sheet, row, static_cast<std::uint16_t>(col)));
            }
        }
    }
    for (CellId c : refs.cells) {
        bool inside = std::any_of(refs.ranges.begin(), refs.ranges.end(), [&](const CellRange& r) { return r.contains(c); });
        if (!inside) seen.insert(c);
    }
    return seen.size();
}

TEST(ReferenceText, CountDependencyCellsMatchesBruteForce) {
    std::mt19937 rng(12345);
    auto pick = [&](std::uint32_t lo, std::uint32_t hi) { return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng); };
    for (int round = 0; round < 400; ++round) {
        graph::FormulaReferences refs;
        const int nranges = static_cast<int>(pick(0, 6));
        for (int i = 0; i < nranges; ++i) {
            const auto sheet = static_cast<graph::SheetId>(pick(0, 2));
            refs.ranges.insert(CellRange::from_corners(sheet, pick(1, 30), pick(1, 30), pick(1, 30), pick(1, 30)));
        }
        if (pick(0, 4) == 0) refs.ranges.insert(CellRange{static_cast<graph::SheetId>(pick(0, 2)), 1, graph::kMaxRow, 3, 4});
        if (pick(0, 4) == 0) refs.ranges.insert(CellRange{static_cast<graph::SheetId>(pick(0, 2)), 5, 6, 1, graph::kMaxColumn});
        const int ncells = static_cast<int>(pick(0, 8));
        for (int i = 0; i < ncells; ++i) {
            refs.cells.insert(CellId(static_cast<graph::SheetId>(pick(0, 2)), pick(1, 32), static_cast<std::uint16_t>(pick(1, 32))));
        }
        ASSERT_EQ(rt::count_dependency_cells(refs), brute_count(refs)) << "round " << round;
    }
}

TEST(ReferenceText, CountDependencyCellsCases) {
    graph::FormulaReferences a;
    a.ranges = {CellRange::from_corners(0, 1, 1, 2, 2), CellRange::from_corners(0, 2, 2, 3, 3)};
    EXPECT_EQ(rt::count_dependency_cells(a), 7u);
    graph::FormulaReferences b;
    b.ranges = {CellRange::from_corners(0, 1, 1, 3, 1)};
    b.cells = {CellId(0, 2, 1), CellId(1, 2, 1)};
    EXPECT_EQ(rt::count_dependency_cells(b), 4u);
    graph::FormulaReferences big;
    big.ranges = {CellRange::from_corners(0, 1, 1, 1048575, 16384 - 1)};
    EXPECT_EQ(rt::count_dependency_cells(big), std::uint64_t{1048575} * 16383);
    graph::FormulaReferences col;
    col.ranges = {CellRange{0, 1, graph::kMaxRow, 1, 1}};
    col.cells = {CellId(0, 5, 1)};
    EXPECT_EQ(rt::count_dependency_cells(col), 0u);
    // Ranges past the model's bounds saturate instead of wrapping.
    graph::FormulaReferences over;
    for (graph::SheetId s = 0; s < 8; ++s) over.ranges.insert(CellRange{s, 1, 0xFFFFFFFEu, 1, 0xFFFFFFFEu});
    EXPECT_EQ(rt::count_dependency_cells(over), std::numeric_limits<std::uint64_t>::max());
}

TEST(ReferenceText, FitsScalarSchedule) {
    graph::FormulaReferences exact;
    exact.ranges = {CellRange::from_corners(0, 1, 1, 1000, 100)};
    EXPECT_TRUE(rt::fits_scalar_schedule(exact));
    exact.cells = {CellId(0, 1001, 1)};
    EXPECT_FALSE(rt::fits_scalar_schedule(exact));
    graph::FormulaReferences col;
    col.ranges = {CellRange{0, 1, graph::kMaxRow, 1, 1}};
    EXPECT_FALSE(rt::fits_scalar_schedule(col));
    graph::FormulaReferences row;
    row.ranges = {CellRange{0, 1, 1, 1, graph::kMaxColumn}};
    EXPECT_FALSE(rt::fits_scalar_schedule(row));
    graph::FormulaReferences named;
    named.names = {"Total"};
    EXPECT_FALSE(rt::fits_scalar_schedule(named));
    graph::FormulaReferences dyn;
    dyn.dynamic = true;
    EXPECT_FALSE(rt::fits_scalar_schedule(dyn));
    EXPECT_TRUE(rt::fits_scalar_schedule({}));
}

TEST(Functions, KnownUnsupported) {
    for (const char* n : {"PY", "RTD", "CALL", "IMAGE", "TRANSLATE", "REGISTER.ID", "FORECAST.ETS", "GETPIVOTDATA",
                          "STOCKHISTORY", "DETECTLANGUAGE", "FORECAST.ETS.STAT", "FORECAST.ETS.CONFINT",
                          "FORECAST.ETS.SEASONALITY"}) {
        EXPECT_TRUE(functions::is_known_unsupported_function(n)) << n;
    }
    for (const char* n : {"py", "SUM", "FORECAST", ""}) EXPECT_FALSE(functions::is_known_unsupported_function(n)) << n;
}

}  // namespace
