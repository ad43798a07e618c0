#include <gtest/gtest.h>

#include "base/zip_error.hpp"
#include "pelkxl_biff8/error.hpp"
#include "pelkxl_reader/io_error.hpp"
#include "pelkxl_reader/package_admission.hpp"
#include "pelkxl_reader/xls.hpp"
#include "pelkxl_reader/xls_chart.hpp"
#include "pelkxl_reader/xlsb.hpp"
#include "pelkxl_reader/xlsx/models.hpp"

namespace {

using namespace pelkxl_reader;
using xlsx::models::ReaderError;

TEST(ReaderErrors, DisplayTexts) {
    const struct {
        std::string got;
        std::string want;
    } cases[] = {
        {ReaderError::from(base::zip::Error::not_found()).to_string(), "specified file not found in archive"},
        {ReaderError::from(base::zip::Error::budget(10, 5)).to_string(), "decompressed size 10 exceeds limit 5"},
        {ReaderError::from(base::zip::Error::invalid("no readable central directory")).to_string(),
         "invalid Zip archive: no readable central directory"},
        {ReaderError::from(IoError::invalid_seek()).to_string(), "invalid seek to a negative or overflowing position"},
        {ReaderError::missing_part("xl/worksheets/sheet9.xml").to_string(),
         "missing workbook part: xl/worksheets/sheet9.xml"},
        {ReaderError::xml("multiple XML document roots").to_string(), "multiple XML document roots"},
        {ReaderError::invalid("unsafe OOXML package: part_limit_exceeded").to_string(),
         "unsafe OOXML package: part_limit_exceeded"},
        {xls::XlsError::io(IoError::other("short read")).to_string(), "xls read failed: short read"},
        {xls::XlsError::cfb_container("bad sector").to_string(),
         "xls container read failed: failed to parse CFB container: bad sector"},
        {xls::XlsError::ovba_stream("bad chunk").to_string(),
         "xls container read failed: failed to process MS-OVBA stream: bad chunk"},
        {xls::XlsError::biff8(pelkxl_biff8::Error::format("truncated record header")).to_string(),
         "xls BIFF8 read failed: BIFF8 format error: truncated record header"},
        {xls::XlsError::format("truncated LABEL").to_string(), "xls BIFF8 format error: truncated LABEL"},
        {xls::XlsError::unsupported_formula().to_string(), "unsupported XLS formula bytecode"},
        {xlsb::XlsbError::from(IoError::other("eof")).to_string(), "I/O error: eof"},
        {xlsb::XlsbError::from(base::zip::Error::crc()).to_string(), "ZIP error: Invalid checksum"},
        {xlsb::XlsbError::xml("bad").to_string(), "XML error: bad"},
        {xlsb::XlsbError::sheet_not_found("S").to_string(), "sheet not found: S"},
        {xls_chart::XlsChartError::truncated("record header").to_string(), "truncated record header"},
        {xls_chart::XlsChartError::malformed("SERIES").to_string(), "malformed SERIES"},
        {xls_chart::XlsChartError::budget_exceeded("chart nesting depth").to_string(),
         "chart nesting depth exceeds the reader budget"},
        {xls_chart::XlsChartError::other("anything").to_string(), "anything"},
        {package_admission::ods_member_read_failure(package_admission::MemberReadFailure::SizeOverflow).to_string(),
         "ODS_PACKAGE_member_size_overflow"},
        {package_admission::ods_member_read_failure(package_admission::MemberReadFailure::ReadRejected).to_string(),
         "ODS_PACKAGE_member_read_rejected"},
        {package_admission::ods_member_read_failure(package_admission::MemberReadFailure::SizeMismatch).to_string(),
         "ODS_PACKAGE_member_size_mismatch"},
        {package_admission::ods_missing_content().to_string(), "missing workbook part: content.xml"},
        {package_admission::invalid_xlsb_part_name(base::zip::Error::invalid("bad name")).to_string(),
         "XLSB format error: invalid XLSB part name: invalid Zip archive: bad name"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
    EXPECT_EQ(ReaderError::from(base::zip::Error::crc()).kind, ReaderError::Kind::Zip);
    EXPECT_EQ(ReaderError::from(IoError::invalid_zip_directory()).kind, ReaderError::Kind::Io);
}

}  // namespace
