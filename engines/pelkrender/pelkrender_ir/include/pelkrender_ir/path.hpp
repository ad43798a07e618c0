#pragma once
// Paths: ordered segment lists with fill rules.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "pelkrender_ir/geometry.hpp"
#include "base/wire.hpp"

namespace pelkrender_ir::path {

using geometry::Point;
using geometry::Rect;

// The variants of PathSegment, in declaration order.
struct MoveTo {  // begins a new subpath
    Point to;
    bool operator==(const MoveTo&) const = default;
};
struct LineTo {
    Point to;
    bool operator==(const LineTo&) const = default;
};
struct QuadTo {
    Point ctrl;
    Point to;
    bool operator==(const QuadTo&) const = default;
};
struct CubicTo {
    Point ctrl1;
    Point ctrl2;
    Point to;
    bool operator==(const CubicTo&) const = default;
};
struct Close {  // back to the start of the current subpath
    bool operator==(const Close&) const = default;
};

// Index order 0..4: move_to, line_to, quad_to, cubic_to, close.
using PathSegment = std::variant<MoveTo, LineTo, QuadTo, CubicTo, Close>;

struct Path {
    std::vector<PathSegment> segments;

    // Builders (defined with the other op builders in builder.cpp):
    // [move_to(from), line_to(to)].
    static Path line(Point from, Point to);
    // [move_to(x, y), line_to(x + w, y), line_to(x + w, y + h), line_to(x, y + h), close];
    // no normalisation of negative extents.
    static Path rect(const Rect& r);

    bool operator==(const Path&) const = default;
};

enum class FillRule : std::uint8_t { NonZero = 0, EvenOdd = 1 };

}  // namespace pelkrender_ir::path

namespace base::wire {
template <>
struct Names<pelkrender_ir::path::PathSegment> {
    static constexpr std::array<std::string_view, 5> list{"move_to", "line_to", "quad_to", "cubic_to",
                                                          "close"};
};
template <>
struct Names<pelkrender_ir::path::FillRule> {
    static constexpr std::array<std::string_view, 2> list{"non_zero", "even_odd"};
};
}  // namespace base::wire

namespace pelkrender_ir::path {
constexpr std::string_view wire_name(FillRule r) { return base::wire::name(r); }
constexpr std::string_view wire_name(const PathSegment& s) { return base::wire::name(s); }
constexpr std::optional<FillRule> parse_fill_rule(std::string_view text) {
    return base::wire::parse<FillRule>(text);
}
}  // namespace pelkrender_ir::path
