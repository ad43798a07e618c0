#include "pelkrender_ir/validate.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>

#include "pelkrender_ir/document.hpp"

namespace pelkrender_ir {
namespace {

using annotation::Annotation;
using document::Document;
using document::Page;
using geometry::Point;
using geometry::Rect;
using op::Op;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

base::SharedBytes bytes(std::string_view s) {
    return std::make_shared<const base::Bytes>(s.begin(), s.end());
}

paint::Rgba red() { return paint::Rgba{255, 0, 0, 255}; }

text::GlyphRun run(text::TextRenderMode mode = text::TextRenderMode::Fill) {
    text::GlyphRun r;
    r.font = text::FontId{0};
    r.size = 12;
    r.origin = Point{10, 20};
    r.text = "a\xc3\xa9";  // 'a' then a two-byte letter
    r.shaping = text::ShapedGlyphs{{3, 4}, {6, 7}, {{0, 0}, {1, -1}}, {0, 1}};
    r.mode = mode;
    if (text::uses_fill(mode)) r.fill = paint::Paint{red()};
    if (text::uses_stroke(mode)) r.stroke = text::TextStroke{paint::Paint{red()}, paint::StrokeStyle{}};
    return r;
}

paint::GradientStop stop(double offset, std::vector<double> components = {}) {
    return paint::GradientStop{offset, red(), std::move(components)};
}

annotation::MarkupInfo markup(std::optional<std::string> id = std::nullopt,
                              std::optional<std::string> reply_to = std::nullopt) {
    annotation::MarkupInfo m;
    m.id = std::move(id);
    m.reply_to = std::move(reply_to);
    m.color = red();
    return m;
}

annotation::Quad quad(double x, double y) {
    return annotation::Quad{{x, y}, {x + 10, y}, {x, y + 5}, {x + 10, y + 5}};
}

// A document that passes, with every op kind, paint kind, colour-space kind,
// annotation kind and group feature.
//   op[0] fill (solid)       op[1] stroke (Lab colour, dashed)
//   op[2] glyph run (linear gradient in an ICC space, radial stroke)
//   op[3] image              op[4] isolated group with everything
//   op[5] group with a text clip
Document valid_document() {
    Document d;
    d.fonts.push_back(text::FontResource{"Serif", text::NamedFace{"Serif Regular"}, std::nullopt, {}, 400});
    d.fonts.push_back(
        text::FontResource{"Sans", text::EmbeddedFace{bytes("font"), 0}, std::uint16_t{1000}, {}, 700});
    d.images.push_back(resource::ImageResource{resource::KeyedImage{"logo"}, "image/png", std::nullopt});
    d.images.push_back(resource::ImageResource{resource::EmbeddedImage{bytes("png")}, "image/png",
                                               resource::IntrinsicSize{2, 3}});
    d.icc_profiles.push_back(color::IccProfile{bytes("icc"), 3, {0, 1, -128, 127, -128, 127}});
    d.color_spaces.push_back(color::Lab{{0.9505, 1, 1.089}, {0, 0, 0}, {-100, 100, -50, 50}});
    d.color_spaces.push_back(color::Separation{"Spot", color::DeviceRgb{}, {{2}, 3, {1, 1, 1, 0, 0, 0}}});
    d.color_spaces.push_back(color::DeviceN{
        {"Cyan", "None", "None"}, color::Resource{color::ColorSpaceId{0}},
        {{2, 2, 2}, 3, std::vector<double>(24, 50.0)}});

    Page p;
    p.size = geometry::Size{612, 792};

    p.ops.push_back(op::Fill{path::Path::rect(Rect{0, 0, 10, 10}), path::FillRule::EvenOdd, red()});

    paint::StrokeStyle dashed;
    dashed.dash = paint::Dash::make({3}, -5);
    p.ops.push_back(op::Stroke{
        path::Path{{path::MoveTo{{0, 0}}, path::QuadTo{{1, 1}, {2, 0}}, path::CubicTo{{3, 1}, {4, 1}, {5, 0}},
                    path::Close{}}},
        dashed, paint::Color{color::Resource{color::ColorSpaceId{0}}, {100, -100, 50}, red()}});

    text::GlyphRun gr = run(text::TextRenderMode::FillStroke);
    gr.fill = paint::LinearGradient{{0, 0}, {0, 1e-9}, {stop(0, {0, 0, 0}), stop(1, {1, 127, -128})},
                                    paint::Extend::Pad, color::IccBased{color::IccProfileId{0}}};
    gr.stroke->paint = paint::RadialGradient{{5, 5}, 0, {5, 5}, 10, {stop(0.2), stop(0.2), stop(0.5)},
                                             paint::Extend::Reflect, std::nullopt};
    gr.stroke->style.width = paint::Hairline{};
    p.ops.push_back(gr);

    p.ops.push_back(op::ImageOp{resource::ImageId{1}, Rect{0, 0, 0, 5}});

    op::Group inner;
    inner.ops.push_back(op::Fill{path::Path{}, path::FillRule::NonZero,
                                 paint::ImagePaint{resource::ImageId{0}, Rect{0, 0, 8, 8}, paint::Extend::Repeat}});
    inner.ops.push_back(op::Fill{path::Path::line({0, 0}, {1, 1}), path::FillRule::NonZero,
                                 paint::Color{color::Resource{color::ColorSpaceId{1}}, {1}, red()}});
    inner.ops.push_back(op::Fill{path::Path::line({0, 0}, {1, 1}), path::FillRule::NonZero,
                                 paint::Color{color::Resource{color::ColorSpaceId{2}}, {0, 0.5, 1}, red()}});
    inner.ops.push_back(op::Fill{path::Path{}, path::FillRule::NonZero,
                                 paint::Color{color::DeviceCmyk{}, {0, 0, 0, 1}, red()}});

    op::SoftMask mask;
    mask.kind = op::SoftMaskKind::Luminosity;
    mask.group.blend_space = color::DeviceRgb{};
    mask.group.ops.push_back(op::Fill{path::Path::rect(Rect{0, 0, 1, 1}), path::FillRule::NonZero, red()});
    mask.backdrop = op::MaskBackdrop{paint::Rgba{0, 0, 0, 255}, {0, 0.5, 1}};
    mask.transfer = color::SampledFunction{{2}, 1, {0, 1}};

    op::Group outer = op::Group{}
                          .with_clip(op::Clip::rect(Rect{0, 0, 100, 100}))
                          .with_soft_mask(mask)
                          .with_structure(annotation::StructureTag{annotation::role::Heading{2}, "Title", "en"});
    outer.isolated = true;
    outer.knockout = true;
    outer.opacity = 0.5;
    outer.blend_mode = op::BlendMode::Multiply;
    outer.blend_space = color::IccBased{color::IccProfileId{0}};
    outer.transform = geometry::Affine{0, 1, -1, 0, 5, 5};
    outer.ops.push_back(std::move(inner));
    p.ops.push_back(std::move(outer));

    op::Group clipped;
    clipped.clip = op::Clip{op::TextClip{{run(text::TextRenderMode::Fill), run(text::TextRenderMode::Clip)}}};
    p.ops.push_back(std::move(clipped));

    p.annotations.push_back(annotation::LinkAnnotation{
        Rect{-50, -50, 10, 10}, annotation::PageTarget{1, Point{0, 0}}, std::nullopt});
    p.annotations.push_back(
        annotation::LinkAnnotation{Rect{0, 0, 0, 0}, annotation::UriTarget{"https://example.org"}, "site"});
    annotation::TextAnnotation note{markup("a"), Rect{0, 0, 20, 20}, annotation::TextIcon::Comment,
                                    annotation::Popup{Rect{100, 100, 200, 100}, true}};
    note.markup.date = "2024-02-29T23:59:59Z";
    p.annotations.push_back(note);
    annotation::FreeTextAnnotation box{markup("b", "a"), Rect{0, 0, 612, 792}, {run()}, red(), 0};
    box.markup.date = "2023-01-01T00:00:00+05:30";
    p.annotations.push_back(box);
    p.annotations.push_back(annotation::Highlight{{markup("c", "b"), {quad(0, 0)}}});
    p.annotations.push_back(annotation::Underline{{markup(), {quad(10, 10), quad(20, 20)}}});
    p.annotations.push_back(annotation::StrikeOut{{markup("e", "e2"), {quad(602, 787)}}});
    p.annotations.push_back(annotation::StrikeOut{{markup("e2"), {quad(1, 1)}}});

    d.pages.push_back(std::move(p));
    Page second;
    second.size = geometry::Size{100, 100};
    d.pages.push_back(std::move(second));
    d.omissions.push_back(document::Omission{"page[0]/op[2]", "font_substitution", "Serif replaced",
                                             document::Severity::Warning});
    return d;
}

Page& page0(Document& d) { return d.pages[0]; }
template <typename T>
T& op_at(Document& d, std::size_t i) { return std::get<T>(d.pages[0].ops[i]); }
op::Group& outer(Document& d) { return op_at<op::Group>(d, 4); }
op::Group& inner(Document& d) { return std::get<op::Group>(outer(d).ops[0]); }
text::GlyphRun& glyphs(Document& d) { return op_at<text::GlyphRun>(d, 2); }
text::ShapedGlyphs& shaped(Document& d) { return std::get<text::ShapedGlyphs>(glyphs(d).shaping); }
paint::StrokeStyle& stroke_style(Document& d) { return op_at<op::Stroke>(d, 1).style; }
paint::LinearGradient& linear(Document& d) { return std::get<paint::LinearGradient>(*glyphs(d).fill); }
paint::RadialGradient& radial(Document& d) { return std::get<paint::RadialGradient>(glyphs(d).stroke->paint); }
annotation::MarkupInfo& note_markup(Document& d) {
    return std::get<annotation::TextAnnotation>(d.pages[0].annotations[2]).markup;
}
op::SoftMask& mask(Document& d) { return *outer(d).soft_mask; }
color::DeviceN& devicen(Document& d) { return std::get<color::DeviceN>(d.color_spaces[2]); }

Op nested_groups(std::size_t levels) {
    op::Group g;
    for (std::size_t i = 1; i < levels; ++i) {
        op::Group parent;
        parent.ops.push_back(std::move(g));
        g = std::move(parent);
    }
    return g;
}

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(Validate, ValidDocumentPasses) {
    const Document d = valid_document();
    const auto r = d.validate();
    EXPECT_TRUE(r) << r.error().to_string();
}

TEST(Validate, EachOpKindAloneIsValid) {
    const Document full = valid_document();
    for (std::size_t i = 0; i < full.pages[0].ops.size(); ++i) {
        Document d = full;
        d.pages[0].ops = {full.pages[0].ops[i]};
        const auto r = d.validate();
        EXPECT_TRUE(r) << "op " << i << ": " << r.error().to_string();
    }
    Document d = full;
    d.ir_version.minor = 1;
    d.pages[0].ops = {op::UnknownOp{"mesh", nlohmann::json{{"patches", 3}}}};
    const auto r = d.validate();
    EXPECT_TRUE(r) << r.error().to_string();
}

struct Case {
    const char* name;
    std::function<void(Document&)> mutate;
    std::string locator;
    std::string message;
};

// At least one case for every kind, each with the document change that
// triggers it and the exact locator and message.
const std::vector<Case>& cases() {
    static const std::vector<Case> list = {
        // 0 UnsupportedIrVersion, checked before the page count
        {"major 3", [](Document& d) { d.ir_version = {3, 0}; d.pages.clear(); }, "document",
         "ir_version 3.0 is not supported (expected major version 4)"},
        {"major 5", [](Document& d) { d.ir_version = {5, 2}; }, "document",
         "ir_version 5.2 is not supported (expected major version 4)"},
        // 1 NoPages
        {"no pages", [](Document& d) { d.pages.clear(); }, "document", "document has no pages"},
        // 2 NonFinite
        {"width NaN", [](Document& d) { page0(d).size.width = kNaN; }, "page[0]", "size.width is not finite"},
        {"height -inf", [](Document& d) { page0(d).size.height = -kInf; }, "page[0]", "size.height is not finite"},
        {"path coordinate", [](Document& d) { op_at<op::Fill>(d, 0).path = path::Path::line({0, 0}, {kInf, 0}); },
         "page[0]/op[0]", "path is not finite"},
        {"transform", [](Document& d) { outer(d).transform.e = kNaN; }, "page[0]/op[4]", "transform is not finite"},
        {"clip path", [](Document& d) { outer(d).clip = op::Clip::rect(Rect{0, 0, kNaN, 1}); }, "page[0]/op[4]",
         "clip.path is not finite"},
        {"opacity NaN", [](Document& d) { outer(d).opacity = kNaN; }, "page[0]/op[4]", "opacity is not finite"},
        {"glyph size", [](Document& d) { glyphs(d).size = kNaN; }, "page[0]/op[2]", "size is not finite"},
        {"glyph origin", [](Document& d) { glyphs(d).origin.y = kInf; }, "page[0]/op[2]", "origin is not finite"},
        {"advance", [](Document& d) { shaped(d).advances[1] = kNaN; }, "page[0]/op[2]",
         "shaping.advances is not finite"},
        {"offset", [](Document& d) { shaped(d).offsets[0].y = kNaN; }, "page[0]/op[2]",
         "shaping.offsets is not finite"},
        {"paint start", [](Document& d) { linear(d).start.x = kNaN; }, "page[0]/op[2]", "paint.start is not finite"},
        {"paint end", [](Document& d) { linear(d).end.y = kInf; }, "page[0]/op[2]", "paint.end is not finite"},
        {"radial radius", [](Document& d) { radial(d).end_radius = kNaN; }, "page[0]/op[2]",
         "paint.end_radius is not finite"},
        {"stop offset", [](Document& d) { linear(d).stops[0].offset = kNaN; }, "page[0]/op[2]",
         "stops.offset is not finite"},
        {"image paint rect", [](Document& d) {
             std::get<op::Fill>(inner(d).ops[0]).paint = paint::ImagePaint{resource::ImageId{0}, Rect{0, kInf, 1, 1}, {}};
         }, "page[0]/op[4]/op[0]/op[0]", "paint.rect is not finite"},
        {"image op rect", [](Document& d) { op_at<op::ImageOp>(d, 3).rect.x = kNaN; }, "page[0]/op[3]",
         "rect is not finite"},
        {"dash phase", [](Document& d) { stroke_style(d).dash->phase = kNaN; }, "page[0]/op[1]",
         "style.dash.phase is not finite"},
        {"dash entry", [](Document& d) { stroke_style(d).dash->array = {1, kInf}; }, "page[0]/op[1]",
         "style.dash.array is not finite"},
        {"stroke width", [](Document& d) { stroke_style(d).width = paint::UserSpace{kNaN}; }, "page[0]/op[1]",
         "style.width is not finite"},
        {"miter NaN", [](Document& d) { stroke_style(d).miter_limit = kNaN; }, "page[0]/op[1]",
         "style.miter_limit is not finite"},
        {"backdrop component", [](Document& d) { mask(d).backdrop->components[2] = kNaN; },
         "page[0]/op[4]/soft_mask", "backdrop.components is not finite"},
        {"transfer sample", [](Document& d) { mask(d).transfer->samples[1] = kNaN; }, "page[0]/op[4]/soft_mask",
         "transfer is not finite"},
        {"white point x", [](Document& d) { std::get<color::Lab>(d.color_spaces[0]).white_point.x = kNaN; },
         "color_space[0]", "white_point.x is not finite"},
        {"black point", [](Document& d) { std::get<color::Lab>(d.color_spaces[0]).black_point.z = kInf; },
         "color_space[0]", "black_point is not finite"},
        {"tint sample", [](Document& d) { devicen(d).tint_transform.samples[5] = kNaN; }, "color_space[2]",
         "tint_transform is not finite"},
        {"link rect", [](Document& d) { std::get<annotation::LinkAnnotation>(page0(d).annotations[0]).rect.height = kNaN; },
         "page[0]/annotation[0]", "rect is not finite"},
        {"link point", [](Document& d) {
             std::get<annotation::LinkAnnotation>(page0(d).annotations[0]).target = annotation::PageTarget{0, Point{kNaN, 0}};
         }, "page[0]/annotation[0]", "target.point is not finite"},
        {"border width", [](Document& d) {
             std::get<annotation::FreeTextAnnotation>(page0(d).annotations[3]).border_width = kNaN;
         }, "page[0]/annotation[3]", "border_width is not finite"},
        {"quad corner", [](Document& d) {
             std::get<annotation::Underline>(page0(d).annotations[5]).quads[1].bottom_right.x = kNaN;
         }, "page[0]/annotation[5]", "quads is not finite"},
        // 3 NotPositive
        {"height 0", [](Document& d) { page0(d).size.height = 0; }, "page[0]", "size.height must be > 0, got 0"},
        {"width negative", [](Document& d) { page0(d).size.width = -3; }, "page[0]", "size.width must be > 0, got -3"},
        {"glyph size 0", [](Document& d) { glyphs(d).size = -0.5; }, "page[0]/op[2]", "size must be > 0, got -0.5"},
        {"image paint width", [](Document& d) {
             std::get<op::Fill>(inner(d).ops[0]).paint = paint::ImagePaint{resource::ImageId{0}, Rect{0, 0, 0, 1}, {}};
         }, "page[0]/op[4]/op[0]/op[0]", "paint.rect.width must be > 0, got 0"},
        {"image paint height", [](Document& d) {
             std::get<op::Fill>(inner(d).ops[0]).paint = paint::ImagePaint{resource::ImageId{0}, Rect{0, 0, 10, -1}, {}};
         }, "page[0]/op[4]/op[0]/op[0]", "paint.rect.height must be > 0, got -1"},
        {"white point z", [](Document& d) { std::get<color::Lab>(d.color_spaces[0]).white_point.z = 0; },
         "color_space[0]", "white_point.z must be > 0, got 0"},
        // 4 Negative
        {"stroke width -1", [](Document& d) { stroke_style(d).width = paint::UserSpace{-1}; }, "page[0]/op[1]",
         "style.width must be >= 0, got -1"},
        {"dash negative", [](Document& d) { stroke_style(d).dash->array = {2, -1}; }, "page[0]/op[1]",
         "style.dash.array must be >= 0, got -1"},
        {"image op height", [](Document& d) { op_at<op::ImageOp>(d, 3).rect.height = -0.25; }, "page[0]/op[3]",
         "rect must be >= 0, got -0.25"},
        {"start radius", [](Document& d) { radial(d).start_radius = -2; }, "page[0]/op[2]",
         "paint.start_radius must be >= 0, got -2"},
        {"tiny negative", [](Document& d) { std::get<color::Lab>(d.color_spaces[0]).black_point.x = -1e-7; },
         "color_space[0]", "black_point must be >= 0, got -0.0000001"},
        {"huge negative", [](Document& d) { stroke_style(d).width = paint::UserSpace{-1e20}; }, "page[0]/op[1]",
         "style.width must be >= 0, got -100000000000000000000"},
        {"black point negative", [](Document& d) { std::get<color::Lab>(d.color_spaces[0]).black_point.y = -0.0001; },
         "color_space[0]", "black_point must be >= 0, got -0.0001"},
        {"text rect negative", [](Document& d) {
             std::get<annotation::TextAnnotation>(page0(d).annotations[2]).rect.width = -1;
         }, "page[0]/annotation[2]", "rect must be >= 0, got -1"},
        {"link width negative", [](Document& d) {
             std::get<annotation::LinkAnnotation>(page0(d).annotations[1]).rect.width = -4;
         }, "page[0]/annotation[1]", "rect must be >= 0, got -4"},
        // 5 OutOfRange
        {"opacity 1.5", [](Document& d) { outer(d).opacity = 1.5; }, "page[0]/op[4]",
         "opacity must be in [0, 1], got 1.5"},
        {"miter 0.999", [](Document& d) { stroke_style(d).miter_limit = 0.999; }, "page[0]/op[1]",
         "style.miter_limit must be in [1, " + std::string("179769313486231570") + std::string(291, '0') +
             "], got 0.999"},
        {"rgb component", [](Document& d) {
             op_at<op::Fill>(d, 0).paint = paint::Color{color::DeviceRgb{}, {0, 1.5, 0}, red()};
         }, "page[0]/op[0]", "paint.components must be in [0, 1], got 1.5"},
        {"lab L", [](Document& d) { std::get<paint::Color>(op_at<op::Stroke>(d, 1).paint).components[0] = 100.5; },
         "page[0]/op[1]", "paint.components must be in [0, 100], got 100.5"},
        {"icc stop", [](Document& d) { linear(d).stops[1].components[1] = 128; }, "page[0]/op[2]",
         "stops.components must be in [-128, 127], got 128"},
        {"stop offset", [](Document& d) { radial(d).stops[0].offset = -0.1; }, "page[0]/op[2]",
         "stops.offset must be in [0, 1], got -0.1"},
        {"transfer 1.5", [](Document& d) { mask(d).transfer->samples[1] = 1.5; }, "page[0]/op[4]/soft_mask",
         "transfer must be in [0, 1], got 1.5"},
        {"backdrop range", [](Document& d) { mask(d).backdrop->components[0] = -1; }, "page[0]/op[4]/soft_mask",
         "backdrop.components must be in [0, 1], got -1"},
        {"white point y", [](Document& d) { std::get<color::Lab>(d.color_spaces[0]).white_point.y = 0.99; },
         "color_space[0]", "white_point.y must be in [1, 1], got 0.99"},
        {"tint range", [](Document& d) { std::get<color::Separation>(d.color_spaces[1]).tint_transform.samples[4] = 2; },
         "color_space[1]", "tint_transform must be in [0, 1], got 2"},
        {"tint lab range", [](Document& d) { devicen(d).tint_transform.samples[5] = 51; }, "color_space[2]",
         "tint_transform must be in [-50, 50], got 51"},
        // 6 EmptyString
        {"family", [](Document& d) { d.fonts[0].family.clear(); }, "font[0]", "family must not be empty"},
        {"font name", [](Document& d) { d.fonts[0].source = text::NamedFace{""}; }, "font[0]",
         "source.name must not be empty"},
        {"image key", [](Document& d) { d.images[0].source = resource::KeyedImage{""}; }, "image[0]",
         "source.key must not be empty"},
        {"mime", [](Document& d) { d.images[1].mime.clear(); }, "image[1]", "mime must not be empty"},
        {"separation name", [](Document& d) { std::get<color::Separation>(d.color_spaces[1]).name.clear(); },
         "color_space[1]", "name must not be empty"},
        {"devicen names", [](Document& d) { devicen(d).names.clear(); }, "color_space[2]", "names must not be empty"},
        {"devicen one name", [](Document& d) { devicen(d).names[1].clear(); }, "color_space[2]",
         "names must not be empty"},
        {"uri", [](Document& d) {
             std::get<annotation::LinkAnnotation>(page0(d).annotations[1]).target = annotation::UriTarget{""};
         }, "page[0]/annotation[1]", "target.uri must not be empty"},
        {"markup id", [](Document& d) { note_markup(d).id = ""; }, "page[0]/annotation[2]",
         "markup.id must not be empty"},
        {"markup reply_to", [](Document& d) { note_markup(d).reply_to = ""; }, "page[0]/annotation[2]",
         "markup.reply_to must not be empty"},
        {"omission locator", [](Document& d) { d.omissions[0].locator.clear(); }, "omission[0]",
         "locator must not be empty"},
        {"omission reason", [](Document& d) { d.omissions[0].reason.clear(); }, "omission[0]",
         "reason must not be empty"},
        // 7 EmptyResourceData
        {"embedded font", [](Document& d) { d.fonts[1].source = text::EmbeddedFace{bytes(""), 0}; }, "font[1]",
         "embedded resource data is empty"},
        {"embedded font null", [](Document& d) { d.fonts[1].source = text::EmbeddedFace{nullptr, 0}; }, "font[1]",
         "embedded resource data is empty"},
        {"embedded image", [](Document& d) { d.images[1].source = resource::EmbeddedImage{bytes("")}; }, "image[1]",
         "embedded resource data is empty"},
        {"icc bytes", [](Document& d) { d.icc_profiles[0].data = nullptr; }, "icc_profile[0]",
         "embedded resource data is empty"},
        // 8 MissingUnitsPerEm
        {"embedded upem", [](Document& d) { d.fonts[1].units_per_em.reset(); }, "font[1]",
         "embedded font must declare units_per_em"},
        // 9 ZeroUnitsPerEm
        {"upem 0", [](Document& d) { d.fonts[0].units_per_em = 0; }, "font[0]", "units_per_em must not be 0"},
        // 10 InvalidFontWeight
        {"weight 0", [](Document& d) { d.fonts[0].weight = 0; }, "font[0]", "font weight 0 is outside 1..=1000"},
        {"weight 1001", [](Document& d) { d.fonts[1].weight = 1001; }, "font[1]",
         "font weight 1001 is outside 1..=1000"},
        // 11 ZeroIntrinsicSize
        {"intrinsic", [](Document& d) { d.images[1].intrinsic_size = resource::IntrinsicSize{4, 0}; }, "image[1]",
         "intrinsic image size has a zero dimension"},
        // 12 PathMissingMoveTo
        {"line first", [](Document& d) { op_at<op::Fill>(d, 0).path = path::Path{{path::LineTo{{1, 1}}}}; },
         "page[0]/op[0]", "path does not start with move_to"},
        {"clip close first", [](Document& d) { outer(d).clip = op::Clip{op::PathClip{path::Path{{path::Close{}}}, {}}}; },
         "page[0]/op[4]", "path does not start with move_to"},
        // 13 NoGradientStops
        {"no stops", [](Document& d) { radial(d).stops.clear(); }, "page[0]/op[2]", "gradient has no stops"},
        // 14 GradientStopsOutOfOrder
        {"stops 0.5 0.2", [](Document& d) { radial(d).stops = {stop(0.5), stop(0.2)}; }, "page[0]/op[2]",
         "gradient stop 1 has a smaller offset than its predecessor"},
        {"stops 0 0.6 0.4", [](Document& d) { radial(d).stops = {stop(0), stop(0.6), stop(0.4)}; }, "page[0]/op[2]",
         "gradient stop 2 has a smaller offset than its predecessor"},
        // 15 DegenerateGradient
        {"linear point", [](Document& d) { linear(d).end = linear(d).start; }, "page[0]/op[2]",
         "gradient geometry is degenerate and defines no colors"},
        {"radial zero radii", [](Document& d) {
             radial(d).start_radius = 0;
             radial(d).end_radius = 0;
             radial(d).end_center = Point{9, 9};
         }, "page[0]/op[2]", "gradient geometry is degenerate and defines no colors"},
        {"radial same circle", [](Document& d) {
             radial(d).start_radius = 5;
             radial(d).end_radius = 5;
         }, "page[0]/op[2]", "gradient geometry is degenerate and defines no colors"},
        // 16 ZeroDashPattern
        {"dash zeros", [](Document& d) { stroke_style(d).dash->array = {0, 0}; }, "page[0]/op[1]",
         "dash array is empty or all zero"},
        {"dash empty", [](Document& d) { stroke_style(d).dash->array.clear(); }, "page[0]/op[1]",
         "dash array is empty or all zero"},
        // 17 OddDashArray
        {"dash odd", [](Document& d) { stroke_style(d).dash->array = {3}; }, "page[0]/op[1]",
         "dash array has odd length 1; repeat it to make it even"},
        // 18 UnknownFont
        {"font id", [](Document& d) { glyphs(d).font = text::FontId{5}; }, "page[0]/op[2]",
         "font id 5 is not in the font table (2 fonts)"},
        // 19 UnknownImage
        {"image op id", [](Document& d) { op_at<op::ImageOp>(d, 3).image = resource::ImageId{2}; }, "page[0]/op[3]",
         "image id 2 is not in the image table (2 images)"},
        {"image paint id", [](Document& d) {
             std::get<paint::ImagePaint>(std::get<op::Fill>(inner(d).ops[0]).paint).image = resource::ImageId{9};
         }, "page[0]/op[4]/op[0]/op[0]", "image id 9 is not in the image table (2 images)"},
        // 20 UnknownIccProfile
        {"icc paint", [](Document& d) {
             op_at<op::Fill>(d, 0).paint = paint::Color{color::IccBased{color::IccProfileId{7}}, {}, red()};
         }, "page[0]/op[0]", "ICC profile id 7 is not in the profile table (1 profiles)"},
        {"icc blend space", [](Document& d) { outer(d).blend_space = color::IccBased{color::IccProfileId{7}}; },
         "page[0]/op[4]", "ICC profile id 7 is not in the profile table (1 profiles)"},
        {"icc alternate", [](Document& d) {
             std::get<color::Separation>(d.color_spaces[1]).alternate = color::IccBased{color::IccProfileId{1}};
         }, "color_space[1]", "ICC profile id 1 is not in the profile table (1 profiles)"},
        // 21 UnknownColorSpace
        {"cs interpolation", [](Document& d) {
             linear(d).interpolation_space = color::Resource{color::ColorSpaceId{3}};
         }, "page[0]/op[2]", "color space id 3 is not in the color space table (3 color spaces)"},
        {"cs alternate", [](Document& d) { devicen(d).alternate = color::Resource{color::ColorSpaceId{40}}; },
         "color_space[2]", "color space id 40 is not in the color space table (3 color spaces)"},
        // 22 InvalidIccComponents
        {"icc 2", [](Document& d) { d.icc_profiles[0].components = 2; }, "icc_profile[0]",
         "ICC profile has 2 components, not 1, 3, or 4"},
        // 23 ComponentCount
        {"cmyk 3", [](Document& d) {
             op_at<op::Fill>(d, 0).paint = paint::Color{color::DeviceCmyk{}, {0, 0, 1}, red()};
         }, "page[0]/op[0]", "paint.components has 3 entries, expected 4"},
        {"icc range length", [](Document& d) { d.icc_profiles[0].range.pop_back(); }, "icc_profile[0]",
         "range has 5 entries, expected 6"},
        {"stop without space", [](Document& d) { radial(d).stops[1].components = {0.5}; }, "page[0]/op[2]",
         "stops.components has 1 entries, expected 0"},
        {"backdrop count", [](Document& d) { mask(d).backdrop->components.pop_back(); }, "page[0]/op[4]/soft_mask",
         "backdrop.components has 2 entries, expected 3"},
        {"backdrop no space", [](Document& d) { mask(d).group.blend_space.reset(); }, "page[0]/op[4]/soft_mask",
         "backdrop.components has 3 entries, expected 0"},
        {"devicen colour", [](Document& d) {
             std::get<op::Fill>(inner(d).ops[2]).paint = paint::Color{color::Resource{color::ColorSpaceId{2}}, {0}, red()};
         }, "page[0]/op[4]/op[0]/op[2]", "paint.components has 1 entries, expected 3"},
        // 24 InvalidRange
        {"icc min > max", [](Document& d) { d.icc_profiles[0].range[2] = 200; }, "icc_profile[0]",
         "range has a non-finite bound or min > max"},
        {"icc NaN", [](Document& d) { d.icc_profiles[0].range[5] = kNaN; }, "icc_profile[0]",
         "range has a non-finite bound or min > max"},
        {"lab range", [](Document& d) { std::get<color::Lab>(d.color_spaces[0]).range = {0, 1, 5, 4}; },
         "color_space[0]", "range has a non-finite bound or min > max"},
        // 25 InvalidAlternateSpace
        {"alternate devicen", [](Document& d) {
             std::get<color::Separation>(d.color_spaces[1]).alternate = color::Resource{color::ColorSpaceId{2}};
         }, "color_space[1]", "alternate space must not be a Separation or DeviceN space"},
        // 26 DuplicateColorant
        {"cyan twice", [](Document& d) { devicen(d).names = {"Cyan", "Mag\"enta", "Cyan"}; }, "color_space[2]",
         "colorant \"Cyan\" appears more than once"},
        {"quoted escapes", [](Document& d) { devicen(d).names = {"A\"\\\n\x01", "None", "A\"\\\n\x01"}; },
         "color_space[2]", "colorant \"A\\\"\\\\\\n\\u{1}\" appears more than once"},
        // 27 SampledFunctionShape
        {"transfer 2 inputs", [](Document& d) { mask(d).transfer = color::SampledFunction{{2, 2}, 1, {0, 0, 0, 0}}; },
         "page[0]/op[4]/soft_mask", "sampled function maps 2 inputs to 1 outputs, expected 1 to 1"},
        {"tint outputs", [](Document& d) { std::get<color::Separation>(d.color_spaces[1]).tint_transform.outputs = 4; },
         "color_space[1]", "sampled function maps 1 inputs to 4 outputs, expected 1 to 3"},
        // 28 SampledFunctionTooFewSamples
        {"transfer size 1", [](Document& d) { mask(d).transfer = color::SampledFunction{{1}, 1, {0}}; },
         "page[0]/op[4]/soft_mask", "sampled function dimension 0 has 1 samples, need at least 2"},
        {"tint dim 2", [](Document& d) { devicen(d).tint_transform.size = {2, 2, 0}; }, "color_space[2]",
         "sampled function dimension 2 has 0 samples, need at least 2"},
        // 29 SampleCountMismatch
        {"transfer count", [](Document& d) { mask(d).transfer->samples.push_back(0.5); }, "page[0]/op[4]/soft_mask",
         "sampled function has 3 samples, expected 2"},
        {"tint count", [](Document& d) { devicen(d).tint_transform.samples.resize(23); }, "color_space[2]",
         "sampled function has 23 samples, expected 24"},
        {"tint overflow", [](Document& d) {
             devicen(d).tint_transform.size = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
         }, "color_space[2]", "sampled function size overflows (24 samples given)"},
        // 30 TextPaintMismatch
        {"fill missing", [](Document& d) { glyphs(d).fill.reset(); }, "page[0]/op[2]",
         "fill must be present exactly when the text render mode uses it"},
        {"stroke extra", [](Document& d) { glyphs(d).mode = text::TextRenderMode::Fill; }, "page[0]/op[2]",
         "stroke must be present exactly when the text render mode uses it"},
        {"invisible with fill", [](Document& d) {
             glyphs(d).mode = text::TextRenderMode::Invisible;
         }, "page[0]/op[2]", "fill must be present exactly when the text render mode uses it"},
        // 31 TextClipModeOutsideClip
        {"clip mode op", [](Document& d) { page0(d).ops[2] = run(text::TextRenderMode::Clip); }, "page[0]/op[2]",
         "glyph run op uses a clip-adding render mode outside a text clip"},
        {"clip mode free text", [](Document& d) {
             std::get<annotation::FreeTextAnnotation>(page0(d).annotations[3]).runs.push_back(
                 run(text::TextRenderMode::FillClip));
         }, "page[0]/annotation[3]", "glyph run op uses a clip-adding render mode outside a text clip"},
        // 32 TextClipWithoutClipRun
        {"text clip fill only", [](Document& d) {
             op_at<op::Group>(d, 5).clip = op::Clip{op::TextClip{{run()}}};
         }, "page[0]/op[5]", "text clip has no run whose render mode adds to the clip"},
        {"text clip empty", [](Document& d) { op_at<op::Group>(d, 5).clip = op::Clip{op::TextClip{}}; },
         "page[0]/op[5]", "text clip has no run whose render mode adds to the clip"},
        // 33 MaskBackdropOnAlphaMask
        {"alpha backdrop", [](Document& d) { mask(d).kind = op::SoftMaskKind::Alpha; }, "page[0]/op[4]/soft_mask",
         "alpha soft mask has a backdrop"},
        // 34 MaskBackdropNotOpaque
        {"backdrop 254", [](Document& d) { mask(d).backdrop->color.a = 254; }, "page[0]/op[4]/soft_mask",
         "soft mask backdrop is not opaque"},
        // 35 BlendSpaceOnNonIsolatedGroup
        {"non-isolated blend", [](Document& d) { outer(d).isolated = false; }, "page[0]/op[4]",
         "non-isolated group declares a blend space"},
        {"blend in mask ops", [](Document& d) {
             op::Group g;
             g.blend_space = color::DeviceGray{};
             mask(d).group.ops.push_back(g);
         }, "page[0]/op[4]/soft_mask/op[1]", "non-isolated group declares a blend space"},
        // 36 StructureInSoftMask
        {"mask structure", [](Document& d) {
             mask(d).group.structure = annotation::StructureTag{annotation::role::Artifact{}, {}, {}};
         }, "page[0]/op[4]/soft_mask", "soft mask group has a structure tag"},
        // 37 UnexpectedUnknownOp
        {"unknown at 4.0", [](Document& d) { page0(d).ops.push_back(op::UnknownOp{"mesh", nullptr}); },
         "page[0]/op[6]", "op kind \"mesh\" is not part of IR 4.0 or earlier"},
        {"unknown named fill at 4.1", [](Document& d) {
             d.ir_version.minor = 1;
             inner(d).ops.push_back(op::UnknownOp{"fill", nlohmann::json::object()});
         }, "page[0]/op[4]/op[0]/op[4]", "op kind \"fill\" is not part of IR 4.0 or earlier"},
        // 38 ClusterOutOfBounds
        {"cluster 3", [](Document& d) { shaped(d).clusters[1] = 3; }, "page[0]/op[2]",
         "glyph 1 cluster 3 is outside the 3-byte text"},
        {"cluster empty text", [](Document& d) {
             glyphs(d).text.clear();
             shaped(d).clusters = {0, 1};
         }, "page[0]/op[2]", "glyph 1 cluster 1 is outside the 0-byte text"},
        // 39 ClusterNotCharBoundary
        {"cluster 2", [](Document& d) { shaped(d).clusters[0] = 2; }, "page[0]/op[2]",
         "glyph 0 cluster 2 is not on a UTF-8 character boundary"},
        {"clip run cluster", [](Document& d) {
             std::get<text::ShapedGlyphs>(std::get<op::TextClip>(op_at<op::Group>(d, 5).clip->value).runs[1].shaping)
                 .clusters[1] = 2;
         }, "page[0]/op[5]/clip/run[1]", "glyph 1 cluster 2 is not on a UTF-8 character boundary"},
        // 40 GlyphArrayLengthMismatch
        {"arrays", [](Document& d) { shaped(d).offsets.pop_back(); }, "page[0]/op[2]",
         "shaped glyph arrays differ in length: 2 glyph ids, 2 advances, 1 offsets, 2 clusters"},
        // 41 GroupTooDeep
        {"33 levels", [](Document& d) { page0(d).ops = {nested_groups(33)}; }, "page[0]" + repeat("/op[0]", 33),
         "groups nest deeper than 32 levels"},
        {"mask counts a level", [](Document& d) {
             op::Group top = std::get<op::Group>(nested_groups(31));
             op::Group* leaf = &top;
             while (!leaf->ops.empty()) leaf = &std::get<op::Group>(leaf->ops[0]);
             op::SoftMask m;
             m.group.ops.push_back(op::Group{});
             leaf->soft_mask = m;
             page0(d).ops = {std::move(top)};
         }, "page[0]" + repeat("/op[0]", 31) + "/soft_mask/op[0]", "groups nest deeper than 32 levels"},
        // 42 UnknownPageTarget
        {"page target", [](Document& d) {
             std::get<annotation::LinkAnnotation>(page0(d).annotations[0]).target = annotation::PageTarget{2, {}};
         }, "page[0]/annotation[0]", "link targets page index 2 but the document has 2 pages"},
        // 43 InvalidHeadingLevel
        {"heading 7", [](Document& d) { outer(d).structure->role = annotation::role::Heading{7}; }, "page[0]/op[4]",
         "heading level 7 is outside 1..=6"},
        {"heading 0", [](Document& d) { outer(d).structure->role = annotation::role::Heading{0}; }, "page[0]/op[4]",
         "heading level 0 is outside 1..=6"},
        // 44 InvalidOmissionKind
        {"kind upper", [](Document& d) { d.omissions[0].kind = "fontSubstitution"; }, "omission[0]",
         "omission kind \"fontSubstitution\" does not match ^[a-z][a-z0-9_.-]*$"},
        {"kind digit", [](Document& d) { d.omissions[0].kind = "3d"; }, "omission[0]",
         "omission kind \"3d\" does not match ^[a-z][a-z0-9_.-]*$"},
        {"kind empty", [](Document& d) { d.omissions[0].kind.clear(); }, "omission[0]",
         "omission kind \"\" does not match ^[a-z][a-z0-9_.-]*$"},
        // 45 OutsidePage
        {"text rect 0.003", [](Document& d) {
             std::get<annotation::TextAnnotation>(page0(d).annotations[2]).rect = Rect{592.003, 0, 20, 20};
         }, "page[0]/annotation[2]", "rect extends outside the page"},
        {"popup", [](Document& d) {
             std::get<annotation::TextAnnotation>(page0(d).annotations[2]).popup->rect.y = -1;
         }, "page[0]/annotation[2]", "popup.rect extends outside the page"},
        {"quad corner outside", [](Document& d) {
             std::get<annotation::Highlight>(page0(d).annotations[4]).quads[0].bottom_left.y = 800;
         }, "page[0]/annotation[4]", "quads extends outside the page"},
        // 46 InvalidDate
        {"date feb 29", [](Document& d) { note_markup(d).date = "2023-02-29T00:00:00Z"; }, "page[0]/annotation[2]",
         "markup.date is not a YYYY-MM-DDTHH:MM:SS date with a Z or +HH:MM offset"},
        // 47 NoQuads
        {"no quads", [](Document& d) { std::get<annotation::StrikeOut>(page0(d).annotations[6]).quads.clear(); },
         "page[0]/annotation[6]", "text markup annotation has no quads"},
        // 48 DuplicateAnnotationId
        {"duplicate id", [](Document& d) { std::get<annotation::StrikeOut>(page0(d).annotations[6]).markup.id = "a"; },
         "page[0]/annotation[6]", "annotation id \"a\" appears more than once on the page"},
        // 49 UnknownReplyTarget
        {"reply target", [](Document& d) { note_markup(d).reply_to = "zz"; }, "page[0]/annotation[2]",
         "reply_to \"zz\" names no annotation on the page"},
        // 50 ReplyCycle: a -> c -> b -> a; a (annotation 2) comes first
        {"reply cycle", [](Document& d) { note_markup(d).reply_to = "c"; }, "page[0]/annotation[2]",
         "reply_to chain loops back to this annotation"},
        {"reply self", [](Document& d) {
             std::get<annotation::Underline>(page0(d).annotations[5]).markup.id = "u";
             std::get<annotation::Underline>(page0(d).annotations[5]).markup.reply_to = "u";
         }, "page[0]/annotation[5]", "reply_to chain loops back to this annotation"},
        {"reply two", [](Document& d) {
             std::get<annotation::StrikeOut>(page0(d).annotations[7]).markup.reply_to = "e";
         }, "page[0]/annotation[6]", "reply_to chain loops back to this annotation"},
    };
    return list;
}

TEST(Validate, EveryKindHasItsMessageAndLocator) {
    const Document base = valid_document();
    std::set<std::size_t> kinds;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Document d = base;
        c.mutate(d);
        const auto r = d.validate();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().locator, c.locator);
        EXPECT_EQ(validate::message(r.error().kind), c.message);
        EXPECT_EQ(r.error().to_string(), c.locator + ": " + c.message);
        kinds.insert(r.error().kind.index());
    }
    // Every variant of ValidationErrorKind is produced by some case above.
    for (std::size_t k = 0; k < std::variant_size_v<validate::ValidationErrorKind>; ++k) {
        EXPECT_TRUE(kinds.count(k)) << "no case produces kind " << k;
    }
}

