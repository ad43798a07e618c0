// Image ops: axis-aligned and parallelogram placement, the large-picture
// route, failures and the placeholder.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "pelkrender_raster/image_ops.hpp"
#include "pelkrender_raster/resample.hpp"
#include "raster_test_util.hpp"

namespace {

using namespace raster_test;
namespace io = pr::image_ops;

using Pixel = std::array<std::uint8_t, 4>;

base::Bytes pixels_of(std::uint32_t w, std::uint32_t h, const std::function<Pixel(std::uint32_t, std::uint32_t)>& at) {
    base::Bytes out;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const Pixel p = at(x, y);
            out.insert(out.end(), p.begin(), p.end());
        }
    return out;
}

base::Bytes png_of(std::uint32_t w, std::uint32_t h, const std::function<Pixel(std::uint32_t, std::uint32_t)>& at) {
    auto png = pr::encode_png(w, h, 6, pixels_of(w, h, at));
    EXPECT_TRUE(png);
    return *png;
}

base::Bytes uniform_png(std::uint32_t w, std::uint32_t h, Pixel p) {
    return png_of(w, h, [&](std::uint32_t, std::uint32_t) { return p; });
}

ir::resource::ImageResource resource(base::Bytes bytes, std::string mime = "image/png") {
    return {ir::resource::EmbeddedImage{base::share(std::move(bytes))}, std::move(mime), std::nullopt};
}

// One image op painted straight onto a fresh layer.
struct Scene {
    ir::document::Document doc = one_page(100, 100);
    std::vector<ir::document::Omission> omissions;
    pr::RasterLayer layer;

    Scene(std::uint32_t w, std::uint32_t h, std::vector<ir::resource::ImageResource> images)
        : layer(pr::RasterLayer::make(w, h)) {
        doc.images = std::move(images);
    }
    void paint(ir::geometry::Rect rect, pr::Transform t, std::uint32_t image = 0) {
        pr::PaintingContext ctx{&doc, &omissions, 0, 1.0, 1.0f};
        io::paint_image_op(ctx, layer, ir::op::ImageOp{{image}, rect}, t, "page[0]/op[0]");
    }
    // Straight r, g, b, a.
    Pixel at(std::uint32_t x, std::uint32_t y) const {
        const std::uint8_t* p = layer.pixels.data() + (std::size_t{y} * layer.width + x) * 4;
        Pixel out{p[2], p[1], p[0], p[3]};
        pr::unpremultiply_rgba(out.data(), 1);
        return out;
    }
};

TEST(ImageOps, PlacementBoxes) {
    struct Case {
        const char* name;
        ir::geometry::Rect rect;
        pr::Transform t;
        io::PixelBox box;
    };
    const float s96 = float(96.0 / 72);
    const Case cases[] = {
        // An edge on a pixel boundary takes the pixel beyond it: 0 to 100 is 101 pixels.
        {"covering 0 to 100", {0, 0, 100, 50}, {}, {0, 0, 101, 51}},
        {"400x300 at 96 dpi", {72, 72, 144, 108}, pr::Transform::scale(s96, s96), {96, 96, 289, 241}},
        {"flipped", {72, 72, 144, 108}, {s96, 0, 0, -s96, 0, 600}, {96, 360, 289, 505}},
        {"fractional", {0.5, 0.25, 10, 3.5}, {}, {0, 0, 11, 4}},
    };
    for (const auto& c : cases) {
        const auto p = io::Placement::of(c.rect, c.t);
        EXPECT_TRUE(p.axis_aligned()) << c.name;
        const auto b = io::axis_box(p);
        EXPECT_EQ(b.left, c.box.left) << c.name;
        EXPECT_EQ(b.top, c.box.top) << c.name;
        EXPECT_EQ(b.right, c.box.right) << c.name;
        EXPECT_EQ(b.bottom, c.box.bottom) << c.name;
    }
}

