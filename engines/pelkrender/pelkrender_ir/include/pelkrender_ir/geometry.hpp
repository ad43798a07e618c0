#pragma once
// Geometry of page space: points (1/72 inch), origin at the top-left corner,
// y growing downward. Plain values; every field is a 64-bit float.
#include <optional>

namespace pelkrender_ir::geometry {

// A position.
struct Point {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const Point&) const = default;
};

// A displacement (glyph offsets); distinct from Point.
struct Vector {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const Vector&) const = default;
};

struct Size {
    double width = 0.0;
    double height = 0.0;
    bool operator==(const Size&) const = default;
};

// Top-left corner and extent. No sign rule: users that need a non-empty
// rectangle check it themselves.
struct Rect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    double right() const { return x + width; }
    double bottom() const { return y + height; }
    bool operator==(const Rect&) const = default;
};

// Maps (x, y) to (a·x + c·y + e, b·x + d·y + f), the coefficient order of PDF's
// cm operator and SVG's matrix(). A default Affine is the identity.
struct Affine {
    double a = 1.0;
    double b = 0.0;
    double c = 0.0;
    double d = 1.0;
    double e = 0.0;
    double f = 0.0;

    static constexpr Affine identity() { return Affine{}; }
    static constexpr Affine translate(double tx, double ty) { return Affine{1, 0, 0, 1, tx, ty}; }
    static constexpr Affine scale(double sx, double sy) { return Affine{sx, 0, 0, sy, 0, 0}; }

    // Exactly 1 0 0 1 0 0.
    bool is_identity() const { return *this == Affine{}; }
    bool is_finite() const;
    double determinant() const;

    Point apply(Point p) const;
    // The linear part only: displacements do not translate.
    Vector apply(Vector v) const;
    // Axis-aligned bounding box of the four transformed corners (width and
    // height of the result are never negative).
    Rect apply(const Rect& r) const;

    // The transform that undoes this one; nothing when it is singular or a
    // coefficient (or the result) is not finite.
    std::optional<Affine> inverse() const;

    bool operator==(const Affine&) const = default;
};

// Composition: (outer * inner).apply(p) == outer.apply(inner.apply(p)).
// A group's content lies at parent * group.transform.
Affine operator*(const Affine& outer, const Affine& inner);

}  // namespace pelkrender_ir::geometry
