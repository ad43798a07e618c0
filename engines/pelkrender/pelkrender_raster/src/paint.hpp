#pragma once
// IR paints to rasteriser shaders.
#include <string>

#include "draw.hpp"
#include "pelkrender_raster/interp.hpp"

namespace pelkrender_raster {

// Solid colours, declared colour spaces (their sRGB fallback), gradients and
// image patterns; records "color_space" and "image" omissions at `locator`.
RasterPaint convert_paint(PaintingContext& ctx, const pelkrender_ir::paint::Paint& paint, const std::string& locator);

// A decoded picture as a surface pattern in pixel units; null when the
// rasteriser cannot make the surface.
Pattern image_pattern(const DecodedImage& image);

}  // namespace pelkrender_raster
