#include <gtest/gtest.h>

#include "pelkxl_core/format.hpp"
#include "pelkxl_core/workbook.hpp"

namespace {

using namespace pelkxl_core;
namespace models = pelkxl_reader::xlsx::models;

models::Table table(std::string name, std::string range) {
    models::Table t;
    t.name = std::move(name);
    t.range = std::move(range);
    return t;
}
using workbook::SourceFormat;
using workbook::Workbook;

models::Cell rc(std::uint32_t row, std::uint32_t col, models::CellValue v, std::optional<std::uint32_t> style = {},
                std::optional<std::string> formula = {}) {
    models::Cell c;
    c.row = row;
    c.column = col;
    c.value = std::move(v);
    c.style_index = style;
    c.formula = std::move(formula);
    return c;
}

models::Cell date_text(std::uint32_t row, std::uint32_t col, std::string text) {
    auto c = rc(row, col, models::TextValue{std::move(text)});
    c.value_type = models::ValueType::Date;
    return c;
}

// An xlsx book with one sheet "S" whose model is `ws`, and cell formats for the
// given number format ids.
Workbook xlsx_book(models::WorksheetData ws, std::vector<std::uint32_t> xf_ids = {}, bool date1904 = false) {
    auto book = std::make_unique<pelkxl_reader::xlsx::NativeXlsxBook>();
    book->sheets.push_back({"S", "xl/worksheets/sheet1.xml", std::nullopt, {}});
    pelkxl_reader::xlsx::models::style_models::StyleTables styles;
    for (auto id : xf_ids) styles.cell_xfs.push_back({id});
    styles.num_fmts[164] = "0.000";
    styles.num_fmts[165] = "  ";
    styles.num_fmts[166] = "GENERAL";
    styles.num_fmts[167] = " General";
    book->styles = std::make_shared<const pelkxl_reader::xlsx::models::style_models::StyleTables>(std::move(styles));
    book->date1904 = date1904;
    book->loader = [ws = std::move(ws)](std::string_view) { return ws; };
    return Workbook::from_backend(std::move(book), "b.xlsx", SourceFormat::Xlsx, std::nullopt);
}

TEST(SheetRead, SingleCellOffsets) {
    models::WorksheetData ws;
    ws.cells.push_back(rc(5, 3, models::NumberValue{7}));
    ws.tables.push_back(table("Sales", "A1:B2"));
    ws.tables.push_back(table("", "C1:D2"));
    auto s = xlsx_book(ws).sheet("S");
    ASSERT_TRUE(s) << s.error().to_string();
    EXPECT_EQ(s->name, "S");
    ASSERT_EQ(s->rows.size(), 1u);
    ASSERT_EQ(s->rows[0].size(), 1u);
    EXPECT_EQ(s->rows[0][0], (cell::Cell{std::nullopt, cell::Int{7}}));
    EXPECT_EQ(s->first_row, 4u);
    EXPECT_EQ(s->first_col, 2u);
    EXPECT_EQ(s->tables, (std::vector<std::string>{"Sales", ""}));
    EXPECT_TRUE(s->reader_flag);
    EXPECT_FALSE(s->date1904);
}

TEST(SheetRead, GridFillsWithEmptyAndLaterCellWins) {
    models::WorksheetData ws;
    ws.cells.push_back(rc(1, 1, models::TextValue{"a"}));
    ws.cells.push_back(rc(3, 3, models::TextValue{"first"}));
    ws.cells.push_back(rc(3, 3, models::LogicalValue{true}));
    ws.cells.push_back(rc(9, 9, models::EmptyValue{}, 0));  // styled but empty: not occupied
    auto shared = std::make_shared<const std::string>("shared");
    ws.cells.push_back(rc(2, 2, models::SharedTextValue{shared}));
    auto s = xlsx_book(ws, {2}).sheet("S");
    ASSERT_TRUE(s);
    ASSERT_EQ(s->rows.size(), 3u);
    for (const auto& row : s->rows) EXPECT_EQ(row.size(), 3u);
    EXPECT_EQ(s->rows[0][0].value, cell::CellValue(cell::String{"a"}));
    EXPECT_EQ(s->rows[1][1].value, cell::CellValue(cell::String{"shared"}));
    EXPECT_EQ(s->rows[2][2].value, cell::CellValue(cell::Bool{true}));
    EXPECT_EQ(s->rows[0][1], cell::Cell{});
    EXPECT_EQ(s->rows[2][0], cell::Cell{});
    EXPECT_EQ(s->first_row, 0u);
}

TEST(SheetRead, FormulaWithEmptyValueIsOccupied) {
    models::WorksheetData ws;
    ws.cells.push_back(rc(2, 2, models::NumberValue{1}));
    ws.cells.push_back(rc(4, 2, models::EmptyValue{}, 0, "SUM(B1:B3)"));
    auto s = xlsx_book(ws, {2}).sheet("S");
    ASSERT_TRUE(s);
    ASSERT_EQ(s->rows.size(), 3u);
    EXPECT_EQ(s->rows[2][0], (cell::Cell{"0.00", cell::Empty{}}));
}

TEST(SheetRead, NumberFormatRule) {
    models::WorksheetData ws;
    // style index -> cell format num_fmt_id
    const std::vector<std::uint32_t> xfs = {0, 2, 14, 164, 165, 166, 167, 200};
    for (std::uint32_t i = 0; i < 10; ++i) ws.cells.push_back(rc(1, i + 1, models::NumberValue{45292}, i));
    ws.cells.push_back(rc(1, 11, models::NumberValue{45292}));  // no style
    auto s = xlsx_book(ws, xfs).sheet("S");
    ASSERT_TRUE(s);
    const auto& row = s->rows[0];
    EXPECT_EQ(row[0].number_format, std::nullopt);  // General
    EXPECT_EQ(row[1].number_format, "0.00");
    EXPECT_EQ(row[1].value, cell::CellValue(cell::Int{45292}));
    EXPECT_EQ(row[2].number_format, "mm-dd-yy");
    EXPECT_EQ(row[2].value, cell::CellValue(cell::Date{{2024, 1, 1}}));
    EXPECT_EQ(row[3].number_format, "0.000");    // the book's own code
    EXPECT_EQ(row[4].number_format, std::nullopt);  // blank
    EXPECT_EQ(row[5].number_format, std::nullopt);  // GENERAL
    EXPECT_EQ(row[6].number_format, " General");    // longer than seven bytes: kept
    EXPECT_EQ(row[7].number_format, std::nullopt);  // id without code
    EXPECT_EQ(row[8].number_format, std::nullopt);  // style index out of range
    EXPECT_EQ(row[9].number_format, std::nullopt);
    EXPECT_EQ(row[10].number_format, std::nullopt);
}

TEST(SheetRead, DateSystemAndDateTypedText) {
    models::WorksheetData ws;
    ws.cells.push_back(rc(1, 1, models::NumberValue{1}, 0));
    ws.cells.push_back(date_text(2, 1, "2024-02-29T13:45:30.250"));
    ws.cells.push_back(date_text(3, 1, "2024-02-29"));
    ws.cells.push_back(date_text(4, 1, "2024-02-30"));
    ws.cells.push_back(date_text(5, 1, "2024-02-29T13:45:30"));
    ws.cells.push_back(date_text(6, 1, "2024-02-29T13:45"));
    ws.cells.push_back(date_text(7, 1, "2024-02-29 "));
    ws.cells.push_back(rc(8, 1, models::TextValue{"2024-02-29"}));  // not date-typed
    ws.cells.push_back(rc(9, 1, models::ErrorValue{"#N/A"}));
    auto s = xlsx_book(ws, {14}, true).sheet("S");
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->date1904);
    auto v = [&](int r) { return s->rows[static_cast<std::size_t>(r)][0].value; };
    EXPECT_EQ(v(0), cell::CellValue(cell::Date{{1904, 1, 2}}));
    EXPECT_EQ(v(1), cell::CellValue(cell::DateTime{{2024, 2, 29}, 13 * 3600 + 45 * 60 + 30, 250'000'000}));
    EXPECT_EQ(v(2), cell::CellValue(cell::Date{{2024, 2, 29}}));
    EXPECT_EQ(v(3), cell::CellValue(cell::String{"2024-02-30"}));
    EXPECT_EQ(v(4), cell::CellValue(cell::DateTime{{2024, 2, 29}, 13 * 3600 + 45 * 60 + 30, 0}));
    EXPECT_EQ(v(5), cell::CellValue(cell::String{"2024-02-29T13:45"}));
    EXPECT_EQ(v(6), cell::CellValue(cell::String{"2024-02-29 "}));
    EXPECT_EQ(v(7), cell::CellValue(cell::String{"2024-02-29"}));
    EXPECT_EQ(v(8), cell::CellValue(cell::ErrorValue{"#N/A"}));
}

