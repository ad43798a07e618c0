#include "pelkrender_effects/compose.hpp"

namespace pelkrender_effects::compose {

namespace {

constexpr double kEmuPerPoint = 12700.0;

model::Colour colour_or_black(const model::ColourReader& colour_of, const model::Element& element) {
    if (!colour_of) return model::kOpaqueBlack;
    return colour_of(element).value_or(model::kOpaqueBlack);
}

}  // namespace

ShapeEffects ShapeEffects::from_effect_list(const model::Element& effect_list, const model::ColourReader& colour_of) {
    ShapeEffects fx;
    for (std::size_t i = 0; i < effect_list.child_count(); ++i) {
        const model::Element& e = effect_list.child(i);
        const std::string_view name = e.local_name();
        if (name == "glow") {
            fx.glows.push_back({model::read_non_negative(e, "rad") / kEmuPerPoint, colour_or_black(colour_of, e)});
        } else if (name == "softEdge") {
            if (!fx.soft_edge) fx.soft_edge = model::read_non_negative(e, "rad") / kEmuPerPoint;
        } else if (name == "outerShdw") {
            fx.shadows.push_back({model::OuterShadow::parse(e), colour_or_black(colour_of, e)});
        } else if (name == "innerShdw") {
            if (!fx.inner_shadow)
                fx.inner_shadow = InnerShadow{model::read_non_negative(e, "blurRad") / kEmuPerPoint,
                                              model::read_non_negative(e, "dist") / kEmuPerPoint,
                                              model::read_non_negative(e, "dir") / 60000.0,
                                              colour_or_black(colour_of, e)};
        } else if (name == "reflection") {
            if (!fx.reflection) fx.reflection = model::Reflection::parse(e);
        }
    }
    return fx;
}

bool ShapeEffects::empty() const {
    return !inner_shadow && !soft_edge && glows.empty() && shadows.empty() && !reflection;
}

}  // namespace pelkrender_effects::compose
