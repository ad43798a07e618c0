#include "pelkxl_package/admission.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>

#include "base/ascii.hpp"
#include "base/zip.hpp"

namespace pelkxl_package::admission {

namespace zip = base::zip;
namespace guard = pelkxl_rels::package_guard;
using base::ByteView;
using Verdict = guard::PackageGuardVerdict;

namespace {

std::unexpected<PackageError> refuse() { return std::unexpected(PackageError::invalid_zip_directory()); }
std::unexpected<PackageError> refuse(Verdict v) { return std::unexpected(PackageError::unsafe_package(v)); }

bool signature_at(ByteView bytes, std::uint64_t at, std::uint32_t signature) {
    return at <= bytes.size() && bytes.size() - at >= 4 && zip::get32(bytes.data() + at) == signature;
}

// Position of the end record.
std::expected<std::uint64_t, PackageError> find_end_record(ByteView bytes) {
    const std::size_t n = bytes.size();
    if (n < zip::kEndRecordSize) return refuse();
    const std::size_t quick = n - zip::kEndRecordSize;
    if (signature_at(bytes, quick, zip::kEndRecordSignature) && zip::get16(bytes.data() + quick + 20) == 0)
        return quick;
    const std::size_t w = std::min<std::size_t>(n, zip::kEndSearchWindow);
    const std::size_t base = n - w;
    const std::size_t last = w - zip::kEndRecordSize;
    auto comment_at = [&](std::size_t p) -> std::size_t { return zip::get16(bytes.data() + base + p + 20); };
    for (std::size_t p = last + 1; p-- > 0;) {
        if (signature_at(bytes, base + p, zip::kEndRecordSignature) && comment_at(p) == last - p) return base + p;
    }
    for (std::size_t p = last + 1; p-- > 0;) {
        if (!signature_at(bytes, base + p, zip::kEndRecordSignature)) continue;
        const std::size_t comment = comment_at(p);
        if (p + zip::kEndRecordSize + comment > w) continue;
        if (last - p - comment >= 65536) return refuse();
        return base + p;
    }
    return refuse();
}

struct DirectoryRecord {
    std::uint64_t end = 0;
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};

std::expected<DirectoryRecord, PackageError> read_zip64(ByteView bytes, std::uint64_t e) {
    auto locator = zip::parse_zip64_locator(bytes.subspan(e - zip::kZip64LocatorSize), e - zip::kZip64LocatorSize);
    if (!locator || locator->record_disk != 0 || locator->total_disks != 1) return refuse();
    std::uint64_t z = locator->record_offset;
    if (z > bytes.size() || bytes.size() - z < zip::kZip64EndRecordSize) return refuse();
    if (!signature_at(bytes, z, zip::kZip64EndRecordSignature)) {
        const std::uint64_t before = e - zip::kZip64LocatorSize;
        if (before < zip::kZip64EndRecordSize ||
            !signature_at(bytes, before - zip::kZip64EndRecordSize, zip::kZip64EndRecordSignature))
            return refuse();
        z = before - zip::kZip64EndRecordSize;
    }
    auto record = zip::parse_zip64_end_record(bytes.subspan(z), z);
    if (!record) return refuse();
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    if (z > kMax - 13 || record->record_size < 44) return refuse();
    if (record->record_size > kMax - 12 - z || z + 12 + record->record_size != e - zip::kZip64LocatorSize)
        return refuse();
    if (record->disk != 0 || record->directory_disk != 0 || record->entries_on_disk != record->total_entries)
        return refuse();
    return DirectoryRecord{z, record->total_entries, record->directory_size, record->directory_offset};
}

std::expected<DirectoryRecord, PackageError> read_directory_record(ByteView bytes) {
    auto found = find_end_record(bytes);
    if (!found) return std::unexpected(std::move(found).error());
    const std::uint64_t e = *found;
    auto end = zip::parse_end_record(bytes.subspan(e), e);
    if (!end || end->disk != 0 || end->directory_disk != 0) return refuse();
    if (e >= zip::kZip64LocatorSize && signature_at(bytes, e - zip::kZip64LocatorSize, zip::kZip64LocatorSignature))
        return read_zip64(bytes, e);
    if (end->entries_on_disk != end->total_entries) return refuse();
    return DirectoryRecord{e, end->total_entries, end->directory_size, end->directory_offset};
}

// A hash of a name read eight bytes at a time (the last word overlapping the
// one before it), its bits mixed at the end.
std::uint64_t name_hash(std::string_view name) {
    constexpr std::uint64_t kMul1 = 0xBF58476D1CE4E5B9u, kMul2 = 0x94D049BB133111EBu;
    const char* p = name.data();
    const std::size_t n = name.size();
    auto load = [p]<class T>(std::size_t at, T word) {
        std::memcpy(&word, p + at, sizeof word);
        return static_cast<std::uint64_t>(word);
    };
    std::uint64_t h = 0x9E3779B97F4A7C15u ^ n;
    std::uint64_t last = 0;
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8) h = std::rotl((h ^ load(i, std::uint64_t{})) * kMul1, 29);
        last = load(n - 8, std::uint64_t{});
    } else if (n >= 4) {
        last = load(0, std::uint32_t{}) | load(n - 4, std::uint32_t{}) << 32;
    } else if (n > 0) {
        last = load(0, std::uint8_t{}) | load(n / 2, std::uint8_t{}) << 8 | load(n - 1, std::uint8_t{}) << 16;
    }
    h = (h ^ last) * kMul2;
    h ^= h >> 31;
    h *= kMul1;
    return h ^ (h >> 29);
}

