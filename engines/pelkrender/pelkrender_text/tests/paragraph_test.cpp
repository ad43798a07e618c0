#include "pelkrender_text/paragraph.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "pelkrender_fonts/set.hpp"

namespace pelkrender_text::paragraph {
namespace {

namespace ir = pelkrender_ir::text;
using pelkrender_fonts::FontFace;
using S = pelkrender_fonts::FontStyle;

const FontFace& builtin(std::string_view family, S style) {
    const FontFace* f = pelkrender_fonts::set::bundled_set().face(family, style);
    EXPECT_NE(f, nullptr) << family;
    return *f;
}

TEST(FontResource, StyleWeightAndUnits) {
    struct Case {
        std::string_view family;
        S style;
        ir::FontStyle want_style;
        std::uint16_t weight;
    };
    const Case cases[] = {
        {"Liberation Sans", S::Regular, ir::font_style::Normal{}, 400},
        {"Liberation Sans", S::Bold, ir::font_style::Normal{}, 700},
        {"Liberation Serif", S::Italic, ir::font_style::Italic{}, 400},
        {"Liberation Serif", S::BoldItalic, ir::font_style::Italic{}, 700},
        {"Noto Sans Arabic ExtCond", S::Regular, ir::font_style::Normal{}, 400},
    };
    for (const Case& c : cases) {
        const FontFace& face = builtin(c.family, c.style);
        const ir::FontResource r = font_resource(face, "Any Family");
        EXPECT_EQ(r.family, "Any Family");
        EXPECT_EQ(r.source, ir::FontSource{ir::NamedFace{face.family}});
        EXPECT_EQ(r.units_per_em, face.metrics().units_per_em());
        EXPECT_EQ(r.style, c.want_style) << c.family;
        EXPECT_EQ(r.weight, c.weight) << c.family;
    }
    EXPECT_EQ(font_resource(builtin("Liberation Sans", S::Regular), "x").source,
              ir::FontSource{ir::NamedFace{"Liberation Sans"}});
    EXPECT_EQ(font_resource(builtin("Liberation Sans", S::Regular), "x").units_per_em, 2048);
}

TEST(FontResource, RequestedFamily) {
    const FontFace& sans = builtin("Liberation Sans", S::Regular);
    struct Case {
        std::string requested;
        std::string want;
    };
    const Case cases[] = {
        {"  Tahoma\u00A0 ", "Tahoma"},  // carried: trimmed of White_Space
        {"tahoma", "tahoma"},
        {"Arial", "Liberation Sans"},    // not carried by this face
        {"Liberation Sans", "Liberation Sans"},
        {"   ", "Liberation Sans"},
        {"", "Liberation Sans"},
    };
    for (const Case& c : cases) EXPECT_EQ(font_resource_requested(sans, c.requested).family, c.want) << c.requested;
    // Impact is carried by the bold face only.
    EXPECT_EQ(font_resource_requested(builtin("Liberation Sans", S::Bold), " Impact ").family, "Impact");
    EXPECT_EQ(font_resource_requested(builtin("Liberation Sans", S::Bold), " Impact ").weight, 700);
}

}  // namespace
}  // namespace pelkrender_text::paragraph
