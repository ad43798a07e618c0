// Image resources: formats, limits and messages; image paints.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pelkrender_raster/interp.hpp"
#include "raster_test_util.hpp"

namespace {

using namespace raster_test;

base::Bytes jpeg_of(std::uint32_t w, std::uint32_t h, std::uint8_t quality = 90) {
    pr::RgbImage img{base::Bytes(std::size_t{w} * h * 3, 200), w, h};
    return *pr::encode_rgb(img, 1, quality);
}

// A JPEG written by libjpeg directly, every row the same pixels, in the
// given input and file colour spaces.
base::Bytes libjpeg_file(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& row, int components,
                         J_COLOR_SPACE in, J_COLOR_SPACE file) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long len = 0;
    jpeg_mem_dest(&c, &buf, &len);
    c.image_width = w;
    c.image_height = h;
    c.input_components = components;
    c.in_color_space = in;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, file);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < h) {
        JSAMPROW r = const_cast<JSAMPROW>(row.data());
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    base::Bytes out(buf, buf + len);
    std::free(buf);
    return out;
}

base::Bytes grey_jpeg(std::uint32_t w, std::uint32_t h, std::uint8_t level) {
    return libjpeg_file(w, h, std::vector<std::uint8_t>(w, level), 1, JCS_GRAYSCALE, JCS_GRAYSCALE);
}

// An Adobe CMYK JPEG (inks stored inverted) of one colour.
base::Bytes cmyk_jpeg(std::uint8_t c, std::uint8_t m, std::uint8_t y, std::uint8_t k) {
    std::vector<std::uint8_t> row;
    for (int i = 0; i < 4; ++i)
        row.insert(row.end(), {std::uint8_t(255 - c), std::uint8_t(255 - m), std::uint8_t(255 - y), std::uint8_t(255 - k)});
    return libjpeg_file(4, 4, row, 4, JCS_CMYK, JCS_YCCK);
}

// The SOFn segment's offset in a JPEG we wrote.
std::size_t sof_at(const base::Bytes& j) {
    for (std::size_t i = 2; i + 1 < j.size(); ++i)
        if (j[i] == 0xFF && j[i + 1] == 0xC0) return i;
    return 0;
}

// A PNG holding only its signature and IHDR (enough for the size checks).
base::Bytes png_header(std::uint32_t w, std::uint32_t h) {
    base::Bytes b{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {w, h})
        for (int k = 3; k >= 0; --k) b.push_back(std::uint8_t(v >> (8 * k)));
    for (std::uint8_t v : {8, 6, 0, 0, 0}) b.push_back(v);
    const uLong crc = crc32(0, b.data() + 12, 17);
    for (int k = 3; k >= 0; --k) b.push_back(std::uint8_t(crc >> (8 * k)));
    return b;
}

ir::resource::ImageResource resource(base::Bytes bytes, std::string mime) {
    return {ir::resource::EmbeddedImage{base::share(std::move(bytes))}, std::move(mime), std::nullopt};
}

struct Outcome {
    std::optional<pr::DecodedImage> image;
    std::string reason;
};

Outcome decode(const ir::resource::ImageResource& r) {
    std::vector<ir::document::Omission> om;
    Outcome o{pr::decode_image(om, r, "page[0]/op[0]"), ""};
    EXPECT_EQ(om.size(), o.image ? 0u : 1u);
    if (!om.empty()) {
        EXPECT_EQ(om[0].kind, "image");
        EXPECT_EQ(om[0].locator, "page[0]/op[0]");
        EXPECT_EQ(om[0].severity, ir::document::Severity::Warning);
        o.reason = om[0].reason;
    }
    return o;
}

TEST(DecodeImage, Refusals) {
    auto jpeg = jpeg_of(8, 8);
    auto twelve = jpeg;
    twelve[sof_at(twelve) + 4] = 12;
    auto progressive_dnl = jpeg;
    progressive_dnl[sof_at(jpeg) + 1] = 0xC2;
    progressive_dnl[sof_at(jpeg) + 5] = 0, progressive_dnl[sof_at(jpeg) + 6] = 0;
    auto baseline_dnl = jpeg;
    baseline_dnl[sof_at(jpeg) + 5] = 0, baseline_dnl[sof_at(jpeg) + 6] = 0;
    // Frame sizes the headers claim; refused before any pixel is decoded.
    auto sized = [&](std::uint32_t w, std::uint32_t h) {
        auto j = jpeg;
        const std::size_t at = sof_at(j);
        j[at + 5] = std::uint8_t(h >> 8), j[at + 6] = std::uint8_t(h);
        j[at + 7] = std::uint8_t(w >> 8), j[at + 8] = std::uint8_t(w);
        return j;
    };
    auto lossless = jpeg;
    lossless[sof_at(jpeg) + 1] = 0xC3;

    struct Case {
        const char* name;
        ir::resource::ImageResource res;
        std::string reason;  // a prefix
    };
    const Case cases[] = {
        {"external", {ir::resource::KeyedImage{"logo"}, "image/png", std::nullopt},
         "external image resource cannot be resolved by the raster backend"},
        {"gif", resource(base::to_bytes("GIF89a"), "image/gif"), "only PNG and JPEG raster images are supported"},
        {"short png", resource(base::to_bytes("\x89PNG"), "image/png"), "PNG has no readable IHDR header"},
        {"png too large", resource(png_header(8192, 4097), "image/png"),
         "image-pixel-limit: PNG dimensions 8192x4097 exceed 33554432 pixels"},
        {"png header only", resource(png_header(4, 4), "image/png"), "could not decode PNG image: "},
        {"jpeg too wide", resource(sized(20000, 8), "image/jpeg"), "could not decode JPEG image: "},
        {"jpeg over the pixel limit", resource(sized(16384, 2049), "image/jpeg"),
         "image-pixel-limit: JPEG dimensions 16384x2049 exceed 33554432 pixels"},
        {"12-bit", resource(twelve, "image/jpeg"),
         "could not decode JPEG image: 12-bit JPEG pixel decoding is not supported"},
        {"progressive DNL", resource(progressive_dnl, "image/jpeg"),
         "could not decode JPEG image: progressive JPEG with in-scan DNL is not supported"},
        {"baseline DNL", resource(baseline_dnl, "image/jpeg"), "could not decode JPEG image: "},
        {"lossless", resource(lossless, "image/jpeg"), "could not decode JPEG image: "},
        {"garbage jpeg", resource(base::to_bytes("\xFF\xD8\xFF\xE0 junk"), "image/jpeg"), "could not decode JPEG image: "},
    };
    for (const auto& c : cases) {
        const auto o = decode(c.res);
        EXPECT_FALSE(o.image) << c.name;
        EXPECT_EQ(o.reason.rfind(c.reason, 0), 0u) << c.name << ": " << o.reason;
    }
}

