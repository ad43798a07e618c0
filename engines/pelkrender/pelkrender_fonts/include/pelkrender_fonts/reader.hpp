#pragma once
// Measurement view of one TrueType or OpenType face: glyph lookup, advances,
// vertical metrics, names and pair kerning. A reader borrows the font bytes;
// the derived lookup tables live in a FontLookups shared by every reader of the
// same face.
#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"

namespace pelkrender_fonts::reader {

enum class ReadErrorKind : std::uint8_t {
    OutOfBounds,
    InvalidSfnt,
    InvalidCollectionIndex,
    TableMissing,
    Validation,
};

// Error of the sfnt table reader.
struct ReadError {
    ReadErrorKind kind;
    std::uint32_t value = 0;  // the tag or the collection index
    std::string message;

    static ReadError out_of_bounds();
    static ReadError invalid_sfnt(std::uint32_t tag);
    static ReadError invalid_collection_index(std::uint32_t index);
    static ReadError table_missing(std::string_view tag);
    static ReadError validation(std::string_view detail);
    const std::string& to_string() const { return message; }
};

// A byte range relative to the start of the font bytes.
struct ByteRange {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    bool operator==(const ByteRange&) const = default;
};

// The sfnt table directory of one face.
struct Font {
    base::ByteView data;           // every byte of the file
    std::uint32_t face_offset = 0; // start of the face's offset table
    std::uint16_t num_tables = 0;

    // Bytes of the table with this tag, or none when absent or outside the data.
    std::optional<base::ByteView> table(std::string_view tag) const;
};

struct KernSubtable {
    std::uint32_t header = 0;  // start of the subtable header
    ByteRange body;            // after the header
    std::uint8_t format = 0;
    bool apple = false;
};

struct Kerning {
    std::vector<ByteRange> pair_subtables;
    std::vector<KernSubtable> kern_subtables;
};

// Lookup tables derived once per face; shared by every reader of that face.
class FontLookups {
public:
    static constexpr std::size_t kGlyphSlots = 1024;
    static constexpr std::size_t kPairSlots = 4096;

    // The glyph cache word of a slot (0 while the cache is unbuilt).
    std::uint64_t glyph_cache_word(std::size_t slot) const;
    // The pair cache word of a slot (all ones while the cache is unbuilt).
    std::uint64_t pair_cache_word(std::size_t slot) const;
    // Built cmap subtables, or null before the first cache miss.
    const std::vector<ByteRange>* cmap_subtables() const;

private:
    friend class FontReader;
    std::once_flag cmap_once_;
    std::atomic<bool> cmap_built_{false};
    std::vector<ByteRange> cmap_;
    std::once_flag glyph_once_;
    std::atomic<bool> glyph_built_{false};
    std::unique_ptr<std::atomic<std::uint64_t>[]> glyph_cache_;
    std::once_flag kerning_once_;
    std::atomic<bool> kerning_built_{false};
    Kerning kerning_;
    std::once_flag pair_once_;
    std::atomic<bool> pair_built_{false};
    std::unique_ptr<std::atomic<std::uint64_t>[]> pair_cache_;
};

struct Hmtx {
    base::ByteView bytes;
    std::uint16_t number_of_h_metrics = 0;
};

struct NameRecord {
    std::uint16_t platform_id = 0;
    std::uint16_t encoding_id = 0;
    std::uint16_t language_id = 0;
    std::uint16_t name_id = 0;
    std::uint16_t length = 0;
    std::uint16_t offset = 0;
};

// Records of a name table in table order; none when the table is shorter than
// 6 bytes or its record array does not fit.
std::optional<std::vector<NameRecord>> name_records(base::ByteView name_table);

// The text of a Unicode or Windows (encoding 0 or 1) name record, decoded
// strictly from UTF-16BE; none for other platforms, ranges outside the table
// and ill-formed surrogates.
std::optional<std::string> unicode_name(base::ByteView name_table, const NameRecord& record);

class FontReader {
public:
    std::optional<base::ByteView> os2;
    std::optional<base::ByteView> post;
    base::ByteView head;
    base::ByteView hhea;
    std::optional<Hmtx> hmtx;
    std::shared_ptr<FontLookups> lookups;
    Font font;
    std::uint16_t num_glyphs = 1;
    bool is_variable = false;

    static std::expected<FontReader, ReadError> parse(base::ByteView data, std::uint32_t index);
    static std::expected<FontReader, ReadError> parse_with_lookups(base::ByteView data, std::uint32_t index,
                                                                   std::shared_ptr<FontLookups> lookups);

    std::optional<std::uint16_t> glyph_index(std::uint32_t code_point) const;
    std::optional<std::uint16_t> glyph_hor_advance(std::uint16_t glyph) const;
    std::int16_t ascender() const;
    std::int16_t descender() const;
    std::int16_t line_gap() const;
    bool is_italic() const;
    std::optional<std::string> postscript_name() const;
    std::int32_t pair_kerning(std::uint16_t left, std::uint16_t right) const;
    std::int32_t legacy_kerning(std::uint16_t left, std::uint16_t right) const;

    std::uint16_t units_per_em() const;

private:
    const Kerning& kerning() const;
};

}  // namespace pelkrender_fonts::reader

namespace pelkrender_fonts {
using reader::FontLookups;
using reader::FontReader;
using reader::ReadError;
}  // namespace pelkrender_fonts
