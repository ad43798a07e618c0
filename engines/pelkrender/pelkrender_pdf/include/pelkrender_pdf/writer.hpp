#pragma once
// The PDF object and file writer: object numbers, bodies kept in a spill, and
// the finished file (header, objects or object streams, cross-reference
// section, trailer and identifier). Also the PDF syntax functions.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.hpp"
#include "base/sha256.hpp"
#include "pelkrender_pdf/error.hpp"

namespace pelkrender_pdf::writer {

using Status = std::expected<void, PdfError>;

// A destination of bytes.
class Sink {
public:
    virtual ~Sink() = default;
    virtual Status write_all(base::ByteView bytes) = 0;
    virtual Status flush() = 0;
};

// A sink into a growable byte buffer.
class BytesSink final : public Sink {
public:
    explicit BytesSink(base::Bytes& out) : out_(&out) {}
    Status write_all(base::ByteView bytes) override;
    Status flush() override { return {}; }

private:
    base::Bytes* out_;
};

// The random-access byte store that holds object bodies while a document is
// produced.
class Spill : public Sink {
public:
    // Reads up to the buffer's length; returns the count read (0 at the end).
    virtual std::expected<std::size_t, PdfError> read(std::span<base::Byte> buffer) = 0;
    // Fails with unexpected end "failed to fill whole buffer" when short.
    virtual Status read_exact(std::span<base::Byte> buffer);
    virtual Status seek(std::uint64_t offset) = 0;
    virtual std::uint64_t offset() const = 0;
};

// A growable buffer with a cursor; writing past the end fills the gap with
// zero bytes.
class MemorySpill final : public Spill {
public:
    std::expected<std::size_t, PdfError> read(std::span<base::Byte> buffer) override;
    Status write_all(base::ByteView bytes) override;
    Status flush() override { return {}; }
    Status seek(std::uint64_t offset) override;
    std::uint64_t offset() const override { return cursor_; }
    const base::Bytes& bytes() const { return data_; }

private:
    base::Bytes data_;
    std::uint64_t cursor_ = 0;
};

// Where a body lies in the spill.
struct SpillRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool operator==(const SpillRange&) const = default;
};

// Where an object of the finished file lives.
struct InFile {
    std::uint64_t offset = 0;
    bool operator==(const InFile&) const = default;
};
struct Packed {
    std::uint16_t index = 0;
    std::uint32_t stream = 0;
    bool operator==(const Packed&) const = default;
};
using Location = std::variant<InFile, Packed>;

// Compresses with deflate in the zlib wrapper at the given level (0 to 9).
base::Bytes deflate(base::ByteView data, int level);

// A pending object stream.
struct ObjectStream {
    std::vector<std::pair<std::uint64_t, base::Bytes>> objects;
    std::uint64_t total = 0;

    void push(std::uint64_t number, base::Bytes body);
    // Writes the pending objects as object `own` and empties the list.
    Status write(Sink& sink, std::uint64_t own);
};

// Cross-reference stream rows: type, the middle field in w bytes, a 2-byte field.
struct XrefTable {
    base::Bytes rows;
    unsigned w = 1;

    static XrefTable make(unsigned w, std::size_t row_count);
    void row(std::uint8_t type, std::uint64_t second, std::uint16_t third);
    // The rows filtered with the PNG Up predictor.
    base::Bytes into_predicted() const;
};

// Buffered output that counts bytes and hashes them with SHA-256.
class HashingSink final : public Sink {
public:
    explicit HashingSink(Sink& inner);
    Status write_all(base::ByteView bytes) override;
    Status write_all(std::string_view text) { return write_all(base::as_bytes(text)); }
    // Writes the buffer out and flushes the destination.
    Status flush() override;
    std::uint64_t count() const { return count_; }
    // The digest of every byte written so far; later bytes are not hashed.
    base::Sha256Digest finish_digest();

private:
    Sink* inner_;
    base::Bytes buffer_;
    std::uint64_t count_ = 0;
    base::Sha256 sha_;
    bool hashing_ = true;
};

// What finishing needs beside the objects.
struct FinishInfo {
    std::uint64_t root = 0;
    std::string info_text;  // " /Info {} 0 R" or empty
};

// The object writer.
class Pdf {
public:
    explicit Pdf(std::unique_ptr<Spill> spill);

    std::uint64_t reserve();
    std::uint64_t add_object(std::string_view body);
    void write_object(std::uint64_t number, std::string_view body);
    void write_stream(std::uint64_t number, std::string_view entries, base::ByteView data);
    void write_deflated(std::uint64_t number, std::string_view entries, base::ByteView data, int level);
    Status read_at(std::uint64_t offset, std::span<base::Byte> destination);
    void mark_packable(std::uint64_t start, std::uint64_t end);
    std::optional<PdfError> check_io() const;
    // Appends raw bytes at the end of the spill (outside any object); returns
    // the offset they start at.
    std::uint64_t append_raw(base::ByteView bytes);

    // Assembles the finished file into `sink`.
    Status finish_into(Sink& sink, const FinishInfo& info) &&;

    std::size_t object_count() const { return objects_.size(); }
    const std::vector<std::optional<SpillRange>>& objects() const { return objects_; }
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& packable() const { return packable_; }
    std::uint64_t position() const { return position_; }

private:
    void put(std::uint64_t number, std::span<const base::ByteView> pieces);

    std::vector<std::optional<SpillRange>> objects_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> packable_;
    std::unique_ptr<Spill> spill_;
    std::uint64_t position_ = 0;
    std::optional<PdfError> error_;
};

// Syntax functions. The push_ forms append to `out`.
void push_integer(std::string& out, std::uint64_t v);
// Returns the value of the text written.
double push_real(std::string& out, double x);
void push_triple(std::string& out, double a, double b, double c);
void push_matrix(std::string& out, double a, double b, double c, double d, double e, double f);
std::string rect(double a, double b, double c, double d);
std::string text_string(std::string_view utf8);
std::string hex(base::ByteView bytes);
std::string name(std::string_view bytes);
std::string refs(std::span<const std::uint64_t> numbers);
// A real as new text.
std::string real(double x);

}  // namespace pelkrender_pdf::writer