struct Passing {
    const char* name;
    std::function<void(Document&)> mutate;
};

TEST(Validate, EdgeCasesThatPass) {
    const Passing list[] = {
        {"stops 0 .5 .5 1", [](Document& d) { radial(d).stops = {stop(0), stop(0.5), stop(0.5), stop(1)}; }},
        {"radial equal centres 0 and 5", [](Document& d) { radial(d).start_radius = 0; radial(d).end_radius = 5; }},
        {"radial apart 0 and 0.1", [](Document& d) {
             radial(d).start_radius = 0;
             radial(d).end_radius = 0.1;
             radial(d).end_center = Point{50, 50};
         }},
        {"radial apart equal radii", [](Document& d) {
             radial(d).start_radius = 3;
             radial(d).end_radius = 3;
             radial(d).end_center = Point{50, 50};
         }},
        {"text rect 0.001 beyond", [](Document& d) {
             std::get<annotation::TextAnnotation>(page0(d).annotations[2]).rect = Rect{592.001, 772.001, 20, 20};
         }},
        {"text rect 0.001 before", [](Document& d) {
             std::get<annotation::TextAnnotation>(page0(d).annotations[2]).rect = Rect{-0.001, -0.001, 20, 20};
         }},
        {"quad on the edge", [](Document& d) {
             std::get<annotation::Highlight>(page0(d).annotations[4]).quads = {
                 annotation::Quad{{612.002, 0}, {0, 792.002}, {-0.002, 0}, {0, -0.002}}};
         }},
        {"omission kind", [](Document& d) { d.omissions[0].kind = "a0_.-z"; }},
        {"omission kind letter", [](Document& d) { d.omissions[0].kind = "x"; }},
        {"zero glyphs", [](Document& d) { glyphs(d).shaping = text::ShapedGlyphs{}; }},
        {"pending", [](Document& d) { glyphs(d).shaping = text::Pending{}; }},
        {"empty text cluster 0", [](Document& d) {
             glyphs(d).text.clear();
             shaped(d).clusters = {0, 0};
         }},
        {"clusters right to left", [](Document& d) { shaped(d).clusters = {1, 0}; }},
        {"miter 1, width 0, phase -5", [](Document& d) {
             stroke_style(d).miter_limit = 1;
             stroke_style(d).width = paint::UserSpace{0};
         }},
        {"hairline", [](Document& d) { stroke_style(d).width = paint::Hairline{}; }},
        {"dash 0 and 2", [](Document& d) { stroke_style(d).dash->array = {0, 2}; }},
        {"close after move", [](Document& d) {
             op_at<op::Fill>(d, 0).path = path::Path{{path::MoveTo{{1, 1}}, path::Close{}}};
         }},
        {"empty path", [](Document& d) { op_at<op::Fill>(d, 0).path = path::Path{}; }},
        {"gray 0 and 1", [](Document& d) {
             op_at<op::Fill>(d, 0).paint = paint::Color{color::DeviceGray{}, {1}, red()};
             inner(d).ops.push_back(
                 op::Fill{path::Path{}, {}, paint::Color{color::DeviceGray{}, {0}, red()}});
         }},
        {"lab L 100", [](Document& d) { std::get<paint::Color>(op_at<op::Stroke>(d, 1).paint).components[0] = 100; }},
        {"32 levels", [](Document& d) { page0(d).ops = {nested_groups(32)}; }},
        {"mask group with blend space", [](Document& d) { mask(d).group.isolated = false; }},
        {"no backdrop, no transfer", [](Document& d) {
             mask(d).kind = op::SoftMaskKind::Alpha;
             mask(d).backdrop.reset();
             mask(d).transfer.reset();
         }},
        {"devicen None None", [](Document& d) { devicen(d).names = {"None", "Cyan", "None"}; }},
        {"link outside page", [](Document& d) {
             std::get<annotation::LinkAnnotation>(page0(d).annotations[1]).rect = Rect{-1000, 5000, 1, 1};
         }},
        {"heading 1 and 6", [](Document& d) {
             outer(d).structure->role = annotation::role::Heading{6};
             op_at<op::Group>(d, 5).structure = annotation::StructureTag{annotation::role::Heading{1}, {}, {}};
         }},
        {"unknown mesh at 4.7", [](Document& d) {
             d.ir_version.minor = 7;
             inner(d).ops.push_back(op::UnknownOp{"mesh", nlohmann::json::array({1, 2.5})});
         }},
        {"reply chain without loop", [](Document& d) {
             std::get<annotation::Underline>(page0(d).annotations[5]).markup.reply_to = "c";
         }},
        {"free text no runs, no background", [](Document& d) {
             auto& box = std::get<annotation::FreeTextAnnotation>(page0(d).annotations[3]);
             box.runs.clear();
             box.background.reset();
         }},
    };
    const Document base = valid_document();
    for (const Passing& p : list) {
        Document d = base;
        p.mutate(d);
        const auto r = d.validate();
        EXPECT_TRUE(r) << p.name << ": " << r.error().to_string();
    }
}

