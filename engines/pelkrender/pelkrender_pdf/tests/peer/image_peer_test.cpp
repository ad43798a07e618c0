// Images, patterns and SVG drawings written by the PDF back end, checked by
// outside programs: qpdf --check, pdfimages -list, pdftoppm and mutool
// renderings beside the raster back end's, and rsvg-convert for drawings.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "../image_fixtures.hpp"
#include "pelkrender_pdf/pdf.hpp"
#include "pelkrender_pdf/svg.hpp"
#include "pelkrender_raster/codec.hpp"
#include "pelkrender_raster/raster.hpp"
#include "test_support/peer.hpp"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

namespace ir = pelkrender_ir;
namespace fs = std::filesystem;
namespace fx = image_fixtures;
using namespace pelkrender_pdf;
using pelkrender_raster::codec::StraightImage;

std::string run(const std::string& cmd, int* status) {
    const auto r = test_support::peer::run(cmd + " 2>&1");
    *status = r.status;
    return r.out;
}

ir::resource::ImageResource resource(base::Bytes bytes, std::string mime) {
    return ir::resource::ImageResource{ir::resource::EmbeddedImage{std::make_shared<const base::Bytes>(std::move(bytes))},
                                       std::move(mime), std::nullopt};
}

base::Bytes paint_pdf(const ir::document::Document& doc) {
    auto out = PdfBackend::paint(PdfBackend{}, doc);
    EXPECT_TRUE(out) << (out ? "" : out.error().to_string());
    if (!out) return {};
    return std::get<ir::backend::WholeFile>(out->parts.at(0)).bytes;
}

// A binary PPM as opaque straight RGBA.
StraightImage read_ppm(const std::string& b) {
    std::istringstream in(b);
    std::string magic;
    std::uint32_t w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    StraightImage img{w, h, base::Bytes(std::size_t{w} * h * 4, 255)};
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
        for (int k = 0; k < 3; ++k) img.pixels[i * 4 + k] = static_cast<std::uint8_t>(in.get());
    return img;
}

// Pixels whose largest colour difference exceeds the tolerance.
std::size_t pixels_off(const StraightImage& a, const StraightImage& b, int tolerance) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    if (a.pixels.size() != b.pixels.size()) return SIZE_MAX;
    std::size_t off = 0;
    for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
        int d = 0;
        for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(a.pixels[i + k]) - int(b.pixels[i + k])));
        off += d > tolerance;
    }
    return off;
}

class ImagePeer : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* t : {"/usr/bin/qpdf", "/usr/bin/pdfimages", "/usr/bin/pdftoppm", "/usr/bin/mutool",
                              "/usr/bin/rsvg-convert"})
            if (!test_support::peer::executable(t)) GTEST_SKIP() << t << " is not installed";
        ASSERT_TRUE(tmp_.ok());
        dir_ = tmp_.path();
    }
    fs::path write_checked(const base::Bytes& pdf) {
        const fs::path f = dir_ / "doc.pdf";
        test_support::peer::write_file(f, base::to_string(pdf));
        int st = 0;
        const std::string q = run("qpdf --check " + f.string(), &st);
        EXPECT_EQ(st, 0) << q;
        EXPECT_NE(q.find("No syntax or stream encoding errors found"), std::string::npos) << q;
        return f;
    }
    test_support::peer::TempDir tmp_{"pelk_pdf_image_peer"};
    fs::path dir_;
};

base::Bytes jpeg_picture(std::uint32_t w, std::uint32_t h) {
    pelkrender_raster::RgbImage rgb{base::Bytes(std::size_t{w} * h * 3), w, h};
    for (std::size_t i = 0; i < rgb.pixels.size(); ++i) rgb.pixels[i] = static_cast<std::uint8_t>((i / 3 % w) * 6);
    return *pelkrender_raster::encode_rgb(rgb, 1, 95);
}

