// Gradient paints as shading patterns, image paints as tiling patterns, and
// the placement of images.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "pelkrender_pdf/painter.hpp"
#include "pelkrender_pdf/shading.hpp"

namespace pelkrender_pdf::painter {

namespace ir = pelkrender_ir;
using writer::push_real;

namespace {

constexpr double kMaxPeriods = 4096;

std::string numbers(std::initializer_list<double> values) {
    std::string out;
    bool first = true;
    for (const double v : values) {
        if (!first) out += ' ';
        first = false;
        push_real(out, v);
    }
    return out;
}

std::string matrix_text(const Affine& m) { return numbers({m.a, m.b, m.c, m.d, m.e, m.f}); }

std::optional<Box> visible_area(const Painter& p, const Affine& user_to_stream) {
    const auto& page = p.renderer->pages.at(p.page_index);
    return page_area_in_user_space(p.stream_to_page * user_to_stream, page.width, page.height, 0);
}

std::array<ir::geometry::Point, 4> corners(const Box& b) {
    return {ir::geometry::Point{b.x0, b.y0}, {b.x1, b.y0}, {b.x0, b.y1}, {b.x1, b.y1}};
}

// The parameter range a repeating or reflecting gradient needs to cover the
// visible area.
std::pair<double, double> linear_range(const ir::paint::LinearGradient& g, const Box& area) {
    const double dx = g.end.x - g.start.x, dy = g.end.y - g.start.y;
    const double dd = dx * dx + dy * dy;
    double t0 = 0, t1 = 1;
    for (const auto& c : corners(area)) {
        const double t = ((c.x - g.start.x) * dx + (c.y - g.start.y) * dy) / dd;
        t0 = std::min(t0, t);
        t1 = std::max(t1, t);
    }
    return {t0, t1};
}

std::pair<double, double> radial_range(const ir::paint::RadialGradient& g, const Box& area) {
    const double c0x = g.start_center.x, c0y = g.start_center.y, r0 = g.start_radius;
    const double dcx = g.end_center.x - c0x, dcy = g.end_center.y - c0y, dr = g.end_radius - r0;
    const double a = dcx * dcx + dcy * dcy - dr * dr;
    const auto cs = corners(area);
    auto outside = [&](double t) {
        const double cx = c0x + t * dcx, cy = c0y + t * dcy, radius = std::max(r0 + t * dr, 0.0);
        return std::any_of(cs.begin(), cs.end(), [&](const auto& p) {
            return std::hypot(p.x - cx, p.y - cy) > radius;
        });
    };
    double t0 = 0, t1 = 1;
    if (a < -1e-9) {
        if (dr > 0) {
            t0 = -r0 / dr;
            // Counting goes one step past the limit, so that a drawing the
            // limit cuts short is clamped and reported below.
            while (outside(t1) && t1 - t0 <= kMaxPeriods + 1) t1 += 1;
        } else {
            t1 = -r0 / dr;
            while (outside(t0) && t1 - t0 <= kMaxPeriods + 1) t0 -= 1;
        }
        return {t0, t1};
    }
    for (const auto& p : cs) {
        const double px = p.x - c0x, py = p.y - c0y;
        const double b = -2 * (px * dcx + py * dcy + r0 * dr);
        const double c = px * px + py * py - r0 * r0;
        if (std::abs(a) > 1e-9) {
            const double disc = b * b - 4 * a * c;
            if (disc >= 0) {
                const double s = std::sqrt(disc);
                for (const double t : {(-b - s) / (2 * a), (-b + s) / (2 * a)}) {
                    t0 = std::min(t0, t);
                    t1 = std::max(t1, t);
                }
            }
        } else if (std::abs(b) > 1e-12) {
            const double t = -c / b;
            t0 = std::min(t0, t);
            t1 = std::max(t1, t);
        }
    }
    return {t0, t1};
}

SetPaint gradient_paint(Painter& p, shading::Geometry geometry, const std::vector<ir::paint::GradientStop>& stops,
                        ir::paint::Extend extend, const std::optional<ir::color::ColorSpace>& space,
                        std::pair<double, double> range, std::optional<Box> area, bool stroking,
                        std::string_view locator) {
    auto& r = *p.renderer;
    auto [t0, t1] = range;
    if (t1 - t0 > kMaxPeriods + 1) {
        t0 = std::max(t0, -2047.5);
        t1 = std::min(t1, 2048.5);
        r.omit(std::string(locator), "gradient_extend",
               fmt::format("repeat/reflect extension was limited to {} periods; the rest pads", 4096),
               ir::document::Severity::Warning);
    }
    shading::ShadingRequest request{geometry, {}, {}, t0, t1, extend};
    for (const auto& s : stops) {
        request.offsets.push_back(s.offset);
        if (space)
            request.colors.push_back(s.components);
        else
            request.colors.push_back({s.color.r / 255.0, s.color.g / 255.0, s.color.b / 255.0});
    }
    const std::string color_space = space ? group_space(p, space) : "/DeviceRGB";
    const auto sh = shading::write_shading(r, request, color_space);
    const auto pattern = r.pdf.add_object(
        fmt::format("<< /Type /Pattern /PatternType 2 /Shading {} 0 R /Matrix [{}] >>", sh, matrix_text(p.ctm)));
    pattern_paint(p, pattern, stroking);
    if (std::all_of(stops.begin(), stops.end(), [](const auto& s) { return s.color.a == 255; })) return Painted{false};

    request.colors.clear();
    for (const auto& s : stops) request.colors.push_back({s.color.a / 255.0});
    const auto gray = shading::write_shading(r, request, "/DeviceGray");
    const auto form = r.pdf.reserve();
    const std::string bbox =
        area ? "[" + writer::rect(area->x0, area->y0, area->x1, area->y1) + "]" : std::string("[0 0 0 0]");
    r.pdf.write_deflated(form,
                         fmt::format("/Type /XObject /Subtype /Form /BBox {} /Group << /S /Transparency /CS /DeviceGray "
                                     ">> /Resources << /Shading << /Sh{} {} 0 R >> >>",
                                     bbox, gray, gray),
                         base::as_bytes(fmt::format("/Sh{} sh", gray)), 4);
    const auto gs = r.pdf.add_object(fmt::format("<< /SMask << /Type /Mask /S /Luminosity /G {} 0 R >> >>", form));
    p.content += "/" + name_ext_gstate(p, gs) + " gs\n";
    return Painted{true};
}

SetPaint image_paint(Painter& p, const ir::paint::ImagePaint& paint, bool stroking, std::string_view locator) {
    auto& r = *p.renderer;
    const auto image = image_xobject(r, paint.image.value, locator);
    if (!image) return Unavailable{};
    const auto& [x, y, w, h] = paint.rect;
    const Affine& m = p.ctm;
    const Affine matrix{m.a, m.b, m.c, m.d, m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
    const std::string name = fmt::format("X{}", image->object);
    std::string cell;
    Box box{0, 0, w, h};
    double xstep = w, ystep = h;
    switch (paint.extend) {
        case ir::paint::Extend::Repeat: cell = place_image(name, w, -h, 0, h); break;
        case ir::paint::Extend::Reflect:
            cell = place_image(name, w, -h, 0, h) + place_image(name, -w, -h, 2 * w, h) +
                   place_image(name, w, h, 0, h) + place_image(name, -w, h, 2 * w, h);
            box = Box{0, 0, 2 * w, 2 * h};
            xstep = 2 * w;
            ystep = 2 * h;
            break;
        case ir::paint::Extend::Pad: {
            if (const auto b = visible_area(p, matrix))
                box = Box{std::min(b->x0, 0.0), std::min(b->y0, 0.0), std::max(b->x1, w), std::max(b->y1, h)};
            for (const auto& sx : pad_segments(box.x0, box.x1, w, image->width))
                for (const auto& sy : pad_segments(box.y0, box.y1, h, image->height)) {
                    cell += "q " + numbers({sx.start, sy.start, sx.end - sx.start, sy.end - sy.start}) + " re W n\n";
                    cell += place_image(name, sx.extent, -sy.extent, sx.offset, sy.offset + sy.extent);
                    cell += "Q\n";
                }
            xstep = box.x1 - box.x0;
            ystep = box.y1 - box.y0;
            break;
        }
    }
    const auto pattern = r.pdf.reserve();
    r.pdf.write_deflated(pattern,
                         fmt::format("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [{}] /XStep {} "
                                     "/YStep {} /Matrix [{}] /Resources << /XObject << /{} {} 0 R >> >>",
                                     writer::rect(box.x0, box.y0, box.x1, box.y1), numbers({xstep}), numbers({ystep}),
                                     matrix_text(matrix), name, image->object),
                         base::as_bytes(cell), 4);
    pattern_paint(p, pattern, stroking);
    return Painted{false};
}

}  // namespace

void pattern_paint(Painter& p, std::uint64_t pattern, bool stroking) {
    const std::string n = name_resource(p.resources.pattern, "P", pattern);
    p.content += stroking ? fmt::format("/Pattern CS /{} SCN\n", n) : fmt::format("/Pattern cs /{} scn\n", n);
}

SetPaint set_pattern_paint(Painter& p, const ir::paint::Paint& paint, bool stroking, std::string_view locator) {
    if (const auto* image = std::get_if<ir::paint::ImagePaint>(&paint)) return image_paint(p, *image, stroking, locator);
    const auto area = visible_area(p, p.ctm);
    if (const auto* g = std::get_if<ir::paint::LinearGradient>(&paint)) {
        std::pair<double, double> range{0, 1};
        if (g->extend != ir::paint::Extend::Pad && area) range = linear_range(*g, *area);
        return gradient_paint(p, shading::Axial{g->start.x, g->start.y, g->end.x, g->end.y}, g->stops, g->extend,
                              g->interpolation_space, range, area, stroking, locator);
    }
    const auto& g = std::get<ir::paint::RadialGradient>(paint);
    std::pair<double, double> range{0, 1};
    if (g.extend != ir::paint::Extend::Pad && area) range = radial_range(g, *area);
    return gradient_paint(p,
                          shading::Radial{g.start_radius, g.end_radius, g.start_center.x, g.start_center.y,
                                          g.end_center.x, g.end_center.y},
                          g.stops, g.extend, g.interpolation_space, range, area, stroking, locator);
}

std::optional<renderer::EmbeddedImage> image_xobject(renderer::Renderer& r, std::uint32_t index,
                                                     std::string_view locator) {
    if (index < r.images.size() && r.images[index]) return r.images[index];
    const bool external = index < r.document->images.size() &&
                          std::holds_alternative<ir::resource::KeyedImage>(r.document->images[index].source);
    r.omit(std::string(locator), external ? "external_image" : "image",
           fmt::format("image[{}] could not be embedded; its content was not painted", index),
           ir::document::Severity::Error);
    return std::nullopt;
}

std::string place_image(std::string_view name, double width, double height, double x, double y) {
    return fmt::format("q {} 0 0 {} cm /{} Do Q\n", numbers({width}), numbers({height, x, y}), name);
}

std::vector<PadSegment> pad_segments(double low, double high, double size, double pixels) {
    std::vector<PadSegment> out{{0, size, 0, size}};
    if (low < 0) out.push_back({low, 0, low, -low * pixels});
    if (high > size) out.push_back({size, high, high - (high - size) * pixels, (high - size) * pixels});
    return out;
}

void paint_image(Painter& p, const ir::op::ImageOp& op, std::string_view locator) {
    const auto& [x, y, w, h] = op.rect;
    if (const auto image = image_xobject(*p.renderer, op.image.value, locator)) {
        const std::string name = name_resource(p.resources.xobject, "X", image->object);
        p.content += fmt::format("q {} 0 0 {} cm /{} Do Q\n", numbers({w}), numbers({-h, x, y + h}), name);
        return;
    }
    if (!(w > 0 && h > 0)) return;
    const double s = std::min({w / 288, h / 190.8, 1.0});
    const double l = 0.96 * s;
    p.content += "q 1 1 1 rg 0 0 0 RG " + numbers({l}) + " w [] 0 d 0 J 0 j " +
                 numbers({x + l / 2, y + l / 2, w - l, h - l}) + " re B\n";
    p.content += numbers({s}) + " w " + numbers({x + 7 * s, y + 7 * s, 14 * s, 16 * s}) + " re S 1 0 0 RG " +
                 numbers({2 * s}) + " w " + numbers({x + 11 * s, y + 12 * s}) + " m " +
                 numbers({x + 17 * s, y + 18 * s}) + " l " + numbers({x + 17 * s, y + 12 * s}) + " m " +
                 numbers({x + 11 * s, y + 18 * s}) + " l S Q\n";
}

}  // namespace pelkrender_pdf::painter
