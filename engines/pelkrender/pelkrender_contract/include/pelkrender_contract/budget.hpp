#pragma once
// Budget errors that stop a render.
#include <cstdint>
#include <string>

namespace pelkrender_contract::budget {

// Fixed raster budget per output page.
inline constexpr std::uint64_t kMaxRasterPixels = 134217728;  // 2^27

enum class Error : std::uint8_t { PageLimit, ImagePixelLimit, CellLimit };

std::string to_string(Error e);

// "image-pixel-limit: output raster page exceeds 134217728 pixels"
std::string raster_pixel_limit_text();

}  // namespace pelkrender_contract::budget
