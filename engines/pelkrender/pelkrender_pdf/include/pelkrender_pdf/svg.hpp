#pragma once
// SVG drawings as images: checked on our own XML tree against a closed set of
// elements and resource limits, then rasterised by librsvg at twice their size
// from memory, with no base file, so that nothing outside the drawing loads.
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "pelkrender_ir/document.hpp"
#include "pelkrender_pdf/image.hpp"

namespace pelkrender_pdf::image::svg {

inline constexpr std::size_t kInputLimit = 16777216;
inline constexpr std::size_t kNodeLimit = 20000;
inline constexpr std::size_t kDepthLimit = 64;
inline constexpr std::size_t kRasterBytesLimit = 16777216;
inline constexpr std::size_t kBase64Limit = 22369620;

// What the embedded rasters of one drawing have taken so far, and the first
// refusal.
struct SvgResourceBudget {
    std::mutex lock;
    std::uint64_t bytes = 0;
    std::uint64_t pixels = 0;
    std::optional<std::string> refusal;
};

// Admits one embedded raster (media type and decoded bytes) against the
// budget; on refusal the first message is kept and false is returned.
bool svg_image_data(SvgResourceBudget& budget, std::string_view media_type, base::ByteView data);

struct Drawing {
    RasterImage image;  // device RGB, 8 bits, alpha when not opaque
    std::vector<pelkrender_ir::document::Omission> omissions;  // one per text element
};

// The drawing rasterised at twice its size; `locator` prefixes the text
// element records.
std::expected<Drawing, std::string> rasterise(base::ByteView data, std::string_view locator);

}  // namespace pelkrender_pdf::image::svg