TEST(Validate, MarkupDates) {
    const std::pair<const char*, bool> dates[] = {
        {"2024-02-29T23:59:59Z", true},
        {"2000-02-29T00:00:00Z", true},
        {"2023-01-01T00:00:00+05:30", true},
        {"2024-01-01T00:00:00-05:30", true},
        {"2024-12-31T23:59:59+23:59", true},
        {"0000-01-01T00:00:00Z", true},
        {"2023-02-29T00:00:00Z", false},
        {"1900-02-29T00:00:00Z", false},
        {"2024-04-31T00:00:00Z", false},
        {"2024-00-10T00:00:00Z", false},
        {"2024-13-10T00:00:00Z", false},
        {"2024-01-00T00:00:00Z", false},
        {"2024-01-01T24:00:00Z", false},
        {"2024-01-01T00:60:00Z", false},
        {"2024-01-01T00:00:60Z", false},
        {"2024-01-01T00:00:00.5Z", false},
        {"2024-01-01T00:00:00", false},
        {"2024-01-01 00:00:00Z", false},
        {"2024-01-01T00:00:00z", false},
        {"2024-01-01T00:00:00+24:00", false},
        {"2024-01-01T00:00:00+05:60", false},
        {"2024-01-01T00:00:00+0530", false},
        {"2024-01-01T00:00:00*05:30", false},
        {"2024-1-01T00:00:00Z", false},
        {"+024-01-01T00:00:00Z", false},
        {"2024-01-01T00:00:00Z ", false},
        {"", false},
    };
    const Document base = valid_document();
    for (const auto& [date, ok] : dates) {
        Document d = base;
        note_markup(d).date = date;
        const auto r = d.validate();
        if (ok) {
            EXPECT_TRUE(r) << date << ": " << r.error().to_string();
        } else {
            ASSERT_FALSE(r) << date;
            EXPECT_EQ(r.error().to_string(),
                      "page[0]/annotation[2]: markup.date is not a YYYY-MM-DDTHH:MM:SS date with a Z or +HH:MM offset")
                << date;
        }
    }
}

