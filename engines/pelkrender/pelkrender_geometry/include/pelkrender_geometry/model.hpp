#pragma once
// Geometry definitions: adjust values, guides, connection sites, the text
// rectangle and paths, all with unevaluated operands and formulas.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pelkrender_geometry/formula.hpp"
#include "pelkrender_geometry/path.hpp"

namespace pelkrender_geometry::model {

using formula::Formula;
using formula::Operand;
using path::PathFillMode;

struct Guide {
    std::string name;
    Formula fmla;
    bool operator==(const Guide&) const = default;
};

struct PointDef {
    Operand x;
    Operand y;
    bool operator==(const PointDef&) const = default;
};

struct ConnectionSiteDef {
    Operand ang;
    Operand x;
    Operand y;
    bool operator==(const ConnectionSiteDef&) const = default;
};

// The variants of PathCommandDef, in declaration order.
struct MoveTo {
    PointDef pt;
    bool operator==(const MoveTo&) const = default;
};
struct LnTo {
    PointDef pt;
    bool operator==(const LnTo&) const = default;
};
struct ArcTo {
    Operand wR;
    Operand hR;
    Operand stAng;
    Operand swAng;
    bool operator==(const ArcTo&) const = default;
};
struct QuadBezTo {
    PointDef ctrl;
    PointDef pt;
    bool operator==(const QuadBezTo&) const = default;
};
struct CubicBezTo {
    PointDef ctrl1;
    PointDef ctrl2;
    PointDef pt;
    bool operator==(const CubicBezTo&) const = default;
};
struct Close {
    bool operator==(const Close&) const = default;
};
using PathCommandDef = std::variant<MoveTo, LnTo, ArcTo, QuadBezTo, CubicBezTo, Close>;

struct PathDef {
    std::optional<double> w;  // the path's own coordinate space
    std::optional<double> h;
    std::vector<PathCommandDef> commands;
    bool stroke = true;
    bool extrusion_ok = true;
    PathFillMode fill = PathFillMode::Norm;
    bool operator==(const PathDef&) const = default;
};

struct RectDef {
    Operand l;
    Operand t;
    Operand r;
    Operand b;
    bool operator==(const RectDef&) const = default;
};

struct GeometryDef {
    std::vector<Guide> av_lst;
    std::vector<Guide> gd_lst;
    std::vector<ConnectionSiteDef> cxn_lst;
    std::optional<RectDef> rect;
    std::vector<PathDef> path_lst;
    bool operator==(const GeometryDef&) const = default;
};

}  // namespace pelkrender_geometry::model
