#include <cmath>

#include "pelkrender_fonts/set.hpp"
#include "pelkrender_raster/interp.hpp"
#include "pelkrender_raster/raster.hpp"
#include "pelkrender_raster/tiff.hpp"

namespace pelkrender_raster {

namespace ir = pelkrender_ir;

std::expected<RasterBackend, RasterError> RasterBackend::make(
    std::shared_ptr<const pelkrender_fonts::set::FontSet> fonts, double dpi, RasterFormat format) {
    if (!std::isfinite(dpi) || !(dpi > 0.0)) return std::unexpected(RasterError{InvalidDpi{dpi}});
    if (format.kind == RasterKind::Jpeg && (format.parameter == 0 || format.parameter > 100))
        return std::unexpected(RasterError{JpegQuality{format.parameter}});
    return RasterBackend(std::move(fonts), dpi, format);
}

namespace {

std::optional<std::uint32_t> pixel_side(double dpi, double points) {
    const double v = std::round(dpi * points / 72.0);
    if (!(v >= 1.0 && v <= 4294967295.0)) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

}  // namespace

std::expected<ir::backend::PaintOutput, RasterError> RasterBackend::paint(const RasterBackend& backend,
                                                                          const ir::document::Document& doc) {
    if (auto valid = doc.validate(); !valid) return std::unexpected(RasterError{InvalidDisplayList{valid.error()}});
    ir::backend::PaintOutput out;
    out.parts.reserve(doc.pages.size());
    const double s = backend.dpi_ / 72.0;
    const float sf = static_cast<float>(s);
    const auto kind = backend.format_.kind;
    std::optional<TiffWriter> tiff;
    if (kind == RasterKind::Tiff) tiff.emplace(backend.format_.parameter == 1);
    for (std::size_t i = 0; i < doc.pages.size(); ++i) {
        const auto& page = doc.pages[i];
        const auto w = pixel_side(backend.dpi_, page.size.width), h = pixel_side(backend.dpi_, page.size.height);
        if (!w || !h) return std::unexpected(RasterError{PageSize{0, 0}});
        if (std::uint64_t{*w} * *h > kMaxPagePixels) return std::unexpected(RasterError{PageSize{*w, *h}});

        RasterLayer layer = RasterLayer::make(*w, *h);
        PaintingContext ctx{&doc, &out.omissions, i, s, sf};
        std::vector<ir::document::LocatorStep> steps(1);
        for (std::size_t j = 0; j < page.ops.size(); ++j) {
            steps.assign(1, ir::document::OpStep{j});
            paint_ops(ctx, layer, page.ops[j], Transform::scale(sf, sf), steps);
        }
        to_straight_rgba(layer);

        if (tiff) {
            RgbImage rgb{flatten_onto_white(layer.pixels), *w, *h};
            layer.pixels = base::Bytes();
            if (auto added = tiff->add_page(rgb); !added) return std::unexpected(std::move(added).error());
            continue;
        }
        std::expected<base::Bytes, RasterError> bytes;
        if (kind == RasterKind::Png) {
            bytes = encode_png(*w, *h, 6, layer.pixels);
        } else {
            RgbImage rgb{flatten_onto_white(layer.pixels), *w, *h};
            layer.pixels = base::Bytes();
            bytes = encode_rgb(rgb, static_cast<std::uint8_t>(kind), backend.format_.parameter);
        }
        if (!bytes) return std::unexpected(std::move(bytes).error());
        out.parts.push_back(ir::backend::PageFile{i, std::move(*bytes)});
    }
    if (tiff && tiff->pages() > 0) out.parts.push_back(ir::backend::WholeFile{tiff->finish()});
    return out;
}

}  // namespace pelkrender_raster
