#pragma once
// The symbol face builder: a source TrueType font plus byte slots become a new
// TrueType font in memory. Each slot gets a glyph (an empty one of a given
// advance, a filled rectangle, or a source glyph scaled and centred into an
// ink box as a composite reference) mapped at U+F000 plus the slot byte and
// at the byte itself. The output is byte-for-byte a function of the inputs.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/bytes.hpp"

namespace pelkrender_fonts::symbol_faces {

struct Blank {};
struct Bar {};
struct Char {
    char32_t c;
};
using SlotSource = std::variant<Blank, Bar, Char>;

struct InkBox {
    std::int16_t x_min = 0;
    std::int16_t y_min = 0;
    std::int16_t x_max = 0;
    std::int16_t y_max = 0;
};

struct SymbolSlot {
    SlotSource source;
    InkBox ink_box;
    std::uint16_t advance = 0;
    std::uint8_t code = 0;  // 0x20 to 0xFF
};

// The identity of a new face; absent when an existing face is only extended.
struct SymbolFaceSpec {
    std::string family;
    std::uint16_t win_ascent = 0;
    std::uint16_t win_descent = 0;
    std::int16_t ascender = 0;
    std::int16_t descender = 0;
    std::int16_t line_gap = 0;
    std::int16_t typo_ascender = 0;
    std::int16_t typo_descender = 0;
    std::int16_t typo_line_gap = 0;
};

// A further code point at which a slot is reachable (the encoding files map
// each slot at its Windows-1252 code point too).
struct CodeAlias {
    std::uint16_t code = 0;
    std::uint8_t slot = 0;
};

struct SfntTable {
    std::array<std::uint8_t, 4> tag;
    base::Bytes bytes;
};

// The complete font file of tables already sorted by tag, with table checksums
// and head's checkSumAdjustment; fails with "a head table" without a head
// table of at least 12 bytes.
std::expected<base::Bytes, std::string> write_sfnt(std::span<const SfntTable> tables);

// The build; the error is the fatal message ("a symbol face source has no {}
// table", "{} has no glyph for {}", "{} scales by {}", ...). `aliases` are
// mapped last, each to the glyph at U+F000 plus its slot ("alias U+{:04X} of
// unmapped slot {:02X}" when that is not mapped).
std::expected<base::Bytes, std::string> build_symbol_face(base::ByteView source, std::span<const SymbolSlot> slots,
                                                          const std::optional<SymbolFaceSpec>& spec,
                                                          std::span<const CodeAlias> aliases = {});

// The build of compiled-in data: a failure prints its message and ends the process.
base::Bytes synthesize_symbol_face(base::ByteView source, std::span<const SymbolSlot> slots,
                                   const std::optional<SymbolFaceSpec>& spec);

struct SynthesizedFace {
    std::string family;
    base::Bytes bytes;
};

// The four faces made from the embedded "NotoSansSymbols2-Subset.ttf":
// "PelkRender Dingbats 2", "PelkRender Dingbats 3", "PelkRender Webdings" and
// "PelkRender Marlett", built together on the first call and kept for the
// process.
const std::vector<SynthesizedFace>& synthesized_symbol_faces();

// The slot list of one of those faces, by family; empty for any other name.
std::vector<SymbolSlot> synthesized_slots(std::string_view family);

struct ExtendedFace {
    std::string file;
    base::Bytes bytes;
};

// "PelkRenderSymbol-Regular.ttf" and "PelkRenderDingbats-Regular.ttf" with their
// extra slots (names, metrics and mappings of the files kept), built together on
// the first call; a file that is not embedded ends the process.
const std::vector<ExtendedFace>& extended_encoding_faces();

// The extra slots of one of those files, by file name; empty for any other name.
std::vector<SymbolSlot> extension_slots(std::string_view file);

}  // namespace pelkrender_fonts::symbol_faces