TEST(SheetRead, SheetNotFoundAndReaderErrors) {
    models::WorksheetData ws;
    auto wb = xlsx_book(ws);
    auto miss = wb.sheet("s");
    ASSERT_FALSE(miss);
    EXPECT_TRUE(miss.error().is<error::Error::SheetNotFound>());
    EXPECT_EQ(miss.error().to_string(), "sheet not found: \"s\"");

    auto book = std::make_unique<pelkxl_reader::xlsx::NativeXlsxBook>();
    book->sheets.push_back({"Q\"1", "xl/worksheets/sheet1.xml", std::nullopt, {}});
    book->loader = [](std::string_view) -> std::expected<models::WorksheetData, models::ReaderError> {
        return std::unexpected(models::ReaderError::invalid("worksheet cell storage limit: cannot store more"));
    };
    auto failing = Workbook::from_backend(std::move(book), "b.xlsx", SourceFormat::Xlsx, std::nullopt);
    auto err = failing.sheet("Q\"1");
    ASSERT_FALSE(err);
    EXPECT_TRUE(err.error().is<error::Error::Xlsx>());
    EXPECT_EQ(err.error().to_string(),
              "xlsx error: read range for \"Q\\\"1\": worksheet cell storage limit: cannot store more");
}

TEST(SheetRead, FarApartCellsHitTheCellBudget) {
    models::WorksheetData ws;
    ws.cells.push_back(rc(1, 1, models::NumberValue{1}));
    ws.cells.push_back(rc(1048576, 16384, models::NumberValue{2}));
    auto s = xlsx_book(ws).sheet("S");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().to_string(),
              "xlsx error: read range for \"S\": cell-limit: spreadsheet exceeds its stored, layout, or "
              "formula-reference cell budget");
    // 4097 x 4096 cells is just over 16,777,216.
    models::WorksheetData over;
    over.cells.push_back(rc(1, 1, models::NumberValue{1}));
    over.cells.push_back(rc(4097, 4096, models::NumberValue{2}));
    auto refused = xlsx_book(over).sheet("S");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().to_string().ends_with(sheet::kCellLimitText));
    // A full-width band just inside the budget is read.
    models::WorksheetData band;
    band.cells.push_back(rc(1, 1, models::NumberValue{1}));
    band.cells.push_back(rc(2, 16384, models::NumberValue{2}));
    auto ok = xlsx_book(band).sheet("S");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->rows.size(), 2u);
    EXPECT_EQ(ok->rows[1].back().value, cell::CellValue(cell::Int{2}));
}