TEST(ImageOps, AxisAlignedDrawsTheResampledPicture) {
    const auto src = pixels_of(400, 300, [](std::uint32_t x, std::uint32_t y) {
        return Pixel{std::uint8_t(x * 7), std::uint8_t(y * 3), std::uint8_t((x ^ y) & 0xFF), 255};
    });
    auto png = pr::encode_png(400, 300, 6, src);
    ASSERT_TRUE(png);
    pr::resample::Straight straight(src, 400, 300, true);
    const auto want = pr::resample::resample(straight, 193, 145);
    ASSERT_TRUE(want);
    const float s = float(96.0 / 72);
    struct Case {
        const char* name;
        pr::Transform t;
        std::uint32_t top;
        bool flipped;
    };
    const Case cases[] = {
        {"upright", pr::Transform::scale(s, s), 96, false},
        {"flipped", {s, 0, 0, -s, 0, 600}, 360, true},
    };
    for (const auto& c : cases) {
        Scene scene(600, 600, {resource(*png)});
        scene.paint({72, 72, 144, 108}, c.t);
        EXPECT_TRUE(scene.omissions.empty()) << c.name;
        for (std::uint32_t y = 0; y < 600; ++y)
            for (std::uint32_t x = 0; x < 600; ++x) {
                const Pixel got = scene.at(x, y);
                const bool in = x >= 96 && x < 289 && y >= c.top && y < c.top + 145;
                if (!in) {
                    ASSERT_EQ(got[3], 0) << c.name << " " << x << "," << y;
                    continue;
                }
                const std::uint32_t row = c.flipped ? 144 - (y - c.top) : y - c.top;
                const std::uint8_t* w = want->data() + (std::size_t{row} * 193 + (x - 96)) * 4;
                ASSERT_EQ(got, (Pixel{w[0], w[1], w[2], w[3]})) << c.name << " " << x << "," << y;
            }
    }
}

TEST(ImageOps, EdgeOnAPixelBoundaryOverdrawsByOne) {
    Scene scene(200, 100, {resource(uniform_png(10, 5, {200, 0, 0, 255}))});
    scene.paint({0, 0, 100, 50}, {});
    for (std::uint32_t x = 0; x < 103; ++x) EXPECT_EQ(scene.at(x, 20)[3], x <= 100 ? 255 : 0) << x;
    for (std::uint32_t y = 0; y < 53; ++y) EXPECT_EQ(scene.at(20, y)[3], y <= 50 ? 255 : 0) << y;
}

TEST(ImageOps, TranslucentPicturesComposeOver) {
    auto doc = one_page(20, 20, {fill_rect({0, 0, 20, 20}, rgba(0, 0, 255)), ir::op::ImageOp{{0}, {2, 2, 10, 10}}});
    doc.images = {resource(uniform_png(4, 4, {255, 0, 0, 128}))};
    const auto out = paint(doc);
    const std::uint8_t* p = out.image.at(5, 5);
    EXPECT_EQ((Pixel{p[0], p[1], p[2], p[3]}), (Pixel{128, 0, 127, 255}));
}

TEST(ImageOps, JpegAndOtherTypesAreDecodedWhole) {
    pr::RgbImage grey{base::Bytes(8 * 8 * 3, 90), 8, 8};
    const auto jpeg = pr::encode_rgb(grey, 1, 95);
    ASSERT_TRUE(jpeg);
    for (const char* mime : {"image/jpeg", "application/octet-stream"}) {
        auto doc = one_page(20, 20, {ir::op::ImageOp{{0}, {0, 0, 16, 16}}});
        doc.images = {resource(*jpeg, mime)};
        const auto out = paint(doc);
        EXPECT_TRUE(out.omissions.empty()) << mime;
        EXPECT_NEAR(out.image.at(8, 8)[0], 90, 3) << mime;
        EXPECT_EQ(out.image.at(8, 8)[3], 255) << mime;
    }
}

base::Bytes png_header(std::uint32_t w, std::uint32_t h) {
    base::Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {w, h})
        for (int k = 3; k >= 0; --k) b.push_back(std::uint8_t(v >> (8 * k)));
    b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    return b;
}

