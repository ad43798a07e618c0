#pragma once
// Render IR documents built from bytes: pages of fills, strokes and nested
// groups with solid, device and declared colour-space paints, links and
// operations of unknown kinds. Shared by the PDF writer's fuzz target and its
// outside checks. The result may still fail validation; callers validate.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "pelkrender_ir/document.hpp"

// Bytes read one at a time; zero past the end. Its own namespace, so that
// argument-dependent lookup finds nothing else through it.
namespace test_support::byte_reader {

struct Reader {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    // Mostly small coordinates, sometimes huge ones.
    double coord() {
        const std::uint8_t k = byte();
        const double v = double(std::int8_t(byte())) + byte() / 256.0;
        switch (k % 8) {
            case 0: return v * 1e7;
            case 1: return v * 1e3;
            default: return v + 40;
        }
    }
    double unit() { return byte() / 255.0; }
};

}  // namespace test_support::byte_reader

namespace test_support::random_ir {

namespace ir = pelkrender_ir;

using Reader = test_support::byte_reader::Reader;

inline ir::paint::Rgba rgba(Reader& r) { return {r.byte(), r.byte(), r.byte(), r.byte()}; }

inline ir::paint::Paint paint(Reader& r, std::size_t color_spaces) {
    switch (r.byte() % 6) {
        case 1: return ir::paint::Color{ir::color::DeviceGray{}, {r.unit()}, rgba(r)};
        case 2: return ir::paint::Color{ir::color::DeviceCmyk{}, {r.unit(), r.unit(), r.unit(), r.unit()}, rgba(r)};
        case 3:
            if (color_spaces) {
                const std::uint32_t id = r.byte() % color_spaces;
                return ir::paint::Color{ir::color::Resource{{id}}, {r.unit()}, rgba(r)};
            }
            [[fallthrough]];
        default: return rgba(r);
    }
}

// A path of a move and up to `segments` - 1 further segments of any kind.
inline ir::path::Path path(Reader& r, int segments = 10) {
    ir::path::Path p;
    p.segments.push_back(ir::path::MoveTo{{r.coord(), r.coord()}});
    for (int i = 0, n = r.byte() % segments; i < n; ++i) {
        switch (r.byte() % 5) {
            case 0: p.segments.push_back(ir::path::MoveTo{{r.coord(), r.coord()}}); break;
            case 1: p.segments.push_back(ir::path::QuadTo{{r.coord(), r.coord()}, {r.coord(), r.coord()}}); break;
            case 2:
                p.segments.push_back(
                    ir::path::CubicTo{{r.coord(), r.coord()}, {r.coord(), r.coord()}, {r.coord(), r.coord()}});
                break;
            case 3: p.segments.push_back(ir::path::Close{}); break;
            default: p.segments.push_back(ir::path::LineTo{{r.coord(), r.coord()}}); break;
        }
    }
    return p;
}

inline ir::op::Op op(Reader& r, std::size_t color_spaces, int depth) {
    switch (r.byte() % 7) {
        case 0: {
            ir::paint::StrokeStyle s;
            const std::uint8_t w = r.byte();
            if (w == 0)
                s.width = ir::paint::Hairline{};
            else
                s.width = ir::paint::UserSpace{w % 32 / 2.0};
            s.cap = ir::paint::LineCap(r.byte() % 3);
            s.join = ir::paint::LineJoin(r.byte() % 3);
            s.miter_limit = 1 + r.byte() % 10;
            if (r.byte() % 3 == 0) s.dash = ir::paint::Dash{{r.byte() / 8.0 + 0.1, r.byte() / 8.0}, r.coord()};
            return ir::op::Stroke{path(r), s, paint(r, color_spaces)};
        }
        case 1:
            if (depth < 4) {
                ir::op::Group g;
                if (r.byte() % 2) g.transform = {r.unit() * 2, r.unit() - 0.5, r.unit() - 0.5, r.unit() * 2, r.coord(), r.coord()};
                if (r.byte() % 3 == 0) g.clip = ir::op::Clip{ir::op::PathClip{path(r), ir::path::FillRule(r.byte() % 2)}};
                if (r.byte() % 2) g.opacity = r.unit();
                g.blend_mode = ir::op::BlendMode(r.byte() % 16);
                g.isolated = r.byte() % 2;
                g.knockout = r.byte() % 4 == 0;
                if (r.byte() % 4 == 0) {
                    ir::op::SoftMask m;
                    m.kind = ir::op::SoftMaskKind(r.byte() % 2);
                    m.group.ops.push_back(op(r, color_spaces, depth + 1));
                    if (m.kind == ir::op::SoftMaskKind::Luminosity && r.byte() % 2)
                        m.backdrop = ir::op::MaskBackdrop{{r.byte(), r.byte(), r.byte(), 255}, {}};
                    g = std::move(g).with_soft_mask(std::move(m));
                }
                for (int i = 0, n = r.byte() % 4; i < n; ++i) g.ops.push_back(op(r, color_spaces, depth + 1));
                return g;
            }
            [[fallthrough]];
        case 2:
            if (r.byte() % 8 == 0) return ir::op::UnknownOp("sparkle", nlohmann::json::object());
            [[fallthrough]];
        default: return ir::op::Fill{path(r), ir::path::FillRule(r.byte() % 2), paint(r, color_spaces)};
    }
}

// A document of one to three pages.
inline ir::document::Document document(Reader& r) {
    ir::document::Document doc;
    doc.ir_version.minor = 1;
    if (r.byte() % 2) {
        ir::color::SampledFunction tint{{2}, 3, {1, 1, 1, r.unit(), r.unit(), r.unit()}};
        doc.color_spaces.push_back(ir::color::Separation{"Spot " + std::to_string(r.byte()), ir::color::DeviceRgb{}, tint});
    }
    const std::size_t pages = r.byte() % 3 + 1;
    for (std::size_t pg = 0; pg < pages; ++pg) {
        ir::document::Page page;
        page.size = {r.byte() % 200 + 1.0, r.byte() % 200 + 1.0};
        for (int i = 0, n = r.byte() % 8; i < n && r.n; ++i) page.ops.push_back(op(r, doc.color_spaces.size(), 0));
        if (r.byte() % 3 == 0) {
            ir::annotation::LinkTarget target = ir::annotation::PageTarget{static_cast<std::uint32_t>(r.byte() % pages), std::nullopt};
            if (r.byte() % 2) target = ir::annotation::UriTarget{std::string("http://x/") + char(r.byte() | 0x80) + "(a)"};
            page.annotations.push_back(ir::annotation::LinkAnnotation{{0, 0, 1, 1}, target, std::nullopt});
        }
        doc.pages.push_back(std::move(page));
    }
    return doc;
}

}  // namespace test_support::random_ir