struct HashedName {
    std::string_view text;
    std::uint64_t hash = 0;
};

// Whether the raw names are all distinct: an open-addressing table of 8-byte
// slots (a hash tag and the name's index), sized once for the count. Each
// name's slot is fetched a few names ahead, as the table outgrows the caches.
bool all_distinct(std::span<const HashedName> names) {
    struct Slot {
        std::uint32_t tag = 0;  // 0 marks an empty slot
        std::uint32_t index = 0;
    };
    std::size_t size = 16;
    while (size < names.size() * 2) size *= 2;
    std::vector<Slot> slots(size);
    const std::size_t mask = size - 1;
    constexpr std::size_t kAhead = 32;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i + kAhead < names.size()) __builtin_prefetch(&slots[names[i + kAhead].hash & mask]);
        const std::uint64_t h = names[i].hash;
        const auto tag = static_cast<std::uint32_t>(h >> 32) | 1;
        for (std::size_t k = h & mask;; k = (k + 1) & mask) {
            Slot& s = slots[k];
            if (s.tag == 0) {
                s = {tag, static_cast<std::uint32_t>(i)};
                break;
            }
            if (s.tag == tag && names[s.index].text == names[i].text) return false;
        }
    }
    return true;
}

// Names as read (UTF-8, or code page 437) hold a backslash.
bool any_backslash(const zip::Archive& archive) {
    return std::ranges::any_of(archive.entries(),
                               [](const zip::Entry& e) { return e.name.find('\\') != std::string::npos; });
}

constexpr std::array<std::string_view, 6> kOdfMimeTypes{
    "application/vnd.oasis.opendocument.text",
    "application/vnd.oasis.opendocument.spreadsheet",
    "application/vnd.oasis.opendocument.presentation",
    "application/vnd.oasis.opendocument.text-template",
    "application/vnd.oasis.opendocument.spreadsheet-template",
    "application/vnd.oasis.opendocument.presentation-template",
};

}  // namespace

std::expected<bool, PackageError> is_odf_package(const zip::Archive& archive) {
    for (const zip::Entry& e : archive.entries()) {
        if (e.name.size() == 19 && base::ascii::equals_ignore_case(e.name, "[Content_Types].xml")) return false;
    }
    auto index = archive.find("mimetype");
    if (!index) return false;
    auto opened = archive.open_entry(*index);
    if (!opened) {
        if (opened.error().kind == zip::ErrorKind::FileNotFound) return false;
        return refuse();
    }
    const zip::Entry& entry = archive.entry(*index);
    if (entry.method() != zip::Method::Stored) return false;
    const std::uint64_t size = entry.uncompressed_size;
    if (std::ranges::none_of(kOdfMimeTypes, [size](std::string_view t) { return t.size() == size; })) return false;
    base::Bytes content;
    if (!opened->read_all(content)) return refuse();
    return std::ranges::find(kOdfMimeTypes, base::as_text(content)) != kOdfMimeTypes.end();
}

