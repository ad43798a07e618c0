#pragma once
// Where a book's package bytes come from, and the seekable stream the ZIP
// archive reads them through.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "base/bytes.hpp"
#include "base/zip_io.hpp"
#include "pelkxl_reader/io_error.hpp"

namespace pelkxl_reader::workbook_bytes {

// An object that holds the complete bytes of one workbook file, owned
// elsewhere in the system and shared with the reader.
class WorkbookBytes {
public:
    virtual ~WorkbookBytes() = default;
    // The whole file; the same view every time.
    virtual base::ByteView bytes() const = 0;
    // A diagnostic text of the object.
    virtual std::string debug_text() const = 0;
    // Advisory: [start, end) has been read and whatever the object keeps for
    // it may go; bytes() still returns the whole file. Reports for overlapping
    // ranges may come from several streams, also at once.
    virtual void release_range(std::uint64_t start, std::uint64_t end) const {
        (void)start;
        (void)end;
    }
};

// Shared in-memory bytes as a WorkbookBytes: releases nothing.
class SharedWorkbookBytes final : public WorkbookBytes {
public:
    explicit SharedWorkbookBytes(base::SharedBytes bytes) : bytes_(std::move(bytes)) {}
    base::ByteView bytes() const override { return bytes_ ? base::ByteView(*bytes_) : base::ByteView(); }
    // "SharedBytes(4096)": the length, never the contents.
    std::string debug_text() const override;

private:
    base::SharedBytes bytes_;
};

// The package bytes of a book: shared in-memory bytes, or a shared object
// that yields them.
struct BookSource {
    std::variant<base::SharedBytes, std::shared_ptr<const WorkbookBytes>> holder;

    static BookSource from_bytes(base::SharedBytes bytes) { return {std::move(bytes)}; }
    static BookSource from_shared(std::shared_ptr<const WorkbookBytes> object) { return {std::move(object)}; }
    base::ByteView view() const;
};

// Bytes read between two release reports of a shared stream.
inline constexpr std::uint64_t kReleaseThreshold = 8388608;

struct SeekFrom {
    enum class Origin : std::uint8_t { Start, End, Current };
    Origin origin = Origin::Start;
    std::int64_t delta = 0;       // End, Current
    std::uint64_t position = 0;   // Start

    static SeekFrom start(std::uint64_t at) { return {Origin::Start, 0, at}; }
    static SeekFrom end(std::int64_t d) { return {Origin::End, d, 0}; }
    static SeekFrom current(std::int64_t d) { return {Origin::Current, d, 0}; }
};

// A stream with a read position over one byte view, also usable as the ZIP
// reader's random-access source. The cursor kind reads a book's shared bytes;
// the shared kind reads a WorkbookBytes object and tells it, every 8 MiB
// read, the smallest span covering what was read since the last report.
// Never copies the file. Used by one thread at a time (it takes no locks).
class ZipSource final : public base::zip::Source {
public:
    explicit ZipSource(base::SharedBytes bytes);
    explicit ZipSource(std::shared_ptr<const WorkbookBytes> object);
    static std::shared_ptr<ZipSource> over(const BookSource& source);

    // Copies up to out.size() bytes from the position; 0 at or after the end.
    std::size_t read(std::span<base::Byte> out) const;
    // Start(o) is taken as is; End and Current fail with invalid_seek below 0.
    std::expected<std::uint64_t, IoError> seek(SeekFrom from) const;
    std::uint64_t position() const { return position_; }

    // base::zip::Source: reads at an absolute offset through read().
    std::uint64_t size() const override { return view().size(); }
    std::expected<void, base::zip::Error> read_at(std::uint64_t offset, std::span<base::Byte> out) const override;
    // The cursor kind offers its view; the shared kind does not, so that
    // every byte the archive takes is counted.
    std::optional<base::ByteView> contiguous() const override;

private:
    base::ByteView view() const;

    base::SharedBytes bytes_;
    std::shared_ptr<const WorkbookBytes> object_;
    mutable std::uint64_t position_ = 0;
    mutable std::uint64_t consumed_ = 0;
    mutable std::optional<std::pair<std::uint64_t, std::uint64_t>> window_;
};

// The six bytes at `offset` (a four-byte signature and a two-byte length);
// fewer than six: invalid_zip_directory.
std::expected<std::array<base::Byte, 6>, IoError> read_signature_and_length(const ZipSource& source,
                                                                            std::uint64_t offset);

}  // namespace pelkxl_reader::workbook_bytes
