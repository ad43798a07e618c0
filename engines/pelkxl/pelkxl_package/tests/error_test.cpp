#include "pelkxl_package/error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pelkxl_package::PackageError;
using namespace pelkxl_package::error;
using Verdict = pelkxl_rels::package_guard::PackageGuardVerdict;

TEST(PackageError, DisplayTable) {
    const std::error_code io = std::make_error_code(std::errc::no_space_on_device);
    const std::string io_text = io.message();
    base::xml_pull::Error xml_error{base::xml_pull::ErrorCode::Syntax, 7, "bad tag at byte 7"};
    struct Case {
        PackageError error;
        std::string text;
    };
    const std::vector<Case> cases = {
        {PackageError::unsafe_package(Verdict::Kind::PartLimitExceeded), "unsafe OOXML package: part_limit_exceeded"},
        {PackageError::unsafe_code(kInvalidZipDirectory), "unsafe OOXML package: invalid_zip_directory"},
        {PackageError::unsafe_code(kWrongFileFormat), "unsafe OOXML package: wrong_file_format"},
        {PackageError::missing_entry("xl/workbook.xml"), "Missing zip entry xl/workbook.xml"},
        {PackageError::missing_entry("xl/workbook.xml", base::zip::Error::not_found()),
         "Missing zip entry xl/workbook.xml: specified file not found in archive"},
        {PackageError::zip_read("xl/a.xml", base::zip::Error::crc()), "Zip error reading xl/a.xml: Invalid checksum"},
        {PackageError::workbook_parse(xml_error), "Failed to parse workbook.xml: bad tag at byte 7"},
        {PackageError::file_operation(FileOperationKind::CreateTemp, io, "/d/b.xlsx"),
         "failed to create temp file for /d/b.xlsx: " + io_text},
        {PackageError::file_operation(FileOperationKind::SyncTemp, io, "/d/b.xlsx"),
         "failed to sync temp file for /d/b.xlsx: " + io_text},
        {PackageError::file_operation(FileOperationKind::Validate, io, "/d/b.xlsx"),
         "failed to validate /d/b.xlsx: " + io_text},
        {PackageError::file_operation(FileOperationKind::ValidateZip, io, "/d/b.xlsx"),
         "failed to validate /d/b.xlsx as ZIP: " + io_text},
        {PackageError::file_operation(FileOperationKind::Replace, io, "/d/b.xlsx"),
         "failed to atomically replace /d/b.xlsx: " + io_text},
        {PackageError::file_operation(FileOperationKind::Claim, io, "/d/b.xlsx"), "failed to claim /d/b.xlsx: " + io_text},
        {PackageError::destination_exists("/d/b.xlsx"), "destination already exists: /d/b.xlsx"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

// The two unsafe variants print alike; the variant tells them apart.
TEST(PackageError, VerdictAndCodeAreDistinct) {
    const PackageError verdict = PackageError::unsafe_package(Verdict::Kind::DuplicatePartName);
    const PackageError code = PackageError::unsafe_code(kInvalidZipDirectory);
    EXPECT_EQ(verdict.verdict(), Verdict(Verdict::Kind::DuplicatePartName));
    EXPECT_FALSE(verdict.code());
    EXPECT_EQ(code.code(), kInvalidZipDirectory);
    EXPECT_FALSE(code.verdict());
    EXPECT_TRUE(std::holds_alternative<MissingEntry>(PackageError::missing_entry("a").kind));
}

}  // namespace
