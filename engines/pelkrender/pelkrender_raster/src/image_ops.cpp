#include "pelkrender_raster/image_ops.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/ascii.hpp"
#include "draw.hpp"
#include "paint.hpp"
#include "pelkrender_raster/png_rows.hpp"
#include "pelkrender_raster/resample.hpp"

namespace pelkrender_raster::image_ops {

namespace ir = pelkrender_ir;

namespace {

double f(double v) { return std::floor(v + 0.0001); }

bool finite_all(std::initializer_list<double> vs) {
    return std::all_of(vs.begin(), vs.end(), [](double v) { return std::isfinite(v); });
}

struct Corner {
    double x, y;
};

std::array<Corner, 4> corners(const Placement& p) {
    return {Corner{p.x0, p.y0}, Corner{p.x0 + p.a, p.y0 + p.c}, Corner{p.x0 + p.a + p.b, p.y0 + p.c + p.d},
            Corner{p.x0 + p.b, p.y0 + p.d}};
}

}  // namespace

Placement Placement::of(const ir::geometry::Rect& r, const Transform& t) {
    const double sx = t.sx, kx = t.kx, ky = t.ky, sy = t.sy;
    return {sx * r.x + kx * r.y + double(t.tx), ky * r.x + sy * r.y + double(t.ty), r.width * sx, r.height * kx,
            r.width * ky, r.height * sy};
}

bool Placement::axis_aligned() const { return std::fabs(c) < 0.00001 && std::fabs(b) < 0.00001 && a > 0 && d != 0; }

PixelBox axis_box(const Placement& p) {
    return {f(p.x0), f(std::min(p.y0, p.y0 + p.d)), f(p.x0 + p.a) + 1, f(std::max(p.y0, p.y0 + p.d)) + 1};
}

std::pair<double, double> rotated_size(const Placement& p) {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const auto& c : corners(p)) {
        x0 = std::min(x0, f(c.x)), x1 = std::max(x1, f(c.x) + 1);
        y0 = std::min(y0, f(c.y)), y1 = std::max(y1, f(c.y) + 1);
    }
    double w = x1 - x0, h = y1 - y0;
    if (std::fabs(p.c) > std::fabs(p.a)) std::swap(w, h);
    if (w < 2 || h < 2) {
        w = std::max(std::fabs(f(p.x0 + p.a) - f(p.x0)) + 1, std::fabs(f(p.y0 + p.c) - f(p.y0)) + 1);
        double h1 = std::fabs(f(p.x0 + p.b) - f(p.x0)) + 1;
        if (std::fabs(p.c) >= 1) {
            const double cut = p.a * p.d / p.c;
            h1 = std::max(h1, p.b >= 0 ? f(p.b) - f(cut) + 1 : f(cut) - f(p.b) + 1);
        }
        double h2 = std::fabs(f(p.y0 + p.d) - f(p.y0)) + 1;
        if (std::fabs(p.a) >= 1) {
            const double cut = p.c * p.b / p.a;
            h2 = std::max(h2, p.d >= 0 ? f(p.d) - f(cut) + 1 : f(cut) - f(p.d) + 1);
        }
        h = std::max(h1, h2);
    }
    return {std::max(w, 1.0), std::max(h, 1.0)};
}

namespace {

// x of a chain of corners (top to bottom) at height y: the line through the
// chain's edge at that height, edges beyond its ends extended; horizontal
// edges are passed over.
double chain_x(const std::vector<Corner>& chain, double y) {
    std::size_t pick = chain.size();
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        if (chain[i + 1].y == chain[i].y) continue;
        pick = i;
        if (y < chain[i + 1].y) break;
    }
    if (pick == chain.size()) return chain.front().x;
    const Corner& a = chain[pick];
    const Corner& b = chain[pick + 1];
    return a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
}

}  // namespace

