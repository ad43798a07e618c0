#include "draw.hpp"

#include <algorithm>
#include <cmath>

#include "canvas.hpp"
#include "pelkrender_raster/guard.hpp"

namespace pelkrender_raster {

namespace ir = pelkrender_ir;

namespace {

// The transform into a tile's device space.
cairo_matrix_t to_cairo(const Transform& t, const LayerCanvas::Tile& tile) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.sx, t.ky, t.kx, t.sy, double(t.tx) - tile.x, double(t.ty) - tile.y);
    return m;
}

bool invertible(const cairo_matrix_t& m) {
    cairo_matrix_t copy = m;
    return cairo_matrix_invert(&copy) == CAIRO_STATUS_SUCCESS;
}

template <typename T>
void append(cairo_t* cr, const BasicPath<T>& path) {
    std::size_t i = 0;
    double cx = 0, cy = 0;
    for (Verb v : path.verbs) {
        const auto* p = path.points.data() + i;
        switch (v) {
            case Verb::Move:
                cairo_move_to(cr, p[0].x, p[0].y);
                cx = p[0].x, cy = p[0].y;
                break;
            case Verb::Line:
                cairo_line_to(cr, p[0].x, p[0].y);
                cx = p[0].x, cy = p[0].y;
                break;
            case Verb::Quad: {
                const double qx = p[0].x, qy = p[0].y, x = p[1].x, y = p[1].y;
                cairo_curve_to(cr, cx + 2.0 / 3.0 * (qx - cx), cy + 2.0 / 3.0 * (qy - cy), x + 2.0 / 3.0 * (qx - x),
                               y + 2.0 / 3.0 * (qy - y), x, y);
                cx = x, cy = y;
                break;
            }
            case Verb::Cubic:
                cairo_curve_to(cr, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
                cx = p[2].x, cy = p[2].y;
                break;
            case Verb::Close: {
                cairo_close_path(cr);
                cairo_get_current_point(cr, &cx, &cy);
                break;
            }
        }
        i += std::size_t(point_count(v));
    }
}

// Runs `draw` on every tile with a fresh state; a context the rasteriser put
// into an error state is replaced, so one bad drawing cannot stop the page.
template <typename F>
void on_tiles(RasterLayer& layer, const RasterPaint& paint, bool anti_alias, F&& draw) {
    if (!paint.shader) return;
    for (auto& tile : tiles_of(layer)) {
        cairo_t* cr = tile.cr;
        cairo_save(cr);
        cairo_set_antialias(cr, anti_alias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        draw(cr, tile);
        cairo_new_path(cr);
        cairo_restore(cr);
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
            cairo_destroy(cr);
            tile.cr = cairo_create(tile.surface);
        }
    }
}

cairo_line_cap_t cap_of(ir::paint::LineCap c) {
    switch (c) {
        case ir::paint::LineCap::Round: return CAIRO_LINE_CAP_ROUND;
        case ir::paint::LineCap::Square: return CAIRO_LINE_CAP_SQUARE;
        default: return CAIRO_LINE_CAP_BUTT;
    }
}
cairo_line_join_t join_of(ir::paint::LineJoin j) {
    switch (j) {
        case ir::paint::LineJoin::Round: return CAIRO_LINE_JOIN_ROUND;
        case ir::paint::LineJoin::Bevel: return CAIRO_LINE_JOIN_BEVEL;
        default: return CAIRO_LINE_JOIN_MITER;
    }
}

void set_stroke(cairo_t* cr, const Stroke& s, double width, bool with_dash, double dash_scale) {
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, cap_of(s.cap));
    cairo_set_line_join(cr, join_of(s.join));
    cairo_set_miter_limit(cr, s.miter_limit);
    if (with_dash && s.dash) {
        std::vector<double> d(s.dash->array.begin(), s.dash->array.end());
        for (double& v : d) v *= dash_scale;
        cairo_set_dash(cr, d.data(), int(d.size()), double(s.dash->phase) * dash_scale);
    }
}

