#pragma once
// Pixel snapping: fills that are one axis-aligned device rectangle and strokes
// made only of horizontal and vertical segments are painted as whole-pixel
// rectangles without anti-aliasing.
#include <optional>
#include <string>

#include "pelkrender_ir/op.hpp"
#include "pelkrender_raster/interp.hpp"
#include "pelkrender_raster/layer.hpp"
#include "pelkrender_raster/path.hpp"

namespace pelkrender_raster::snap {

// |v| rounded to three decimals (ties to even), its digits summed back with
// the weights 0.1, 0.01 and 0.001 as double arithmetic gives them.
double requantise(double v);

// How one op's points reach device pixels.
struct Mapping {
    bool pure = false;          // the transform is exactly the page scale
    double s = 1.0;             // the device scale
    double page_height = 0.0;   // points
    Transform t;
    double tol = 0.0005;        // rounding bias: 0 when pure

    // `scale_f` decides purity; `scale` is the device scale used when pure.
    static Mapping make(const Transform& t, double scale, float scale_f, double page_height);
};

struct Pt {
    double x = 0.0;
    double y = 0.0;
};

// Pure: requantised in a y-up page space, then scaled; otherwise t in double.
Pt map_point(const Mapping& m, double x, double y);

// floor(v + 0.5 + tol).
double snap(double v, double tol);

// The device rectangle a path draws when it is a move and three or four lines
// (the fourth back to the start) that form an axis-aligned rectangle.
std::optional<DeviceRect> device_rect(const pelkrender_ir::path::Path& path, const Mapping& m);

// One stroke segment in device space along its axis.
struct Segment {
    double a = 0.0, b = 0.0;   // start and end along the axis
    double centre = 0.0;       // position across the axis
    double half_width = 0.0;   // across the axis, pixels
    double half_extent = 0.0;  // half the width measured along the axis
    bool vertical = false;
};

// The whole-pixel rectangles (and round corner pieces) of a rectilinear
// stroke, all turning the same way; anti-aliased when a corner piece exists.
struct SnappedStroke {
    Path path;
    bool anti_alias = false;
};
std::optional<SnappedStroke> stroke_rectangles(const pelkrender_ir::path::Path& path,
                                               const pelkrender_ir::paint::StrokeStyle& style, const Mapping& m);

// Paints the fill as a snapped rectangle; false (nothing drawn, nothing
// recorded) when its path is not one device rectangle.
bool rectangle_fill(PaintingContext& ctx, RasterLayer& layer, const pelkrender_ir::op::Fill& fill, const Transform& t,
                    const std::string& locator);
// Paints the stroke as snapped rectangles; false (nothing drawn, nothing
// recorded) when it is not rectilinear.
bool rectilinear_stroke(PaintingContext& ctx, RasterLayer& layer, const pelkrender_ir::op::Stroke& stroke,
                        const Transform& t, const std::string& locator);

}  // namespace pelkrender_raster::snap
