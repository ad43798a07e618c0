#include "pelkxl_reader/package_admission.hpp"

#include <limits>

namespace pelkxl_reader::package_admission {

namespace zip = base::zip;
using Verdict = PackageGuardVerdict;

std::expected<pelkxl_package::admission::DirectoryPlace, AdmissionRefusal> scan_zip_directory(base::ByteView bytes) {
    auto place = pelkxl_package::admission::walk_directory(bytes, PackageLimits::from_legacy_environment());
    if (place) return *place;
    if (auto verdict = place.error().verdict()) return std::unexpected(AdmissionRefusal{*verdict});
    return std::unexpected(AdmissionRefusal::unreadable());
}

std::expected<void, AdmissionRefusal> preflight_zip_directory(base::ByteView bytes) {
    auto place = scan_zip_directory(bytes);
    if (!place) return std::unexpected(place.error());
    return {};
}

std::expected<std::vector<ZipEntryInfo>, Verdict> list_zip_entries(const zip::Archive& archive) {
    std::vector<ZipEntryInfo> out;
    out.reserve(archive.size());
    for (std::size_t i = 0; i < archive.size(); ++i) {
        if (!archive.open_entry(i)) return std::unexpected(Verdict::Kind::UnsafePartPath);
        const zip::Entry& e = archive.entry(i);
        out.push_back({e.name, e.uncompressed_size, e.compressed_size});
    }
    return out;
}

std::expected<void, Verdict> guard_xlsb_entries(const zip::Archive& archive) {
    auto entries = list_zip_entries(archive);
    if (!entries) return std::unexpected(entries.error());
    const auto metadata = pelkxl_package::admission::borrowed_metadata(*entries);
    namespace guard = pelkxl_rels::package_guard;
    if (Verdict v = guard::guard_zip_metadata_with_limits(metadata, PackageLimits::from_legacy_environment());
        !v.is_safe())
        return std::unexpected(v);
    if (Verdict v = guard::guard_part_name_grammar(metadata, false); !v.is_safe()) return std::unexpected(v);
    return {};
}

namespace {

bool signature_at(base::ByteView bytes, std::uint64_t at, std::uint32_t signature) {
    return at <= bytes.size() && bytes.size() - at >= 4 && zip::get32(bytes.data() + at) == signature;
}

// The directory offset the end records of an archive without comment give.
std::optional<std::uint64_t> trusted_directory_offset(base::ByteView bytes) {
    const std::uint64_t n = bytes.size();
    if (n < zip::kEndRecordSize) return std::nullopt;
    const std::uint64_t e = n - zip::kEndRecordSize;
    if (!signature_at(bytes, e, zip::kEndRecordSignature) || zip::get16(bytes.data() + e + 20) != 0)
        return std::nullopt;
    auto end = zip::parse_end_record(bytes.subspan(e), e);
    if (!end) return std::nullopt;
    const bool marker = end->total_entries == zip::kMax16 || end->directory_size == zip::kMax32;
    if (e >= zip::kZip64LocatorSize && (marker || end->directory_offset == zip::kMax32)) {
        const std::uint64_t l = e - zip::kZip64LocatorSize;
        if (!signature_at(bytes, l, zip::kZip64LocatorSignature)) {
            if (end->total_entries >= 1) return end->directory_offset;
            return std::nullopt;
        }
        auto locator = zip::parse_zip64_locator(bytes.subspan(l), l);
        if (!locator || locator->total_disks >= 2) return std::nullopt;
        const std::uint64_t z = locator->record_offset;
        if (z > std::numeric_limits<std::uint64_t>::max() - 98 || z + 98 != n) return std::nullopt;
        auto record = zip::parse_zip64_end_record(bytes.subspan(z), z);
        if (!record || record->record_size != 44) return std::nullopt;
        if (record->total_entries > std::numeric_limits<std::uint64_t>::max() / 46) return std::nullopt;
        const std::uint64_t span = record->total_entries * 46;
        if (record->directory_offset > z || z - record->directory_offset < span) return std::nullopt;
        if (record->directory_disk != locator->record_disk) return std::nullopt;
        return record->directory_offset;
    }
    if (end->total_entries >= 1) return end->directory_offset;
    return std::nullopt;
}

}  // namespace

std::expected<zip::Archive, zip::Error> open_zip_bytes(base::ByteView bytes) {
    if (auto offset = trusted_directory_offset(bytes)) {
        const std::uint64_t e = bytes.size() - zip::kEndRecordSize;
        if (*offset <= e && e - *offset >= 4 && signature_at(bytes, *offset, zip::kCentralHeaderSignature)) {
            auto trusted = zip::Archive::open(bytes, {.central_directory_start = *offset});
            if (trusted && trusted->central_directory_start() == *offset) return trusted;
        }
    }
    return zip::Archive::open(bytes);
}

std::expected<std::array<base::Byte, 56>, IoError> read_zip64_end_record(const workbook_bytes::ZipSource& source,
                                                                         std::uint64_t offset) {
    std::array<base::Byte, 56> out{};
    if (!source.read_at(offset, out)) return std::unexpected(IoError::invalid_zip_directory());
    return out;
}

xlsx::models::ReaderError ods_member_read_failure(MemberReadFailure failure) {
    return xlsx::models::ReaderError::invalid("ODS_PACKAGE_" + std::string(base::wire::name(failure)));
}

xlsx::models::ReaderError ods_missing_content() { return xlsx::models::ReaderError::missing_part("content.xml"); }

xlsb::XlsbError invalid_xlsb_part_name(const zip::Error& error) {
    return xlsb::XlsbError::format("invalid XLSB part name: " + error.message);
}

}  // namespace pelkxl_reader::package_admission
