#pragma once
// The ZIP records as laid out on disk: parsing from bytes and encoding to bytes.
// Every integer is little-endian; positions are absolute offsets in the data.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "base/bytes.hpp"
#include "base/zip_error.hpp"

namespace base::zip {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
inline constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
inline constexpr std::uint32_t kZip64EndRecordSignature = 0x06064b50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
inline constexpr std::uint32_t kDigitalSignatureSignature = 0x05054b50;
inline constexpr std::uint32_t kDataDescriptorSignature = 0x08074b50;

inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kEndRecordSize = 22;
inline constexpr std::size_t kZip64LocatorSize = 20;
inline constexpr std::size_t kZip64EndRecordSize = 56;
// Two maximal comments plus one end record: the end-record search window.
inline constexpr std::size_t kEndSearchWindow = 2 * 65535 + kEndRecordSize;

inline constexpr std::uint16_t kZip64ExtraTag = 0x0001;
inline constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
inline constexpr std::uint16_t kMax16 = 0xFFFFu;

// General-purpose flag bits.
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
inline constexpr std::uint16_t kFlagUtf8 = 0x0800;
inline constexpr std::uint16_t kFlagMaskedHeaders = 0x2000;

// Compression methods; any other 16-bit code is kept as its raw value.
enum class Method : std::uint16_t { Stored = 0, Deflated = 8 };

struct EndRecord {
    std::uint64_t position = 0;
    std::uint16_t disk = 0;
    std::uint16_t directory_disk = 0;
    std::uint16_t entries_on_disk = 0;
    std::uint16_t total_entries = 0;
    std::uint32_t directory_size = 0;
    std::uint32_t directory_offset = 0;
    Bytes comment;  // the record's comment length is comment.size() when encoding
    std::uint16_t comment_length = 0;  // as read (may promise more bytes than exist)
};

struct Zip64Locator {
    std::uint64_t position = 0;
    std::uint32_t record_disk = 0;
    std::uint64_t record_offset = 0;
    std::uint32_t total_disks = 1;
};

struct Zip64EndRecord {
    std::uint64_t position = 0;
    std::uint64_t record_size = 44;  // bytes after the size field
    std::uint16_t version_made_by = 45;
    std::uint16_t version_needed = 45;
    std::uint32_t disk = 0;
    std::uint32_t directory_disk = 0;
    std::uint64_t entries_on_disk = 0;
    std::uint64_t total_entries = 0;
    std::uint64_t directory_size = 0;
    std::uint64_t directory_offset = 0;
    Bytes extensible_data;  // record_size - 44 bytes, kept when read
};

// A central-directory header; `Buffer` owns (Bytes) or borrows (ByteView)
// its name, extra block and comment.
template <class Buffer>
struct BasicCentralHeader {
    std::uint64_t position = 0;
    std::uint16_t version_made_by = 0;
    std::uint16_t version_needed = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t mod_time = 0;
    std::uint16_t mod_date = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compressed_size = 0;    // 32-bit field as stored
    std::uint32_t uncompressed_size = 0;  // 32-bit field as stored
    std::uint16_t disk_start = 0;
    std::uint16_t internal_attributes = 0;
    std::uint32_t external_attributes = 0;
    std::uint32_t local_header_offset = 0;  // 32-bit field as stored
    Buffer name;
    Buffer extra;
    Buffer comment;

    // 46 + name + extra + comment.
    std::uint64_t record_size() const { return kCentralHeaderSize + name.size() + extra.size() + comment.size(); }
};
using CentralHeader = BasicCentralHeader<Bytes>;
using CentralHeaderView = BasicCentralHeader<ByteView>;

struct LocalHeader {
    std::uint64_t position = 0;
    std::uint16_t version_needed = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t mod_time = 0;
    std::uint16_t mod_date = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t uncompressed_size = 0;
    Bytes name;
    Bytes extra;

