#pragma once
// Compound files (OLE structured storage): a reader over borrowed bytes and a
// read-write file over an owned buffer that edits in place, keeping every entry
// it is not asked to change where it was.
//
// Every table of an input file is untrusted: chains are checked for loops and
// out-of-range sectors, and sizes are checked against chains and the file
// length before anything is reserved.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/wire.hpp"

namespace base::cfb {

enum class ErrorKind {
    NotFound,    // no entry at the path
    NotAStream,  // the path names a storage or the root
    Exists,      // an entry already exists at the path
    Invalid,     // malformed file, or a request the format cannot hold
};

enum class Validation {
    Lenient,  // header, tables and chains must be readable
    Strict,   // also: header counts agree with the chains they describe
};

enum class EntryType { Root, Storage, Stream };

enum class CreateMode {
    FailIfExists,  // an entry at the path is an error
    Replace,       // an existing stream is emptied and reused
};

}  // namespace base::cfb

namespace base::wire {
template <>
struct Names<cfb::ErrorKind> {
    static constexpr std::array<std::string_view, 4> list{"not_found", "not_a_stream", "exists", "invalid"};
};
}  // namespace base::wire

namespace base::cfb {

// Stable lower-case name of a kind ("not_found", ...).
constexpr std::string_view kind_name(ErrorKind kind) { return wire::name(kind); }

struct Error {
    ErrorKind kind = ErrorKind::Invalid;
    std::string message;

    // The text form: the message.
    const std::string& to_string() const { return message; }

    // "No such stream: {path}"
    static Error not_found(std::string_view path);
    // "Not a stream: {path}"
    static Error not_a_stream(std::string_view path);
    // "Already exists: {path}"
    static Error exists(std::string_view path);
    // "Invalid CFB file: {detail}"
    static Error invalid(std::string_view detail);
    // "Invalid CFB path: {detail}" (a name the format cannot store)
    static Error invalid_path(std::string_view detail);
};


using Clsid = std::array<Byte, 16>;
// 100-nanosecond ticks since 1601-01-01 00:00 UTC.
using FileTime = std::uint64_t;
// Source of the times stamped on new storages.
using Clock = std::function<FileTime()>;
FileTime system_now();

// Streams shorter than this live in the mini stream.
inline constexpr std::uint64_t kMiniStreamCutoff = 4096;

// Orders two entry names as the file's sibling trees do: shorter first, then by
// the upper-case form of each UTF-16 unit. Names that compare equal are the same
// name for every lookup.
int compare_names(std::u16string_view a, std::u16string_view b);

// An absolute path: the raw names from the root down, and the text "/A/B" in
// UTF-8. `replaced` is set when a name held a unit that is not valid UTF-16
// (written as U+FFFD in `text`). The root is "/" with no names.
struct Path {
    std::vector<std::u16string> names;
    std::string text;
    bool replaced = false;
};

// Splits "/A/B" (the leading "/" is optional, empty steps are ignored) into
// names. Fails for text that is not UTF-8 or a name longer than 31 UTF-16 units.
std::expected<Path, Error> parse_path(std::string_view text);

// One directory entry as a walk gives it.
struct Entry {
    std::uint32_t id = 0;  // directory slot
    Path path;
    EntryType type = EntryType::Stream;
    std::uint64_t size = 0;  // stream length (the mini stream's for the root)
    Clsid clsid{};
    std::uint32_t state_bits = 0;
    FileTime created = 0;
    FileTime modified = 0;
};

namespace detail {
struct Image;
}

// Read-only view of a compound file in borrowed bytes (the caller keeps them
// alive). Streams are read straight from the bytes; the file is never copied.
class Reader {
public:
    static std::expected<Reader, Error> open(ByteView bytes, Validation validation = Validation::Lenient);

    Reader(Reader&&) noexcept;
    Reader& operator=(Reader&&) noexcept;
    ~Reader();

    int major_version() const;
    // Every entry, depth-first from the root, children in sibling-tree order.
    std::expected<std::vector<Entry>, Error> walk() const;
    bool exists(std::string_view path) const;
    std::expected<Entry, Error> entry(std::string_view path) const;
    // The slot of the stream at `path` ("No such stream", "Not a stream").
    std::expected<std::uint32_t, Error> open_stream(std::string_view path) const;
    // Up to out.size() bytes of stream `id` from `offset`; the count read.
    std::expected<std::size_t, Error> read_at(std::uint32_t id, std::uint64_t offset, std::span<Byte> out) const;
    // The whole stream.
    std::expected<Bytes, Error> read(std::uint32_t id) const;
    std::expected<Bytes, Error> read_stream(std::string_view path) const;

private:
    Reader(ByteView bytes, std::unique_ptr<detail::Image> image);
    ByteView bytes_;
    std::unique_ptr<detail::Image> image_;
};

struct OpenOptions {
    Validation validation = Validation::Lenient;
    Clock clock;  // empty: system_now
};

// A compound file opened read-write over a buffer it owns. Edits change the
// buffer's sectors and the in-memory tables; flush() writes the tables back.
// Entries that an edit does not name keep their slot, their properties and
// their bytes.
class File {
public:
    static std::expected<File, Error> open(Bytes bytes, const OpenOptions& options = {});
    // Opens a copy of `bytes`, made with room to grow so that an edit that
    // adds sectors does not move the whole buffer again.
    static std::expected<File, Error> open_copy(ByteView bytes, const OpenOptions& options = {});
    // A new, empty file of major version 3 (512-byte sectors) or 4 (4,096).
    static std::expected<File, Error> create(int major_version, Clock clock = {});

    File(File&&) noexcept;
    File& operator=(File&&) noexcept;
    ~File();

    int major_version() const;
    std::expected<std::vector<Entry>, Error> walk() const;
    bool exists(std::string_view path) const;
    std::expected<Entry, Error> entry(std::string_view path) const;
    std::expected<Bytes, Error> read_stream(std::string_view path) const;

    // Creates an empty stream (its storage must exist).
    std::expected<void, Error> create_stream(std::string_view path, CreateMode mode);
    // Replaces the whole content of the existing stream at `path`; the stream
    // moves between the mini stream and regular sectors as its size requires.
    std::expected<void, Error> write_stream(std::string_view path, ByteView data);
    // Sets the stream's length to 0.
    std::expected<void, Error> truncate_stream(std::string_view path);
    std::expected<void, Error> remove_stream(std::string_view path);
    // Creates a storage, stamped with the clock's time.
    std::expected<void, Error> create_storage(std::string_view path);

    // "/" names the root.
    std::expected<void, Error> set_clsid(std::string_view path, const Clsid& clsid);
    std::expected<void, Error> set_state_bits(std::string_view path, std::uint32_t bits);
    std::expected<void, Error> set_created(std::string_view path, FileTime time);
    std::expected<void, Error> set_modified(std::string_view path, FileTime time);

    // Makes room for the file to grow to `bytes` without moving its buffer.
    void reserve(std::size_t bytes);
    // Writes the header and tables into the buffer.
    void flush();
    // Flushes and hands back the buffer; the file is empty afterwards.
    Bytes take_bytes();

private:
    File(Bytes bytes, std::unique_ptr<detail::Image> image, Clock clock);
    Bytes bytes_;
    std::unique_ptr<detail::Image> image_;
    Clock clock_;
};

}  // namespace base::cfb