TEST_F(ImagePeer, PdfimagesListsFiltersDepthsSpacesAndMasks) {
    ir::document::Document doc;
    doc.pages.push_back(ir::document::Page{{400, 300}, std::nullopt, {}, {}});
    base::Bytes rgba(4 * 3 * 4, 200);
    rgba[3] = 0;
    const base::Bytes grey16(5 * 2 * 2, 0x7F);
    const fx::GifFrame frame{0, 0, 3, 2, {1, 0, 2, 3, 1, 0}, 0};
    doc.images = {
        resource(jpeg_picture(8, 6), "image/jpeg"),
        resource(fx::make_png({4, 3, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba}), "image/png"),
        resource(fx::make_png({5, 2, PNG_COLOR_TYPE_GRAY, 16, grey16}), "image/png"),
        resource(fx::make_gif(3, 2, {frame}), "image/gif"),
        resource(base::to_bytes("<svg xmlns='http://www.w3.org/2000/svg' width='6' height='4'><rect width='6' "
                                "height='4' fill='navy'/></svg>"),
                 "image/svg+xml"),
        resource(base::to_bytes("<svg xmlns='http://www.w3.org/2000/svg' width='6' height='4'><circle r='2' cx='3' "
                                "cy='2'/></svg>"),
                 "image/svg+xml"),
    };
    for (std::uint32_t i = 0; i < doc.images.size(); ++i)
        doc.pages[0].ops.push_back(ir::op::ImageOp{{i}, {10.0 + 60 * i, 10, 50, 40}});
    const fs::path f = write_checked(paint_pdf(doc));
    int st = 0;
    const std::string list = run("pdfimages -list " + f.string(), &st);
    ASSERT_EQ(st, 0) << list;
    // type width height color comp bpc enc, in drawing order.
    const std::vector<std::string> expected = {
        "image 8 6 rgb 3 8 jpeg",   "image 4 3 rgb 3 8 image",  "smask 4 3 gray 1 8 image", "image 5 2 gray 1 16 image",
        "image 3 2 rgb 3 8 image",  "smask 3 2 gray 1 8 image", "image 12 8 rgb 3 8 image", "image 12 8 rgb 3 8 image",
        "smask 12 8 gray 1 8 image"};
    std::istringstream lines(list);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    std::vector<std::string> got;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string page, num, type, w, h, color, comp, bpc, enc;
        words >> page >> num >> type >> w >> h >> color >> comp >> bpc >> enc;
        got.push_back(type + " " + w + " " + h + " " + color + " " + comp + " " + bpc + " " + enc);
    }
    EXPECT_EQ(got, expected) << list;
}

