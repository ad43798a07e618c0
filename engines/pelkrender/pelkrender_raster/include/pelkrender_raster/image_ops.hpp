#pragma once
// Image ops: pictures resampled to their device size (PNG pictures row by
// row) and placed axis-aligned or as a parallelogram; a drawn placeholder for
// pictures that cannot be shown.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pelkrender_ir/op.hpp"
#include "pelkrender_raster/interp.hpp"
#include "pelkrender_raster/layer.hpp"
#include "pelkrender_raster/path.hpp"

namespace pelkrender_raster::image_ops {

// Placements that need more resampled pixels than this are drawn from the
// whole decoded picture by the rasteriser instead.
inline constexpr double kMaxTargetPixels = 33554432;

// The op's rectangle under a transform: origin and the two edge vectors,
// (a, c) along its width and (b, d) along its height.
struct Placement {
    double x0 = 0, y0 = 0;
    double a = 0, b = 0, c = 0, d = 0;

    static Placement of(const pelkrender_ir::geometry::Rect& rect, const Transform& t);
    bool axis_aligned() const;
};

// Device pixels an axis-aligned placement covers: [left, right) x [top, bottom).
// An edge on a pixel boundary still takes the pixel beyond it.
struct PixelBox {
    double left = 0, top = 0, right = 0, bottom = 0;
};
PixelBox axis_box(const Placement& p);

// The resampling size of a rotated or skewed placement (both at least 1).
std::pair<double, double> rotated_size(const Placement& p);

// One device row of a parallelogram: pixels x0..x1 inclusive.
struct Span {
    std::int64_t y = 0;
    std::int64_t x0 = 0;
    std::int64_t x1 = 0;
};
// The spans of the parallelogram on a width x height layer, top to bottom
// (empty rows left out).
std::vector<Span> parallelogram_spans(const Placement& p, std::uint32_t width, std::uint32_t height);

// Draws the image op or, when the picture cannot be shown, the placeholder;
// records "image" omissions at `locator`.
void paint_image_op(PaintingContext& ctx, RasterLayer& layer, const pelkrender_ir::op::ImageOp& op, const Transform& t,
                    const std::string& locator);

// The missing-picture placeholder over `rect`: a white box with a thin black
// frame and a small crossed-out picture icon at its top-left corner.
void draw_placeholder(RasterLayer& layer, const pelkrender_ir::geometry::Rect& rect, const Transform& t);

}  // namespace pelkrender_raster::image_ops
