#pragma once
// Paints, colours, gradients, and the stroke style with its dash pattern.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "pelkrender_ir/color.hpp"
#include "pelkrender_ir/geometry.hpp"
#include "pelkrender_ir/resource.hpp"
#include "base/wire.hpp"

namespace pelkrender_ir::paint {

using geometry::Point;
using geometry::Rect;

// 8-bit sRGB with alpha (0 transparent, 255 opaque).
struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    bool operator==(const Rgba&) const = default;
};

// Components in a declared space, with the sRGB colour painted by back ends
// that cannot honour the space.
struct Color {
    color::ColorSpace space;
    std::vector<double> components;
    Rgba fallback;
    bool operator==(const Color&) const = default;
};

struct GradientStop {
    double offset = 0.0;             // 0 to 1
    Rgba color;                      // sRGB colour (the fallback with an interpolation space)
    std::vector<double> components;  // in the interpolation space; empty without one
    bool operator==(const GradientStop&) const = default;
};

enum class Extend : std::uint8_t { Pad = 0, Repeat = 1, Reflect = 2 };

struct LinearGradient {
    Point start;  // offset 0
    Point end;    // offset 1
    std::vector<GradientStop> stops;  // ascending by offset
    Extend extend = Extend::Pad;
    std::optional<color::ColorSpace> interpolation_space;
    bool operator==(const LinearGradient&) const = default;
};

struct RadialGradient {
    Point start_center;
    double start_radius = 0.0;
    Point end_center;
    double end_radius = 0.0;
    std::vector<GradientStop> stops;
    Extend extend = Extend::Pad;
    std::optional<color::ColorSpace> interpolation_space;
    bool operator==(const RadialGradient&) const = default;
};

struct ImagePaint {
    resource::ImageId image;
    Rect rect;  // where one copy of the image lies
    Extend extend = Extend::Pad;
    bool operator==(const ImagePaint&) const = default;
};

// Variants in declaration order: solid, color, linear_gradient,
// radial_gradient, image.
using Paint = std::variant<Rgba, Color, LinearGradient, RadialGradient, ImagePaint>;

// Dash and gap lengths, alternating, starting with a dash.
struct Dash {
    std::vector<double> array;
    double phase = 0.0;

    // Builder (defined in builder.cpp): an odd-length array is followed by a
    // copy of itself so the stored array has even length; nothing else checked.
    static Dash make(std::vector<double> array, double phase);

    bool operator==(const Dash&) const = default;
};

// The variants of StrokeWidth.
struct UserSpace {  // scales with the current transform
    double width = 1.0;
    bool operator==(const UserSpace&) const = default;
};
struct Hairline {  // minimal width whatever the transform
    bool operator==(const Hairline&) const = default;
};
using StrokeWidth = std::variant<UserSpace, Hairline>;

enum class LineCap : std::uint8_t { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin : std::uint8_t { Miter = 0, Round = 1, Bevel = 2 };

struct StrokeStyle {
    StrokeWidth width = UserSpace{1.0};
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    double miter_limit = 10.0;  // PDF's default
    std::optional<Dash> dash;  // nothing: a solid line
    bool operator==(const StrokeStyle&) const = default;
};

}  // namespace pelkrender_ir::paint

namespace base::wire {
template <>
struct Names<pelkrender_ir::paint::Paint> {
    static constexpr std::array<std::string_view, 5> list{"solid", "color", "linear_gradient",
                                                          "radial_gradient", "image"};
};
template <>
struct Names<pelkrender_ir::paint::Extend> {
    static constexpr std::array<std::string_view, 3> list{"pad", "repeat", "reflect"};
};
template <>
struct Names<pelkrender_ir::paint::LineCap> {
    static constexpr std::array<std::string_view, 3> list{"butt", "round", "square"};
};
template <>
struct Names<pelkrender_ir::paint::LineJoin> {
    static constexpr std::array<std::string_view, 3> list{"miter", "round", "bevel"};
};
}  // namespace base::wire

namespace pelkrender_ir::paint {
// The spill form of StrokeWidth::Hairline (UserSpace is a bare number).
inline constexpr std::string_view kHairlineName = "hairline";

constexpr std::string_view wire_name(const Paint& p) { return base::wire::name(p); }
constexpr std::string_view wire_name(Extend e) { return base::wire::name(e); }
constexpr std::string_view wire_name(LineCap c) { return base::wire::name(c); }
constexpr std::string_view wire_name(LineJoin j) { return base::wire::name(j); }
constexpr std::optional<Extend> parse_extend(std::string_view t) { return base::wire::parse<Extend>(t); }
constexpr std::optional<LineCap> parse_line_cap(std::string_view t) { return base::wire::parse<LineCap>(t); }
constexpr std::optional<LineJoin> parse_line_join(std::string_view t) { return base::wire::parse<LineJoin>(t); }
}  // namespace pelkrender_ir::paint
