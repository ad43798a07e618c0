#pragma once
// Coverage planes: float grids of opacity laid over the page around a shape,
// and the primitives the effect renderers combine on them.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.hpp"
#include "pelkrender_effects/model.hpp"
#include "pelkrender_ir/paint.hpp"

namespace pelkrender_effects::raster {

// Pixel (i, j) covers the page square from origin + (i, j) / scale with side
// 1 / scale.
struct PlaneFrame {
    double origin_x = 0.0;
    double origin_y = 0.0;
    double scale = 1.0;  // pixels per point
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    bool operator==(const PlaneFrame&) const = default;
};

// Values 0..1, one a pixel, rows from the top.
struct CoveragePlane {
    PlaneFrame frame;
    std::vector<float> values;
};

struct Point {
    double x = 0.0;
    double y = 0.0;
};

// A flattened piece of path in pixel space.
struct Subpath {
    std::vector<Point> points;
    bool closed = false;
};

struct Bounds {
    double min_x = 0.0;
    double min_y = 0.0;
    double max_x = 0.0;
    double max_y = 0.0;
};

// Straight RGBA, each channel 0..1.
struct SampledColour {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double a = 0.0;
    bool operator==(const SampledColour&) const = default;
};

// The colour of a paint at a point of its space; nothing for image paints.
std::optional<SampledColour> sample_paint(const pelkrender_ir::paint::Paint& paint, double x, double y);

// The largest plane side in pixels and the resolution cap (300 dpi).
inline constexpr double kMaxPlaneSide = 1600.0;
inline constexpr double kMaxScale = 300.0 / 72.0;

// The frame around a page box widened by pad points; nothing when the plane
// would be empty.
std::optional<PlaneFrame> plane_frame(const Bounds& bounds, double pad);

// Non-zero winding area coverage with four sub-rows per pixel row; every
// polyline counts as closed.
std::vector<float> fill_coverage(const std::vector<std::vector<Point>>& polylines, std::uint64_t width,
                                 std::uint64_t height);

// Raises values to the coverage of a stroke of half-width w pixels along the
// subpath: round joins, flat ends on open subpaths.
void stroke_coverage(const Subpath& subpath, double half_width_px, std::vector<float>& values, std::uint64_t width,
                     std::uint64_t height);

// Separable Gaussian of sigma_points (at the frame's scale) with a kernel of
// radius ceil(extent * sigma); outside the plane counts as 0.
void gaussian_blur(std::vector<float>& values, const PlaneFrame& frame, double sigma_points, double extent);

// The outward growth of a glow of radius R points.
std::vector<float> glow_spread(const std::vector<float>& values, const PlaneFrame& frame, double radius_points);
// The inward shrinking of a soft edge of radius R points.
std::vector<float> soft_edge_erode(const std::vector<float>& values, const PlaneFrame& frame, double radius_points);

// Straight RGBA pixels of the colour with alpha scaled by each value; nothing
// when every alpha is 0.
std::optional<base::Bytes> colourise(const std::vector<float>& values, model::Colour colour);

// The part of the plane over a page box, widened by pad pixels; nothing when
// empty.
std::optional<CoveragePlane> crop_plane(const CoveragePlane& plane, std::uint64_t pad_px, double min_x, double min_y,
                                        double max_x, double max_y);

}  // namespace pelkrender_effects::raster