std::vector<Span> parallelogram_spans(const Placement& p, std::uint32_t width, std::uint32_t height) {
    std::vector<Span> out;
    const auto cs = corners(p);
    std::size_t top = 0, bottom = 0;
    for (std::size_t i = 1; i < 4; ++i) {
        if (cs[i].y < cs[top].y) top = i;
        if (cs[i].y > cs[bottom].y) bottom = i;
    }
    if (!(cs[bottom].y > cs[top].y) || width == 0 || height == 0) return out;
    // The two chains from the top corner to the bottom one.
    std::vector<Corner> one{cs[top]}, two{cs[top]};
    for (std::size_t i = (top + 1) % 4; i != bottom; i = (i + 1) % 4) one.push_back(cs[i]);
    for (std::size_t i = (top + 3) % 4; i != bottom; i = (i + 3) % 4) two.push_back(cs[i]);
    one.push_back(cs[bottom]);
    two.push_back(cs[bottom]);
    const double mid = (cs[top].y + cs[bottom].y) / 2;
    const bool one_left = chain_x(one, mid) <= chain_x(two, mid);
    const auto& left = one_left ? one : two;
    const auto& right = one_left ? two : one;
    const double first = std::max(f(cs[top].y), 0.0);
    const double last = std::min(f(cs[bottom].y), double(height) - 1);
    for (double y = first; y <= last; ++y) {
        const double yc = y + 0.5;
        double x0 = f(chain_x(left, yc)), x1 = f(chain_x(right, yc));
        if (!(x0 <= x1 + 1)) continue;  // also NaN
        if (x0 == x1 + 1) x1 = x0;
        x0 = std::max(x0, 0.0);
        x1 = std::min(x1, double(width) - 1);
        if (x0 > x1) continue;
        out.push_back({std::int64_t(y), std::int64_t(x0), std::int64_t(x1)});
    }
    return out;
}

namespace {

constexpr std::string_view kCode = "image";

// Source-over of one premultiplied r, g, b, a pixel onto a layer pixel.
inline std::uint8_t mul255(unsigned a, unsigned b) {
    const unsigned t = a * b + 0x80;
    return static_cast<std::uint8_t>(((t >> 8) + t) >> 8);
}
inline void over(std::uint8_t* dst, const std::uint8_t* src) {
    const unsigned a = src[3];
    if (a == 255) {
        dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = 255;
        return;
    }
    if (a == 0 && src[0] == 0 && src[1] == 0 && src[2] == 0) return;
    const unsigned keep = 255 - a;
    const std::uint8_t s[4] = {src[2], src[1], src[0], src[3]};  // layer order b, g, r, a
    for (int k = 0; k < 4; ++k) dst[k] = static_cast<std::uint8_t>(std::min(255u, s[k] + unsigned{mul255(dst[k], keep)}));
}

void premultiply(base::Bytes& rgba) {
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned a = rgba[i + 3];
        if (a == 255) continue;
        for (int k = 0; k < 3; ++k) rgba[i + k] = static_cast<std::uint8_t>((rgba[i + k] * a + 127) / 255);
    }
}

// Touches the placement's bounds (single precision), rounded outwards and
// grown by three pixels; the whole clip bounds when they are not finite.
void touch_placement(RasterLayer& layer, const Placement& p) {
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const auto& c : corners(p)) {
        const float x = static_cast<float>(c.x), y = static_cast<float>(c.y);
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    const double l = std::floor(double(x0)) - 3, t = std::floor(double(y0)) - 3;
    const double r = std::ceil(double(x1)) + 3, b = std::ceil(double(y1)) + 3;
    if (!finite_all({l, t, r, b}) || l > r || t > b) {
        touch(layer, std::nullopt);
        return;
    }
    touch(layer, DeviceRect{l, t, r, b});
}

// The picture in its device size, premultiplied; records the source's error.
std::optional<base::Bytes> resampled(PaintingContext& ctx, resample::Rows& source, double tw, double th,
                                     const std::string& locator) {
    auto out = resample::resample(source, static_cast<std::uint32_t>(tw), static_cast<std::uint32_t>(th));
    if (!out) {
        record_omission(*ctx.omissions, locator, kCode, out.error());
        return std::nullopt;
    }
    premultiply(*out);
    return std::move(*out);
}

void draw_axis_aligned(RasterLayer& layer, const base::Bytes& image, const PixelBox& box, bool flip) {
    const auto tw = static_cast<std::int64_t>(box.right - box.left), th = static_cast<std::int64_t>(box.bottom - box.top);
    const auto left = static_cast<std::int64_t>(box.left), top = static_cast<std::int64_t>(box.top);
    const std::int64_t x0 = std::max<std::int64_t>(left, 0), x1 = std::min<std::int64_t>(left + tw, layer.width);
    const std::int64_t y0 = std::max<std::int64_t>(top, 0), y1 = std::min<std::int64_t>(top + th, layer.height);
    for (std::int64_t y = y0; y < y1; ++y) {
        const std::int64_t sy = flip ? th - 1 - (y - top) : y - top;
        const std::uint8_t* src = image.data() + (std::size_t(sy) * std::size_t(tw) + std::size_t(x0 - left)) * 4;
        std::uint8_t* dst = layer.pixels.data() + std::size_t(y) * layer.stride() + std::size_t(x0) * 4;
        for (std::int64_t x = x0; x < x1; ++x, src += 4, dst += 4) over(dst, src);
    }
}