    std::uint64_t record_size() const { return kLocalHeaderSize + name.size() + extra.size(); }
};

// The ZIP64 extended-information extra field. Which members are present
// depends on which 32-bit header fields hold their 0xFFFFFFFF marker.
struct Zip64Extra {
    std::optional<std::uint64_t> uncompressed_size;
    std::optional<std::uint64_t> compressed_size;
    std::optional<std::uint64_t> local_header_offset;
    std::optional<std::uint32_t> disk_start;
};

struct ExtraField {
    std::uint16_t tag = 0;
    ByteView data;
};

// Little-endian reads; the caller guarantees the bytes exist.
std::uint16_t get16(const Byte* p);
std::uint32_t get32(const Byte* p);
std::uint64_t get64(const Byte* p);
void put16(Bytes& out, std::uint16_t v);
void put32(Bytes& out, std::uint32_t v);
void put64(Bytes& out, std::uint64_t v);

// Parsers take the bytes starting at the record's signature and the record's
// absolute position; they fail when the signature is wrong or bytes are missing.
// parse_end_record keeps only the comment bytes that are present.
std::expected<EndRecord, Error> parse_end_record(ByteView at, std::uint64_t position);
std::expected<Zip64Locator, Error> parse_zip64_locator(ByteView at, std::uint64_t position);
std::expected<Zip64EndRecord, Error> parse_zip64_end_record(ByteView at, std::uint64_t position);
std::expected<CentralHeader, Error> parse_central_header(ByteView at, std::uint64_t position);
// The same record with its name, extra block and comment borrowed from `at`.
std::expected<CentralHeaderView, Error> parse_central_header_view(ByteView at, std::uint64_t position);
// Only the fixed 30 bytes plus name and extra when they are present in `at`.
std::expected<LocalHeader, Error> parse_local_header(ByteView at, std::uint64_t position);

// Splits an extra-field block into its (tag, data) fields; fails when a field
// runs past the block.
std::expected<std::vector<ExtraField>, Error> split_extra(ByteView extra);
// The extra block without its ZIP64 fields (unchanged when it does not split).
Bytes without_zip64(ByteView extra);
// Reads the ZIP64 field of an extra block for the members whose 32-bit (or
// 16-bit disk) fields are saturated. Missing data is an error.
std::expected<Zip64Extra, Error> read_zip64_extra(ByteView extra, bool need_uncompressed, bool need_compressed,
                                                  bool need_offset, bool need_disk);
// The ZIP64 extra field (tag, size, present members in the fixed order).
Bytes encode_zip64_extra(const Zip64Extra& z);

void append_end_record(Bytes& out, const EndRecord& r);
void append_zip64_locator(Bytes& out, const Zip64Locator& r);
void append_zip64_end_record(Bytes& out, const Zip64EndRecord& r);
void append_central_header(Bytes& out, const CentralHeader& h);
void append_local_header(Bytes& out, const LocalHeader& h);

// The fields a writer records for one entry, before ZIP64 is applied.
struct EntryRecord {
    Bytes name;
    std::uint16_t version_made_by = 0x0314;
    std::uint16_t version_needed = 20;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t mod_time = 0;
    std::uint16_t mod_date = (1 << 5) | 1;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint16_t internal_attributes = 0;
    std::uint32_t external_attributes = 0;
    Bytes local_extra;    // without a ZIP64 field
    Bytes central_extra;  // without a ZIP64 field
    Bytes comment;
};

struct EntryHeaders {
    LocalHeader local;
    CentralHeader central;
};

// The local and central headers of an entry whose local header starts at
// `local_offset`. ZIP64 fields are added where a value does not fit 32 bits
// (or always when forced). Fails when a name, extra block or comment is longer
// than its 16-bit length field can say.
std::expected<EntryHeaders, Error> make_entry_headers(const EntryRecord& r, std::uint64_t local_offset, bool force_zip64);

// The records that close an archive: the ZIP64 end record and locator when a
// count, size or offset does not fit (or when forced), then the end record.
Bytes encode_end_records(std::uint64_t entries, std::uint64_t directory_offset, std::uint64_t directory_size,
                         ByteView comment, bool force_zip64);

// DOS date and time as the headers store them.
struct DosDateTime {
    std::uint16_t time = 0;
    std::uint16_t date = (1 << 5) | 1;  // 1980-01-01 00:00:00

    static DosDateTime epoch() { return {}; }
    // Fails when a field is out of the DOS range (years 1980-2107).
    static std::optional<DosDateTime> from_fields(int year, int month, int day, int hour, int minute, int second);
    int year() const { return 1980 + (date >> 9); }
    int month() const { return (date >> 5) & 0x0F; }
    int day() const { return date & 0x1F; }
    int hour() const { return time >> 11; }
    int minute() const { return (time >> 5) & 0x3F; }
    int second() const { return (time & 0x1F) * 2; }
    // A real calendar date and a time of day.
    bool valid() const;
    friend bool operator==(const DosDateTime&, const DosDateTime&) = default;
};

}  // namespace base::zip
