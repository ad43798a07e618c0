#pragma once
// The drawing target of the raster back end: a premultiplied 8-bit layer with
// clip bounds, a dirty rectangle and lazy clearing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/bytes.hpp"

namespace pelkrender_raster {

// Whole-pixel rectangle [x0, x1) x [y0, y1); empty when x0 >= x1 or y0 >= y1.
struct PixelRect {
    std::uint32_t x0 = 0;
    std::uint32_t y0 = 0;
    std::uint32_t x1 = 0;
    std::uint32_t y1 = 0;

    bool empty() const { return x0 >= x1 || y0 >= y1; }
    bool operator==(const PixelRect&) const = default;
};

// A floating-point device rectangle (min and max corners).
struct DeviceRect {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
};

struct LayerCanvas;
struct LayerCanvasDelete {
    void operator()(LayerCanvas* c) const;
};

// Premultiplied colour, 4 bytes a pixel, rows top to bottom without padding.
// The bytes are the rasteriser's native 32-bit pixels (alpha in the high
// byte), so each pixel reads b, g, r, a on this little-endian machine; the
// encoders reorder them.
struct RasterLayer {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    base::Bytes pixels;     // width * height * 4, zero-filled at creation
    PixelRect clip_bounds;  // the whole layer
    PixelRect dirty;        // empty: nothing drawn yet
    bool fresh = true;      // the buffer is still all zero
    std::unique_ptr<LayerCanvas, LayerCanvasDelete> canvas;  // made on first drawing

    // A zero-filled layer; the caller has checked the pixel budget.
    static RasterLayer make(std::uint32_t width, std::uint32_t height);

    std::size_t stride() const { return std::size_t{width} * 4; }
};

// Prepares a rectangle for drawing: extends the dirty rectangle over it and,
// unless the layer is fresh, zeroes the part of it not yet dirty.
void touch(RasterLayer& layer, PixelRect r);
// The same with a floating-point rectangle clamped to the layer and truncated
// to whole pixels; nothing means the whole clip bounds.
void touch(RasterLayer& layer, std::optional<DeviceRect> r);

// Premultiplied r, g, b, a pixels made straight in place: each colour c of a
// pixel with alpha a below 255 becomes min(255, trunc(c / (a / 255) + 0.5)).
void unpremultiply_rgba(std::uint8_t* rgba, std::size_t pixels);

// Converts the layer in place to straight RGBA in r, g, b, a byte order.
void to_straight_rgba(RasterLayer& layer);

}  // namespace pelkrender_raster