TEST(Validate, FirstFaultWinsInPassOrder) {
    Document d = valid_document();
    d.omissions[0].reason.clear();
    page0(d).annotations.clear();
    d.pages[1].size.width = 0;
    auto r = d.validate();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().locator, "page[1]");  // pages before omissions

    d.fonts[1].weight = 0;
    r = d.validate();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().locator, "font[1]");  // resources before pages

    // Within a group: transform before clip before opacity.
    Document g = valid_document();
    outer(g).opacity = 2;
    outer(g).clip = op::Clip{op::TextClip{}};
    r = g.validate();
    ASSERT_FALSE(r);
    EXPECT_TRUE(std::holds_alternative<validate::TextClipWithoutClipRun>(r.error().kind));
    outer(g).transform.a = kInf;
    r = g.validate();
    ASSERT_FALSE(r);
    EXPECT_TRUE(std::holds_alternative<validate::NonFinite>(r.error().kind));
}

TEST(Validate, DocumentIsNotChanged) {
    const Document before = valid_document();
    Document d = before;
    outer(d).opacity = 3;
    Document expected = d;
    EXPECT_FALSE(d.validate());
    EXPECT_EQ(d, expected);
}

// --- streaming entry points ------------------------------------------------

TEST(ValidateStreaming, PageResourcesIgnoreThePageList) {
    Document d = valid_document();
    d.pages[0].size.width = kNaN;  // a broken page is not looked at
    EXPECT_TRUE(d.validate_page_resources(5));
    d.pages.clear();
    EXPECT_TRUE(d.validate_page_resources(1));

    auto r = d.validate_page_resources(0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "document: document has no pages");

    d.omissions.push_back(document::Omission{"x", "Bad", "why", {}});
    r = d.validate_page_resources(1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().locator, "omission[1]");

    d.images[0].mime.clear();
    r = d.validate_page_resources(1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "image[0]: mime must not be empty");
}

