#pragma once
// Evaluated shape paths and the arc construction that turns DrawingML arcs
// into cubic curves. The commands are the render IR's path segments.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/wire.hpp"
#include "pelkrender_ir/path.hpp"

namespace pelkrender_geometry::path {

using Point = pelkrender_ir::geometry::Point;
using PathCommand = pelkrender_ir::path::PathSegment;

// DrawingML path fill modes.
enum class PathFillMode : std::uint8_t { None, Norm, Lighten, LightenLess, Darken, DarkenLess };

// One evaluated path in shape coordinates.
struct ShapePath {
    std::vector<PathCommand> commands;
    bool stroke = true;
    bool extrusion_ok = true;
    PathFillMode fill = PathFillMode::Norm;
    bool operator==(const ShapePath&) const = default;
};

// A path under construction.
struct PathBuilder {
    std::vector<PathCommand> commands;
    Point current;
    Point subpath_start;
    bool open = false;

    // When no subpath is open: a move to the current point opens one.
    void implicit_move();
    void move_to(Point p);
    void line_to(Point p);
    void quad_to(Point c, Point p);
    void cubic_to(Point c1, Point c2, Point p);
    // Closes an open subpath; nothing otherwise.
    void close();
};

// Curves per arc are bounded (a full turn in pieces of max_sweep, never more
// than kMaxArcPieces, whatever max_sweep a caller passes).
inline constexpr std::size_t kMaxArcPieces = 64;
std::size_t max_arc_pieces(double max_sweep);

// Appends the arc that starts at the builder's current point as cubic curves.
// (rx0, ry0) convert the visual angles to ellipse angles, (rx, ry) place the
// points; start and sweep are 60000ths of a degree, and no curve covers more
// than max_sweep.
void append_arc(PathBuilder& builder, double rx0, double ry0, double rx, double ry, double start, double sweep,
                double max_sweep);

}  // namespace pelkrender_geometry::path

namespace base::wire {
template <>
struct Names<pelkrender_geometry::path::PathFillMode> {
    static constexpr std::array<std::string_view, 6> list{"none",   "norm",        "lighten",
                                                          "lightenLess", "darken", "darkenLess"};
};
}  // namespace base::wire