TEST(SheetRead, EmptySheet) {
    models::WorksheetData ws;
    ws.cells.push_back(rc(4, 4, models::EmptyValue{}, 1));
    ws.tables.push_back(table("T", "A1"));
    auto s = xlsx_book(ws, {0, 14}).sheet("S");
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->rows.empty());
    EXPECT_EQ(s->first_row, 0u);
    EXPECT_EQ(s->first_col, 0u);
    EXPECT_EQ(s->tables, std::vector<std::string>{"T"});
}

TEST(SheetRead, XlsUsesBookFormatTable) {
    auto book = std::make_unique<pelkxl_reader::xls::NativeXlsBook>();
    book->sheets.push_back({"X"});
    book->xf_format_ids = {0, 14, 15};
    book->number_formats[14] = "m/d/yy";
    book->number_formats[15] = "General";
    book->date1904 = true;
    book->loader = [](std::string_view) {
        models::WorksheetData ws;
        ws.cells.push_back(rc(1, 1, models::NumberValue{0}, 1));
        ws.cells.push_back(rc(1, 2, models::NumberValue{3}, 2));
        ws.cells.push_back(rc(1, 3, models::NumberValue{3}, 7));
        return ws;
    };
    auto wb = Workbook::from_backend(std::move(book), "b.xls", SourceFormat::Xls, std::nullopt);
    auto s = wb.sheet("X");
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->reader_flag);
    EXPECT_TRUE(s->date1904);
    EXPECT_EQ(s->rows[0][0], (cell::Cell{"m/d/yy", cell::Time{0, 0}}));
    EXPECT_EQ(s->rows[0][1], (cell::Cell{std::nullopt, cell::Int{3}}));
    EXPECT_EQ(s->rows[0][2], (cell::Cell{std::nullopt, cell::Int{3}}));
}

