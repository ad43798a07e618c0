#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pelkrender_fonts/set.hpp"
#include "pelkrender_raster/raster.hpp"
#include "raster_test_util.hpp"

namespace {

using namespace raster_test;

std::pair<std::uint32_t, std::uint32_t> png_size(const base::Bytes& b) {
    auto be = [&](std::size_t i) {
        return std::uint32_t(b[i]) << 24 | std::uint32_t(b[i + 1]) << 16 | std::uint32_t(b[i + 2]) << 8 | b[i + 3];
    };
    return {be(16), be(20)};
}

TEST(RasterBackend, PixelSizeRoundsHalvesAway) {
    struct Case {
        double w, h, dpi;
        std::uint32_t pw, ph;
    };
    const Case cases[] = {
        {612, 792, 96, 816, 1056},
        {612, 792, 150, 1275, 1650},
        {0.5, 3, 72, 1, 3},
        {10.5, 2.4999, 72, 11, 2},
    };
    for (const auto& c : cases) {
        auto out = backend(c.dpi).paint(one_page(c.w, c.h));
        ASSERT_TRUE(out) << out.error().to_string();
        EXPECT_EQ(png_size(std::get<ir::backend::PageFile>(out->parts[0]).bytes), std::make_pair(c.pw, c.ph))
            << c.w << "x" << c.h << " at " << c.dpi;
    }
}

TEST(RasterBackend, PageSizeRefusals) {
    struct Case {
        double w, h;
        const char* message;
    };
    const Case cases[] = {
        {0.49, 10, "page size 0x0 cannot be rasterized"},
        {10, 1e12, "page size 0x0 cannot be rasterized"},
        {11585, 11586, "image-pixel-limit: page size 11585x11586 exceeds 134217728 pixels"},
        {134217729, 1, "image-pixel-limit: page size 134217729x1 exceeds 134217728 pixels"},
    };
    for (const auto& c : cases) {
        auto out = backend(72).paint(one_page(c.w, c.h));
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().to_string(), c.message);
    }
    // A later page fails the whole call: no parts from the earlier ones.
    auto doc = one_page(10, 10);
    doc.pages.push_back(one_page(0.2, 10).pages[0]);
    EXPECT_FALSE(backend(72).paint(doc));
}

TEST(RasterBackend, ConstructionRefusals) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const std::pair<double, const char*> dpis[] = {{0, "0"}, {-72, "-72"}, {inf, "inf"}, {nan, "NaN"}, {-0.5, "-0.5"}};
    for (const auto& [dpi, text] : dpis) {
        auto b = pr::RasterBackend::make(nullptr, dpi, pr::RasterFormat::png());
        ASSERT_FALSE(b);
        EXPECT_EQ(b.error().to_string(), std::string("DPI must be finite and positive, got ") + text);
    }
    for (int q : {0, 101, 255}) {
        auto b = pr::RasterBackend::make(nullptr, 96, pr::RasterFormat::jpeg(std::uint8_t(q)));
        ASSERT_FALSE(b);
        EXPECT_EQ(b.error().to_string(), "JPEG quality must be in 1..=100, got " + std::to_string(q));
    }
    EXPECT_TRUE(pr::RasterBackend::make(nullptr, 96, pr::RasterFormat::jpeg(1)));
    EXPECT_TRUE(pr::RasterBackend::make(nullptr, 96, pr::RasterFormat::jpeg(100)));
    EXPECT_TRUE(pr::RasterBackend::make(nullptr, 1e-3, pr::RasterFormat::bmp()));
}

TEST(RasterBackend, HoldsTheFontSetItIsGiven) {
    auto fonts = std::make_shared<const pelkrender_fonts::set::FontSet>(pelkrender_fonts::set::FontSet::bundled());
    auto b = pr::RasterBackend::make(fonts, 96, pr::RasterFormat::png());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->fonts().get(), fonts.get());
    EXPECT_EQ(b->dpi(), 96);
}