TEST(ImageOps, FailuresDrawThePlaceholder) {
    auto cut = uniform_png(64, 64, {1, 2, 3, 255});
    cut.resize(cut.size() - 30);
    struct Case {
        const char* name;
        ir::resource::ImageResource image;
        std::uint32_t id;
        double width;
        const char* reason;  // nullptr: none
        bool placeholder;
    };
    const Case cases[] = {
        {"id beyond the list", resource(uniform_png(2, 2, {0, 0, 0, 255})), 3, 100, "image resource is unavailable",
         true},
        {"gif", resource(base::Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, "image/gif"), 0, 100,
         "only PNG and JPEG raster images are supported", true},
        {"no header", resource(base::Bytes(40, 7), "application/octet-stream"), 0, 100,
         "PNG has no readable IHDR header", true},
        {"too many pixels", resource(png_header(8192, 4097)), 0, 100,
         "image-pixel-limit: PNG dimensions 8192x4097 exceed 33554432 pixels", true},
        {"data cut short", resource(cut), 0, 100, "could not decode PNG image: image data ended early", true},
        {"external", {ir::resource::KeyedImage{"k"}, "image/png", std::nullopt}, 0, 100,
         "external image resource cannot be resolved by the raster backend", true},
        {"zero width", resource(uniform_png(2, 2, {0, 0, 0, 255})), 0, 0, nullptr, false},
        {"zero width, data cut short", resource(cut), 0, 0, "could not decode PNG image: image data ended early",
         false},
    };
    for (const auto& c : cases) {
        Scene scene(200, 100, {c.image});
        scene.paint({10, 10, c.width, 50}, {}, c.id);
        const auto& omissions = scene.omissions;
        if (c.reason) {
            ASSERT_EQ(omissions.size(), 1u) << c.name;
            EXPECT_EQ(omissions[0].kind, "image") << c.name;
            EXPECT_EQ(omissions[0].reason, c.reason) << c.name;
            EXPECT_EQ(omissions[0].locator, "page[0]/op[0]") << c.name;
            EXPECT_EQ(omissions[0].severity, ir::document::Severity::Warning) << c.name;
        } else {
            EXPECT_TRUE(omissions.empty()) << c.name;
        }
        if (c.placeholder) {
            EXPECT_EQ(scene.at(80, 40), (Pixel{255, 255, 255, 255})) << c.name;
            EXPECT_EQ(scene.at(5, 5)[3], 0) << c.name;
        } else {
            EXPECT_EQ(scene.at(80, 40)[3], 0) << c.name;
        }
    }
}

TEST(ImageOps, PlaceholderIconScale) {
    struct Case {
        const char* name;
        ir::geometry::Rect rect;
        double dpi;
        double icon[4];  // dark pixels away from the frame: x0, y0, x1, y1 in points
    };
    const Case cases[] = {
        // b = 50 / 190.8: the icon spans about 3.7 x 4.2 points.
        {"small frame", {10, 10, 100, 50}, 288, {10 + 7 * 0.26205, 10 + 7 * 0.26205, 10 + 21 * 0.26205, 10 + 23 * 0.26205}},
        // A big frame keeps the icon at b = 1.
        {"big frame", {10, 10, 900, 500}, 72, {17, 17, 31, 33}},
    };
    for (const auto& c : cases) {
        const double s = c.dpi / 72;
        auto doc = one_page(c.rect.x * 2 + c.rect.width, c.rect.y * 2 + c.rect.height,
                            {ir::op::ImageOp{{0}, c.rect}});
        doc.images = {resource(base::Bytes{'G', 'I', 'F', '8', '9', 'a'}, "image/gif")};
        const auto out = paint(doc, c.dpi);
        ASSERT_EQ(out.omissions.size(), 1u);
        double x0 = 1e9, y0 = 1e9, x1 = -1, y1 = -1;
        const double fx0 = c.rect.x * s + 3, fy0 = c.rect.y * s + 3;
        const double fx1 = (c.rect.x + c.rect.width) * s - 3, fy1 = (c.rect.y + c.rect.height) * s - 3;
        for (std::uint32_t y = 0; y < out.image.height; ++y)
            for (std::uint32_t x = 0; x < out.image.width; ++x) {
                if (x < fx0 || x > fx1 || y < fy0 || y > fy1) continue;
                const std::uint8_t* p = out.image.at(x, y);
                ASSERT_EQ(p[3], 255);
                if (p[0] > 128) continue;
                x0 = std::min(x0, double(x)), y0 = std::min(y0, double(y));
                x1 = std::max(x1, x + 1.0), y1 = std::max(y1, y + 1.0);
            }
        const double b = std::min({c.rect.width / 288, c.rect.height / 190.8, 1.0});
        // The icon's strokes reach half their width beyond its rectangle.
        const double tol = b * s + 1;
        EXPECT_NEAR(x0, c.icon[0] * s, tol) << c.name;
        EXPECT_NEAR(y0, c.icon[1] * s, tol) << c.name;
        EXPECT_NEAR(x1, c.icon[2] * s, tol) << c.name;
        EXPECT_NEAR(y1, c.icon[3] * s, tol) << c.name;
        // Outside the frame nothing is drawn.
        EXPECT_EQ(out.image.at(std::uint32_t(c.rect.x * s) - 2, std::uint32_t(c.rect.y * s) + 20)[3], 0) << c.name;
    }
}