TEST_F(ImagePeer, ImagesAndPaintsAgreeWithTheRasterBackEnd) {
    ir::document::Document doc;
    doc.pages.push_back(ir::document::Page{{200, 150}, std::nullopt, {}, {}});
    base::Bytes rgb(40 * 30 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<std::uint8_t>(i % 3 == 0 ? (i / 3) % 40 * 6 : i % 3 == 1 ? (i / 120) * 8 : 90);
    doc.images = {resource(fx::make_png({40, 30, PNG_COLOR_TYPE_RGB, 8, rgb}), "image/png"),
                  resource(jpeg_picture(40, 30), "image/jpeg")};
    auto& ops = doc.pages[0].ops;
    // One image pixel to one device pixel at 144 dpi.
    ops.push_back(ir::op::ImageOp{{0}, {10, 10, 20, 15}});
    ops.push_back(ir::op::ImageOp{{1}, {40, 10, 20, 15}});
    ops.push_back(ir::op::Fill{ir::path::Path::rect({70, 10, 120, 40}), ir::path::FillRule::NonZero,
                               ir::paint::LinearGradient{{70, 0},
                                                         {130, 0},
                                                         {{0, {255, 0, 0, 255}, {}}, {1, {0, 0, 255, 255}, {}}},
                                                         ir::paint::Extend::Pad,
                                                         std::nullopt}});
    ops.push_back(ir::op::Fill{ir::path::Path::rect({10, 60, 180, 30}), ir::path::FillRule::NonZero,
                               ir::paint::ImagePaint{{0}, {10, 60, 20, 15}, ir::paint::Extend::Repeat}});
    ops.push_back(ir::op::Fill{ir::path::Path::rect({10, 100, 180, 40}), ir::path::FillRule::NonZero,
                               ir::paint::RadialGradient{{100, 120},
                                                         0,
                                                         {100, 120},
                                                         60,
                                                         {{0, {255, 255, 0, 255}, {}}, {1, {0, 128, 0, 255}, {}}},
                                                         ir::paint::Extend::Pad,
                                                         std::nullopt}});
    const fs::path f = write_checked(paint_pdf(doc));

    auto raster = pelkrender_raster::RasterBackend::make(nullptr, 144, pelkrender_raster::RasterFormat::png());
    ASSERT_TRUE(raster);
    // The raster back end paints no image operations yet: their equivalent,
    // the rectangle filled with the image padded from it.
    auto reference = doc;
    for (auto& op : reference.pages[0].ops)
        if (const auto* image = std::get_if<ir::op::ImageOp>(&op))
            op = ir::op::Fill{ir::path::Path::rect(image->rect), ir::path::FillRule::NonZero,
                              ir::paint::ImagePaint{image->image, image->rect, ir::paint::Extend::Pad}};
    auto ours = raster->paint(reference);
    ASSERT_TRUE(ours);
    auto mine = pelkrender_raster::codec::decode_png(std::get<ir::backend::PageFile>(ours->parts.at(0)).bytes);
    ASSERT_TRUE(mine);
    // Onto white, as the PDF renderers show the page.
    for (std::size_t i = 0; i < mine->pixels.size(); i += 4)
        for (int k = 0; k < 3; ++k)
            mine->pixels[i + k] = static_cast<std::uint8_t>((mine->pixels[i + k] * mine->pixels[i + 3] +
                                                             255 * (255 - mine->pixels[i + 3]) + 127) / 255);
    int st = 0;
    std::string log = run("pdftoppm -r 144 -singlefile " + f.string() + " " + (dir_ / "pp").string(), &st);
    ASSERT_EQ(st, 0) << log;
    log = run("mutool draw -q -c rgb -r 144 -o " + (dir_ / "mu.pnm").string() + " " + f.string(), &st);
    ASSERT_EQ(st, 0) << log;
    const auto pp = read_ppm(test_support::peer::read_file(dir_ / "pp.ppm"));
    const auto mu = read_ppm(test_support::peer::read_file(dir_ / "mu.pnm"));
    const double n = double(mine->width) * mine->height;
    const std::size_t off_pp = pixels_off(*mine, pp, 8), off_mu = pixels_off(*mine, mu, 8);
    std::printf("images and paints: pdftoppm %zu (%.3f %%), mutool %zu (%.3f %%)\n", off_pp, off_pp / n * 100, off_mu,
                off_mu / n * 100);
    EXPECT_LE(off_pp / n, 0.01);
    EXPECT_LE(off_mu / n, 0.01);
}

TEST_F(ImagePeer, DrawingsMatchRsvgConvertOfTheTextStrippedFile) {
    const std::pair<const char*, std::string> drawings[] = {
        {"shapes",
         "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'><rect x='2' y='2' width='20' height='10' "
         "fill='orange' stroke='black'/><circle cx='28' cy='18' r='9' fill='teal' fill-opacity='0.6'/><path d='M2 28 Q "
         "20 14 38 28' fill='none' stroke='purple' stroke-width='2'/></svg>"},
        {"gradient and group",
         "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 50 20'><defs><linearGradient id='g'><stop offset='0' "
         "stop-color='red'/><stop offset='1' stop-color='blue' stop-opacity='0.3'/></linearGradient></defs><g "
         "opacity='0.8' transform='rotate(5)'><rect width='50' height='20' fill='url(#g)'/></g></svg>"},
    };
    for (const auto& [name, text] : drawings) {
        const auto ours = image::svg::rasterise(base::as_bytes(text), "image[0]");
        ASSERT_TRUE(ours) << name << ": " << ours.error();
        const fs::path in = dir_ / "d.svg", out = dir_ / "d.png";
        test_support::peer::write_file(in, text);
        int st = 0;
        const std::string log = run("rsvg-convert -z 2 -o " + out.string() + " " + in.string(), &st);
        ASSERT_EQ(st, 0) << log;
        const auto peer = pelkrender_raster::codec::decode_png(base::to_bytes(test_support::peer::read_file(out)));
        ASSERT_TRUE(peer) << name;
        ASSERT_EQ(peer->width, ours->image.width) << name;
        ASSERT_EQ(peer->height, ours->image.height) << name;
        // Alpha within one level; colour within two where the pixel is not
        // nearly clear (straight colour there differs by rounding alone).
        std::size_t off = 0;
        for (std::size_t i = 0; i < std::size_t{peer->width} * peer->height; ++i) {
            const int a = ours->image.alpha ? (*ours->image.alpha)[i] : 255;
            bool bad = std::abs(a - int(peer->pixels[i * 4 + 3])) > 1;
            for (int k = 0; k < 3 && a >= 64; ++k)
                bad = bad || std::abs(int(ours->image.samples[i * 3 + k]) - int(peer->pixels[i * 4 + k])) > 2;
            off += bad;
        }
        EXPECT_EQ(off, 0u) << name;
    }
}

}  // namespace
