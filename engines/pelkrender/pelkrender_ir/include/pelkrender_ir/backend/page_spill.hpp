#pragma once
// Page spill: one finished page as a binary record, written to a temporary
// file and read back when the page is painted.
//
// Record frame: "PRPS", version 1, the value length (u64 little-endian), then
// one tagged value holding the page. Values: 0 null, 1 false, 2 true,
// 3 unsigned varint, 4 zig-zag varint, 5 f64, 6 string, 7 array, 8 object.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/bytes.hpp"
#include "pelkrender_ir/document.hpp"

namespace pelkrender_ir::backend::page_spill {

inline constexpr std::string_view kMagic = "PRPS";
inline constexpr std::uint8_t kVersion = 1;
inline constexpr std::size_t kFrameSize = 13;
// Arrays and objects open at once, the page object counting as level 1.
inline constexpr std::size_t kMaxDepth = 512;
// Upper bound of the room reserved for a list on the strength of its count.
inline constexpr std::size_t kMaxReserveBytes = std::size_t{1} << 20;

// Value tags.
inline constexpr std::uint8_t kTagNull = 0;
inline constexpr std::uint8_t kTagFalse = 1;
inline constexpr std::uint8_t kTagTrue = 2;
inline constexpr std::uint8_t kTagUnsigned = 3;  // varint
inline constexpr std::uint8_t kTagZigZag = 4;    // zig-zag varint of a negative integer
inline constexpr std::uint8_t kTagF64 = 5;       // eight bytes little-endian
inline constexpr std::uint8_t kTagString = 6;    // varint length, UTF-8 bytes
inline constexpr std::uint8_t kTagArray = 7;     // varint count, values
inline constexpr std::uint8_t kTagObject = 8;    // varint count, key and value pairs

enum class SpillErrorKind : std::uint8_t {
    UnexpectedEof,  // "page spill: truncated record"
    InvalidData,    // every other reader fault
    InvalidInput,   // writer faults
};

struct SpillError {
    SpillErrorKind kind = SpillErrorKind::InvalidData;
    std::string message;

    const std::string& to_string() const { return message; }
    bool operator==(const SpillError&) const = default;
};

using Status = std::expected<void, SpillError>;

// Appends a varint byte length and the bytes (the form of an object key).
void encode_str(base::Bytes& buf, std::string_view s);
// Stores `count` at the one-byte placeholder at `offset`; a count above 127
// inserts its further varint bytes right after the placeholder.
void patch_varint(base::Bytes& buf, std::size_t offset, std::uint64_t count);

// The writer: appends values to a growing buffer and tracks the nesting level.
class SpillSerializer {
public:
    explicit SpillSerializer(base::Bytes& out) : out_(&out) {}

    base::Bytes& buffer() { return *out_; }
    std::size_t depth() const { return depth_; }

    void serialize_null() { out_->push_back(kTagNull); }
    void serialize_bool(bool v) { out_->push_back(v ? kTagTrue : kTagFalse); }
    void serialize_u8(std::uint8_t v) { serialize_u64(v); }
    void serialize_u32(std::uint32_t v) { serialize_u64(v); }
    void serialize_u64(std::uint64_t v);
    // Tag 3 for n >= 0, tag 4 and the zig-zag varint for n < 0.
    void serialize_i64(std::int64_t v);
    // Refuses NaN and infinities: "non-finite float {} cannot be spilled".
    Status serialize_f64(double v);
    void serialize_str(std::string_view s);

    // Containers: the tag, a one-byte count placeholder, then the contents;
    // the end step patches the real count in. `open` returns the placeholder.
    std::expected<std::size_t, SpillError> serialize_seq() { return open(kTagArray); }
    std::expected<std::size_t, SpillError> serialize_struct() { return open(kTagObject); }
    void end(std::size_t placeholder, std::uint64_t count);
    // A bare object key.
    void serialize_key(std::string_view key) { encode_str(*out_, key); }
    // {variant: ...} holding one value: writes 08 01 and the key, opening one
    // level; close with end_variant().
    Status serialize_newtype_variant(std::string_view variant);
    // {variant: {fields}}: writes 08 01, the key and opens the inner object
    // (two levels); returns the inner placeholder; close with end() then
    // end_variant().
    std::expected<std::size_t, SpillError> serialize_struct_variant(std::string_view variant);
    void end_variant() { --depth_; }

private:
    std::expected<std::size_t, SpillError> open(std::uint8_t tag);

    base::Bytes* out_;
    std::size_t depth_ = 0;
};

// The reader over a byte slice; strings are borrowed from it.
class SpillDeserializer {
public:
    explicit SpillDeserializer(base::ByteView input) : input_(input) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return input_.size() - pos_; }
    std::size_t depth() const { return depth_; }

    std::expected<std::uint8_t, SpillError> byte();
    std::expected<std::uint8_t, SpillError> peek() const;
    std::expected<std::uint64_t, SpillError> varint();
    // Eight bytes; NaN and infinities fail "page spill: non-finite float".
    std::expected<double, SpillError> f64_val();
    // Varint length, then that many bytes checked as UTF-8.
    std::expected<std::string_view, SpillError> str_slice();

    // Opens one nesting level (fails past kMaxDepth); close() returns to the
    // previous one.
    Status open();
    void close() { --depth_; }

private:
    base::ByteView input_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
};

// Keys already read in one object, compared byte for byte: a short list
// searched linearly, a hash set past 16 keys.
class SeenKeys {
public:
    explicit SeenKeys(std::size_t capacity_hint);
    // False when the key was present already.
    bool insert(std::string_view key);

private:
    static constexpr std::size_t kSmall = 16;
    std::array<std::string_view, kSmall> small_{};
    std::size_t small_count_ = 0;
    std::unique_ptr<std::unordered_set<std::string_view>> large_;
};

struct WireValidator {
    // Walks exactly one value of any tag, checking tags, varints, floats,
    // UTF-8, nesting and distinct keys, building nothing. Iterative.
    static Status skip_value(SpillDeserializer& de, std::size_t depth);
};

// One read and one write entry point per IR type (pages, operations, groups,
// paints, colours, geometry, glyph runs, annotations, structure tags, ...).
// Each consumes or appends exactly one value.
template <typename T>
Status write_value(SpillSerializer& ser, const T& value);
template <typename T>
std::expected<T, SpillError> read_value(SpillDeserializer& de);

// The page value alone (no frame). A decoding fault is checked against a
// wire walk of the whole value, whose own fault (or trailing bytes) wins.
std::expected<base::Bytes, SpillError> encode_page_value(const document::Page& page);
std::expected<document::Page, SpillError> decode_page_value(base::ByteView value);

// A whole record (frame and value) for appending to the spill file in one
// write. Failures read "page spill: cannot serialize page: {}".
std::expected<base::Bytes, SpillError> encode_page_record(const document::Page& page);
// Reads the record at the start of `data`; bytes after the record's declared
// length belong to the next record and are not looked at.
std::expected<document::Page, SpillError> read_page_record(base::ByteView data);
// Reads the record at the file's current position, growing the buffer as the
// bytes arrive, so a false length cannot force a large allocation.
std::expected<document::Page, SpillError> read_page_record(std::FILE* file);

}  // namespace pelkrender_ir::backend::page_spill
