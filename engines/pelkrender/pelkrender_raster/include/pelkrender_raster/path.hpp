#pragma once
// The rasteriser's geometry: single-precision transforms and paths, the IR
// path conversion, and the stroke settings built from an IR stroke style.
#include <cstdint>
#include <optional>
#include <vector>

#include "pelkrender_ir/paint.hpp"
#include "pelkrender_ir/path.hpp"

namespace pelkrender_raster {

// x' = sx*x + kx*y + tx, y' = ky*x + sy*y + ty, in single precision.
struct Transform {
    float sx = 1.0f;
    float kx = 0.0f;
    float ky = 0.0f;
    float sy = 1.0f;
    float tx = 0.0f;
    float ty = 0.0f;

    static constexpr Transform scale(float x, float y) { return {x, 0.0f, 0.0f, y, 0.0f, 0.0f}; }
    bool is_identity() const { return *this == Transform{}; }
    bool operator==(const Transform&) const = default;
};

enum class Verb : std::uint8_t { Move, Line, Quad, Cubic, Close };

// Number of points each verb carries.
constexpr int point_count(Verb v) {
    switch (v) {
        case Verb::Move:
        case Verb::Line: return 1;
        case Verb::Quad: return 2;
        case Verb::Cubic: return 3;
        case Verb::Close: return 0;
    }
    return 0;
}

template <typename T>
struct BasicPoint {
    T x{};
    T y{};
    bool operator==(const BasicPoint&) const = default;
};

// Verbs and their points in order.
template <typename T>
struct BasicPath {
    std::vector<Verb> verbs;
    std::vector<BasicPoint<T>> points;

    void move_to(T x, T y) { verbs.push_back(Verb::Move), points.push_back({x, y}); }
    void line_to(T x, T y) { verbs.push_back(Verb::Line), points.push_back({x, y}); }
    void quad_to(T x1, T y1, T x, T y) {
        verbs.push_back(Verb::Quad), points.push_back({x1, y1}), points.push_back({x, y});
    }
    void cubic_to(T x1, T y1, T x2, T y2, T x, T y) {
        verbs.push_back(Verb::Cubic), points.push_back({x1, y1}), points.push_back({x2, y2}), points.push_back({x, y});
    }
    void close() { verbs.push_back(Verb::Close); }
    bool operator==(const BasicPath&) const = default;
};

using Path = BasicPath<float>;          // in the op's own coordinates
using DevicePath = BasicPath<double>;   // in device pixels

// Bounds of all points (control points included): min and max corners.
struct Bounds {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
};

// Nothing when the path is empty or a coordinate, the width or the height of
// the bounds is not finite in single precision.
std::optional<Bounds> path_bounds(const Path& path);

// IR segments to a rasteriser path: repeated moves collapse, a segment after a
// close starts a new contour at the closed one's start, repeated closes
// collapse. Nothing when the result has fewer than two elements or no finite
// bounds.
std::optional<Path> convert_path(const pelkrender_ir::path::Path& path);

// The rasteriser's stroke.
struct StrokeDash {
    std::vector<float> array;
    float phase = 0.0f;
};
struct Stroke {
    float width = 1.0f;
    float miter_limit = 4.0f;
    pelkrender_ir::paint::LineCap cap = pelkrender_ir::paint::LineCap::Butt;
    pelkrender_ir::paint::LineJoin join = pelkrender_ir::paint::LineJoin::Miter;
    std::optional<StrokeDash> dash;
};

// A dash the rasteriser takes: an even number of at least two non-negative
// entries with a positive, finite sum, and a finite phase.
std::optional<StrokeDash> make_dash(const std::vector<float>& array, float phase);

// From an IR style: a hairline is 1 / scale wide (one device pixel at the
// page scale); a refused dash leaves the stroke solid.
Stroke make_stroke(const pelkrender_ir::paint::StrokeStyle& style, float scale);

// How far a stroke reaches beyond its path: max(0, width / 2 * max(miter limit, sqrt 2)).
float stroke_reach(const Stroke& stroke);

}  // namespace pelkrender_raster