void draw_spans(RasterLayer& layer, const base::Bytes& image, const Placement& p, double tw, double th) {
    const double a = p.a / tw, c = p.c / tw, b = p.b / th, d = p.d / th;
    const double det = a * d - b * c;
    const auto w = static_cast<std::int64_t>(tw), h = static_cast<std::int64_t>(th);
    for (const Span& s : parallelogram_spans(p, layer.width, layer.height)) {
        const double dy = double(s.y) + 0.5 - p.y0;
        std::uint8_t* dst = layer.pixels.data() + std::size_t(s.y) * layer.stride() + std::size_t(s.x0) * 4;
        for (std::int64_t x = s.x0; x <= s.x1; ++x, dst += 4) {
            const double dx = double(x) + 0.5 - p.x0;
            const double u = std::trunc((d * dx - b * dy) / det), v = std::trunc((a * dy - c * dx) / det);
            const auto iu = static_cast<std::int64_t>(std::clamp(std::isnan(u) ? 0.0 : u, 0.0, double(w - 1)));
            const auto iv = static_cast<std::int64_t>(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, double(h - 1)));
            over(dst, image.data() + (std::size_t(iv) * std::size_t(w) + std::size_t(iu)) * 4);
        }
    }
}

// The whole picture drawn by the rasteriser under t, bilinear.
void draw_whole(PaintingContext& ctx, RasterLayer& layer, const ir::resource::ImageResource& resource,
                const ir::geometry::Rect& rect, const Transform& t, const Placement& p, const std::string& locator) {
    const auto decoded = decode_image(*ctx.omissions, resource, locator);
    if (!decoded) {
        draw_placeholder(layer, rect, t);
        return;
    }
    touch_placement(layer, p);
    RasterPaint paint{image_pattern(*decoded), true};
    if (!paint.shader) return;
    cairo_pattern_set_filter(paint.shader.get(), CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(paint.shader.get(), CAIRO_EXTEND_PAD);
    cairo_matrix_t m;
    cairo_matrix_init(&m, rect.width / decoded->width, 0, 0, rect.height / decoded->height, rect.x, rect.y);
    if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return;
    cairo_pattern_set_matrix(paint.shader.get(), &m);
    Path path;
    const float x = float(rect.x), y = float(rect.y), r = float(rect.x + rect.width), b = float(rect.y + rect.height);
    path.move_to(x, y), path.line_to(r, y), path.line_to(r, b), path.line_to(x, b), path.close();
    guarded_fill(layer, path, paint, ir::path::FillRule::NonZero, t);
}

// Finishes a source that is not drawn; an error draws the placeholder.
void finish_unused(PaintingContext& ctx, RasterLayer& layer, resample::Rows& source, const ir::geometry::Rect& rect,
                   const Transform& t, const std::string& locator, bool placeholder) {
    if (auto done = source.finish(); !done) {
        record_omission(*ctx.omissions, locator, kCode, done.error());
        if (placeholder) draw_placeholder(layer, rect, t);
    }
}

bool streamed_png(const ir::resource::ImageResource& resource) {
    const auto* embedded = std::get_if<ir::resource::EmbeddedImage>(&resource.source);
    if (!embedded) return false;
    if (!base::ascii::equals_ignore_case(resource.mime, "image/png") &&
        !base::ascii::equals_ignore_case(resource.mime, "application/octet-stream"))
        return false;
    const base::ByteView data = ir::resource::view(embedded->bytes);
    return !(data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF);
}

}  // namespace

