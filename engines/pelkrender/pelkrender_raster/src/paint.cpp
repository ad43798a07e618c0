#include "paint.hpp"

#include <cmath>
#include <cstring>

namespace pelkrender_raster {

namespace ir = pelkrender_ir;

namespace {

RasterPaint solid(const ir::paint::Rgba& c) { return solid_paint(c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0); }

float stop_offset(double offset) {
    const float f = static_cast<float>(offset);
    if (!std::isfinite(f)) return 0.0f;
    return std::clamp(f, 0.0f, 1.0f);
}

cairo_extend_t extend_of(ir::paint::Extend e) {
    switch (e) {
        case ir::paint::Extend::Repeat: return CAIRO_EXTEND_REPEAT;
        case ir::paint::Extend::Reflect: return CAIRO_EXTEND_REFLECT;
        default: return CAIRO_EXTEND_PAD;
    }
}

bool finite(std::initializer_list<float> vs) {
    for (float v : vs)
        if (!std::isfinite(v)) return false;
    return true;
}

template <typename G>
RasterPaint gradient(PaintingContext& ctx, const G& g, const std::string& locator, cairo_pattern_t* made) {
    if (g.interpolation_space)
        record_omission(*ctx.omissions, locator, "color_space", "gradient was interpolated using sRGB fallbacks");
    if (g.stops.empty()) {
        if (made) cairo_pattern_destroy(made);
        return RasterPaint{};  // nothing to paint with
    }
    if (!made || cairo_pattern_status(made) != CAIRO_STATUS_SUCCESS) {
        if (made) cairo_pattern_destroy(made);
        return solid(g.stops.front().color);
    }
    Pattern p(made);
    for (const auto& s : g.stops) {
        cairo_pattern_add_color_stop_rgba(p.get(), stop_offset(s.offset), s.color.r / 255.0, s.color.g / 255.0,
                                          s.color.b / 255.0, s.color.a / 255.0);
    }
    cairo_pattern_set_extend(p.get(), extend_of(g.extend));
    return RasterPaint{std::move(p), true};
}

RasterPaint image_paint(PaintingContext& ctx, const ir::paint::ImagePaint& ip, const std::string& locator) {
    const auto& images = ctx.doc->images;
    if (ip.image.value >= images.size()) {
        record_omission(*ctx.omissions, locator, "image", "image paint resource is unavailable");
        return solid_paint(0, 0, 0, 1);
    }
    auto decoded = decode_image(*ctx.omissions, images[ip.image.value], locator);
    if (!decoded) return solid_paint(0, 0, 0, 1);
    Pattern p = image_pattern(*decoded);
    if (!p) return solid_paint(0, 0, 0, 1);
    cairo_pattern_set_filter(p.get(), CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(p.get(), extend_of(ip.extend));
    // Pattern space to user space: translate(x, y) * scale(width / w, height / h).
    cairo_matrix_t m;
    cairo_matrix_init(&m, float(ip.rect.width / decoded->width), 0, 0, float(ip.rect.height / decoded->height),
                      float(ip.rect.x), float(ip.rect.y));
    if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return RasterPaint{};  // a flat image covers nothing
    cairo_pattern_set_matrix(p.get(), &m);
    return RasterPaint{std::move(p), true};
}

}  // namespace

Pattern image_pattern(const DecodedImage& image) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(image.width), int(image.height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const std::uint8_t* src = image.pixels.data();
    for (std::uint32_t y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
        for (std::uint32_t x = 0; x < image.width; ++x, src += 4)
            row[x] = std::uint32_t(src[3]) << 24 | std::uint32_t(src[0]) << 16 | std::uint32_t(src[1]) << 8 | src[2];
    }
    cairo_surface_mark_dirty(surface);
    Pattern p(cairo_pattern_create_for_surface(surface));
    cairo_surface_destroy(surface);
    return p;
}

RasterPaint convert_paint(PaintingContext& ctx, const ir::paint::Paint& paint, const std::string& locator) {
    return std::visit(
        [&](const auto& p) -> RasterPaint {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, ir::paint::Rgba>) {
                return solid(p);
            } else if constexpr (std::is_same_v<T, ir::paint::Color>) {
                record_omission(*ctx.omissions, locator, "color_space",
                                "declared color space was painted using its sRGB fallback");
                return solid(p.fallback);
            } else if constexpr (std::is_same_v<T, ir::paint::LinearGradient>) {
                const float x0 = float(p.start.x), y0 = float(p.start.y), x1 = float(p.end.x), y1 = float(p.end.y);
                cairo_pattern_t* made = finite({x0, y0, x1, y1}) ? cairo_pattern_create_linear(x0, y0, x1, y1) : nullptr;
                return gradient(ctx, p, locator, made);
            } else if constexpr (std::is_same_v<T, ir::paint::RadialGradient>) {
                const float cx0 = float(p.start_center.x), cy0 = float(p.start_center.y), r0 = float(p.start_radius);
                const float cx1 = float(p.end_center.x), cy1 = float(p.end_center.y), r1 = float(p.end_radius);
                cairo_pattern_t* made = finite({cx0, cy0, r0, cx1, cy1, r1}) && r0 >= 0 && r1 >= 0
                                            ? cairo_pattern_create_radial(cx0, cy0, r0, cx1, cy1, r1)
                                            : nullptr;
                return gradient(ctx, p, locator, made);
            } else {
                return image_paint(ctx, p, locator);
            }
        },
        paint);
}

}  // namespace pelkrender_raster
