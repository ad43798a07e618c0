#pragma once
// Preset pattern fills: the 54 DrawingML preset patterns as 64 x 64 PNG tiles
// that producers register as image resources and paint as repeating images.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "pelkrender_ir/paint.hpp"

namespace pelkrender_ir::pattern {

inline constexpr std::size_t kPresetCount = 54;
inline constexpr std::uint32_t kTileSize = 64;

// Index into the preset table (0 to 53); only valid indexes can be built.
class PatternPreset {
public:
    // The preset whose table name equals `name` byte for byte.
    static std::optional<PatternPreset> from_name(std::string_view name);
    static std::optional<PatternPreset> from_index(std::uint8_t index);

    std::uint8_t index() const { return index_; }

    std::string_view name() const;
    // Eight rows of eight cells, top row first, leftmost cell in the high bit.
    std::array<std::uint8_t, 8> rows() const;

    friend bool operator==(const PatternPreset&, const PatternPreset&) = default;

private:
    explicit PatternPreset(std::uint8_t index) : index_(index) {}
    std::uint8_t index_;
};

// 64 x 64 RGBA tile (16,384 bytes, rows top to bottom): each pattern cell is an
// 8 x 8 block, set bits in `foreground`, clear bits in `background`.
std::vector<std::uint8_t> tile_rgba(const std::array<std::uint8_t, 8>& rows,
                                    const paint::Rgba& foreground,
                                    const paint::Rgba& background);

struct PresetPatternFill {
    paint::Rgba foreground;
    paint::Rgba background;
    PatternPreset preset;

    // PNG file of the tile: 8-bit RGBA, unfiltered rows, stored deflate blocks.
    base::Bytes png() const;
};

}  // namespace pelkrender_ir::pattern
