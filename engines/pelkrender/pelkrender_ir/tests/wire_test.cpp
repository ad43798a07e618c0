#include "base/wire.hpp"

#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "pelkrender_ir/annotation.hpp"
#include "pelkrender_ir/color.hpp"
#include "pelkrender_ir/document.hpp"
#include "pelkrender_ir/op.hpp"
#include "pelkrender_ir/paint.hpp"
#include "pelkrender_ir/path.hpp"
#include "pelkrender_ir/text.hpp"

namespace {

namespace ir = pelkrender_ir;
using base::wire::Names;

// ^[a-z][a-z0-9]*(_[a-z0-9]+)*$
bool is_snake_case(std::string_view n) {
    if (n.empty() || n.front() < 'a' || n.front() > 'z' || n.back() == '_') return false;
    for (std::size_t i = 0; i < n.size(); ++i) {
        const char c = n[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c == '_' && n[i - 1] != '_');
        if (!ok) return false;
    }
    return true;
}

// Every name snake_case, all distinct.
template <typename T>
void expect_well_formed_table() {
    std::set<std::string_view> seen;
    for (std::string_view n : Names<T>::list) {
        EXPECT_TRUE(is_snake_case(n)) << n;
        EXPECT_TRUE(seen.insert(n).second) << "duplicate " << n;
    }
}

// name -> value -> name for every variant of a plain enum; unknown and
// differently cased names are refused.
template <typename E>
void expect_enum_round_trip(std::size_t count) {
    expect_well_formed_table<E>();
    ASSERT_EQ(Names<E>::list.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        const E e = static_cast<E>(i);
        const std::string_view n = base::wire::name(e);
        EXPECT_EQ(n, Names<E>::list[i]);
        EXPECT_EQ(base::wire::parse<E>(n), e) << n;
        std::string upper(n);
        upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
        EXPECT_FALSE(base::wire::parse<E>(upper).has_value()) << upper;
    }
    EXPECT_FALSE(base::wire::parse<E>("").has_value());
    EXPECT_FALSE(base::wire::parse<E>("no_such_variant").has_value());
}

// The variant's alternative i is named list[i], and the name finds index i.
template <typename V, std::size_t... I>
void expect_variant_names(std::index_sequence<I...>) {
    expect_well_formed_table<V>();
    ASSERT_EQ(Names<V>::list.size(), sizeof...(I));
    auto check = [](auto index) {
        constexpr std::size_t i = decltype(index)::value;
        EXPECT_EQ(base::wire::name(V(std::in_place_index<i>)), Names<V>::list[i]);
        EXPECT_EQ(base::wire::index_of<V>(Names<V>::list[i]), i);
    };
    (check(std::integral_constant<std::size_t, I>{}), ...);
    EXPECT_FALSE(base::wire::index_of<V>("nope").has_value());
}
template <typename V>
void expect_variant_names() {
    expect_variant_names<V>(std::make_index_sequence<std::variant_size_v<V>>{});
}

TEST(WireNames, PlainEnumsRoundTrip) {
    expect_enum_round_trip<ir::path::FillRule>(2);
    expect_enum_round_trip<ir::paint::Extend>(3);
    expect_enum_round_trip<ir::paint::LineCap>(3);
    expect_enum_round_trip<ir::paint::LineJoin>(3);
    expect_enum_round_trip<ir::op::BlendMode>(16);
    expect_enum_round_trip<ir::op::SoftMaskKind>(2);
    expect_enum_round_trip<ir::text::WritingMode>(2);
    expect_enum_round_trip<ir::text::TextRenderMode>(8);
    expect_enum_round_trip<ir::annotation::TextIcon>(7);
    expect_enum_round_trip<ir::document::Severity>(3);
}

TEST(WireNames, VariantEnumsNameTheirAlternatives) {
    expect_variant_names<ir::path::PathSegment>();
    expect_variant_names<ir::color::ColorSpace>();
    expect_variant_names<ir::paint::Paint>();
    expect_variant_names<ir::text::Shaping>();
    expect_variant_names<ir::annotation::Annotation>();
    expect_variant_names<ir::annotation::LinkTarget>();
    expect_variant_names<ir::annotation::StructureRole>();
    expect_variant_names<decltype(ir::op::Clip::value)>();
}

TEST(WireNames, DeclarationOrderMatchesTheIndexes) {
    EXPECT_EQ(ir::op::parse_blend_mode("color_dodge"), ir::op::BlendMode::ColorDodge);
    EXPECT_EQ(static_cast<int>(ir::op::BlendMode::ColorDodge), 6);
    EXPECT_FALSE(ir::op::parse_blend_mode("color-dodge").has_value());
    EXPECT_EQ(ir::op::wire_name(ir::op::BlendMode::Luminosity), "luminosity");
    EXPECT_EQ(ir::text::parse_text_render_mode("clip"), ir::text::TextRenderMode::Clip);
    EXPECT_EQ(static_cast<int>(ir::text::TextRenderMode::FillStrokeClip), 6);
    EXPECT_EQ(ir::paint::parse_line_join("round"), ir::paint::LineJoin::Round);
    EXPECT_EQ(ir::paint::parse_line_cap("round"), ir::paint::LineCap::Round);
    EXPECT_EQ(ir::document::parse_severity("warning"), ir::document::Severity::Warning);
    EXPECT_EQ(ir::path::wire_name(ir::path::PathSegment(ir::path::Close{})), "close");
    EXPECT_EQ(ir::color::wire_name(ir::color::ColorSpace(ir::color::IccBased{})), "icc_based");
    EXPECT_EQ(ir::annotation::wire_name(ir::annotation::StructureRole(ir::annotation::role::Heading{2})),
              "heading");
    EXPECT_EQ(ir::annotation::wire_name(ir::annotation::Annotation(ir::annotation::StrikeOut{})), "strike_out");
    EXPECT_EQ(ir::paint::kHairlineName, "hairline");
}

TEST(WireNames, ExpectedListsForMessages) {
    EXPECT_EQ(base::wire::expected_list<decltype(ir::op::Clip::value)>(), "`path` or `text`");
    EXPECT_EQ(base::wire::expected_list<ir::op::BlendMode>(),
              "one of `normal`, `multiply`, `screen`, `overlay`, `darken`, `lighten`, `color_dodge`, "
              "`color_burn`, `hard_light`, `soft_light`, `difference`, `exclusion`, `hue`, `saturation`, "
              "`color`, `luminosity`");
    EXPECT_EQ(base::wire::expected_list<ir::annotation::Annotation>(),
              "one of `link`, `text`, `free_text`, `highlight`, `underline`, `strike_out`");
    EXPECT_EQ(base::wire::expected_list<ir::color::ColorSpace>(),
              "one of `device_gray`, `device_rgb`, `device_cmyk`, `icc_based`, `resource`");
    const std::string_view one[] = {"shaped"};
    EXPECT_EQ(base::wire::expected_list(one), "`shaped`");
    EXPECT_EQ(base::wire::expected_list({}), "there are no variants");
}

TEST(WireNames, OperationKinds) {
    namespace op = ir::op;
    EXPECT_EQ(op::kind_name(op::Op(op::Fill{})), "fill");
    EXPECT_EQ(op::kind_name(op::Op(op::Stroke{})), "stroke");
    EXPECT_EQ(op::kind_name(op::Op(ir::text::GlyphRun{})), "glyph_run");
    EXPECT_EQ(op::kind_name(op::Op(op::ImageOp{})), "image");
    EXPECT_EQ(op::kind_name(op::Op(op::Group{})), "group");
    EXPECT_EQ(op::kind_name(op::Op(op::UnknownOp("mesh", nullptr))), "mesh");
    for (std::string_view k : {"fill", "stroke", "glyph_run", "image", "group"}) EXPECT_TRUE(op::is_known_kind(k));
    EXPECT_FALSE(op::is_known_kind("mesh"));
    EXPECT_FALSE(op::is_known_kind("Fill"));
}

}  // namespace
