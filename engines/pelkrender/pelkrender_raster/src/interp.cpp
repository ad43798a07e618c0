#include "pelkrender_raster/interp.hpp"

#include "draw.hpp"
#include "paint.hpp"
#include "pelkrender_ir/backend.hpp"
#include "pelkrender_raster/image_ops.hpp"
#include "pelkrender_raster/snap.hpp"

namespace pelkrender_raster {

namespace ir = pelkrender_ir;

void record_omission(std::vector<ir::document::Omission>& omissions, std::string locator, std::string_view code,
                     std::string_view reason) {
    omissions.push_back(
        ir::document::Omission{std::move(locator), std::string(code), std::string(reason), ir::document::Severity::Warning});
}

namespace {

constexpr std::string_view kPathReason = "path could not be converted for rasterization";

void fill_op(PaintingContext& ctx, RasterLayer& layer, const ir::op::Fill& fill, const Transform& t,
             const std::string& locator) {
    if (snap::rectangle_fill(ctx, layer, fill, t, locator)) return;
    const auto path = convert_path(fill.path);
    if (!path) {
        record_omission(*ctx.omissions, locator, "path", kPathReason);
        return;
    }
    const RasterPaint paint = convert_paint(ctx, fill.paint, locator);
    fill_path_with_paint(layer, *path, paint, fill.fill_rule, t);
}

void stroke_op(PaintingContext& ctx, RasterLayer& layer, const ir::op::Stroke& stroke, const Transform& t,
               const std::string& locator) {
    if (snap::rectilinear_stroke(ctx, layer, stroke, t, locator)) return;
    const auto path = convert_path(stroke.path);
    if (!path) {
        record_omission(*ctx.omissions, locator, "path", kPathReason);
        return;
    }
    const RasterPaint paint = convert_paint(ctx, stroke.paint, locator);
    stroke_path_with_paint(layer, *path, paint, make_stroke(stroke.style, ctx.scale_f), t);
}

}  // namespace

void paint_ops(PaintingContext& ctx, RasterLayer& layer, const ir::op::Op& op, const Transform& t,
               std::vector<ir::document::LocatorStep>& steps) {
    std::string locator = ir::document::ir_locator(ctx.page, steps);
    std::visit(
        [&](const auto& o) {
            using O = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<O, ir::op::Fill>) {
                fill_op(ctx, layer, o, t, locator);
            } else if constexpr (std::is_same_v<O, ir::op::Stroke>) {
                stroke_op(ctx, layer, o, t, locator);
            } else if constexpr (std::is_same_v<O, ir::op::ImageOp>) {
                image_ops::paint_image_op(ctx, layer, o, t, locator);
            } else if constexpr (std::is_same_v<O, ir::op::UnknownOp>) {
                ctx.omissions->push_back(ir::document::Omission{std::move(locator),
                                                                std::string(ir::backend::kUnknownOpCode),
                                                                ir::backend::unknown_op_message(o.kind),
                                                                ir::document::Severity::Error});
            } else {
                // Glyph runs and groups are painted by their own stages,
                // which this back end does not have yet.
            }
        },
        op);
}

}  // namespace pelkrender_raster
