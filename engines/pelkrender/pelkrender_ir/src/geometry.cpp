#include "pelkrender_ir/geometry.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace pelkrender_ir::geometry {

bool Affine::is_finite() const {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e) &&
           std::isfinite(f);
}

double Affine::determinant() const { return a * d - b * c; }

Point Affine::apply(Point p) const { return Point{a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }

Vector Affine::apply(Vector v) const { return Vector{a * v.x + c * v.y, b * v.x + d * v.y}; }

Rect Affine::apply(const Rect& r) const {
    const std::array<Point, 4> corners{apply(Point{r.x, r.y}), apply(Point{r.x + r.width, r.y}),
                                       apply(Point{r.x + r.width, r.y + r.height}),
                                       apply(Point{r.x, r.y + r.height})};
    double min_x = corners[0].x, max_x = corners[0].x;
    double min_y = corners[0].y, max_y = corners[0].y;
    for (const Point& p : corners) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    return Rect{min_x, min_y, max_x - min_x, max_y - min_y};
}

std::optional<Affine> Affine::inverse() const {
    if (!is_finite()) return std::nullopt;
    const double det = determinant();
    if (det == 0.0 || !std::isfinite(det)) return std::nullopt;
    const Affine inv{d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
    if (!inv.is_finite()) return std::nullopt;
    return inv;
}

Affine operator*(const Affine& m, const Affine& n) {
    // Column-vector matrices [a c e; b d f; 0 0 1]: m * n applies n first.
    return Affine{m.a * n.a + m.c * n.b,       m.b * n.a + m.d * n.b,       m.a * n.c + m.c * n.d,
                  m.b * n.c + m.d * n.d,       m.a * n.e + m.c * n.f + m.e, m.b * n.e + m.d * n.f + m.f};
}

}  // namespace pelkrender_ir::geometry