TEST(DecodeImage, MediaTypeIgnoresCaseAndSignatureDecides) {
    const auto png = *pr::encode_png(2, 1, 6, base::Bytes{255, 0, 0, 255, 0, 0, 255, 128});
    for (const char* mime : {"image/png", "IMAGE/PNG", "application/octet-stream", "image/jpeg"}) {
        const auto o = decode(resource(png, mime));
        ASSERT_TRUE(o.image) << mime << ": " << o.reason;
        // Premultiplied: the half-transparent blue pixel holds 128 in blue.
        EXPECT_EQ(o.image->pixels, (base::Bytes{255, 0, 0, 255, 0, 0, 128, 128})) << mime;
    }
    for (const char* mime : {"image/jpeg", "Image/JPEG", "application/octet-stream", "image/png"}) {
        const auto o = decode(resource(jpeg_of(3, 2), mime));
        ASSERT_TRUE(o.image) << mime << ": " << o.reason;
        EXPECT_EQ(o.image->width, 3u);
        EXPECT_EQ(o.image->height, 2u);
    }
}

TEST(DecodeImage, GreyJpegIsOpaqueGrey) {
    const auto o = decode(resource(grey_jpeg(5, 3, 90), "image/jpeg"));
    ASSERT_TRUE(o.image) << o.reason;
    ASSERT_EQ(o.image->pixels.size(), 5u * 3 * 4);
    for (std::size_t i = 0; i < o.image->pixels.size(); i += 4) {
        EXPECT_NEAR(o.image->pixels[i], 90, 2);
        EXPECT_EQ(o.image->pixels[i], o.image->pixels[i + 1]);
        EXPECT_EQ(o.image->pixels[i], o.image->pixels[i + 2]);
        EXPECT_EQ(o.image->pixels[i + 3], 255);
    }
}

TEST(DecodeImage, CmykJpegBecomesRgb) {
    const auto o = decode(resource(cmyk_jpeg(255, 0, 0, 0), "image/jpeg"));  // cyan
    ASSERT_TRUE(o.image) << o.reason;
    EXPECT_LT(o.image->pixels[0], 8);
    EXPECT_GT(o.image->pixels[1], 247);
    EXPECT_GT(o.image->pixels[2], 247);
    EXPECT_EQ(o.image->pixels[3], 255);
}

TEST(ImagePaint, StretchesTheImageOverItsRectangle) {
    // A 2 x 1 image (red, blue) over a 100 x 50 rectangle: left half red, right half blue.
    const auto png = *pr::encode_png(2, 1, 6, base::Bytes{255, 0, 0, 255, 0, 0, 255, 255});
    auto doc = one_page(100, 50, {fill_rect({0, 0, 100, 50}, ir::paint::ImagePaint{{0}, {0, 0, 100, 50}})});
    doc.images.push_back(resource(png, "image/png"));
    const auto r = paint(doc);
    EXPECT_TRUE(r.omissions.empty());
    EXPECT_EQ(r.image.at(5, 25)[0], 255);
    EXPECT_EQ(r.image.at(5, 25)[2], 0);
    EXPECT_EQ(r.image.at(95, 25)[2], 255);
    EXPECT_EQ(r.image.at(95, 25)[0], 0);
}

TEST(ImagePaint, UndecodableImagePaintsOpaqueBlack) {
    auto doc = one_page(10, 10, {fill_rect({0, 0, 10, 10}, ir::paint::ImagePaint{{0}, {0, 0, 10, 10}})});
    doc.images.push_back(resource(png_header(4, 4), "image/png"));
    const auto r = paint(doc);
    ASSERT_EQ(r.omissions.size(), 1u);
    EXPECT_EQ(r.omissions[0].kind, "image");
    EXPECT_EQ(r.image.at(5, 5)[0], 0);
    EXPECT_EQ(r.image.at(5, 5)[3], 255);
}

}  // namespace