TEST(RasterBackend, InvalidDocumentPaintsNothing) {
    auto doc = one_page(100, 100, {fill_rect({0, 0, 10, 10}, rgba(0, 0, 0))});
    doc.pages[0].ops.push_back(ir::op::ImageOp{{3}, {0, 0, 5, 5}});
    auto out = backend(72).paint(doc);
    ASSERT_FALSE(out);
    const std::string msg = out.error().to_string();
    EXPECT_EQ(msg.rfind("invalid display list: page[0]/op[1]", 0), 0u) << msg;
}

TEST(RasterBackend, OnePagePartPerPageInOrder) {
    auto doc = one_page(10, 10);
    doc.pages.push_back(doc.pages[0]);
    doc.pages.push_back(doc.pages[0]);
    for (auto f : {pr::RasterFormat::png(), pr::RasterFormat::jpeg(90), pr::RasterFormat::bmp()}) {
        auto out = backend(72, f).paint(doc);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->parts.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(std::get<ir::backend::PageFile>(out->parts[i]).page, i);
    }
}

TEST(RasterBackend, EmptyPageTransparentInPngWhiteElsewhere) {
    const auto doc = one_page(4, 3);
    const auto png = paint(doc).image;
    ASSERT_EQ(png.rgba.size(), 4u * 3 * 4);
    for (auto b : png.rgba) EXPECT_EQ(b, 0);
    auto bmp = backend(72, pr::RasterFormat::bmp()).paint(doc);
    ASSERT_TRUE(bmp);
    const auto& bytes = std::get<ir::backend::PageFile>(bmp->parts[0]).bytes;
    ASSERT_EQ(bytes.size(), 54u + 3 * 12);
    for (std::size_t row = 0; row < 3; ++row)
        for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(bytes[54 + row * 12 + i], 255) << row << " " << i;
}

TEST(RasterBackend, StraightAlphaAndFlattening) {
    // Premultiplied (128, 0, 0, 128) reads back as straight (255, 0, 0, 128).
    const auto doc = one_page(4, 4, {fill_rect({0, 0, 4, 4}, rgba(255, 0, 0, 128))});
    const auto png = paint(doc).image;
    const std::uint8_t* p = png.at(1, 1);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[3], 128);
    // In BMP it is composited over white: (255, 127, 127), stored b, g, r.
    auto bmp = backend(72, pr::RasterFormat::bmp()).paint(doc);
    ASSERT_TRUE(bmp);
    const auto& bytes = std::get<ir::backend::PageFile>(bmp->parts[0]).bytes;
    EXPECT_EQ(bytes[54], 127);
    EXPECT_EQ(bytes[55], 127);
    EXPECT_EQ(bytes[56], 255);
}

TEST(RasterBackend, UnknownOpRecordedAndLaterOpsPainted) {
    auto doc = one_page(10, 10);
    doc.ir_version.minor = 1;
    ir::op::UnknownOp unknown;
    unknown.kind = "mesh_gradient";
    doc.pages[0].ops.push_back(std::move(unknown));
    doc.pages[0].ops.push_back(fill_rect({0, 0, 10, 10}, rgba(0, 0, 255)));
    const auto r = paint(doc);
    ASSERT_EQ(r.omissions.size(), 1u);
    EXPECT_EQ(r.omissions[0],
              (ir::document::Omission{"page[0]/op[0]", "unknown_op",
                                      "op kind mesh_gradient from a newer minor IR version was not painted",
                                      ir::document::Severity::Error}));
    EXPECT_EQ(r.image.at(5, 5)[2], 255);
    EXPECT_EQ(r.image.at(5, 5)[3], 255);
}

