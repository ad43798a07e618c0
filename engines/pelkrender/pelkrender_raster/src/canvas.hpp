#pragma once
// Rasteriser surfaces over a layer's pixels. The rasteriser takes at most
// 32767 pixels a side, so larger layers are drawn tile by tile; a tile's
// device space starts at its own top-left pixel.
#include <cairo.h>

#include <vector>

#include "pelkrender_raster/layer.hpp"

namespace pelkrender_raster {

inline constexpr std::uint32_t kMaxTileSide = 32767;

struct LayerCanvas {
    struct Tile {
        cairo_surface_t* surface = nullptr;
        cairo_t* cr = nullptr;
        std::uint32_t x = 0, y = 0;  // origin in the layer
        std::uint32_t width = 0, height = 0;
    };
    std::vector<Tile> tiles;
    ~LayerCanvas();
};

// The layer's tiles, made on first use.
std::vector<LayerCanvas::Tile>& tiles_of(RasterLayer& layer);

}  // namespace pelkrender_raster
