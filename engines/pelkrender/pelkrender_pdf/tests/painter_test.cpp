#include "pelkrender_pdf/painter.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "pelkrender_pdf/color.hpp"
#include "pelkrender_pdf/renderer.hpp"
#include "pdf_test_util.hpp"

namespace {

namespace ir = pelkrender_ir;
using namespace pelkrender_pdf;
using ir::geometry::Point;

ir::document::Document one_page(double w = 612, double h = 792) {
    ir::document::Document d;
    d.pages.push_back(ir::document::Page{{w, h}, std::nullopt, {}, {}});
    return d;
}

struct Fixture {
    ir::document::Document doc = one_page();
    PdfBackend backend;
    renderer::Renderer r = renderer::Renderer::make(doc, backend);
    painter::Painter p = painter::Painter::for_page(r, 0, 792);
};

ir::path::Path triangle() {
    return ir::path::Path{{ir::path::MoveTo{{0, 0}}, ir::path::LineTo{{10, 0}}, ir::path::LineTo{{0, 10}},
                           ir::path::Close{}}};
}

std::string read_object(renderer::Renderer& r, std::uint64_t n) {
    const auto range = *r.pdf.objects()[n - 1];
    std::string s(range.length, '\0');
    EXPECT_TRUE(r.pdf.read_at(range.offset, std::span(reinterpret_cast<base::Byte*>(s.data()), s.size())));
    return s;
}

TEST(Painter, FillStrokeAndPathGolden) {
    struct Case {
        const char* name;
        ir::op::Op op;
        std::string content;
    };
    ir::paint::StrokeStyle round{ir::paint::UserSpace{0.5}, ir::paint::LineCap::Round, ir::paint::LineJoin::Bevel,
                                 4.0, std::nullopt};
    ir::paint::StrokeStyle hair{ir::paint::Hairline{}, ir::paint::LineCap::Square, ir::paint::LineJoin::Miter, 10.0,
                                ir::paint::Dash{{3, 1.5}, 0.25}};
    const Case cases[] = {
        {"even-odd red fill", ir::op::Fill{triangle(), ir::path::FillRule::EvenOdd, ir::paint::Rgba{255, 0, 0, 255}},
         "q\n1 0 0 rg\n0 0 m\n10 0 l\n0 10 l\nh\nf*\nQ\n"},
        {"non-zero gray colour",
         ir::op::Fill{ir::path::Path{{ir::path::MoveTo{{1, 2}}}}, ir::path::FillRule::NonZero,
                      ir::paint::Color{ir::color::DeviceGray{}, {0.25}, {0, 0, 0, 255}}},
         "q\n0.25 g\n1 2 m\nf\nQ\n"},
        {"round stroke",
         ir::op::Stroke{ir::path::Path{{ir::path::MoveTo{{0, 0}}, ir::path::QuadTo{{3, 3}, {6, 0}}}}, round,
                        ir::paint::Color{ir::color::DeviceCmyk{}, {0, 0.5, 1, 0}, {0, 0, 0, 255}}},
         "q\n0.5 w\n1 J\n2 j\n4 M\n[] 0 d\n0 0.5 1 0 K\n0 0 m\n2 2 4 2 6 0 c\nS\nQ\n"},
        {"hairline dashed cubic",
         ir::op::Stroke{ir::path::Path{{ir::path::MoveTo{{1, 1}}, ir::path::CubicTo{{2, 2}, {3, 3}, {4, 1}}}}, hair,
                        ir::paint::Rgba{0, 0, 255, 255}},
         "q\n0 w\n2 J\n0 j\n10 M\n[3 1.5] 0.25 d\n0 0 1 RG\n1 1 m\n2 2 3 3 4 1 c\nS\nQ\n"},
        {"close then line from the subpath start",
         ir::op::Fill{ir::path::Path{{ir::path::MoveTo{{5, 5}}, ir::path::LineTo{{9, 5}}, ir::path::Close{},
                                      ir::path::QuadTo{{8, 8}, {11, 5}}}},
                      ir::path::FillRule::NonZero, ir::paint::Rgba{0, 0, 0, 255}},
         "q\n0 0 0 rg\n5 5 m\n9 5 l\nh\n7 7 9 7 11 5 c\nf\nQ\n"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.p.paint_op(c.op, "page[0]/op[0]");
        EXPECT_EQ(f.p.content, c.content) << c.name;
        EXPECT_TRUE(f.r.omissions.empty()) << c.name;
    }
}

TEST(Painter, AlphaStatesAreSharedAcrossTheDocument) {
    Fixture f;
    const ir::op::Op op = ir::op::Fill{triangle(), ir::path::FillRule::NonZero, ir::paint::Rgba{0, 128, 0, 128}};
    f.p.paint_op(op, "page[0]/op[0]");
    auto second = painter::Painter::for_page(f.r, 0, 792);
    second.paint_op(op, "page[0]/op[1]");
    ASSERT_EQ(f.r.ext_gstates.size(), 1u);
    EXPECT_EQ(f.r.ext_gstates.begin()->first, "<< /ca 0.501961 >>");
    const auto n = f.r.ext_gstates.begin()->second;
    const std::string g = "/G" + std::to_string(n) + " gs\n";
    EXPECT_EQ(f.p.content, "q\n0 0.501961 0 rg\n" + g + "0 0 m\n10 0 l\n0 10 l\nh\nf\nQ\n");
    EXPECT_EQ(second.content, f.p.content);
    EXPECT_TRUE(f.r.page_transparency);
    EXPECT_EQ(renderer::resource_dictionary(second.resources),
              "/ExtGState << /G" + std::to_string(n) + " " + std::to_string(n) + " 0 R >>");
}

TEST(Painter, UnknownOpIsReportedAndNotPainted) {
    Fixture f;
    f.p.paint_op(ir::op::UnknownOp("sparkle", nlohmann::json()), "page[0]/op[3]");
    EXPECT_EQ(f.p.content, "");
    ASSERT_EQ(f.r.omissions.size(), 1u);
    EXPECT_EQ(f.r.omissions[0],
              (ir::document::Omission{"page[0]/op[3]", "unknown_op",
                                      "op kind sparkle from a newer minor IR version was not painted",
                                      ir::document::Severity::Error}));
}

TEST(Painter, PlainGroupWithTransformAndClip) {
    Fixture f;
    ir::op::Group g;
    g.transform = ir::geometry::Affine{2, 0, 0, 2, 10, 20};
    g.clip = ir::op::Clip{ir::op::PathClip{ir::path::Path{}, ir::path::FillRule::EvenOdd}};
    g.ops.push_back(ir::op::UnknownOp("x", nlohmann::json()));
    f.p.paint_op(ir::op::Op{g}, "page[0]/op[1]");
    EXPECT_EQ(f.p.content, "q\n2 0 0 2 10 20 cm\n0 0 0 0 re\nW* n\nQ\n");
    ASSERT_EQ(f.r.omissions.size(), 1u);
    EXPECT_EQ(f.r.omissions[0].locator, "page[0]/op[1]/op[0]");
    EXPECT_EQ(f.p.ctm, (ir::geometry::Affine{1, 0, 0, -1, 0, 792}));
}

TEST(Painter, TransparencyGroupBecomesAForm) {
    Fixture f;
    ir::op::Group g;
    g.opacity = 0.5;
    g.blend_mode = ir::op::BlendMode::Multiply;
    g.ops.push_back(ir::op::Fill{triangle(), ir::path::FillRule::NonZero, ir::paint::Rgba{0, 0, 0, 255}});
    f.p.paint_op(ir::op::Op{g}, "page[0]/op[0]");
    EXPECT_EQ(f.p.content, "q\n/G1 gs\n/X2 Do\nQ\n");
    EXPECT_TRUE(f.r.page_transparency);
    EXPECT_EQ(renderer::resource_dictionary(f.p.resources), "/XObject << /X2 2 0 R >> /ExtGState << /G1 1 0 R >>");
}

// Reserved in order: mask form, (transfer function), ExtGState, group form.
TEST(Painter, SoftMaskedGroupWritesMaskFormStateAndGroupForm) {
    Fixture f;
    ir::op::SoftMask mask;
    mask.kind = ir::op::SoftMaskKind::Luminosity;
    mask.group.ops.push_back(ir::op::Fill{triangle(), ir::path::FillRule::NonZero, ir::paint::Rgba{255, 255, 255, 255}});
    mask.backdrop = ir::op::MaskBackdrop{{255, 0, 0, 255}, {}};
    mask.transfer = ir::color::SampledFunction{{2}, 1, {0, 1}};
    ir::op::Group g;
    g.isolated = true;
    g.ops.push_back(ir::op::Fill{triangle(), ir::path::FillRule::NonZero, ir::paint::Rgba{0, 0, 0, 255}});
    g = std::move(g).with_soft_mask(std::move(mask));
    f.p.paint_op(ir::op::Op{g}, "page[0]/op[0]");
    EXPECT_EQ(f.p.content, "q\n/G3 gs\n/X4 Do\nQ\n");
    EXPECT_EQ(read_object(f.r, 3),
              "<< /ca 1 /CA 1 /BM /Normal /SMask << /Type /Mask /S /Luminosity /G 1 0 R /BC [1 0 0] /TR 2 0 R >> >>");
    const std::string mask_form = read_object(f.r, 1);
    EXPECT_EQ(mask_form.substr(0, 115),
              "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency /CS /DeviceRGB >> "
              "/Resources <<  >>");
    EXPECT_EQ(pdf_test::stream_data(mask_form), "q\nq\n1 1 1 rg\n0 0 m\n10 0 l\n0 10 l\nh\nf\nQ\nQ\n");
    const std::string group_form = read_object(f.r, 4);
    EXPECT_NE(group_form.find("/Group << /S /Transparency /I true /K false /CS /DeviceRGB >>"), std::string::npos)
        << group_form;
}

TEST(Painter, PageAreaInUserSpace) {
    using painter::Box;
    EXPECT_EQ(painter::page_area_in_user_space(ir::geometry::Affine{1, 0, 0, -1, 0, 100}, 50, 100, 0),
              (Box{0, 0, 50, 100}));
    EXPECT_EQ(painter::page_area_in_user_space(ir::geometry::Affine{2, 0, 0, 2, 0, 0}, 50, 100, 10),
              (Box{-5, -5, 30, 55}));
    EXPECT_FALSE(painter::page_area_in_user_space(ir::geometry::Affine{0, 0, 0, 0, 0, 0}, 50, 100, 0));
}

TEST(Renderer, ResourceDictionaryOrdersNamesAsBytes) {
    renderer::ResourceSet set;
    EXPECT_EQ(renderer::resource_dictionary(set), "");
    set.font = {{2, 7}, {10, 9}};
    set.color_space = {{"C4", 4}};
    EXPECT_EQ(renderer::resource_dictionary(set), "/Font << /F10 9 0 R /F2 7 0 R >> /ColorSpace << /C4 4 0 R >>");
}

TEST(Renderer, UriStringEscapes) {
    EXPECT_EQ(renderer::uri_string("http://a/(b)\\\x80"), "(http://a/\\(b\\)\\\\\\200)");
}

// ---- colour spaces ----

ir::color::IccProfile profile(std::uint8_t n) {
    std::vector<double> range;
    for (int i = 0; i < n; ++i) range.insert(range.end(), {0.0, 1.0});
    return ir::color::IccProfile{base::share(base::to_bytes("profile")), n, range};
}

TEST(Color, SpacesAreWrittenOncePerDocument) {
    Fixture f;
    f.doc.icc_profiles = {profile(3), profile(1), profile(4), profile(3)};
    ir::color::SampledFunction tint{{2}, 3, {0, 0, 0, 1, 0.5, 0}};
    f.doc.color_spaces = {ir::color::Lab{{0.95, 1, 1.09}, {0, 0, 0}, {-100, 100, -100, 100}},
                          ir::color::Separation{"Spot Blue 2", ir::color::IccBased{{0}}, tint},
                          ir::color::Lab{}, ir::color::Lab{}};
    auto first = color::color_space(f.r, 4, 1);
    ASSERT_TRUE(first);
    // Profile stream, ICCBased array, function stream, Separation array.
    EXPECT_EQ(std::get<std::uint64_t>(*first), 4u);
    EXPECT_EQ(f.r.color_spaces.size(), 2u);
    EXPECT_EQ(std::get<std::uint64_t>(*color::color_space(f.r, 3, 0)), 2u);
    EXPECT_EQ(std::get<std::uint64_t>(*color::color_space(f.r, 4, 1)), 4u);
    EXPECT_EQ(f.r.pdf.object_count(), 4u);
    // Same index, different tables: different keys.
    EXPECT_EQ(std::get<std::uint64_t>(*color::color_space(f.r, 3, 3)), 6u);
    EXPECT_EQ(std::get<std::uint64_t>(*color::color_space(f.r, 4, 3)), 7u);
    EXPECT_EQ(std::get<std::string>(*color::color_space(f.r, 2, 0)), "DeviceCMYK");
    auto bad = color::color_space(f.r, 3, 9);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), PdfErrorKind::Other);

