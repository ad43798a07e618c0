#pragma once
// ZIP archives: a reader over a random-access source and a writer to a sink.
// Compression is zlib's, whole-buffer decompression and CRC-32 libdeflate's;
// this module handles the container.
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/zip_error.hpp"
#include "base/zip_format.hpp"
#include "base/zip_io.hpp"

namespace base::zip {

inline constexpr std::uint64_t kNoBudget = std::numeric_limits<std::uint64_t>::max();

// The CRC-32 of ZIP, gzip and PNG over `data`, continuing from `crc`. The one
// CRC-32 routine of the code base.
std::uint32_t crc32(ByteView data, std::uint32_t crc = 0);

// One entry of the central directory, with its fields resolved (ZIP64 sizes
// and offsets applied, the offset made absolute) next to the raw record.
struct Entry {
    std::size_t index = 0;
    CentralHeader header;          // the raw central-directory record
    std::string name;              // raw name as UTF-8 when valid, else decoded as code page 437
    bool name_is_utf8 = true;      // the raw bytes were valid UTF-8
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;  // absolute position in the source
    bool zip64 = false;                      // some field came from a ZIP64 extra field

    const Bytes& raw_name() const { return header.name; }
    Method method() const { return static_cast<Method>(header.method); }
    std::uint16_t method_code() const { return header.method; }
    std::uint32_t crc32() const { return header.crc32; }
    std::uint16_t flags() const { return header.flags; }
    DosDateTime modified() const { return {header.mod_time, header.mod_date}; }
    bool encrypted() const { return (header.flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0; }
    bool is_directory() const { return !name.empty() && name.back() == '/'; }
    // Unix permission and type bits when the entry was made on Unix and has them.
    std::optional<std::uint32_t> unix_mode() const;
};

// Absolute byte range of an entry's stored (compressed) stream.
struct DataRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t size() const { return end - start; }
};

struct OpenOptions {
    // Absolute position of the first central-directory header when known. The
    // default takes it from the end record: directory end minus directory size.
    std::optional<std::uint64_t> central_directory_start;
};

class Archive;

// Pull reader of one entry's decompressed content. It checks the content
// against the recorded size and CRC-32: a mismatch is reported by the read
// that reaches it, and read() returns 0 only after the checks passed.
class EntryReader {
public:
    EntryReader(EntryReader&&) noexcept;
    EntryReader& operator=(EntryReader&&) noexcept;
    ~EntryReader();

    std::expected<std::size_t, Error> read(std::span<Byte> out);
    // Reads the whole content into `out` (resized to it, its capacity reused)
    // with the same checks and errors as read(). Before any read(), an entry
    // whose stored bytes are in memory is decompressed in one step.
    std::expected<void, Error> read_all(Bytes& out);
    const Entry& entry() const;

    // A stored stream given by where it lies rather than by a directory
    // entry: `range` of `source`, as it is or raw deflate. Reads end with the
    // stream and check neither its size nor its CRC-32 (the caller knows what
    // to expect); entry() is a blank entry holding the range.
    static EntryReader over_range(std::shared_ptr<const Source> source, DataRange range, bool deflated);

private:
    friend class Archive;
    struct State;
    explicit EntryReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

class Archive {
public:
    // Borrows the bytes: the caller keeps them alive as long as the archive.
    static std::expected<Archive, Error> open(ByteView bytes, const OpenOptions& options = {});
    static std::expected<Archive, Error> open(SharedBytes bytes, const OpenOptions& options = {});
    static std::expected<Archive, Error> open(std::shared_ptr<const Source> source, const OpenOptions& options = {});

    std::size_t size() const;
    const Entry& entry(std::size_t index) const;  // index < size()
    std::span<const Entry> entries() const;
    // First entry whose decoded name equals `name` byte for byte.
    std::optional<std::size_t> find(std::string_view name) const;
    // As find(), with "specified file not found in archive" when absent.
    std::expected<std::size_t, Error> index_of(std::string_view name) const;

