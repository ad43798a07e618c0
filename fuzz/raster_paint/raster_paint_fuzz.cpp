// Builds a valid render IR document from the input (small pages, fills and
// strokes with any geometry, paints of every kind, an image resource from the
// input's tail) and paints it: parts or omissions, never a crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pelkrender_ir/validate.hpp"
#include "pelkrender_raster/raster.hpp"
#include "test_support/random_ir.hpp"

namespace ir = pelkrender_ir;
namespace pr = pelkrender_raster;

namespace {

using test_support::byte_reader::Reader;

ir::paint::Rgba color(Reader& r) { return {r.byte(), r.byte(), r.byte(), r.byte()}; }

std::vector<ir::paint::GradientStop> stops(Reader& r) {
    std::vector<ir::paint::GradientStop> out;
    double at = 0;
    for (int i = 0, n = r.byte() % 4 + 1; i < n; ++i) {
        at = std::min(1.0, at + r.unit() / 2);
        out.push_back({at, color(r), {}});
    }
    return out;
}

ir::paint::Paint paint(Reader& r, bool have_image) {
    switch (r.byte() % 5) {
        case 1: {
            ir::paint::LinearGradient g;
            g.start = {r.coord(), r.coord()};
            g.end = {r.coord(), r.coord()};
            g.stops = stops(r);
            g.extend = ir::paint::Extend(r.byte() % 3);
            return g;
        }
        case 2: {
            ir::paint::RadialGradient g;
            g.start_center = {r.coord(), r.coord()};
            g.start_radius = r.byte() % 4 * 3.0;
            g.end_center = {r.coord(), r.coord()};
            g.end_radius = r.byte() % 64 + g.start_radius;
            g.stops = stops(r);
            g.extend = ir::paint::Extend(r.byte() % 3);
            return g;
        }
        case 3:
            if (have_image)
                return ir::paint::ImagePaint{{0}, {r.coord(), r.coord(), r.byte() + 1.0, r.byte() + 1.0},
                                             ir::paint::Extend(r.byte() % 3)};
            [[fallthrough]];
        default: return color(r);
    }
}

ir::path::Path path(Reader& r) { return test_support::random_ir::path(r, 12); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The last quarter of the input is an image resource.
    const std::size_t image_len = size / 4;
    Reader r{data, size - image_len};
    ir::document::Document doc;
    const bool have_image = image_len > 0;
    if (have_image) {
        const bool png = image_len > 0 && data[size - image_len] == 0x89;
        doc.images.push_back({ir::resource::EmbeddedImage{base::share(base::Bytes(data + size - image_len, data + size))},
                              png ? "image/png" : "image/jpeg", std::nullopt});
    }
    for (int pg = 0, pages = r.byte() % 2 + 1; pg < pages; ++pg) {
        ir::document::Page page;
        page.size = {r.byte() % 120 + 1.0, r.byte() % 120 + 1.0};
        for (int i = 0, n = r.byte() % 8; i < n && r.n; ++i) {
            if (r.byte() % 2) {
                page.ops.push_back(ir::op::Fill{path(r), ir::path::FillRule(r.byte() % 2), paint(r, have_image)});
            } else {
                ir::paint::StrokeStyle s;
                const std::uint8_t w = r.byte();
                if (w == 0) {
                    s.width = ir::paint::Hairline{};
                } else {
                    s.width = ir::paint::UserSpace{w % 32 / 2.0};
                }
                s.cap = ir::paint::LineCap(r.byte() % 3);
                s.join = ir::paint::LineJoin(r.byte() % 3);
                s.miter_limit = 1 + r.byte() % 10;
                if (r.byte() % 3 == 0) s.dash = ir::paint::Dash{{r.byte() / 8.0 + 0.1, r.byte() / 8.0}, r.coord()};
                page.ops.push_back(ir::op::Stroke{path(r), s, paint(r, have_image)});
            }
        }
        doc.pages.push_back(std::move(page));
    }
    if (!doc.validate()) return 0;
    const double dpi = 18 + r.byte() % 130;
    const pr::RasterFormat formats[] = {pr::RasterFormat::png(), pr::RasterFormat::jpeg(75), pr::RasterFormat::bmp()};
    auto backend = pr::RasterBackend::make(nullptr, dpi, formats[r.byte() % 3]);
    if (!backend) __builtin_trap();
    auto out = backend->paint(doc);
    if (!out) {
        // Only a page too small for the resolution may fail.
        if (!std::holds_alternative<pr::PageSize>(out.error().value)) __builtin_trap();
        return 0;
    }
    if (out->parts.size() != doc.pages.size()) __builtin_trap();
    return 0;
}