    ASSERT_TRUE(f.r.pdf.check_io() == std::nullopt);
    std::string sep(f.r.pdf.objects()[3]->length, '\0');
    ASSERT_TRUE(f.r.pdf.read_at(f.r.pdf.objects()[3]->offset,
                                std::span(reinterpret_cast<base::Byte*>(sep.data()), sep.size())));
    EXPECT_EQ(sep, "[/Separation /Spot#20Blue#202 2 0 R 3 0 R]");
    std::string lab(f.r.pdf.objects()[6]->length, '\0');
    auto lab_written = color::color_space(f.r, 4, 0);
    ASSERT_TRUE(lab_written);
    const auto lab_range = *f.r.pdf.objects()[std::get<std::uint64_t>(*lab_written) - 1];
    lab.resize(lab_range.length);
    ASSERT_TRUE(f.r.pdf.read_at(lab_range.offset, std::span(reinterpret_cast<base::Byte*>(lab.data()), lab.size())));
    EXPECT_EQ(lab, "[/Lab << /WhitePoint [0.95 1 1.09] /BlackPoint [0 0 0] /Range [-100 100 -100 100] >>]");
}

TEST(Color, ComponentRanges) {
    auto doc = one_page();
    doc.icc_profiles = {ir::color::IccProfile{nullptr, 3, {0, 1, -2, 2, 0, 5}}};
    doc.color_spaces = {ir::color::Lab{{}, {}, {-10, 20, -30, 40}},
                        ir::color::DeviceN{{"A", "B"}, ir::color::DeviceRgb{}, {}}};
    using V = std::vector<color::Range>;
    EXPECT_EQ(*color::component_ranges(doc, 1, 0), (V(3, {0, 1})));
    EXPECT_EQ(*color::component_ranges(doc, 3, 0), (V{{0, 1}, {-2, 2}, {0, 5}}));
    EXPECT_EQ(*color::component_ranges(doc, 4, 0), (V{{0, 100}, {-10, 20}, {-30, 40}}));
    EXPECT_EQ(*color::component_ranges(doc, 4, 1), (V(2, {0, 1})));
}