double resolution_scale(const Transform& t) {
    const double r = std::max(std::hypot(double(t.sx), double(t.kx)), std::hypot(double(t.ky), double(t.sy)));
    return std::isfinite(r) && r > 0 ? r : 1.0;
}

}  // namespace

RasterPaint solid_paint(double r, double g, double b, double a) {
    return RasterPaint{Pattern(cairo_pattern_create_rgba(r, g, b, a)), true};
}

void touch_path(RasterLayer& layer, const Path& path, float reach, const Transform& t) {
    const auto b = path_bounds(path);
    if (!b) {
        touch(layer, std::nullopt);
        return;
    }
    const double e = reach;
    const double xs[2] = {double(b->x0) - e, double(b->x1) + e}, ys[2] = {double(b->y0) - e, double(b->y1) + e};
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (double x : xs)
        for (double y : ys) {
            const double dx = double(t.sx) * x + double(t.kx) * y + double(t.tx);
            const double dy = double(t.ky) * x + double(t.sy) * y + double(t.ty);
            x0 = std::min(x0, dx), x1 = std::max(x1, dx), y0 = std::min(y0, dy), y1 = std::max(y1, dy);
        }
    x0 = std::floor(x0) - 3, y0 = std::floor(y0) - 3, x1 = std::ceil(x1) + 3, y1 = std::ceil(y1) + 3;
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) || x0 > x1 || y0 > y1) {
        touch(layer, std::nullopt);
        return;
    }
    touch(layer, DeviceRect{x0, y0, x1, y1});
}

// Guard bands are taken around each tile with the band Cairo keeps exact;
// for single-tile layers the tile is the layer.
namespace {

// The guarded fill with the path under `path_t` and the shader under
// `shader_t` (both to device pixels).
void fill_on_tiles(RasterLayer& layer, const Path& path, const RasterPaint& paint, ir::path::FillRule rule,
                   const Transform& path_t, const Transform& shader_t, bool anti_alias) {
    const auto bounds = path_bounds(path);
    if (!bounds) return;
    const cairo_fill_rule_t fr = rule == ir::path::FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
    const bool same = path_t == shader_t;
    on_tiles(layer, paint, anti_alias, [&](cairo_t* cr, const LayerCanvas::Tile& tile) {
        const cairo_matrix_t m = to_cairo(path_t, tile);
        if (!invertible(m)) return;  // a degenerate map covers no area
        if (!same) {
            // The shader keeps the user space in force when it is set; a
            // singular one leaves it in device space.
            const cairo_matrix_t sm = to_cairo(shader_t, tile);
            if (invertible(sm)) cairo_set_matrix(cr, &sm);
            cairo_set_source(cr, paint.shader.get());
        }
        cairo_set_matrix(cr, &m);
        if (same) cairo_set_source(cr, paint.shader.get());
        cairo_set_fill_rule(cr, fr);
        if (guard::in_band(*bounds, path_t, tile.width, tile.height, 0.0, guard::kRasteriserBand, tile.x, tile.y)) {
            append(cr, path);
            cairo_fill(cr);
            return;
        }
        const auto device = guard::map_path(path, path_t, tile.x, tile.y);
        if (!device) return;
        const auto clipped = guard::guard_clip(*device, tile.width, tile.height, guard::kRasteriserBand);
        if (!clipped) return;
        cairo_identity_matrix(cr);
        append(cr, *clipped);
        cairo_fill(cr);
    });
}

}  // namespace

// Guard bands are taken around each tile with the band Cairo keeps exact;
// for single-tile layers the tile is the layer.
void guarded_fill(RasterLayer& layer, const Path& path, const RasterPaint& paint, ir::path::FillRule rule,
                  const Transform& t) {
    fill_on_tiles(layer, path, paint, rule, t, t, paint.anti_alias);
}