TEST(ValidateStreaming, ResourcesThenEachPageWithItsIndex) {
    Document d = valid_document();
    const Page page = d.pages[0];
    d.pages.clear();  // pages are streamed, not held
    d.omissions.push_back(document::Omission{"", "x", "y", {}});  // not part of the resource pass

    const auto ctx = validate::validate_resources(d, 3);
    ASSERT_TRUE(ctx) << ctx.error().to_string();
    EXPECT_EQ(ctx->page_count, 3u);
    EXPECT_EQ(ctx->font_count, 2u);
    EXPECT_EQ(ctx->image_count, 2u);
    EXPECT_EQ(ctx->icc_profiles.size(), 1u);
    EXPECT_EQ(ctx->color_spaces.size(), 3u);
    EXPECT_FALSE(ctx->newer_minor);
    EXPECT_TRUE(validate::validate_page(*ctx, 0, page));
    EXPECT_TRUE(validate::validate_page(*ctx, 2, page));
    const auto header = validate::validate_header(d, 3);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->page_count, 3u);

    // Link targets are checked against the declared count.
    Page linked = page;
    std::get<annotation::LinkAnnotation>(linked.annotations[0]).target = annotation::PageTarget{2, {}};
    EXPECT_TRUE(validate::validate_page(*ctx, 1, linked));
    std::get<annotation::LinkAnnotation>(linked.annotations[0]).target = annotation::PageTarget{3, {}};
    auto r = validate::validate_page(*ctx, 1, linked);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(),
              "page[1]/annotation[0]: link targets page index 3 but the document has 3 pages");

    // Locators carry the page index given by the caller.
    Page broken = page;
    std::get<op::Group>(broken.ops[4]).opacity = -1;
    r = validate::validate_page(*ctx, 7, broken);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "page[7]/op[4]: opacity must be in [0, 1], got -1");

    // The unknown-op rule follows the document's minor version.
    Page unknown = page;
    unknown.ops.push_back(op::UnknownOp{"mesh", nullptr});
    EXPECT_FALSE(validate::validate_page(*ctx, 0, unknown));
    d.ir_version.minor = 1;
    const auto newer = validate::validate_resources(d, 3);
    ASSERT_TRUE(newer);
    EXPECT_TRUE(newer->newer_minor);
    EXPECT_TRUE(validate::validate_page(*newer, 0, unknown));
}