pr::Transform rotation(double degrees, float tx, float ty) {
    const double r = degrees * std::numbers::pi / 180;
    return {float(std::cos(r)), float(-std::sin(r)), float(std::sin(r)), float(std::cos(r)), tx, ty};
}

TEST(ImageOps, ParallelogramSpans) {
    struct Case {
        const char* name;
        io::Placement p;
        std::uint32_t width;
        std::vector<io::Span> spans;
    };
    const Case cases[] = {
        // Row 4 is the bottom corner's row; its edges are taken past the corner.
        {"sheared", {0, 0, 4, 2, 0, 4}, 20, {{0, 0, 4}, {1, 0, 4}, {2, 1, 5}, {3, 1, 5}, {4, 2, 6}}},
        // The last row's left end lies one past its right end: one pixel.
        {"diamond", {2, 0, 2, -2, 2, 2}, 20, {{0, 1, 2}, {1, 0, 3}, {2, 0, 3}, {3, 1, 2}, {4, 2, 2}}},
        {"cut at the layer's edges", {0, -1, 2, -2, 2, 2}, 2, {{0, 0, 1}, {1, 0, 1}, {2, 0, 0}, {3, 0, 0}}},
    };
    for (const auto& c : cases) {
        const auto got = io::parallelogram_spans(c.p, c.width, 10);
        ASSERT_EQ(got.size(), c.spans.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].y, c.spans[i].y) << c.name << " " << i;
            EXPECT_EQ(got[i].x0, c.spans[i].x0) << c.name << " " << i;
            EXPECT_EQ(got[i].x1, c.spans[i].x1) << c.name << " " << i;
        }
    }
}

TEST(ImageOps, RotatedPlacement) {
    const Pixel colour{30, 140, 220, 255};
    Scene scene(100, 100, {resource(uniform_png(40, 20, colour))});
    const auto t = rotation(30, 50, 20);
    const ir::geometry::Rect rect{0, 0, 40, 20};
    scene.paint(rect, t);
    EXPECT_TRUE(scene.omissions.empty());
    // Exactly the spans' pixels, each a sample of the picture (no blending).
    std::vector<bool> in(100 * 100);
    for (const auto& sp : io::parallelogram_spans(io::Placement::of(rect, t), 100, 100))
        for (auto x = sp.x0; x <= sp.x1; ++x) in[std::size_t(sp.y) * 100 + std::size_t(x)] = true;
    int count = 0;
    for (std::uint32_t y = 0; y < 100; ++y)
        for (std::uint32_t x = 0; x < 100; ++x) {
            const Pixel p = scene.at(x, y);
            ASSERT_EQ(p, in[y * 100 + x] ? colour : (Pixel{0, 0, 0, 0})) << x << "," << y;
            count += in[y * 100 + x];
        }
    // 800 square pixels plus about half of the 120-pixel perimeter.
    EXPECT_NEAR(count, 800 + 60, 40);
}