TEST(SheetRead, OdsValueKinds) {
    auto book = std::make_unique<pelkxl_reader::ods::NativeOdsBook>();
    book->sheets.push_back({"O"});
    book->loader = [](std::string_view) {
        models::WorksheetData ws;
        ws.cells.push_back(rc(1, 1, models::NumberValue{45000.5}, 1));
        ws.cells.push_back(rc(1, 2, models::NumberValue{45000}, 0));
        ws.cells.push_back(rc(1, 3, models::NumberValue{1.25}, 2));
        ws.cells.push_back(rc(1, 4, models::NumberValue{1.25}, 3));
        ws.cells.push_back(rc(1, 5, models::NumberValue{1.25}));
        return ws;
    };
    auto wb = Workbook::from_backend(std::move(book), "b.ods", SourceFormat::Ods, std::nullopt);
    auto s = wb.sheet("O");
    ASSERT_TRUE(s);
    const auto& row = s->rows[0];
    EXPECT_EQ(row[0].number_format, "yyyy-mm-dd\"T\"hh:mm:ss");
    EXPECT_EQ(row[0].number_format->size(), 21u);
    EXPECT_EQ(row[0].value, cell::CellValue(cell::DateTime{{2023, 3, 15}, 43200, 0}));
    EXPECT_EQ(row[1], (cell::Cell{"yyyy-mm-dd", cell::Date{{2023, 3, 15}}}));
    EXPECT_EQ(row[2].number_format, "[h]:mm:ss");
    EXPECT_EQ(row[2].value, cell::CellValue(cell::DateTime{{1900, 1, 1}, 21600, 0}));
    EXPECT_EQ(row[3], (cell::Cell{std::nullopt, cell::Float{1.25}}));
    EXPECT_EQ(row[4], (cell::Cell{std::nullopt, cell::Float{1.25}}));
    EXPECT_TRUE(s->reader_flag);
    EXPECT_FALSE(s->date1904);
}

TEST(SheetRead, XlsbUsesStyleTablesAndClearsReaderFlag) {
    auto book = std::make_unique<pelkxl_reader::xlsb::NativeXlsbBook>();
    book->sheets.push_back({"B", "xl/worksheets/sheet1.bin", 0});
    book->styles.cell_xfs.push_back({10});
    book->loader = [](std::string_view) {
        models::WorksheetData ws;
        ws.cells.push_back(rc(2, 2, models::NumberValue{0.256}, 0));
        return ws;
    };
    auto wb = Workbook::from_backend(std::move(book), "b.xlsb", SourceFormat::Xlsb, std::nullopt);
    auto s = wb.sheet("B");
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->reader_flag);
    EXPECT_EQ(format::format_cell(s->rows[0][0]), "25.6%");

    auto book2 = std::make_unique<pelkxl_reader::xlsb::NativeXlsbBook>();
    book2->sheets.push_back({"B", "xl/worksheets/sheet1.bin", 0});
    book2->loader = [](std::string_view) -> std::expected<models::WorksheetData, pelkxl_reader::xlsb::XlsbError> {
        return std::unexpected(pelkxl_reader::xlsb::XlsbError{pelkxl_reader::xlsb::XlsbError::Kind::Format, "bad"});
    };
    auto wb2 = Workbook::from_backend(std::move(book2), "b.xlsb", SourceFormat::Xlsb, std::nullopt);
    auto e = wb2.sheet("B");
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().to_string(), "xlsx error: read range for \"B\": XLSB format error: bad");
}

TEST(SheetRead, CsvBackendCopiesRows) {
    workbook::CsvBackend csv{"data", {{cell::Cell{std::nullopt, cell::String{"a"}}}, {}}};
    auto wb = Workbook::from_backend(std::move(csv), "data.csv", SourceFormat::Csv, std::nullopt);
    auto s = wb.sheet("data");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->rows.size(), 2u);
    EXPECT_EQ(s->rows[0][0].value, cell::CellValue(cell::String{"a"}));
    EXPECT_FALSE(s->reader_flag);
    EXPECT_EQ(s->first_row, 0u);
    auto again = wb.sheet("data");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->rows, s->rows);
    EXPECT_FALSE(wb.sheet("Data"));
}

}  // namespace
