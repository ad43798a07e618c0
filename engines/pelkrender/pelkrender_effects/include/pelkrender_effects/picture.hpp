#pragma once
// Pictures as plain straight-RGBA pixels, PNG output of effect planes, the
// alpha plane of a picture and the picture colour transforms.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/bytes.hpp"

namespace pelkrender_effects::picture {

// A decoded picture: straight RGBA, 8 bits a channel, rows top to bottom,
// exactly width * height * 4 bytes.
struct RgbaImage {
    base::Bytes pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Pictures above 2^25 pixels are not decoded.
inline constexpr std::uint64_t kMaxPixels = 33554432;
// libpng's memory limit.
inline constexpr std::uint64_t kPngMemory = std::uint64_t{64} << 20;
// The JPEG decoder's largest side.
inline constexpr std::uint32_t kMaxJpegSide = 16384;

// PNG bytes to straight RGBA; nothing when the bytes do not decode.
std::optional<RgbaImage> decode_png(base::ByteView bytes);

// JPEG (bytes starting FF D8) or PNG; JPEG pictures come out opaque.
std::optional<RgbaImage> decode_picture(base::ByteView bytes);

// An 8-bit RGBA PNG (IHDR, IDAT, IEND; zlib level 6, adaptive filters).
// Needs width, height >= 1 and width * height * 4 bytes; otherwise the
// result is empty.
base::Bytes encode_rgba(std::uint32_t width, std::uint32_t height, base::ByteView pixels);

// The alpha of a picture, one byte a pixel, rows from the top.
struct AlphaPlane {
    std::vector<std::uint8_t> data;
    std::uint64_t width = 0;
    std::uint64_t height = 0;

    // Nothing for undecodable input (PNG only) and for fully opaque pictures.
    static std::optional<AlphaPlane> decode(base::ByteView bytes);
};

// Colours are 0x00BBGGRR (red in the low byte).
struct Luminance {
    double bright = 0.0;
    double contrast = 0.0;
};

struct ColorChange {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    bool use_alpha = false;  // not read by apply_rgb
};

// The picture colour effects, applied one RGB colour at a time.
struct ColorTransform {
    bool grayscale = false;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> duotone;
    std::optional<Luminance> lum;
    std::optional<ColorChange> color_change;
    std::optional<double> bi_level;

    // Colour change, grayscale, duotone, black and white, then brightness and
    // contrast; the result has a zero top byte.
    static std::uint32_t apply_rgb(const ColorTransform& transform, std::uint32_t rgb);
};

}  // namespace pelkrender_effects::picture
