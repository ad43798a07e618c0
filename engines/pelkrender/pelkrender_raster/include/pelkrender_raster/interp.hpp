#pragma once
// The op interpreter: paints one render IR op onto a layer and records what
// it cannot reproduce as omissions. It never fails.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "pelkrender_ir/document.hpp"
#include "pelkrender_raster/layer.hpp"
#include "pelkrender_raster/path.hpp"

namespace pelkrender_raster {

// What one page's painting reads and records.
struct PaintingContext {
    const pelkrender_ir::document::Document* doc = nullptr;
    std::vector<pelkrender_ir::document::Omission>* omissions = nullptr;
    std::size_t page = 0;
    double scale = 1.0;     // dpi / 72
    float scale_f = 1.0f;   // the same in single precision
};

// Appends a warning omission.
void record_omission(std::vector<pelkrender_ir::document::Omission>& omissions, std::string locator,
                     std::string_view code, std::string_view reason);

// Paints `op` onto `layer` with the transform from the op's coordinates to
// device pixels; `steps` lead from the page to the op.
void paint_ops(PaintingContext& ctx, RasterLayer& layer, const pelkrender_ir::op::Op& op, const Transform& t,
               std::vector<pelkrender_ir::document::LocatorStep>& steps);

// A decoded image: premultiplied RGBA, 4 bytes a pixel in r, g, b, a order.
struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    base::Bytes pixels;
};

// Images may hold at most 2^25 pixels.
inline constexpr std::uint64_t kMaxImagePixels = 33554432;

// "image-pixel-limit: {format} dimensions {w}x{h} exceed {limit} pixels"
std::string image_pixel_limit(std::string_view format, std::uint32_t w, std::uint32_t h);
// The header check of PNG image resources: "PNG has no readable IHDR header"
// or the pixel-limit text; nothing when the header is fine.
std::optional<std::string> png_header_refusal(base::ByteView data);
// The JPEG decoder's largest side.
inline constexpr std::uint32_t kMaxJpegSide = 16384;

// Decodes a PNG or JPEG image resource; on failure records an "image"
// omission at `locator` and returns nothing.
std::optional<DecodedImage> decode_image(std::vector<pelkrender_ir::document::Omission>& omissions,
                                         const pelkrender_ir::resource::ImageResource& image,
                                         const std::string& locator);

}  // namespace pelkrender_raster