TEST(ValidateStreaming, ResourcePassFaults) {
    Document d = valid_document();
    auto r = validate::validate_resources(d, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "document: document has no pages");
    d.ir_version = {2, 9};
    r = validate::validate_resources(d, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "document: ir_version 2.9 is not supported (expected major version 4)");
    d.ir_version = {4, 0};
    std::get<color::Lab>(d.color_spaces[0]).range[0] = kNaN;
    r = validate::validate_resources(d, 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "color_space[0]: range has a non-finite bound or min > max");
}

// --- hostile input -----------------------------------------------------------

// Takes a deep group chain apart one level at a time, so the test does not
// depend on how deep the types' own destructors can recurse.
void dismantle(std::vector<Op>& ops) {
    std::vector<Op> current = std::move(ops);
    ops.clear();
    while (!current.empty()) {
        std::vector<Op> next;
        for (Op& o : current) {
            if (auto* g = std::get_if<op::Group>(&o)) {
                for (Op& child : g->ops) next.push_back(std::move(child));
                g->ops.clear();
                if (g->soft_mask) {
                    next.push_back(std::move(g->soft_mask->group));
                    g->soft_mask.reset();
                }
            }
        }
        current.clear();
        current = std::move(next);
    }
}

// Dismantles on scope exit, also when an assertion ends the test early.
struct DismantleGuard {
    std::vector<Op>& ops;
    ~DismantleGuard() { dismantle(ops); }
};

