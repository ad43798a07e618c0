#pragma once
// Free-form outlines in their exchange form: contours of move, line, curve
// and arc segments, their JSON text, validation, bounds, placement by a
// shape transform and outlines made from presets.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "pelkrender_geometry/eval.hpp"
#include "pelkrender_geometry/path.hpp"

namespace pelkrender_geometry::path_json {

using path::PathFillMode;
using path::Point;

// The variants of Segment, in declaration order.
struct M {
    Point p;
    bool operator==(const M&) const = default;
};
struct L {
    Point p;
    bool operator==(const L&) const = default;
};
struct C {
    Point c1;
    Point c2;
    Point p;
    bool operator==(const C&) const = default;
};
struct Q {
    Point c;
    Point p;
    bool operator==(const Q&) const = default;
};
// Arc from the current point; angles in degrees, positive sweep clockwise
// in the y-down space.
struct A {
    double wr = 0.0;
    double hr = 0.0;
    double st_deg = 0.0;
    double sw_deg = 0.0;
    bool operator==(const A&) const = default;
};
using Segment = std::variant<M, L, C, Q, A>;

// Calls f on every point of the segment, control points included (an arc has none).
template <class S, class F>
    requires std::is_same_v<std::remove_const_t<S>, Segment>
void for_each_point(S& s, F&& f) {
    std::visit(
        [&](auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, C>) {
                f(v.c1);
                f(v.c2);
                f(v.p);
            } else if constexpr (std::is_same_v<T, Q>) {
                f(v.c);
                f(v.p);
            } else if constexpr (!std::is_same_v<T, A>) {
                f(v.p);
            }
        },
        s);
}

struct Subpath {
    bool closed = false;
    std::vector<Segment> segments;
    PathFillMode fill = PathFillMode::Norm;
    bool stroke = true;
    bool operator==(const Subpath&) const = default;
};

struct Bounds {
    Point min;
    Point size;
    bool operator==(const Bounds&) const = default;
};

struct PathError;

struct Path {
    double w = 0.0;  // 0: x coordinates are shape units; otherwise proportional to w
    double h = 0.0;
    std::vector<Subpath> subpaths;

    std::expected<void, PathError> validate() const;
    // The exact bounding box; nothing when the path has no point.
    std::optional<Bounds> bounds() const;
    bool operator==(const Path&) const = default;
};

struct PathError {
    // The variants of the error, in declaration order.
    struct Geometry {
        eval::GeometryError error;
        bool operator==(const Geometry&) const = default;
    };
    struct Invalid {
        std::string message;
        bool operator==(const Invalid&) const = default;
    };
    struct Message {
        std::string message;
        bool operator==(const Message&) const = default;
    };
    struct GuidesUnsupported {
        bool operator==(const GuidesUnsupported&) const = default;
    };
    struct MixedUnits {
        bool operator==(const MixedUnits&) const = default;
    };
    std::variant<Geometry, Invalid, Message, GuidesUnsupported, MixedUnits> kind;

    static PathError geometry(eval::GeometryError error);
    static PathError bad_extents();
    static PathError contour_without_move();
    static PathError bad_command();
    static PathError bad_adjust_value();
    static PathError message(std::string text);
    static PathError guides_unsupported();
    static PathError mixed_units();

    std::string to_string() const;
    bool operator==(const PathError&) const = default;
};

// JSON text of a path (members in the fixed order, defaults left out).
std::string to_json(const Path& path);
// Reads the JSON text of a path; the error is the reader's message.
std::expected<Path, std::string> from_json(std::string_view text);

// The segments of `sub` with every arc replaced by cubic curves of at most
// 22.5 degrees each; an arc without sweep or radii disappears.
Subpath replace_arcs(const Subpath& sub);

// Places a shape-local path by a shape transform (flips, offset, extent,
// rotation in degrees) into absolute coordinates.
Path apply_xfrm(const Path& path, bool flip_h, bool flip_v, Point offset, Point extent, double rot_deg);

struct Frame {
    Point origin;
    Point size;
    bool operator==(const Frame&) const = default;
};

// Moves a path into the frame (or into the integer box around its points
// when no frame is given); returns the moved path and the frame used.
std::pair<Path, Frame> to_local(const Path& path, std::optional<Frame> frame);

// The named preset evaluated at width x height with the adjust values.
std::expected<Path, PathError> preset_to_path(std::string_view name,
                                              std::span<const std::pair<std::string, double>> adjust,
                                              double width, double height);

// Nearest integer, halves away from zero, saturated to the 64-bit range.
std::int64_t round_i64(double v);

}  // namespace pelkrender_geometry::path_json