void guarded_stroke(RasterLayer& layer, const Path& path, const RasterPaint& paint, const Stroke& stroke,
                    const Transform& t) {
    const auto bounds = path_bounds(path);
    if (!bounds) return;
    const double w = stroke.width;
    const bool hairline = !(w > 0.0);
    const double res = resolution_scale(t);
    double margin = 1.0 / res;
    if (!hairline) {
        const auto thin = [&](double a, double b) { return std::max(a, b) + 0.5 * std::min(a, b) <= 1.0; };
        const double ux = std::fabs(w * t.sx), uy = std::fabs(w * t.ky);
        const double vx = std::fabs(w * t.kx), vy = std::fabs(w * t.sy);
        if (!(paint.anti_alias && thin(ux, uy) && thin(vx, vy)))
            margin = w * 0.5 * std::max(double(stroke.miter_limit), 1.41421356);
    }
    on_tiles(layer, paint, paint.anti_alias, [&](cairo_t* cr, const LayerCanvas::Tile& tile) {
        const cairo_matrix_t m = to_cairo(t, tile);
        if (!invertible(m)) return;
        cairo_set_matrix(cr, &m);
        cairo_set_source(cr, paint.shader.get());
        if (guard::in_band(*bounds, t, tile.width, tile.height, margin, guard::kRasteriserBand, tile.x, tile.y)) {
            append(cr, path);
            if (hairline) {
                // One device pixel whatever the transform.
                cairo_identity_matrix(cr);
                set_stroke(cr, stroke, 1.0, true, res);
            } else {
                set_stroke(cr, stroke, w, true, 1.0);
            }
            cairo_stroke(cr);
            return;
        }
        // Beyond the band: flatten, dash and clip in double precision, then
        // stroke the pieces undashed.
        const auto device = guard::map_path(path, t, tile.x, tile.y);
        if (!device) return;
        cairo_matrix_t inv = m;
        cairo_matrix_invert(&inv);
        const guard::LengthMap lengths{inv.xx, inv.yx, inv.xy, inv.yy};
        // Pieces are cut just beyond the stroke's reach around the tile, so
        // cut ends stay out of sight and dashes are made only where visible.
        const double reach = (hairline ? 1.0 : double(stroke_reach(stroke)) * res) + 2.0;
        const auto lines = guard::band_polylines(*device, tile.width, tile.height, stroke.dash, lengths,
                                                 std::min(guard::kRasteriserBand, reach));
        if (hairline) cairo_identity_matrix(cr);
        for (const auto& line : lines) {
            bool first = true;
            for (const auto& p : line.points) {
                double x = p.x, y = p.y;
                if (!hairline) cairo_matrix_transform_point(&inv, &x, &y);
                first ? cairo_move_to(cr, x, y) : cairo_line_to(cr, x, y);
                first = false;
            }
            if (line.closed) cairo_close_path(cr);
        }
        set_stroke(cr, stroke, hairline ? 1.0 : w, false, 1.0);
        cairo_stroke(cr);
    });
}

void fill_path_with_paint(RasterLayer& layer, const Path& path, const RasterPaint& paint, ir::path::FillRule rule,
                          const Transform& t) {
    touch_path(layer, path, 0.0f, t);
    guarded_fill(layer, path, paint, rule, t);
}

void stroke_path_with_paint(RasterLayer& layer, const Path& path, const RasterPaint& paint, const Stroke& stroke,
                            const Transform& t) {
    touch_path(layer, path, stroke_reach(stroke), t);
    guarded_stroke(layer, path, paint, stroke, t);
}

void fill_device_path_with_paint(RasterLayer& layer, const Path& device, const RasterPaint& paint, bool anti_alias,
                                 const Transform& t) {
    touch_path(layer, device, 0.0f, Transform{});
    fill_on_tiles(layer, device, paint, ir::path::FillRule::NonZero, Transform{}, t, anti_alias);
}

}  // namespace pelkrender_raster
