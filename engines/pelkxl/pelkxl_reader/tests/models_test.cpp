#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pelkxl_reader/xls.hpp"
#include "pelkxl_reader/xlsb.hpp"
#include "pelkxl_reader/xlsx/book.hpp"

namespace {

using namespace pelkxl_reader;
using xlsx::models::ReaderError;
using xlsx::models::style_models::StyleTables;
using xlsx::models::style_models::XfEntry;

TEST(ReaderModels, ErrorTexts) {
    EXPECT_EQ(ReaderError::missing_part("xl/worksheets/sheet9.xml").to_string(),
              "missing workbook part: xl/worksheets/sheet9.xml");
    EXPECT_EQ(ReaderError::xml("bad tag").to_string(), "bad tag");
    EXPECT_EQ(ReaderError::invalid("unsafe OOXML package: x").to_string(), "unsafe OOXML package: x");
    EXPECT_EQ(ReaderError::sheet_not_found("S").to_string(), "sheet not found: S");
    EXPECT_EQ((xlsb::XlsbError{xlsb::XlsbError::Kind::Format, "bad"}).to_string(), "XLSB format error: bad");
    EXPECT_EQ((xlsb::XlsbError{xlsb::XlsbError::Kind::Zip, "z"}).to_string(), "ZIP error: z");
}

TEST(ReaderModels, NumberFormatCodeOwnFirstThenBuiltin) {
    StyleTables st;
    st.num_fmts[14] = "yyyy-mm-dd";
    st.num_fmts[164] = "0.000";
    EXPECT_EQ(st.number_format_code(XfEntry{14}), "yyyy-mm-dd");
    EXPECT_EQ(st.number_format_code(XfEntry{164}), "0.000");
    EXPECT_EQ(st.number_format_code(XfEntry{22}), "m/d/yy h:mm");
    EXPECT_EQ(st.number_format_code(XfEntry{49}), "@");
    EXPECT_FALSE(st.number_format_code(XfEntry{0}).has_value());
    EXPECT_FALSE(st.number_format_code(XfEntry{23}).has_value());
    EXPECT_FALSE(st.number_format_code(XfEntry{165}).has_value());
}

TEST(ReaderModels, XlsNumberFormatForStyleId) {
    xls::NativeXlsBook book;
    book.xf_format_ids = {0, 14, 99};
    book.number_formats[14] = "m/d/yy";
    EXPECT_EQ(book.number_format_for_style_id(1), "m/d/yy");
    EXPECT_FALSE(book.number_format_for_style_id(0).has_value());
    EXPECT_FALSE(book.number_format_for_style_id(2).has_value());
    EXPECT_FALSE(book.number_format_for_style_id(3).has_value());
}

TEST(ReaderModels, WorksheetLooksUpByExactName) {
    xlsx::NativeXlsxBook book;
    book.sheets.push_back({"Data", "xl/worksheets/sheet1.xml", std::nullopt, {}});
    // No worksheet part to read: an empty worksheet, not an error.
    auto missing = book.worksheet("Data");
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->cells.empty());
    book.loader = [](std::string_view) {
        xlsx::models::WorksheetData ws;
        ws.cells.emplace_back();
        return ws;
    };
    auto read = book.worksheet("Data");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->cells.size(), 1u);
    book.sheets.push_back({"Chart", "xl/chartsheets/sheet1.xml", std::nullopt, {}});
    book.sheets.push_back({"NoPart", "", std::nullopt, {}});
    for (const char* empty : {"Chart", "NoPart"}) {
        auto ws = book.worksheet(empty);
        ASSERT_TRUE(ws) << empty;
        EXPECT_TRUE(ws->cells.empty()) << empty;
    }
    auto other = book.worksheet("data");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().to_string(), "sheet not found: data");
}

}  // namespace

namespace {

using pelkxl_reader::xlsx::models::exact_integer_text;

TEST(ExactIntegerText, Table) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"123456789012345", std::nullopt},
        {"1234567890123456", "1234567890123456"},
        {"12345678901234567890", "12345678901234567890"},
        {"-1234567890123456", "-1234567890123456"},
        {"+1234567890123456", "+1234567890123456"},
        {"-123456789012345", std::nullopt},
        {" \t12345678901234567890\r\n", "12345678901234567890"},
        {"1234567890123456.0", std::nullopt},
        {"1234567890123456e0", std::nullopt},
        {"--1234567890123456", std::nullopt},
        {"\f1234567890123456", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(exact_integer_text(text), want) << text;
}

TEST(CellModel, DetailsAreOutOfLineAndCopiedDeep) {
    namespace m = pelkxl_reader::xlsx::models;
    m::Cell a;
    EXPECT_FALSE(a.formula_type().has_value());
    EXPECT_FALSE(a.array_formula().has_value());
    m::ArrayFormulaInfo info;
    info.range = "A1:B2";
    info.formula = "SUM(X)";
    a.details.edit().array_formula = info;
    a.details.edit().shared_index = "0";
    m::Cell b = a;
    a.details.edit().shared_index = "1";
    EXPECT_EQ(b.shared_index(), "0");
    EXPECT_EQ(b.array_formula()->range, "A1:B2");
    m::Cell c = std::move(b);
    EXPECT_EQ(c.shared_index(), "0");
    // A sheet may hold ten million cells: the common parts stay small.
    static_assert(sizeof(m::Cell) <= 176);
}

}  // namespace