void paint_image_op(PaintingContext& ctx, RasterLayer& layer, const ir::op::ImageOp& op, const Transform& t,
                    const std::string& locator) {
    const ir::geometry::Rect& rect = op.rect;
    const auto& images = ctx.doc->images;
    if (op.image.value >= images.size()) {
        record_omission(*ctx.omissions, locator, kCode, "image resource is unavailable");
        draw_placeholder(layer, rect, t);
        return;
    }
    const auto& resource = images[op.image.value];

    std::unique_ptr<resample::Rows> source;
    if (streamed_png(resource)) {
        const auto& bytes = std::get<ir::resource::EmbeddedImage>(resource.source).bytes;
        if (auto refusal = png_header_refusal(ir::resource::view(bytes))) {
            record_omission(*ctx.omissions, locator, kCode, *refusal);
            draw_placeholder(layer, rect, t);
            return;
        }
        auto rows = png_rows::PngRows::open(bytes);
        if (!rows) {
            record_omission(*ctx.omissions, locator, kCode, "could not decode PNG image: " + rows.error());
            draw_placeholder(layer, rect, t);
            return;
        }
        source = std::move(*rows);
    } else {
        auto decoded = decode_image(*ctx.omissions, resource, locator);
        if (!decoded) {
            draw_placeholder(layer, rect, t);
            return;
        }
        bool opaque = true;
        for (std::size_t i = 3; i < decoded->pixels.size() && opaque; i += 4) opaque = decoded->pixels[i] == 255;
        unpremultiply_rgba(decoded->pixels.data(), decoded->pixels.size() / 4);
        source = std::make_unique<resample::Straight>(std::move(decoded->pixels), decoded->width, decoded->height,
                                                      opaque);
    }

    if (rect.width == 0 || rect.height == 0) {
        finish_unused(ctx, layer, *source, rect, t, locator, false);
        return;
    }
    const Placement p = Placement::of(rect, t);
    touch_placement(layer, p);
    const auto [sw, sh] = source->dimensions();
    if (sw == 0 || sh == 0 || !(std::fabs(p.a * p.d - p.c * p.b) > 0.000001) ||
        !finite_all({p.x0, p.y0, p.a, p.b, p.c, p.d})) {
        finish_unused(ctx, layer, *source, rect, t, locator, true);
        return;
    }

    if (p.axis_aligned()) {
        const PixelBox box = axis_box(p);
        const double tw = box.right - box.left, th = box.bottom - box.top;
        if (tw * th > kMaxTargetPixels) {
            source.reset();
            draw_whole(ctx, layer, resource, rect, t, p, locator);
            return;
        }
        const auto image = resampled(ctx, *source, tw, th, locator);
        if (!image) {
            draw_placeholder(layer, rect, t);
            return;
        }
        draw_axis_aligned(layer, *image, box, p.d < 0);
        return;
    }

    const auto [tw, th] = rotated_size(p);
    if (!(tw * th <= kMaxTargetPixels)) {
        source.reset();
        draw_whole(ctx, layer, resource, rect, t, p, locator);
        return;
    }
    const double a = p.a / tw, c = p.c / tw, b = p.b / th, d = p.d / th;
    if (std::fabs(a * d - b * c) < 0.000001) {
        finish_unused(ctx, layer, *source, rect, t, locator, true);
        return;
    }
    const auto image = resampled(ctx, *source, tw, th, locator);
    if (!image) {
        draw_placeholder(layer, rect, t);
        return;
    }
    draw_spans(layer, *image, p, tw, th);
}

void draw_placeholder(RasterLayer& layer, const ir::geometry::Rect& rect, const Transform& t) {
    if (!(rect.width > 0 && rect.height > 0)) return;
    const float b = static_cast<float>(std::min({rect.width / 288, rect.height / 190.8, 1.0}));
    const float c = 0.96f * b;
    const float x = static_cast<float>(rect.x), y = static_cast<float>(rect.y);
    const float w = static_cast<float>(rect.width), h = static_cast<float>(rect.height);
    Path frame;
    frame.move_to(x + c / 2, y + c / 2);
    frame.line_to(x + w - c / 2, y + c / 2);
    frame.line_to(x + w - c / 2, y + h - c / 2);
    frame.line_to(x + c / 2, y + h - c / 2);
    frame.close();
    touch_path(layer, frame, std::max(c + 2 * b, 0.0f), t);
    const RasterPaint white = solid_paint(1, 1, 1, 1), black = solid_paint(0, 0, 0, 1);
    guarded_fill(layer, frame, white, ir::path::FillRule::NonZero, t);
    Stroke stroke;
    stroke.width = c;
    guarded_stroke(layer, frame, black, stroke, t);
    Path inner;
    inner.move_to(x + 7 * b, y + 7 * b);
    inner.line_to(x + 21 * b, y + 7 * b);
    inner.line_to(x + 21 * b, y + 23 * b);
    inner.line_to(x + 7 * b, y + 23 * b);
    inner.close();
    stroke.width = b;
    guarded_stroke(layer, inner, black, stroke, t);
    Path cross;
    cross.move_to(x + 11 * b, y + 12 * b);
    cross.line_to(x + 17 * b, y + 18 * b);
    cross.move_to(x + 17 * b, y + 12 * b);
    cross.line_to(x + 11 * b, y + 18 * b);
    stroke.width = 2 * b;
    guarded_stroke(layer, cross, black, stroke, t);
}

}  // namespace pelkrender_raster::image_ops