    // The records the directory was read from.
    const EndRecord& end_record() const;
    const std::optional<Zip64Locator>& zip64_locator() const;
    const std::optional<Zip64EndRecord>& zip64_end_record() const;
    const Bytes& comment() const;  // the archive comment
    std::uint64_t central_directory_start() const;
    std::uint64_t central_directory_end() const;  // end record, or ZIP64 end record when present
    // Bytes before the archive proper (recorded offsets are relative to it).
    std::uint64_t prefix_size() const;
    const Source& source() const;

    // The entry's local header, checked against its central record.
    std::expected<LocalHeader, Error> local_header(std::size_t index) const;
    // Where the entry's stored stream lies, after checking its local header.
    std::expected<DataRange, Error> data_range(std::size_t index) const;
    // The stored (compressed) bytes as they are.
    std::expected<Bytes, Error> read_raw(std::size_t index) const;

    // The sum of the entries' declared decompressed sizes (saturating), or
    // budget_exceeded when it is above `budget`. The entry readers stop at
    // the declared size, so the sum bounds what reading every entry yields.
    std::expected<std::uint64_t, Error> expanded_size(std::uint64_t budget) const;

    // Opens the entry for decompression. Fails for encryption, unsupported
    // methods, a local header that disagrees with the directory, or a
    // declared size above `budget`.
    std::expected<EntryReader, Error> open_entry(std::size_t index, std::uint64_t budget = kNoBudget) const;
    // The whole decompressed content, size and CRC-32 checked.
    std::expected<Bytes, Error> read(std::size_t index, std::uint64_t budget = kNoBudget) const;
    // Streams the decompressed content to `sink`; returns the byte count.
    std::expected<std::uint64_t, Error> read_to(std::size_t index, Sink& sink, std::uint64_t budget = kNoBudget) const;

private:
    struct Directory;
    Archive(std::shared_ptr<const Source> source, std::shared_ptr<const Directory> dir)
        : source_(std::move(source)), dir_(std::move(dir)) {}
    std::shared_ptr<const Source> source_;
    std::shared_ptr<const Directory> dir_;
};

struct WriterOptions {
    // Write ZIP64 fields and end records even when nothing needs them.
    bool force_zip64 = false;
};

// A new entry: its name as raw bytes, method and level, time and permissions.
struct NewEntry {
    std::string name;
    Method method = Method::Deflated;  // stored or deflated
    int level = 6;                     // zlib level 0-9 for deflated
    DosDateTime modified = DosDateTime::epoch();
    std::uint32_t unix_mode = 0100644;  // directories (name ending in "/") default to 040755
};

// Writes an archive front to back without seeking: each entry is compressed
// in memory before its local header is written. Once a call fails the writer
// refuses every further call with the same error.
class Writer {
public:
    // Writes into a byte buffer of its own (take_bytes() after finish()).
    explicit Writer(WriterOptions options = {});
    // Writes to `sink`, which must outlive the writer.
    explicit Writer(Sink& sink, WriterOptions options = {});
    Writer(Writer&&) noexcept;
    ~Writer();

    // Reserves room in the writer's own buffer.
    void reserve(std::size_t bytes);
    // Writes a new entry; a name already written is refused.
    std::expected<void, Error> add(const NewEntry& entry, ByteView data);
    // Copies an entry as stored: compressed bytes, CRC-32, sizes, method, time,
    // flags, attributes, extra fields and comment unchanged. A raw copy may
    // repeat a name already written, so archives that hold a name twice can
    // be carried over.
    std::expected<void, Error> copy_raw(const Archive& from, std::size_t index);
    std::expected<void, Error> copy_raw(const Archive& from, std::size_t index, std::string_view new_name);
    // The archive comment (at most 65,535 bytes).
    std::expected<void, Error> set_comment(ByteView comment);
    // Writes the central directory and end records.
    std::expected<void, Error> finish();
    // The finished archive of a writer that owns its buffer.
    Bytes take_bytes();
    std::uint64_t position() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Bytes of an empty archive: one end record, no entries.
Bytes empty_archive();

}  // namespace base::zip