TEST(RasterBackend, OmissionsPerOpWithLocators) {
    ir::paint::Color cmyk;
    cmyk.space = ir::color::ColorSpace{ir::color::DeviceCmyk{}};
    cmyk.components = {0, 0, 0, 1};
    cmyk.fallback = rgba(0, 0, 0);
    ir::path::Path lone;
    lone.segments.push_back(ir::path::MoveTo{{1, 1}});
    auto doc = one_page(10, 10,
                        {fill_rect({0, 0, 5, 5}, cmyk), fill_rect({5, 5, 5, 5}, cmyk),
                         ir::op::Fill{lone, ir::path::FillRule::NonZero, rgba(1, 2, 3)}});
    const auto r = paint(doc);
    ASSERT_EQ(r.omissions.size(), 3u);
    const char* reason = "declared color space was painted using its sRGB fallback";
    EXPECT_EQ(r.omissions[0], (ir::document::Omission{"page[0]/op[0]", "color_space", reason}));
    EXPECT_EQ(r.omissions[1], (ir::document::Omission{"page[0]/op[1]", "color_space", reason}));
    EXPECT_EQ(r.omissions[2],
              (ir::document::Omission{"page[0]/op[2]", "path", "path could not be converted for rasterization"}));
    EXPECT_EQ(r.image.at(2, 2)[3], 255);
    EXPECT_EQ(r.image.at(7, 7)[3], 255);
}

TEST(RasterBackend, HairlineIsOneDevicePixel) {
    // At 144 dpi the hairline is 0.5 user units: one pixel centred on y = 10.5.
    ir::paint::StrokeStyle style;
    style.width = ir::paint::Hairline{};
    auto doc = one_page(20, 20, {ir::op::Stroke{ir::path::Path::line({1, 5.25}, {19, 5.25}), style, rgba(0, 0, 0)}});
    const auto img = paint(doc, 144).image;
    EXPECT_EQ(img.at(20, 10)[3], 255);
    EXPECT_EQ(img.at(20, 9)[3], 0);
    EXPECT_EQ(img.at(20, 11)[3], 0);
}

TEST(RasterBackend, HugeBackgroundCoversThePage) {
    auto doc = one_page(100, 100, {fill_rect({-1e9, -1e9, 2e9, 2e9}, rgba(0, 128, 0))});
    const auto img = paint(doc).image;
    for (std::uint32_t y = 0; y < 100; ++y)
        for (std::uint32_t x = 0; x < 100; ++x) ASSERT_EQ(img.at(x, y)[3], 255) << x << "," << y;
}

TEST(RasterBackend, PagesWiderThanTheRasteriserAreDrawnInTiles) {
    // 40000 pixels wide: past the rasteriser's 32767-pixel side.
    auto doc = one_page(40000, 4, {fill_rect({32000, 1, 2000, 2}, rgba(0, 0, 255))});
    const auto img = paint(doc).image;
    ASSERT_EQ(img.width, 40000u);
    for (std::uint32_t x : {32000u, 32766u, 32767u, 32768u, 33999u}) EXPECT_EQ(img.at(x, 2)[3], 255) << x;
    EXPECT_EQ(img.at(31999, 2)[3], 0);
    EXPECT_EQ(img.at(34000, 2)[3], 0);
    EXPECT_EQ(img.at(33000, 0)[3], 0);
}

TEST(RasterBackend, GradientInterpolationSpaceRecorded) {
    ir::paint::LinearGradient g;
    g.start = {0, 0};
    g.end = {10, 0};
    g.stops = {{0, rgba(255, 0, 0), {1, 0, 0, 0}}, {1, rgba(0, 0, 255), {0, 0, 0, 1}}};
    g.interpolation_space = ir::color::ColorSpace{ir::color::DeviceCmyk{}};
    const auto r = paint(one_page(10, 4, {fill_rect({0, 0, 10, 4}, g)}));
    ASSERT_EQ(r.omissions.size(), 1u);
    EXPECT_EQ(r.omissions[0].reason, "gradient was interpolated using sRGB fallbacks");
    EXPECT_GT(r.image.at(0, 2)[0], 200);
    EXPECT_GT(r.image.at(9, 2)[2], 200);
}

TEST(RasterBackend, TiffIsOneFileForTheDocument) {
    auto doc = one_page(2, 2);
    doc.pages.push_back(doc.pages[0]);
    doc.pages.push_back(doc.pages[0]);
    auto out = backend(72, pr::RasterFormat::tiff(false)).paint(doc);
    ASSERT_TRUE(out) << out.error().to_string();
    ASSERT_EQ(out->parts.size(), 1u);
    const auto& bytes = std::get<ir::backend::WholeFile>(out->parts[0]).bytes;
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes[0], 'I');
    EXPECT_EQ(bytes[2], 42);
}

}  // namespace
