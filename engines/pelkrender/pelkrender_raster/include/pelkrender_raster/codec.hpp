#pragma once
// The one PNG and JPEG decoding wrapper (libpng, libjpeg-turbo): straight
// RGBA pixels, limits checked on the header before any pixel buffer exists.
#include <array>
#include <cstdint>
#include <optional>
#include <expected>
#include <string>

#include "base/bytes.hpp"

namespace pelkrender_raster::codec {

// Straight (not premultiplied) RGBA, 4 bytes a pixel, rows top to bottom.
struct StraightImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    base::Bytes pixels;
};

struct DecodeLimits {
    std::uint64_t max_pixels = 33554432;          // width * height
    std::uint32_t max_jpeg_side = 16384;          // either side of a JPEG
    std::uint64_t png_memory = std::uint64_t{64} << 20;  // libpng's own allocations
};

// PNG: palette and low-bit images expand to 8 bits, a transparency chunk
// becomes alpha, 16-bit samples keep their high bytes, grey becomes equal
// r, g, b; no gamma handling. Interlaced images are decoded in full.
std::expected<StraightImage, std::string> decode_png(base::ByteView data, const DecodeLimits& limits = {});

// PNG samples as stored, for writers that keep them: palettes and low-bit
// samples expand to 8 bits and a transparency chunk becomes alpha; grey stays
// grey and 16-bit samples stay 16-bit (most significant byte first). The
// colour chunks come along raw: gAMA and cHRM in units of 1/100000 (cHRM:
// white x, y, red x, y, green x, y, blue x, y).
struct PngSamples {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t color_type = 0;  // libpng's PNG_COLOR_TYPE_* after expansion
    std::uint8_t bit_depth = 8;
    std::uint8_t channels = 0;
    base::Bytes samples;
    std::optional<base::Bytes> icc;
    bool srgb = false;
    std::optional<std::uint32_t> gamma;
    std::optional<std::array<std::uint32_t, 8>> chromaticities;
};
std::expected<PngSamples, std::string> decode_png_samples(base::ByteView data, const DecodeLimits& limits = {});

// JPEG: RGBA output with alpha 255; CMYK and YCCK are converted to RGB.
// 12-bit and DNL-height progressive streams are refused.
std::expected<StraightImage, std::string> decode_jpeg(base::ByteView data, const DecodeLimits& limits = {});

}  // namespace pelkrender_raster::codec
