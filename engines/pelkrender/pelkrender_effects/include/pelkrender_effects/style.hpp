#pragma once
// An outer shadow with its colour, and a glow.
#include "pelkrender_effects/model.hpp"

namespace pelkrender_effects::style {

struct ShadowStyle {
    model::OuterShadow shadow;
    model::Colour colour = model::kOpaqueBlack;
    bool operator==(const ShadowStyle&) const = default;
};

struct GlowStyle {
    double radius = 0.0;  // points, never negative
    model::Colour colour = model::kOpaqueBlack;
    bool operator==(const GlowStyle&) const = default;
};

}  // namespace pelkrender_effects::style
