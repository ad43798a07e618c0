#include "pelkrender_geometry/path.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelkrender_geometry::path {

namespace {

namespace ir = pelkrender_ir::path;

constexpr double kFullTurn = 21600000.0;
constexpr double kHalfTurn = 10800000.0;
constexpr double kQuarterTurn = 5400000.0;
constexpr double kRadPerUnit = std::numbers::pi / 10800000.0;

struct SinCos {
    double s;
    double c;
};

// Exact values at the four axis angles.
SinCos sin_cos(double a) {
    double r = std::fmod(a, kFullTurn);
    if (r < 0) r += kFullTurn;
    if (r == 0) return {0, 1};
    if (r == kQuarterTurn) return {1, 0};
    if (r == kHalfTurn) return {0, -1};
    if (r == 3 * kQuarterTurn) return {-1, 0};
    return {std::sin(r * kRadPerUnit), std::cos(r * kRadPerUnit)};
}

// A visual angle of the ellipse (rx0, ry0) as its parameter angle.
double parametric(double a, double rx0, double ry0) {
    double base = std::floor((a + kQuarterTurn) / kHalfTurn) * kHalfTurn;
    double rest = a - base;
    if (rest != 0 && rest != -kQuarterTurn)
        rest = std::atan2(std::fabs(rx0) * std::sin(rest * kRadPerUnit), std::fabs(ry0) * std::cos(rest * kRadPerUnit)) /
               kRadPerUnit;
    return base + rest;
}

// max(⌈sweep / max_sweep − 10⁻⁹⌉, 1), at most kMaxArcPieces.
std::size_t piece_count(double sweep, double max_sweep) {
    double pieces = std::ceil(sweep / max_sweep - 1e-9);
    if (!(pieces > 1)) return 1;
    return pieces < static_cast<double>(kMaxArcPieces) ? static_cast<std::size_t>(pieces) : kMaxArcPieces;
}

}  // namespace

std::size_t max_arc_pieces(double max_sweep) { return piece_count(kFullTurn, max_sweep); }

void PathBuilder::implicit_move() {
    if (open) return;
    commands.push_back(ir::MoveTo{current});
    subpath_start = current;
    open = true;
}

void PathBuilder::move_to(Point p) {
    commands.push_back(ir::MoveTo{p});
    current = p;
    subpath_start = p;
    open = true;
}

void PathBuilder::line_to(Point p) {
    implicit_move();
    commands.push_back(ir::LineTo{p});
    current = p;
}

void PathBuilder::quad_to(Point c, Point p) {
    implicit_move();
    commands.push_back(ir::QuadTo{c, p});
    current = p;
}

void PathBuilder::cubic_to(Point c1, Point c2, Point p) {
    implicit_move();
    commands.push_back(ir::CubicTo{c1, c2, p});
    current = p;
}

void PathBuilder::close() {
    if (!open) return;
    commands.push_back(ir::Close{});
    current = subpath_start;
    open = false;
}

void append_arc(PathBuilder& b, double rx0, double ry0, double rx, double ry, double start, double sweep,
                double max_sweep) {
    double s = start;
    double e = start + sweep;
    if (!(ry0 == 0 || rx0 == 0 || std::fabs(rx0) == std::fabs(ry0))) {
        s = parametric(s, rx0, ry0);
        e = parametric(e, rx0, ry0);
    }
    double w = std::clamp(e - s, -kFullTurn, kFullTurn);
    if (w == 0 || (rx == 0 && ry == 0)) return;
    // A NaN sweep would make the piece count meaningless; callers check
    // finiteness of their inputs, this keeps the loop bounded regardless.
    if (std::isnan(w)) return;
    b.implicit_move();
    SinCos sc0 = sin_cos(s);
    Point centre{b.current.x - rx * sc0.c, b.current.y - ry * sc0.s};
    std::size_t n = piece_count(std::fabs(w), max_sweep);
    double v = w / static_cast<double>(n);
    double k = 4.0 / 3.0 * std::tan(v * kRadPerUnit / 4.0);
    double kx = rx * k;
    double ky = ry * k;
    for (std::size_t i = 1; i <= n; ++i) {
        double t0 = i == 1 ? s : s + v * static_cast<double>(i - 1);
        double t1 = i < n ? s + v * static_cast<double>(i) : s + w;
        SinCos a = sin_cos(t0);
        SinCos z = sin_cos(t1);
        Point p0 = b.current;
        Point c1{p0.x - kx * a.s, p0.y + ky * a.c};
        Point p1{centre.x + rx * z.c, centre.y + ry * z.s};
        Point c2{p1.x + kx * z.s, p1.y - ky * z.c};
        b.commands.push_back(ir::CubicTo{c1, c2, p1});
        b.current = p1;
    }
}

}  // namespace pelkrender_geometry::path
