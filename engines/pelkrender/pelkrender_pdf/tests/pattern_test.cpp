#include <gtest/gtest.h>

#include <fmt/format.h>

#include "pdf_test_util.hpp"
#include "pelkrender_pdf/painter.hpp"
#include "pelkrender_pdf/renderer.hpp"

namespace {

namespace ir = pelkrender_ir;
using namespace pelkrender_pdf;
using ir::paint::Extend;

struct Fixture {
    ir::document::Document doc = make();
    PdfBackend backend;
    renderer::Renderer r = renderer::Renderer::make(doc, backend);
    painter::Painter p = painter::Painter::for_page(r, 0, 400);

    static ir::document::Document make() {
        ir::document::Document d;
        d.pages.push_back(ir::document::Page{{600, 400}, std::nullopt, {}, {}});
        d.images.push_back(ir::resource::ImageResource{ir::resource::KeyedImage{"k"}, "image/png", std::nullopt});
        d.images.push_back(ir::resource::ImageResource{ir::resource::EmbeddedImage{}, "image/png", std::nullopt});
        return d;
    }
    std::string object(std::uint64_t n) {
        const auto range = *r.pdf.objects()[n - 1];
        std::string s(range.length, '\0');
        EXPECT_TRUE(r.pdf.read_at(range.offset, std::span(reinterpret_cast<base::Byte*>(s.data()), s.size())));
        return s;
    }
    // The objects written so far, by number.
    std::vector<std::string> objects() {
        std::vector<std::string> out;
        for (std::size_t n = 1; n <= r.pdf.objects().size(); ++n)
            out.push_back(r.pdf.objects()[n - 1] ? object(n) : std::string());
        return out;
    }
};

ir::paint::GradientStop stop(double offset, std::uint8_t alpha = 255) {
    return ir::paint::GradientStop{offset, {10, 20, 30, alpha}, {}};
}

TEST(GradientPaint, PatternMatrixStopsAndExtensionLimit) {
    struct Case {
        const char* name;
        ir::paint::Paint paint;
        bool limited;
    };
    const Case cases[] = {
        {"pad never widens", ir::paint::LinearGradient{{0, 0}, {0.1, 0}, {stop(0), stop(1)}, Extend::Pad, {}}, false},
        {"short repeat is clamped",
         ir::paint::LinearGradient{{0, 0}, {0.1, 0}, {stop(0), stop(1)}, Extend::Repeat, {}}, true},
        {"reflect across the page fits",
         ir::paint::LinearGradient{{0, 0}, {100, 0}, {stop(0), stop(1)}, Extend::Reflect, {}}, false},
        {"radial repeat", ir::paint::RadialGradient{{300, 200}, 0, {300, 200}, 50, {stop(0), stop(1)}, Extend::Repeat, {}},
         false},
        {"tiny radial repeat is clamped",
         ir::paint::RadialGradient{{300, 200}, 0, {300, 200}, 0.01, {stop(0), stop(1)}, Extend::Repeat, {}}, true},
    };
    for (const auto& c : cases) {
        Fixture f;
        const auto set = painter::set_paint(f.p, c.paint, false, "page[0]/op[3]");
        ASSERT_TRUE(std::holds_alternative<painter::Painted>(set)) << c.name;
        EXPECT_FALSE(std::get<painter::Painted>(set).ext_gstate) << c.name;
        const auto objects = f.objects();
        const std::string& pattern = objects.back();
        const auto sh = std::stoull(pattern.substr(pattern.find("/Shading ") + 9));
        EXPECT_EQ(pattern, "<< /Type /Pattern /PatternType 2 /Shading " + std::to_string(sh) +
                               " 0 R /Matrix [1 0 0 -1 0 400] >>")
            << c.name;
        EXPECT_EQ(f.p.content, "/Pattern cs /P" + std::to_string(objects.size()) + " scn\n") << c.name;
        ASSERT_EQ(f.r.omissions.size(), c.limited ? 1u : 0u) << c.name;
        if (c.limited) {
            const auto& o = f.r.omissions[0];
            EXPECT_EQ(o.kind, "gradient_extend");
            EXPECT_EQ(o.reason, "repeat/reflect extension was limited to 4096 periods; the rest pads");
            EXPECT_EQ(o.locator, "page[0]/op[3]");
            EXPECT_EQ(o.severity, ir::document::Severity::Warning);
        }
        const std::string shading = f.object(sh);
        if (std::holds_alternative<ir::paint::LinearGradient>(c.paint) &&
            std::get<ir::paint::LinearGradient>(c.paint).extend == Extend::Pad) {
            EXPECT_NE(shading.find("/Domain [0 1]"), std::string::npos) << c.name << ": " << shading;
        }
        if (c.limited) {
            EXPECT_NE(shading.find("/Domain [0 2048.5]"), std::string::npos) << c.name << ": " << shading;
        }
    }
}

TEST(GradientPaint, TranslucentStopsAddALuminosityMask) {
    Fixture f;
    const ir::paint::Paint paint =
        ir::paint::LinearGradient{{0, 0}, {100, 0}, {stop(0, 255), stop(1, 0)}, Extend::Pad, {}};
    const auto set = painter::set_paint(f.p, paint, true, "page[0]/op[0]");
    ASSERT_TRUE(std::holds_alternative<painter::Painted>(set));
    EXPECT_TRUE(std::get<painter::Painted>(set).ext_gstate);
    EXPECT_TRUE(f.r.page_transparency);
    const auto objects = f.objects();
    const std::string& gs = objects.back();
    const auto form = std::stoull(gs.substr(gs.find("/G ") + 3));
    EXPECT_EQ(gs, "<< /SMask << /Type /Mask /S /Luminosity /G " + std::to_string(form) + " 0 R >> >>");
    const std::string form_body = f.object(form);
    const auto gray = std::stoull(form_body.substr(form_body.find("/Shading << /Sh") + 15));
    EXPECT_NE(form_body.find("/BBox [0 0 600 400] /Group << /S /Transparency /CS /DeviceGray >>"), std::string::npos)
        << form_body;
    EXPECT_EQ(pdf_test::stream_data(form_body), "/Sh" + std::to_string(gray) + " sh");
    EXPECT_NE(f.object(gray).find("/ColorSpace /DeviceGray"), std::string::npos);
    const auto pattern = std::stoull(f.p.content.substr(f.p.content.find(" /P") + 3));
    EXPECT_EQ(f.p.content, fmt::format("/Pattern CS /P{} SCN\n/G{} gs\n", pattern, objects.size()));
    EXPECT_TRUE(f.object(pattern).starts_with("<< /Type /Pattern /PatternType 2 "));
}

TEST(ImagePaint, CellsOfRepeatReflectAndPad) {
    const std::string repeat = "q 20 0 0 -10 0 10 cm /X7 Do Q\n";
    const std::string reflect = "q 20 0 0 -10 0 10 cm /X7 Do Q\nq -20 0 0 -10 40 10 cm /X7 Do Q\n"
                                "q 20 0 0 10 0 10 cm /X7 Do Q\nq -20 0 0 10 40 10 cm /X7 Do Q\n";
    struct Case {
        Extend extend;
        std::string box, steps, cell;
    };
    const Case cases[] = {
        {Extend::Repeat, "[0 0 20 10]", "/XStep 20 /YStep 10", repeat},
        {Extend::Reflect, "[0 0 40 20]", "/XStep 40 /YStep 20", reflect},
        {Extend::Pad, "[-5 -10 595 390]", "/XStep 600 /YStep 400", ""},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.r.images = {std::nullopt, renderer::EmbeddedImage{7, 4, 2}};
        const ir::paint::Paint paint = ir::paint::ImagePaint{{1}, {5, 10, 20, 10}, c.extend};
        const auto set = painter::set_paint(f.p, paint, false, "page[0]/op[0]");
        ASSERT_TRUE(std::holds_alternative<painter::Painted>(set));
        const std::string pattern = f.object(f.r.pdf.objects().size());
        EXPECT_NE(pattern.find("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox " + c.box + " " + c.steps +
                               " /Matrix [1 0 0 -1 5 390] /Resources << /XObject << /X7 7 0 R >> >>"),
                  std::string::npos)
            << pattern;
        if (!c.cell.empty()) {
            EXPECT_EQ(pdf_test::stream_data(pattern), c.cell);
        } else {
            // Nine regions: the image, the first and last columns and rows
            // stretched, and the corners.
            const std::string cell = pdf_test::stream_data(pattern);
            EXPECT_EQ(std::count(cell.begin(), cell.end(), 'W'), 9) << cell;
            EXPECT_NE(cell.find("q 0 0 20 10 re W n\nq 20 0 0 -10 0 10 cm /X7 Do Q\nQ\n"), std::string::npos) << cell;
            EXPECT_NE(cell.find("q -5 0 5 10 re W n\nq 20 0 0 -10 -5 10 cm /X7 Do Q\nQ\n"), std::string::npos) << cell;
        }
    }
}

TEST(ImagePaint, PadSegments) {
    using S = painter::PadSegment;
    EXPECT_EQ(painter::pad_segments(0, 10, 10, 4), (std::vector<S>{{0, 10, 0, 10}}));
    EXPECT_EQ(painter::pad_segments(-2, 13, 10, 4), (std::vector<S>{{0, 10, 0, 10}, {-2, 0, -2, 8}, {10, 13, 1, 12}}));
}

TEST(ImageOp, PlacementPlaceholderAndMissingImages) {
    Fixture f;
    f.r.images = {std::nullopt, std::nullopt, renderer::EmbeddedImage{9, 3, 3}};
    f.doc.images.push_back(f.doc.images[1]);
    f.p.paint_op(ir::op::ImageOp{{2}, {10, 20, 100, 50}}, "page[0]/op[0]");
    EXPECT_EQ(f.p.content, "q 100 0 0 -50 10 70 cm /X9 Do Q\n");
    EXPECT_EQ(f.p.resources.xobject.at("X9"), 9u);

    f.p.content.clear();
    f.p.paint_op(ir::op::ImageOp{{0}, {0, 0, 288, 190.8}}, "page[0]/op[1]");
    EXPECT_EQ(f.p.content,
              "q 1 1 1 rg 0 0 0 RG 0.96 w [] 0 d 0 J 0 j 0.48 0.48 287.04 189.84 re B\n"
              "1 w 7 7 14 16 re S 1 0 0 RG 2 w 11 12 m 17 18 l 17 12 m 11 18 l S Q\n");
    f.p.content.clear();
    f.p.paint_op(ir::op::ImageOp{{1}, {0, 0, 0, 10}}, "page[0]/op[2]");
    EXPECT_EQ(f.p.content, "");
    const ir::paint::Paint missing = ir::paint::ImagePaint{{1}, {0, 0, 5, 5}, Extend::Repeat};
    f.p.paint_op(ir::op::Fill{ir::path::Path{{ir::path::MoveTo{{0, 0}}}}, ir::path::FillRule::NonZero, missing},
                 "page[0]/op[3]");
    EXPECT_EQ(f.p.content, "q\nQ\n");

    ASSERT_EQ(f.r.omissions.size(), 3u);
    const std::pair<const char*, const char*> expected[] = {
        {"external_image", "image[0] could not be embedded; its content was not painted"},
        {"image", "image[1] could not be embedded; its content was not painted"},
        {"image", "image[1] could not be embedded; its content was not painted"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(f.r.omissions[i].kind, expected[i].first);
        EXPECT_EQ(f.r.omissions[i].reason, expected[i].second);
        EXPECT_EQ(f.r.omissions[i].severity, ir::document::Severity::Error);
    }
    EXPECT_EQ(f.r.omissions[2].locator, "page[0]/op[3]");
}

}  // namespace