namespace {

TEST(WorksheetModel, DefaultIsEmptyAndPositionsKeyTheTables) {
    namespace m = pelkxl_reader::xlsx::models;
    m::WorksheetData ws;
    EXPECT_TRUE(ws.cells.empty() && ws.array_formulas.empty() && ws.merged_ranges.empty() && ws.cell_phonetics.empty());
    EXPECT_FALSE(ws.dimension || ws.header_footer || ws.sheet_format || ws.print_options || ws.selection);
    m::ArrayFormulaInfo first;
    first.range = "A1:A2";
    m::ArrayFormulaInfo later;
    later.range = "A1:B2";
    ws.array_formulas[{1, 1}] = first;
    ws.array_formulas[{1, 1}] = later;
    ws.array_formulas[{1, 2}] = first;
    ws.array_formulas[{2, 1}] = first;
    EXPECT_EQ(ws.array_formulas.size(), 3u);
    EXPECT_EQ(ws.array_formulas.at({1, 1}).range, "A1:B2");
}

}  // namespace

namespace {

namespace m = pelkxl_reader::xlsx::models;

m::ArrayFormulaInfo array_info(const char* range, m::ArrayFormulaInfo::Kind kind = m::ArrayFormulaInfo::Kind::Array) {
    m::ArrayFormulaInfo info;
    info.kind = kind;
    info.range = range;
    return info;
}

TEST(ArrayRangeBounds, Table) {
    struct Case {
        const char* text;
        std::optional<m::ArrayRangeBounds> bounds;
    };
    const Case cases[] = {
        {"$A$1", m::ArrayRangeBounds{1, 1, 1, 1}},
        {"B5:A1", m::ArrayRangeBounds{1, 1, 5, 2}},
        {"b2:c4", m::ArrayRangeBounds{2, 2, 4, 3}},
        {"A1:B2:Z9", m::ArrayRangeBounds{1, 1, 2, 2}},
        {"A1:$XFE$2000000", m::ArrayRangeBounds{1, 1, 2000000, 16385}},  // no sheet limit
        {"A4294967295", m::ArrayRangeBounds{4294967295u, 1, 4294967295u, 1}},
        {"A4294967296", std::nullopt},
        {"MWLQKWU1", m::ArrayRangeBounds{1, 4294967295u, 1, 4294967295u}},
        {"MWLQKWV1", std::nullopt},  // column past 32 bits
        {"A0", std::nullopt},
        {"1A", std::nullopt},
        {"A1:", std::nullopt},
        {":A1", std::nullopt},
        {"", std::nullopt},
        {"A", std::nullopt},
        {"$$A1", std::nullopt},
        {"A1 ", std::nullopt},
        {"A1:B", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(m::array_range_bounds(c.text), c.bounds) << c.text;
}

TEST(ArrayFormulaAt, AnchorsCoveredCellsAndUnreadableRanges) {
    m::WorksheetData ws;
    EXPECT_EQ(ws.array_formula_at(1, 1), nullptr);
    m::ArrayFormulaInfo anchor = array_info("B2:C4");
    anchor.formula = "A1:A3*2";
    ws.array_formulas[{2, 2}] = anchor;
    m::ArrayFormulaInfo table = array_info("E5:F6", m::ArrayFormulaInfo::Kind::DataTable);
    ws.array_formulas[{5, 5}] = table;
    ws.array_formulas[{9, 9}] = array_info("not a range");
    // An anchor whose own range misses it is still answered by position.
    ws.array_formulas[{20, 20}] = array_info("A1:A1");

    ASSERT_NE(ws.array_formula_at(2, 2), nullptr);
    EXPECT_EQ(*ws.array_formula_at(2, 2), anchor);
    EXPECT_EQ(*ws.array_formula_at(5, 5), table);
    EXPECT_EQ(ws.array_formula_at(20, 20)->range, "A1:A1");
    for (const auto& [row, column] : {std::pair{4u, 3u}, {2u, 3u}, {6u, 6u}, {1u, 1u}}) {
        const m::ArrayFormulaInfo* info = ws.array_formula_at(row, column);
        ASSERT_NE(info, nullptr) << row << "," << column;
        EXPECT_EQ(info->kind, m::ArrayFormulaInfo::Kind::Covered);
        EXPECT_TRUE(info->range.empty() && info->formula.empty());
        EXPECT_EQ(info, ws.array_formula_at(4, 3));  // one shared record
    }
    for (const auto& [row, column] : {std::pair{5u, 3u}, {1u, 2u}, {9u, 10u}, {7u, 6u}}) {
        EXPECT_EQ(ws.array_formula_at(row, column), nullptr) << row << "," << column;
    }
}

TEST(ArrayFormulaIndex, LaterCellAtAPositionWins) {
    EXPECT_TRUE(m::build_array_formula_index({}).empty());
    std::vector<m::Cell> cells(4);
    cells[0].row = 1, cells[0].column = 1;
    cells[0].details.edit().array_formula = array_info("A1:A2");
    cells[1].row = 1, cells[1].column = 2;  // no array detail
    cells[1].details.edit().shared_index = "0";
    cells[2].row = 3, cells[2].column = 1;
    cells[3].row = 1, cells[3].column = 1;
    cells[3].details.edit().array_formula = array_info("A1:B2");
    const auto index = m::build_array_formula_index(cells);
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index.at({1, 1}).range, "A1:B2");
}

}  // namespace