TEST(ValidateHostile, VeryDeepGroupsAreRefusedWithoutRecursingDeep) {
    constexpr std::size_t kLevels = 200000;
    Document d = valid_document();
    Page& p = page0(d);
    p.ops.clear();
    p.ops.push_back(op::Group{});
    const DismantleGuard guard{p.ops};
    op::Group* leaf = &std::get<op::Group>(p.ops[0]);
    for (std::size_t i = 1; i < kLevels; ++i) {
        leaf->ops.push_back(op::Group{});
        leaf = &std::get<op::Group>(leaf->ops[0]);
    }
    const auto r = d.validate();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "page[0]" + repeat("/op[0]", 33) + ": groups nest deeper than 32 levels");
}

TEST(ValidateHostile, VeryDeepSoftMaskChainIsRefused) {
    constexpr std::size_t kLevels = 200000;
    Document d = valid_document();
    Page& p = page0(d);
    p.ops.clear();
    p.ops.push_back(op::Group{});
    const DismantleGuard guard{p.ops};
    op::Group* leaf = &std::get<op::Group>(p.ops[0]);
    for (std::size_t i = 1; i < kLevels; ++i) {
        leaf->soft_mask.emplace();
        leaf = &leaf->soft_mask->group;
    }
    const auto r = d.validate();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "page[0]/op[0]" + repeat("/soft_mask", 32) + ": groups nest deeper than 32 levels");
}

