#include "pelkxl_package/error.hpp"

#include <fmt/format.h>

namespace pelkxl_package::error {

namespace {

// Display texts of FileOperation, by kind: path, then the I/O error's text.
constexpr std::array<std::string_view, 6> kFileOperationTexts{
    "failed to create temp file for {}: {}", "failed to sync temp file for {}: {}",
    "failed to validate {}: {}",             "failed to validate {} as ZIP: {}",
    "failed to atomically replace {}: {}",   "failed to claim {}: {}",
};

}  // namespace

PackageError PackageError::unsafe_package(PackageGuardVerdict verdict) {
    return {UnsafePackage{verdict}, fmt::format("unsafe OOXML package: {}", verdict.code())};
}

PackageError PackageError::unsafe_code(std::string_view code) {
    return {UnsafeCode{code}, fmt::format("unsafe OOXML package: {}", code)};
}

PackageError PackageError::missing_entry(std::string name, std::optional<base::zip::Error> error) {
    std::string text = error ? fmt::format("Missing zip entry {}: {}", name, error->to_string())
                             : fmt::format("Missing zip entry {}", name);
    return {MissingEntry{std::move(name), std::move(error)}, std::move(text)};
}

PackageError PackageError::zip_read(std::string name, base::zip::Error error) {
    std::string text = fmt::format("Zip error reading {}: {}", name, error.to_string());
    return {ZipRead{std::move(name), std::move(error)}, std::move(text)};
}

PackageError PackageError::workbook_parse(base::xml_pull::Error error) {
    std::string text = fmt::format("Failed to parse workbook.xml: {}", error.message);
    return {WorkbookParse{std::move(error)}, std::move(text)};
}

PackageError PackageError::file_operation(FileOperationKind operation, std::error_code io, std::string path) {
    std::string text = fmt::format(fmt::runtime(kFileOperationTexts[static_cast<std::size_t>(operation)]), path,
                                   io.message());
    return {FileOperation{operation, io, std::move(path)}, std::move(text)};
}

PackageError PackageError::destination_exists(std::string path) {
    std::string text = fmt::format("destination already exists: {}", path);
    return {DestinationExists{std::move(path)}, std::move(text)};
}

std::optional<PackageGuardVerdict> PackageError::verdict() const {
    if (auto* u = std::get_if<UnsafePackage>(&kind)) return u->verdict;
    return std::nullopt;
}

std::optional<std::string_view> PackageError::code() const {
    if (auto* u = std::get_if<UnsafeCode>(&kind)) return u->code;
    return std::nullopt;
}

}  // namespace pelkxl_package::error