TEST(Color, SampledFunctionQuantisesOverTheOutputRanges) {
    Fixture f;
    ir::color::SampledFunction fn{{2}, 3, {50, 0, 0, 100, 130, -130}};
    const auto n = color::sampled_function(f.r, fn, {{0, 100}, {-128, 127}, {5, 5}});
    const std::string body = read_object(f.r, n);
    EXPECT_EQ(body.substr(0, 98),
              "<< /FunctionType 0 /Domain [0 1] /Range [0 100 -128 127 5 5] /Size [2] /BitsPerSample 16 /Filter "
              "/");
    // 50 of 0..100 is 32768; 0 of -128..127 is 32896; lo == hi gives 0;
    // the maximum is FFFF; samples outside the range clamp.
    EXPECT_EQ(pdf_test::stream_data(body), std::string("\x80\x00\x80\x80\x00\x00\xff\xff\xff\xff\x00\x00", 12));
    EXPECT_EQ(color::sampled_function(f.r, ir::color::SampledFunction{{}, 0, {}}, {}), n + 1);
    const std::string empty = read_object(f.r, n + 1);
    EXPECT_NE(empty.find("/Domain [] /Range [0 1] /Size []"), std::string::npos) << empty;
}

TEST(Color, ImageProfileAlternates) {
    Fixture f;
    const base::Bytes data = base::to_bytes("icc");
    EXPECT_EQ(color::icc_image_space(f.r, data, 1), "[/ICCBased 1 0 R]");
    EXPECT_EQ(color::icc_image_space(f.r, data, 4), "[/ICCBased 2 0 R]");
    EXPECT_NE(read_object(f.r, 1).find("<< /N 1 /Alternate /DeviceGray /Filter"), std::string::npos);
    EXPECT_NE(read_object(f.r, 2).find("<< /N 4 /Alternate /DeviceCMYK /Filter"), std::string::npos);
}

}  // namespace
