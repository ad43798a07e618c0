#pragma once
// Image resources as image XObjects: JPEG passed through, PNG, GIF and SVG
// decoded and written as deflated samples with a soft mask.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/bytes.hpp"
#include "pelkrender_ir/resource.hpp"
#include "pelkrender_pdf/renderer.hpp"

namespace pelkrender_pdf::image {

inline constexpr std::uint64_t kPixelLimit = 33554432;
inline constexpr std::uint64_t kGifMemoryLimit = 134217728;
inline constexpr std::uint64_t kPngMemoryLimit = 67108864;

struct Chromaticity {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const Chromaticity&) const = default;
};
struct Primaries {
    Chromaticity red, green, blue;
    bool operator==(const Primaries&) const = default;
};

struct DeviceColor {
    bool operator==(const DeviceColor&) const = default;
};
struct IccColor {
    base::Bytes profile;
    bool operator==(const IccColor&) const = default;
};
struct CalibratedColor {
    double gamma = 1.0;
    Chromaticity white;
    Primaries primaries;
    bool operator==(const CalibratedColor&) const = default;
};
using ColorSource = std::variant<DeviceColor, IccColor, CalibratedColor>;

// Decoded samples: rows top to bottom, components interleaved, 16-bit samples
// most significant byte first; alpha one sample a pixel, same depth.
struct RasterImage {
    ColorSource color;
    std::uint8_t components = 3;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bits = 8;
    base::Bytes samples;
    std::optional<base::Bytes> alpha;
};

// What the marker walk of a JPEG found.
struct JpegInfo {
    std::uint8_t frame_marker = 0;
    std::uint8_t precision = 0;
    std::uint16_t height = 0;
    std::uint16_t width = 0;
    std::uint8_t components = 0;
    bool adobe = false;
    base::Bytes icc;  // the ICC chunks in sequence order
};

// The frame, Adobe flag and ICC profile of a JPEG, checked for DCTDecode.
std::expected<JpegInfo, std::string> scan_jpeg(base::ByteView data);

std::expected<void, std::string> pixel_limit_check(std::string_view kind, std::uint32_t width, std::uint32_t height);
std::expected<std::pair<std::uint32_t, std::uint32_t>, std::string> png_header_check(base::ByteView data);

// Colour samples moved together in place; the alpha samples, or none when
// every pixel is opaque. Trailing bytes of no whole pixel are cut off.
std::optional<base::Bytes> split_alpha(base::Bytes& samples, std::size_t components, std::size_t bytes_per_sample);

// The CalRGB matrix (X, Y, Z of red, green, blue) of primaries under a white
// point, or none when it is singular or not finite.
std::optional<std::array<double, 9>> cal_rgb_matrix(const Primaries& primaries, const Chromaticity& white);

std::expected<RasterImage, std::string> decode_png(base::ByteView data);
// The first frame on a transparent canvas of the logical screen size.
std::expected<RasterImage, std::string> decode_gif(base::ByteView data);

// Writes the soft mask (when there is alpha) and the image; returns the image.
renderer::EmbeddedImage write_raster_image(renderer::Renderer& r, const RasterImage& image);

// Embeds image resource `index` and appends its entry (empty on failure, with
// an omission) to the renderer's images.
void embed_image(renderer::Renderer& r, std::size_t index, const pelkrender_ir::resource::ImageResource& resource);

}  // namespace pelkrender_pdf::image