TEST(ImageOps, QuarterTurnResamplesAtTheSwappedSize) {
    // Red then blue along the picture's width, which runs down the page.
    Scene scene(60, 40, {resource(png_of(2, 1, [](std::uint32_t x, std::uint32_t) {
                             return x == 0 ? Pixel{255, 0, 0, 255} : Pixel{0, 0, 255, 255};
                         }))});
    const pr::Transform t{0, -1, 1, 0, 30, 5};
    const ir::geometry::Rect rect{0, 0, 20, 10};
    const auto p = io::Placement::of(rect, t);
    EXPECT_FALSE(p.axis_aligned());
    EXPECT_EQ(io::rotated_size(p), std::make_pair(21.0, 11.0));
    scene.paint(rect, t);
    EXPECT_TRUE(scene.omissions.empty());
    int count = 0;
    for (std::uint32_t y = 0; y < 40; ++y)
        for (std::uint32_t x = 0; x < 60; ++x) {
            const bool in = x >= 20 && x <= 30 && y >= 5 && y <= 25;
            EXPECT_EQ(scene.at(x, y)[3], in ? 255 : 0) << x << "," << y;
            count += scene.at(x, y)[3] != 0;
        }
    EXPECT_EQ(count, 11 * 21);
    EXPECT_EQ(scene.at(25, 5), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(scene.at(25, 25), (Pixel{0, 0, 255, 255}));
}

TEST(ImageOps, ThinRotatedPictures) {
    struct Case {
        const char* name;
        io::Placement p;
        std::pair<double, double> size;
    };
    const Case cases[] = {
        // Nearly level and under two pixels high: sized from its edges.
        {"thin, slightly turned", {0, 0, 100, -0.0009, 0.087, 0.5}, {101, 2}},
        {"box", {0, 0, 10, -5, 5, 10}, {16, 16}},
        // The width runs nearer to vertical: the box's sides are swapped.
        {"steep", {0, 0, 2, -10, 10, 1}, {12, 13}},
    };
    for (const auto& c : cases) EXPECT_EQ(io::rotated_size(c.p), c.size) << c.name;
}

TEST(ImageOps, HugePlacementsAreDrawnFromTheWholePicture) {
    const Pixel green{0, 200, 0, 255};
    for (const auto& t : {pr::Transform{}, rotation(10, -3000, -3000)}) {
        Scene scene(50, 50, {resource(uniform_png(4, 4, green))});
        scene.paint({0, 0, 6000, 6000}, t);
        EXPECT_TRUE(scene.omissions.empty());
        for (std::uint32_t y = 0; y < 50; y += 7)
            for (std::uint32_t x = 0; x < 50; x += 7) ASSERT_EQ(scene.at(x, y), green) << x << "," << y;
    }
    // A picture that cannot be decoded there draws the placeholder.
    auto cut = uniform_png(64, 64, {1, 2, 3, 255});
    cut.resize(cut.size() - 30);
    Scene broken(50, 50, {resource(cut)});
    broken.paint({0, 0, 6000, 6000}, {});
    ASSERT_EQ(broken.omissions.size(), 1u);
    EXPECT_EQ(broken.at(25, 25), (Pixel{255, 255, 255, 255}));
}

TEST(ImageOps, DegeneratePlacementsDrawNothing) {
    struct Case {
        const char* name;
        ir::geometry::Rect rect;
        pr::Transform t;
    };
    const Case cases[] = {
        {"flat transform", {0, 0, 10, 10}, {1, 1, 1, 1, 0, 0}},
        {"zero scale", {0, 0, 10, 10}, {0, 0, 0, 0, 5, 5}},
        {"not finite", {0, 0, 1e308, 10}, {10, 0, 0, 1, 0, 0}},
        {"nan", {NAN, 0, 10, 10}, {}},
    };
    for (const auto& c : cases) {
        Scene scene(40, 40, {resource(uniform_png(3, 3, {9, 9, 9, 255}))});
        scene.paint(c.rect, c.t);
        EXPECT_TRUE(scene.omissions.empty()) << c.name;
        bool any = false;
        for (std::size_t i = 3; i < scene.layer.pixels.size(); i += 4) any = any || scene.layer.pixels[i] != 0;
        EXPECT_FALSE(any) << c.name;
    }
}

}  // namespace
