#pragma once
// Admission of ZIP-based document packages: a strict walk of the ZIP
// directory, entry names turned into part names, and the package guard over
// an entry list.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "base/bytes.hpp"
#include "base/zip.hpp"
#include "pelkxl_package/error.hpp"
#include "pelkxl_rels/package_guard.hpp"

namespace pelkxl_package::admission {

using pelkxl_rels::package_guard::PackageLimits;
using pelkxl_rels::package_guard::ZipEntryMetadata;

// One entry of a package, in central-directory order.
struct PackagePart {
    std::string name;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t compressed_size = 0;

    friend bool operator==(const PackagePart&, const PackagePart&) = default;
};

// Admitted package bytes: the caller's input itself, or a rebuilt archive.
class AdmittedBytes {
public:
    static AdmittedBytes borrowed(base::ByteView input) { return AdmittedBytes(input); }
    static AdmittedBytes owned(base::Bytes bytes) { return AdmittedBytes(std::move(bytes)); }

    bool is_borrowed() const { return std::holds_alternative<base::ByteView>(bytes_); }
    base::ByteView bytes() const {
        if (auto* b = std::get_if<base::ByteView>(&bytes_)) return *b;
        return std::get<base::Bytes>(bytes_);
    }
    base::Bytes into_bytes() && {
        if (auto* b = std::get_if<base::Bytes>(&bytes_)) return std::move(*b);
        auto v = std::get<base::ByteView>(bytes_);
        return base::Bytes(v.begin(), v.end());
    }

private:
    explicit AdmittedBytes(base::ByteView v) : bytes_(v) {}
    explicit AdmittedBytes(base::Bytes b) : bytes_(std::move(b)) {}
    std::variant<base::ByteView, base::Bytes> bytes_;
};

// Walks the ZIP directory of `bytes` strictly and returns bytes whose entry
// names are part names: the input itself when no name holds a backslash,
// otherwise an archive rebuilt with '/' for '\' after the renamed entries
// passed the package guard.
//
// This is not an admission by itself: when no name holds a backslash the
// input comes back without any guard having run (a zip bomb passes). Callers
// that admit a package must also run guard_parts over its entries.
std::expected<AdmittedBytes, PackageError> with_part_entry_names(base::ByteView bytes,
                                                                 const PackageLimits& limits);

// The guard's size limits, then its part-name grammar, over the entries.
std::expected<void, PackageError> guard_parts(std::span<const PackagePart> parts, const PackageLimits& limits);

// The guard's normalised names of the entries.
std::unordered_set<std::string> known_part_names(std::span<const PackagePart> parts);

// The guard's record of each entry, same order, names borrowed from `parts`.
std::vector<ZipEntryMetadata> borrowed_metadata(std::span<const PackagePart> parts);

// Where the strict walk found the central directory.
struct DirectoryPlace {
    std::uint64_t start = 0;    // first header, as the bytes lie
    std::uint64_t end = 0;      // end record, or ZIP64 end record
    std::uint64_t entries = 0;  // headers walked
};

// An OpenDocument package: no "[Content_Types].xml" (any ASCII case) and a
// stored "mimetype" holding one of the six ODF media types, read back whole.
std::expected<bool, PackageError> is_odf_package(const base::zip::Archive& archive);

// The walk alone (end record search, ZIP64 records, every header, the
// trailing signature record), with admission's refusals.
std::expected<DirectoryPlace, PackageError> walk_directory(base::ByteView bytes, const PackageLimits& limits);

}  // namespace pelkxl_package::admission
