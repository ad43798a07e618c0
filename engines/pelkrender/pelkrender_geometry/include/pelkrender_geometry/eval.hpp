#pragma once
// Evaluation of a geometry definition at a shape size into paths, connection
// sites and the text rectangle.
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pelkrender_geometry/model.hpp"
#include "pelkrender_geometry/path.hpp"

namespace pelkrender_geometry::eval {

using path::ShapePath;

struct ConnectionSite {
    double x = 0.0;
    double y = 0.0;
    double angle = 0.0;  // degrees
    bool operator==(const ConnectionSite&) const = default;
};

struct TextRect {
    double l = 0.0;
    double t = 0.0;
    double r = 0.0;
    double b = 0.0;
    bool operator==(const TextRect&) const = default;
};

struct EvaluatedGeometry {
    std::vector<ShapePath> paths;
    std::vector<ConnectionSite> connection_sites;
    std::vector<std::string> ignored_adjustments;
    TextRect text_rect;
    bool operator==(const EvaluatedGeometry&) const = default;
};

struct GeometryError {
    // The variants of the error, in declaration order.
    struct UnknownPreset {
        std::string name;
        bool operator==(const UnknownPreset&) const = default;
    };
    struct InvalidShapeSize {
        double width = 0.0;
        double height = 0.0;
        bool operator==(const InvalidShapeSize&) const = default;
    };
    struct UnknownGuide {
        std::string name;
        std::string context;
        bool operator==(const UnknownGuide&) const = default;
    };
    struct NonFinite {
        std::string context;
        bool operator==(const NonFinite&) const = default;
    };
    std::variant<UnknownPreset, InvalidShapeSize, UnknownGuide, NonFinite> kind;

    static GeometryError unknown_preset(std::string_view name);
    static GeometryError invalid_shape_size(double width, double height);
    static GeometryError unknown_guide(std::string name, std::string context);
    static GeometryError non_finite(std::string context);

    std::string to_string() const;
    bool operator==(const GeometryError&) const = default;
};

// Evaluates `def` at the size w x h with the adjust-value overrides; no arc
// curve covers more than max_arc_sweep (60000ths of a degree).
std::expected<EvaluatedGeometry, GeometryError> evaluate(const model::GeometryDef& def,
                                                         std::span<const model::Guide> overrides, double w,
                                                         double h, double max_arc_sweep);

}  // namespace pelkrender_geometry::eval
