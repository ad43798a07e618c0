#include <gtest/gtest.h>

#include "pelkxl_core/csv_reader.hpp"
#include "pelkxl_core/workbook.hpp"

namespace {

using namespace pelkxl_core;
using workbook::SourceFormat;

TEST(SourceFormat, FromExtension) {
    struct Case {
        const char* path;
        SourceFormat want;
    };
    const Case cases[] = {
        {"Book.XLSX", SourceFormat::Xlsx}, {"dir/Book.Xlsm", SourceFormat::Xlsx}, {"addin.xlam", SourceFormat::Xlsx},
        {"old.xls", SourceFormat::Xls},    {"legacy.XLA", SourceFormat::Xls},     {"b.xlsb", SourceFormat::Xlsb},
        {"o.ods", SourceFormat::Ods},      {"notes.txt", SourceFormat::Csv},      {"data.tsv", SourceFormat::Csv},
        {"a.CSV", SourceFormat::Csv},      {"..xlsx", SourceFormat::Xlsx},        {"dir/x.csv/", SourceFormat::Csv},
    };
    for (const auto& c : cases) {
        auto r = workbook::from_extension(c.path);
        ASSERT_TRUE(r.has_value()) << c.path;
        EXPECT_EQ(*r, c.want) << c.path;
    }
}

TEST(SourceFormat, Failures) {
    const std::string no_ext = "format error: cannot detect format: file has no extension";
    const std::string tail = " (supported: xlsx, xlsm, xlam, xls, xla, xlsb, ods, csv, tsv, txt)";
    struct Case {
        std::string path;
        std::string want;
    };
    const Case cases[] = {
        {"report.", "format error: unsupported file extension: ." + tail},
        {"archive.tar.gz", "format error: unsupported file extension: .gz" + tail},
        {"Data.CSV.bak", "format error: unsupported file extension: .bak" + tail},
        {"Book.XLSQ", "format error: unsupported file extension: .xlsq" + tail},
        {".xlsx", no_ext},
        {"dir/.xlsx", no_ext},
        {"dir/..", no_ext},
        {"..", no_ext},
        {"README", no_ext},
        {"", no_ext},
        {"/", no_ext},
        {std::string("bad.x\xff"), no_ext},
    };
    for (const auto& c : cases) {
        auto r = workbook::from_extension(c.path);
        ASSERT_FALSE(r.has_value()) << c.path;
        EXPECT_TRUE(r.error().is<error::Error::Format>());
        EXPECT_EQ(r.error().to_string(), c.want) << c.path;
    }
}

TEST(SourceFormat, DelimiterForPath) {
    EXPECT_EQ(csv_reader::delimiter_for_path("data.TSV"), '\t');
    EXPECT_EQ(csv_reader::delimiter_for_path("a/b/data.tsv"), '\t');
    for (const char* p : {"data.csv", "notes.txt", "noext", ".tsv", "x.tsvx", "x.", "dir/.."}) {
        EXPECT_EQ(csv_reader::delimiter_for_path(p), ',') << p;
    }
}

TEST(CoreError, DisplayTexts) {
    EXPECT_EQ(error::Error::xlsx("boom").to_string(), "xlsx error: boom");
    EXPECT_EQ(error::Error::invalid_range("A1:").to_string(), "invalid range: A1:");
    EXPECT_EQ(error::Error::sheet_not_found("My \"Q\"\\\n\t\x01").to_string(),
              "sheet not found: \"My \\\"Q\\\"\\\\\\n\\t\\u{1}\"");
    EXPECT_EQ(error::Error::sheet_not_found("Blätter").to_string(), "sheet not found: \"Blätter\"");
    // DEL and the C1 controls (U+0085 here) are control characters too.
    EXPECT_EQ(error::Error::sheet_not_found("a\x7f" "b\xC2\x85" "c").to_string(),
              "sheet not found: \"a\\u{7f}b\\u{85}c\"");
    auto io = error::Error::io(std::make_error_code(std::errc::no_such_file_or_directory)).to_string();
    EXPECT_TRUE(io.starts_with("io error: ")) << io;
}

TEST(SharedBytesTest, DebugTextShowsLengthOnly) {
    EXPECT_EQ(workbook::debug_text(base::share({})), "SharedBytes(0)");
    base::SharedBytes b = base::share(base::Bytes(4096, 'x'));
    EXPECT_EQ(workbook::debug_text(b), "SharedBytes(4096)");
    base::SharedBytes copy = b;
    EXPECT_EQ(copy.get(), b.get());
}

TEST(WorkbookTest, FromBackendCollectsSheetNames) {
    auto book = std::make_unique<pelkxl_reader::xlsx::NativeXlsxBook>();
    book->sheets.push_back({"One", "xl/worksheets/sheet1.xml", std::nullopt, {}});
    book->sheets.push_back({"Two", "xl/worksheets/sheet2.xml", std::nullopt, {}});
    auto bytes = base::share(base::Bytes(10));
    auto wb = workbook::Workbook::from_backend(std::move(book), "in/book.xlsx", SourceFormat::Xlsx, bytes);
    EXPECT_EQ(wb.sheet_names, (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(wb.path, "in/book.xlsx");
    ASSERT_TRUE(wb.source_bytes.has_value());
    EXPECT_EQ((*wb.source_bytes)->size(), 10u);

    auto empty = workbook::Workbook::from_backend(std::make_unique<pelkxl_reader::ods::NativeOdsBook>(), "e.ods",
                                                  SourceFormat::Ods, std::nullopt);
    EXPECT_TRUE(empty.sheet_names.empty());

    auto csv = workbook::Workbook::from_backend(workbook::CsvBackend{"data", {}}, "data.csv", SourceFormat::Csv,
                                                std::nullopt);
    EXPECT_EQ(csv.sheet_names, (std::vector<std::string>{"data"}));
}

}  // namespace
