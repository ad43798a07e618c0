#pragma once
// Errors of package admission and repair, with the fixed display text of each
// case. Callers that must tell a guard verdict from a fixed code look at the
// variant: both display with the same prefix.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "base/xml_pull.hpp"
#include "base/zip_error.hpp"
#include "pelkxl_rels/package_guard.hpp"

namespace pelkxl_package::error {

using pelkxl_rels::package_guard::PackageGuardVerdict;

// The fixed codes an UnsafeCode error carries; callers compare them as is.
inline constexpr std::string_view kInvalidZipDirectory = "invalid_zip_directory";
inline constexpr std::string_view kWrongFileFormat = "wrong_file_format";
inline constexpr std::string_view kEncryptedPackagePresentedAsPlain = "encrypted_package_presented_as_plain";
inline constexpr std::string_view kRepairRepackFailed = "repair_repack_failed";

// The step of writing a file beside its destination and moving it into place.
enum class FileOperationKind : std::uint8_t { CreateTemp, SyncTemp, Validate, ValidateZip, Replace, Claim };

struct UnsafePackage {
    PackageGuardVerdict verdict;
};
struct UnsafeCode {
    std::string_view code;  // one of the static codes above
};
struct MissingEntry {
    std::string name;
    std::optional<base::zip::Error> error;
};
struct ZipRead {
    std::string name;
    base::zip::Error error;
};
struct WorkbookParse {
    base::xml_pull::Error error;
};
struct FileOperation {
    FileOperationKind operation;
    std::error_code io;
    std::string path;
};
struct DestinationExists {
    std::string path;
};

struct PackageError {
    std::variant<UnsafePackage, UnsafeCode, MissingEntry, ZipRead, WorkbookParse, FileOperation,
                 DestinationExists>
        kind;
    std::string message;

    const std::string& to_string() const { return message; }

    static PackageError unsafe_package(PackageGuardVerdict verdict);
    // `code` must be static text (one of the k... codes).
    static PackageError unsafe_code(std::string_view code);
    static PackageError invalid_zip_directory() { return unsafe_code(kInvalidZipDirectory); }
    static PackageError missing_entry(std::string name, std::optional<base::zip::Error> error = std::nullopt);
    static PackageError zip_read(std::string name, base::zip::Error error);
    static PackageError workbook_parse(base::xml_pull::Error error);
    static PackageError file_operation(FileOperationKind operation, std::error_code io, std::string path);
    static PackageError destination_exists(std::string path);

    // The guard verdict of an UnsafePackage error, the code of an UnsafeCode one.
    std::optional<PackageGuardVerdict> verdict() const;
    std::optional<std::string_view> code() const;
};

}  // namespace pelkxl_package::error

namespace pelkxl_package {
using error::PackageError;
}
