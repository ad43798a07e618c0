#pragma once
// Rasteriser surfaces over a layer's pixels. The rasteriser takes at most
// 32767 pixels a side, so larger layers are drawn tile by tile; every tile's
// device space is the layer's pixel space.
#include <cairo.h>

#include <vector>

#include "pelkrender_raster/layer.hpp"

namespace pelkrender_raster {

inline constexpr std::uint32_t kMaxTileSide = 32767;

struct LayerCanvas {
    struct Tile {
        cairo_surface_t* surface = nullptr;
        cairo_t* cr = nullptr;
    };
    std::vector<Tile> tiles;
    ~LayerCanvas();
};

// The layer's tiles, made on first use.
std::vector<LayerCanvas::Tile>& tiles_of(RasterLayer& layer);

}  // namespace pelkrender_raster
