// Image ops with random transforms and rectangles (rotations, skews, flips,
// degenerate and non-finite maps, huge placements) over small pictures and a
// PNG from the input's tail: pixels or omissions, never a crash, and the
// layer stays a valid premultiplied buffer.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

#include "pelkrender_raster/image_ops.hpp"
#include "pelkrender_raster/raster.hpp"
#include "test_support/random_ir.hpp"

namespace ir = pelkrender_ir;
namespace pr = pelkrender_raster;
namespace io = pr::image_ops;

namespace {

using test_support::byte_reader::Reader;

ir::resource::ImageResource embedded(base::Bytes bytes, const char* mime) {
    return {ir::resource::EmbeddedImage{base::share(std::move(bytes))}, mime, std::nullopt};
}

base::Bytes picture(std::uint32_t w, std::uint32_t h, bool translucent) {
    base::Bytes px;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            px.insert(px.end(), {std::uint8_t(x * 40), std::uint8_t(y * 50), std::uint8_t(x * y * 9),
                                 std::uint8_t(translucent ? x * 60 + 10 : 255)});
    return *pr::encode_png(w, h, 6, px);
}

float coefficient(Reader& r) {
    switch (r.byte() % 8) {
        case 0: return 0.0f;
        case 1: return 1.0f;
        case 2: return -1.0f;
        case 3: return float(std::int8_t(r.byte())) / 16.0f;
        case 4: return float(std::int8_t(r.byte())) * 64.0f;
        case 5: return float(std::int8_t(r.byte())) * 1e-6f;
        case 6: return r.byte() == 0 ? NAN : INFINITY;
        default: return float(std::int8_t(r.byte())) / 128.0f;
    }
}

pr::Transform transform(Reader& r) {
    if (r.byte() % 2) {
        const double a = r.byte() * (2 * std::numbers::pi / 256), s = 0.25 + r.byte() / 32.0;
        return {float(s * std::cos(a)), float(-s * std::sin(a)), float(s * std::sin(a)), float(s * std::cos(a)),
                float(r.coord() - 40), float(r.coord() - 40)};
    }
    return {coefficient(r), coefficient(r), coefficient(r), coefficient(r), float(r.coord() - 40),
            float(r.coord() - 40)};
}

double extent(Reader& r) {
    switch (r.byte() % 6) {
        case 0: return 0.0;
        case 1: return -double(r.byte());
        case 2: return r.coord();
        default: return 1.0 + r.byte() / 4.0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t tail = size / 3;
    Reader r{data, size - tail};
    ir::document::Document doc;
    ir::document::Page page;
    page.size = {60, 50};
    doc.pages.push_back(page);
    doc.images = {embedded(picture(7, 5, false), "image/png"), embedded(picture(3, 3, true), "image/png")};
    // The tail as a PNG, unless its header asks for a big picture.
    const std::uint8_t* t = data + size - tail;
    const auto be32 = [](const std::uint8_t* p) {
        return std::uint64_t{p[0]} << 24 | std::uint64_t{p[1]} << 16 | std::uint64_t{p[2]} << 8 | p[3];
    };
    const bool big = tail >= 24 && be32(t + 16) * be32(t + 20) > 65536;
    if (tail > 0 && !big)
        doc.images.push_back(embedded(base::Bytes(t, t + tail), r.byte() % 2 ? "image/png" : "application/octet-stream"));

    std::vector<ir::document::Omission> omissions;
    pr::RasterLayer layer = pr::RasterLayer::make(8 + r.byte() % 56, 8 + r.byte() % 48);
    pr::PaintingContext ctx{&doc, &omissions, 0, 1.0, 1.0f};
    for (int i = 0, n = 1 + r.byte() % 4; i < n && r.n; ++i) {
        const pr::Transform tr = transform(r);
        const ir::geometry::Rect rect{r.coord() - 40, r.coord() - 40, extent(r), extent(r)};
        const std::uint32_t id = r.byte() % (doc.images.size() + 1);
        // Placements between 2^16 and 2^25 resampled pixels only cost time.
        const auto p = io::Placement::of(rect, tr);
        double pixels = 0;
        if (p.axis_aligned()) {
            const auto b = io::axis_box(p);
            pixels = (b.right - b.left) * (b.bottom - b.top);
        } else if (std::isfinite(p.a * p.d - p.b * p.c)) {
            const auto [w, h] = io::rotated_size(p);
            pixels = w * h;
        }
        if (pixels > 65536 && pixels <= io::kMaxTargetPixels) continue;
        if (r.byte() % 5 == 0) {
            io::draw_placeholder(layer, rect, tr);
        } else {
            io::paint_image_op(ctx, layer, ir::op::ImageOp{{id}, rect}, tr, "page[0]/op[0]");
        }
    }
    for (const auto& o : omissions)
        if (o.kind != "image" || o.reason.empty()) __builtin_trap();
    // Premultiplied: no colour above its alpha.
    for (std::size_t i = 0; i + 3 < layer.pixels.size(); i += 4)
        if (layer.pixels[i] > layer.pixels[i + 3] || layer.pixels[i + 1] > layer.pixels[i + 3] ||
            layer.pixels[i + 2] > layer.pixels[i + 3])
            __builtin_trap();
    return 0;
}
