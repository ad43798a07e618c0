#pragma once
// The effects of one shape, read from its effect list.
#include <optional>
#include <vector>

#include "pelkrender_effects/model.hpp"
#include "pelkrender_effects/style.hpp"

namespace pelkrender_effects::compose {

// Lengths in points, the direction in degrees; none negative.
struct InnerShadow {
    double blur = 0.0;
    double dist = 0.0;
    double dir = 0.0;
    model::Colour colour = model::kOpaqueBlack;
    bool operator==(const InnerShadow&) const = default;
};

struct ShapeEffects {
    std::optional<InnerShadow> inner_shadow;
    std::optional<double> soft_edge;  // radius in points
    std::vector<style::GlowStyle> glows;
    std::vector<style::ShadowStyle> shadows;
    std::optional<model::Reflection> reflection;

    // Glows and outer shadows in document order; the first soft edge, inner
    // shadow and reflection. colour_of is asked once per glow and shadow
    // taken; a missing colour is opaque black. Never fails.
    static ShapeEffects from_effect_list(const model::Element& effect_list, const model::ColourReader& colour_of);

    // True when nothing is present.
    bool empty() const;
    bool operator==(const ShapeEffects&) const = default;
};

}  // namespace pelkrender_effects::compose