TEST(ValidateHostile, LongReplyChainsAreCheckedInLinearTime) {
    constexpr std::size_t kCount = 200000;
    Document d = valid_document();
    Page& p = page0(d);
    p.annotations.clear();
    for (std::size_t i = 0; i < kCount; ++i) {
        // Annotation i replies to i + 1; the last one replies to nobody.
        auto m = markup(std::to_string(i), i + 1 < kCount ? std::optional(std::to_string(i + 1)) : std::nullopt);
        p.annotations.push_back(annotation::Highlight{{m, {quad(0, 0)}}});
    }
    EXPECT_TRUE(d.validate());

    // Closing the chain into a loop: annotation 0 is the first on the cycle.
    std::get<annotation::Highlight>(p.annotations.back()).markup.reply_to = "1000";
    auto r = d.validate();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "page[0]/annotation[1000]: reply_to chain loops back to this annotation");

    // A tail leading into a loop: only annotations on the loop are reported.
    std::get<annotation::Highlight>(p.annotations[5]).markup.reply_to = "3";
    r = d.validate();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().locator, "page[0]/annotation[3]");
}

TEST(ValidateHostile, HugeCountsAreCheckedWithoutOverflow) {
    Document d = valid_document();
    // 3 outputs * (2^32 - 1) * (2^32 - 1) / 3 still fits in 64 bits: a real
    // expected count, which the short table does not meet.
    devicen(d).names = {"A", "B"};
    devicen(d).tint_transform.size = {0xFFFFFFFFu, 0x55555555u};
    auto r = d.validate();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(),
              "color_space[2]: sampled function has 24 samples, expected 18446744065119617025");
    // One more sample along the second input overflows.
    devicen(d).tint_transform.size = {0xFFFFFFFFu, 0x55555556u};
    r = d.validate();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "color_space[2]: sampled function size overflows (24 samples given)");
}

TEST(ValidateHostile, NonFiniteNumbersNeverPassAsSignErrors) {
    for (const double bad : {kNaN, kInf, -kInf}) {
        Document d = valid_document();
        outer(d).opacity = bad;
        auto r = d.validate();
        ASSERT_FALSE(r);
        EXPECT_TRUE(std::holds_alternative<validate::NonFinite>(r.error().kind));

        d = valid_document();
        radial(d).start_radius = bad;
        r = d.validate();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), "page[0]/op[2]: paint.start_radius is not finite");

        d = valid_document();
        d.icc_profiles[0].range[0] = bad;
        r = d.validate();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), "icc_profile[0]: range has a non-finite bound or min > max");
    }
}

}  // namespace
}  // namespace pelkrender_ir
