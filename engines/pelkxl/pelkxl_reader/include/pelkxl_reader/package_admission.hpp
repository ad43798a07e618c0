#pragma once
// The safety checks of ZIP packages that every spreadsheet reader runs before
// it reads a part: the raw directory scan, the entry list, the guard of xlsb
// entries, the opening of in-memory packages and the errors of refused ones.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/wire.hpp"
#include "base/zip.hpp"
#include "pelkxl_package/admission.hpp"
#include "pelkxl_reader/io_error.hpp"
#include "pelkxl_reader/workbook_bytes.hpp"
#include "pelkxl_reader/xlsb.hpp"
#include "pelkxl_reader/xlsx/models.hpp"
#include "pelkxl_rels/package_guard.hpp"

namespace pelkxl_reader::package_admission {

using pelkxl_rels::package_guard::PackageGuardVerdict;
using pelkxl_rels::package_guard::PackageLimits;
// One entry as the guard sees it: name, uncompressed and compressed size.
using ZipEntryInfo = pelkxl_package::admission::PackagePart;

// Why a directory check refused a package: a guard verdict, or a central
// directory that cannot be read (shown as "no readable central directory").
struct AdmissionRefusal {
    std::optional<PackageGuardVerdict> verdict;  // none: unreadable

    static AdmissionRefusal unreadable() { return {}; }
    bool is_unreadable() const { return !verdict.has_value(); }
    bool operator==(const AdmissionRefusal&) const = default;
};

inline constexpr std::string_view kNoReadableCentralDirectory = "no readable central directory";

// Reads the raw directory only (end record, ZIP64 records, every header, a
// trailing signature record): refuses an entry count above
// PELKXL_MAX_ZIP_ENTRIES before any header is read and a name repeated byte
// for byte; prepended data is tolerated.
std::expected<void, AdmissionRefusal> preflight_zip_directory(base::ByteView bytes);
// The same scan, telling where the directory lies.
std::expected<pelkxl_package::admission::DirectoryPlace, AdmissionRefusal> scan_zip_directory(base::ByteView bytes);

// Every entry, opened (never decompressed) for its metadata: "unsafe_part_path"
// for an entry the archive refuses to open.
std::expected<std::vector<ZipEntryInfo>, PackageGuardVerdict> list_zip_entries(const base::zip::Archive& archive);

// The entries, then the guard's size limits and part-name grammar; the first
// refusal.
std::expected<void, PackageGuardVerdict> guard_xlsb_entries(const base::zip::Archive& archive);

// Opens in-memory package bytes (borrowed), trusting the directory offset the
// end records give when it holds a directory header, else searching.
std::expected<base::zip::Archive, base::zip::Error> open_zip_bytes(base::ByteView bytes);

// The 56 bytes at `offset`; fewer: invalid_zip_directory.
std::expected<std::array<base::Byte, 56>, IoError> read_zip64_end_record(const workbook_bytes::ZipSource& source,
                                                                         std::uint64_t offset);

// How reading one member failed.
enum class MemberReadFailure : std::uint8_t { SizeOverflow, ReadRejected, SizeMismatch };

// ---- Errors of refused ODS and XLSB packages.

// "ODS_PACKAGE_member_size_overflow" and the others.
xlsx::models::ReaderError ods_member_read_failure(MemberReadFailure failure);
// "missing workbook part: content.xml"
xlsx::models::ReaderError ods_missing_content();
// "XLSB format error: invalid XLSB part name: {zip error}"
xlsb::XlsbError invalid_xlsb_part_name(const base::zip::Error& error);

}  // namespace pelkxl_reader::package_admission

template <>
struct base::wire::Names<pelkxl_reader::package_admission::MemberReadFailure> {
    static constexpr std::array<std::string_view, 3> list{
        "member_size_overflow",
        "member_read_rejected",
        "member_size_mismatch",
    };
};