namespace {

std::expected<base::Bytes, PackageError> rebuild(ByteView bytes, const zip::Archive& archive,
                                                 const PackageLimits& limits) {
    std::vector<PackagePart> parts;
    parts.reserve(archive.size());
    for (std::size_t i = 0; i < archive.size(); ++i) {
        if (!archive.open_entry(i)) return refuse();
        const zip::Entry& e = archive.entry(i);
        parts.push_back({std::move(guard::zip_entry_part_name(e.name)).into_string(), e.uncompressed_size,
                         e.compressed_size});
    }
    const std::vector<ZipEntryMetadata> metadata = borrowed_metadata(parts);
    if (Verdict v = guard::guard_zip_metadata_with_limits(metadata, limits); !v.is_safe()) return refuse(v);
    auto odf = is_odf_package(archive);
    if (!odf) return std::unexpected(std::move(odf).error());
    if (Verdict v = guard::guard_part_name_grammar(metadata, *odf); !v.is_safe()) return refuse(v);
    zip::Writer writer;
    writer.reserve(bytes.size());
    for (std::size_t i = 0; i < archive.size(); ++i) {
        if (!writer.copy_raw(archive, i, parts[i].name)) return refuse();
    }
    if (!writer.finish()) return refuse();
    return writer.take_bytes();
}

}  // namespace

std::expected<DirectoryPlace, PackageError> walk_directory(ByteView bytes, const PackageLimits& limits) {
    auto read = read_directory_record(bytes);
    if (!read) return std::unexpected(std::move(read).error());
    const DirectoryRecord record = *read;
    const std::uint64_t d = record.end;
    if (d < record.size || d - record.size < record.offset) return refuse();
    const std::uint64_t c = d - record.size;
    if (record.entries > limits.max_entries) return refuse(Verdict::Kind::PartLimitExceeded);

    // A header that breaks the walk is refused only after the names before it
    // were found distinct, as a duplicate comes first in directory order.
    std::vector<HashedName> names;
    names.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(record.entries, record.size / 46 + 1)));
    auto broken = [&]() -> std::unexpected<PackageError> {
        if (!all_distinct(names)) return refuse(Verdict::Kind::DuplicatePartName);
        return refuse();
    };
    std::uint64_t q = c;
    for (std::uint64_t i = 0; i < record.entries; ++i) {
        if (d - q < zip::kCentralHeaderSize || bytes.size() - q < zip::kCentralHeaderSize) return broken();
        if (zip::get32(bytes.data() + q) != zip::kCentralHeaderSignature) return broken();
        const std::uint64_t next = q + zip::kCentralHeaderSize + zip::get16(bytes.data() + q + 28) +
                                   zip::get16(bytes.data() + q + 30) + zip::get16(bytes.data() + q + 32);
        if (next > d) return broken();
        auto header = zip::parse_central_header_view(bytes.subspan(q, next - q), q);
        if (!header) return broken();
        const std::string_view name = base::as_text(header->name);
        names.push_back({name, name_hash(name)});
        q = next;
    }
    if (!all_distinct(names)) return refuse(Verdict::Kind::DuplicatePartName);
    if (q != d) {
        if (d - q < 6 || zip::get32(bytes.data() + q) != zip::kDigitalSignatureSignature ||
            q + 6 + zip::get16(bytes.data() + q + 4) != d)
            return refuse();
    }
    return DirectoryPlace{c, d, record.entries};
}

std::expected<AdmittedBytes, PackageError> with_part_entry_names(ByteView bytes, const PackageLimits& limits) {
    auto place = walk_directory(bytes, limits);
    if (!place) return std::unexpected(std::move(place).error());
    auto archive = zip::Archive::open(bytes, {.central_directory_start = place->start});
    if (!archive) return refuse();
    if (!any_backslash(*archive)) return AdmittedBytes::borrowed(bytes);
    auto rebuilt = rebuild(bytes, *archive, limits);
    if (!rebuilt) return std::unexpected(std::move(rebuilt).error());
    return AdmittedBytes::owned(std::move(*rebuilt));
}

std::vector<ZipEntryMetadata> borrowed_metadata(std::span<const PackagePart> parts) {
    std::vector<ZipEntryMetadata> out;
    out.reserve(parts.size());
    for (const PackagePart& p : parts) out.push_back({p.name, p.uncompressed_size, p.compressed_size});
    return out;
}

std::expected<void, PackageError> guard_parts(std::span<const PackagePart> parts, const PackageLimits& limits) {
    const std::vector<ZipEntryMetadata> metadata = borrowed_metadata(parts);
    if (Verdict v = guard::guard_zip_metadata_with_limits(metadata, limits); !v.is_safe()) return refuse(v);
    if (Verdict v = guard::guard_part_name_grammar(metadata, false); !v.is_safe()) return refuse(v);
    return {};
}

std::unordered_set<std::string> known_part_names(std::span<const PackagePart> parts) {
    return guard::known_part_names(borrowed_metadata(parts));
}

}  // namespace pelkxl_package::admission
