#include "pelkrender_raster/layer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "canvas.hpp"

namespace pelkrender_raster {

LayerCanvas::~LayerCanvas() {
    for (auto& t : tiles) {
        cairo_destroy(t.cr);
        cairo_surface_destroy(t.surface);
    }
}

void LayerCanvasDelete::operator()(LayerCanvas* c) const { delete c; }

std::vector<LayerCanvas::Tile>& tiles_of(RasterLayer& layer) {
    if (!layer.canvas) {
        layer.canvas.reset(new LayerCanvas);
        const int stride = static_cast<int>(layer.stride());
        for (std::uint32_t y = 0; y < layer.height; y += kMaxTileSide) {
            for (std::uint32_t x = 0; x < layer.width; x += kMaxTileSide) {
                const int w = static_cast<int>(std::min(kMaxTileSide, layer.width - x));
                const int h = static_cast<int>(std::min(kMaxTileSide, layer.height - y));
                unsigned char* data = layer.pixels.data() + std::size_t{y} * layer.stride() + std::size_t{x} * 4;
                cairo_surface_t* s = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, w, h, stride);
                layer.canvas->tiles.push_back(
                    {s, cairo_create(s), x, y, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)});
            }
        }
    }
    return layer.canvas->tiles;
}

RasterLayer RasterLayer::make(std::uint32_t width, std::uint32_t height) {
    RasterLayer l;
    l.width = width;
    l.height = height;
    l.pixels.assign(std::size_t{width} * height * 4, 0);
    l.clip_bounds = {0, 0, width, height};
    return l;
}

void touch(RasterLayer& layer, PixelRect r) {
    const PixelRect& c = layer.clip_bounds;
    r = {std::max(r.x0, c.x0), std::max(r.y0, c.y0), std::min(r.x1, c.x1), std::min(r.y1, c.y1)};
    if (r.empty()) return;
    const PixelRect d = layer.dirty;
    const PixelRect n = d.empty() ? r
                                  : PixelRect{std::min(d.x0, r.x0), std::min(d.y0, r.y0), std::max(d.x1, r.x1),
                                              std::max(d.y1, r.y1)};
    if (!layer.fresh) {
        for (std::uint32_t y = n.y0; y < n.y1; ++y) {
            std::uint8_t* row = layer.pixels.data() + std::size_t{y} * layer.stride();
            if (d.empty() || y < d.y0 || y >= d.y1) {
                std::memset(row + std::size_t{n.x0} * 4, 0, std::size_t{n.x1 - n.x0} * 4);
                continue;
            }
            if (n.x0 < d.x0) std::memset(row + std::size_t{n.x0} * 4, 0, std::size_t{d.x0 - n.x0} * 4);
            if (d.x1 < n.x1) std::memset(row + std::size_t{d.x1} * 4, 0, std::size_t{n.x1 - d.x1} * 4);
        }
    }
    layer.dirty = n;
}

void touch(RasterLayer& layer, std::optional<DeviceRect> r) {
    if (!r) {
        touch(layer, layer.clip_bounds);
        return;
    }
    auto clampx = [&](double v) {
        return static_cast<std::uint32_t>(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, double(layer.width)));
    };
    auto clampy = [&](double v) {
        return static_cast<std::uint32_t>(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, double(layer.height)));
    };
    touch(layer, PixelRect{clampx(r->x0), clampy(r->y0), clampx(r->x1), clampy(r->y1)});
}

namespace {

// c / (a / 255) + 0.5, truncated and capped at 255, for every a and c.
struct Unpremultiply {
    std::array<std::array<std::uint8_t, 256>, 256> table{};
    Unpremultiply() {
        for (int a = 1; a < 256; ++a)
            for (int c = 0; c < 256; ++c)
                table[a][c] = static_cast<std::uint8_t>(std::min(255.0, std::trunc(c / (a / 255.0) + 0.5)));
    }
};

}  // namespace

void unpremultiply_rgba(std::uint8_t* rgba, std::size_t pixels) {
    static const Unpremultiply un;
    for (std::size_t i = 0; i < pixels; ++i, rgba += 4) {
        const std::uint8_t a = rgba[3];
        if (a == 255) continue;
        const auto& t = un.table[a];
        rgba[0] = t[rgba[0]], rgba[1] = t[rgba[1]], rgba[2] = t[rgba[2]];
    }
}

void to_straight_rgba(RasterLayer& layer) {
    static const Unpremultiply un;
    std::uint8_t* p = layer.pixels.data();
    const std::size_t n = std::size_t{layer.width} * layer.height;
    for (std::size_t i = 0; i < n; ++i, p += 4) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        const std::uint8_t a = std::uint8_t(v >> 24), r = std::uint8_t(v >> 16), g = std::uint8_t(v >> 8),
                           b = std::uint8_t(v);
        const auto& t = un.table[a];
        if (a == 255) {
            p[0] = r, p[1] = g, p[2] = b, p[3] = a;
        } else {
            p[0] = t[r], p[1] = t[g], p[2] = t[b], p[3] = a;
        }
    }
    layer.canvas.reset();
}

}  // namespace pelkrender_raster
