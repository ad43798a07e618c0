// Packages written by emit_xlsx opened by LibreOffice: sheets to csv,
// pictures and charts kept in ods.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../package_test_support.hpp"
#include "test_support/peer.hpp"

using namespace package_test;
namespace fs = std::filesystem;
namespace pw = pelkxl_writer;

namespace {

const std::vector<std::uint8_t> kRed = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd, 0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x10, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x44, 0x0c, 0x10, 0x0a, 0x00, 0x1f, 0xee, 0x03, 0xfd,
    0x8b, 0x5f, 0x14, 0xd4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

void write_bytes(const fs::path& p, const base::Bytes& b) { test_support::peer::write_file(p, std::string(base::as_text(b))); }

}  // namespace

TEST(PackagePeer, LibreOfficeOpensThePackages) {
    if (!test_support::peer::executable("/usr/bin/soffice")) GTEST_SKIP() << "soffice is not installed";
    test_support::peer::TempDir dir("pelkxl_writer_packages_lo");
    // A workbook with a picture and a chart on its first sheet.
    mb::Workbook wb;
    wb.sheets.push_back(filled_sheet("First", 6, 3, 0));
    wb.sheets[0].set_cell(1, 1, string("head \"quoted\""));
    wb.sheets[0].set_cell(2, 1, number(42.5));
    wb.sheets[0].set_cell(3, 1, formula("2*3", 6.0));
    wb.sheets[0].images.push_back(picture(kRed, "png"));
    mch::Chart chart(mch::ChartKind::Bar, cell_anchor(5, 8));
    mch::Series series;
    series.values = mch::Reference{"First", "$A$2:$A$3"};
    chart.series.push_back(series);
    wb.sheets[0].charts.push_back(std::move(chart));
    wb.sheets.push_back(filled_sheet("Second", 3, 2, 1));
    auto bytes = pw::emit_xlsx(wb);
    ASSERT_TRUE(bytes) << bytes.error().message;
    write_bytes(dir.path() / "made.xlsx", *bytes);
    const std::string soffice = "cd '" + dir.path().string() +
                                "' && /usr/bin/soffice --headless --norestore -env:UserInstallation=file://" +
                                (dir.path() / "profile").string();
    const auto csv = test_support::peer::run(soffice + " --convert-to csv --outdir out made.xlsx 2>&1");
    ASSERT_EQ(csv.status, 0) << csv.out;
    const std::string text = test_support::peer::read_file(dir.path() / "out" / "made.csv");
    EXPECT_TRUE(text.starts_with("\"head \"\"quoted\"\"\",")) << text;
    EXPECT_NE(text.find("\n42.5,"), std::string::npos) << text;
    EXPECT_NE(text.find("\n6,"), std::string::npos) << text;
    const auto ods = test_support::peer::run(soffice + " --convert-to ods --outdir out made.xlsx 2>&1");
    ASSERT_EQ(ods.status, 0) << ods.out;
    const auto raw = test_support::peer::read_file(dir.path() / "out" / "made.ods");
    auto archive = base::zip::Archive::open(base::ByteView(reinterpret_cast<const base::Byte*>(raw.data()), raw.size()));
    ASSERT_TRUE(archive);
    const std::string content(base::as_text(archive->read(archive->find("content.xml").value()).value()));
    EXPECT_NE(content.find("<draw:image"), std::string::npos);
    EXPECT_NE(content.find("<draw:object"), std::string::npos);
    EXPECT_NE(content.find("table:name=\"Second\""), std::string::npos);
}
