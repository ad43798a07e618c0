#pragma once
// Exact merge of outlines (union, combine, fragment, intersect, subtract):
// curves flattened once, vertices on the integer grid, every topological
// decision made in exact integer arithmetic.
#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "base/wire.hpp"
#include "pelkrender_geometry/path_json.hpp"

namespace pelkrender_geometry::boolean {

struct MergeInput {
    path_json::Path path;
    bool even_odd = false;  // even-odd rule instead of non-zero winding
};

enum class MergeMode : std::uint8_t { Union, Combine, Fragment, Intersect, Subtract };

struct IPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
    auto operator<=>(const IPoint&) const = default;
};

// A grid segment with lo < hi; winding +1 when its contour ran lo -> hi.
struct Edge {
    IPoint lo;
    IPoint hi;
    std::uint32_t run = 0;
    std::int64_t winding = 0;
    std::tuple<IPoint, IPoint, std::uint32_t> key() const { return {lo, hi, run}; }
    bool operator==(const Edge&) const = default;
};

struct BooleanError {
    // The variants of the error, in declaration order.
    struct InputCount {
        bool operator==(const InputCount&) const = default;
    };
    struct Path {
        path_json::PathError error;
        bool operator==(const Path&) const = default;
    };
    struct CoordinateRange {
        bool operator==(const CoordinateRange&) const = default;
    };
    struct Topology {
        bool operator==(const Topology&) const = default;
    };
    struct Empty {
        bool operator==(const Empty&) const = default;
    };
    std::variant<InputCount, Path, CoordinateRange, Topology, Empty> kind;

    static BooleanError input_count();
    static BooleanError path(path_json::PathError error);
    static BooleanError coordinate_range();
    static BooleanError topology();
    static BooleanError empty();

    std::string to_string() const;
    bool operator==(const BooleanError&) const = default;
};

// One to 64 outlines in one coordinate space merged by `mode`: one path, or
// one path per separate piece in Fragment mode. More than 2^22 edges, or
// split points in one pass, are refused as Topology.
std::expected<std::vector<path_json::Path>, BooleanError> merge(std::span<const MergeInput> inputs, MergeMode mode);

// The contour of a subpath (arcs already replaced) as grid points, repeated
// neighbours removed. Coordinates must lie within 1e12. Flattening stops
// soon after 2^22 points (more are refused by the merge).
std::vector<IPoint> flatten(const path_json::Subpath& sub);

// Splits edges at their crossings and touching points until none is left:
// the final edges in key order, equal keys merged, no zero winding.
std::expected<std::vector<Edge>, BooleanError> arrange(std::vector<Edge> edges);

}  // namespace pelkrender_geometry::boolean

namespace base::wire {
template <>
struct Names<pelkrender_geometry::boolean::MergeMode> {
    static constexpr std::array<std::string_view, 5> list{"union", "combine", "fragment", "intersect", "subtract"};
};
}  // namespace base::wire
