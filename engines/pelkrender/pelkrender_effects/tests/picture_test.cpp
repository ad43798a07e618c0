#include "pelkrender_effects/picture.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace {

namespace pic = pelkrender_effects::picture;

void put32(base::Bytes& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}

void chunk(base::Bytes& out, const char* type, const base::Bytes& data) {
    put32(out, std::uint32_t(data.size()));
    base::Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, std::uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// A non-interlaced PNG from raw scanlines (filter byte 0 is added per row).
base::Bytes make_png(std::uint32_t w, std::uint32_t h, int depth, int colour, const base::Bytes& raw_rows,
                     std::size_t row_bytes, const base::Bytes& plte = {}, const base::Bytes& trns = {}) {
    base::Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    base::Bytes ihdr;
    put32(ihdr, w);
    put32(ihdr, h);
    ihdr.insert(ihdr.end(), {std::uint8_t(depth), std::uint8_t(colour), 0, 0, 0});
    chunk(out, "IHDR", ihdr);
    if (!plte.empty()) chunk(out, "PLTE", plte);
    if (!trns.empty()) chunk(out, "tRNS", trns);
    base::Bytes filtered;
    filtered.reserve((row_bytes + 1) * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        filtered.push_back(0);
        if (!raw_rows.empty())
            filtered.insert(filtered.end(), raw_rows.begin() + std::ptrdiff_t(y * row_bytes),
                            raw_rows.begin() + std::ptrdiff_t((y + 1) * row_bytes));
        else
            filtered.resize(filtered.size() + row_bytes, 0);
    }
    uLongf len = compressBound(uLong(filtered.size()));
    base::Bytes z(len);
    compress2(z.data(), &len, filtered.data(), uLong(filtered.size()), 1);
    z.resize(len);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

// An interlaced RGBA PNG written by libpng.
base::Bytes interlaced_png(std::uint32_t w, std::uint32_t h, const base::Bytes& rgba) {
    base::Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, png_size_t n) {
            auto* o = static_cast<base::Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), d, d + n);
        },
        nullptr);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_bytep> rows(h);
    for (std::uint32_t y = 0; y < h; ++y) rows[y] = const_cast<png_bytep>(rgba.data() + std::size_t{y} * w * 4);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A baseline greyscale JPEG.
base::Bytes grey_jpeg(std::uint32_t w, std::uint32_t h, std::uint8_t level) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long len = 0;
    jpeg_mem_dest(&c, &buf, &len);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(w, level);
    while (c.next_scanline < h) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    base::Bytes out(buf, buf + len);
    jpeg_destroy_compress(&c);
    std::free(buf);
    return out;
}

TEST(Picture, DecodesEveryColourTypeToStraightRgba) {
    struct Case {
        const char* name;
        base::Bytes png;
        base::Bytes want;
    };
    const std::vector<Case> cases = {
        {"grey", make_png(2, 1, 8, 0, {10, 200}, 2), {10, 10, 10, 255, 200, 200, 200, 255}},
        {"grey 1-bit", make_png(2, 1, 1, 0, {0x80}, 1), {255, 255, 255, 255, 0, 0, 0, 255}},
        {"grey alpha", make_png(1, 1, 8, 4, {90, 7}, 2), {90, 90, 90, 7}},
        {"rgb", make_png(1, 1, 8, 2, {1, 2, 3}, 3), {1, 2, 3, 255}},
        {"rgba kept straight", make_png(1, 1, 8, 6, {200, 100, 50, 10}, 4), {200, 100, 50, 10}},
        {"palette with transparency",
         make_png(3, 1, 8, 3, {0, 1, 2}, 3, {255, 0, 0, 0, 255, 0, 0, 0, 255}, {0, 128}),
         {255, 0, 0, 0, 0, 255, 0, 128, 0, 0, 255, 255}},
        {"16-bit keeps high bytes", make_png(1, 1, 16, 6, {0x12, 0xFF, 0x34, 0x01, 0x56, 0x80, 0x78, 0x7F}, 8),
         {0x12, 0x34, 0x56, 0x78}},
    };
    for (const auto& c : cases) {
        const auto image = pic::decode_png(c.png);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->pixels, c.want) << c.name;
        const auto again = pic::decode_picture(c.png);
        ASSERT_TRUE(again) << c.name;
        EXPECT_EQ(again->pixels, c.want) << c.name;
    }
}

TEST(Picture, InterlacedPngDecodesInFull) {
    base::Bytes rgba;
    for (int i = 0; i < 9 * 7; ++i) rgba.insert(rgba.end(), {std::uint8_t(i), std::uint8_t(3 * i), 7, std::uint8_t(i * 4)});
    const auto image = pic::decode_png(interlaced_png(9, 7, rgba));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 9u);
    EXPECT_EQ(image->height, 7u);
    EXPECT_EQ(image->pixels, rgba);
}

TEST(Picture, RefusesBadBytes) {
    const base::Bytes good = make_png(1, 1, 8, 2, {1, 2, 3}, 3);
    base::Bytes bad_crc = good;
    bad_crc[29] ^= 1;  // inside IHDR's checksum
    base::Bytes truncated(good.begin(), good.end() - 20);
    const std::vector<std::pair<const char*, base::Bytes>> cases = {
        {"empty", {}},
        {"seven signature bytes", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A}},
        {"signature only", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}},
        {"checksum", bad_crc},
        {"truncated", truncated},
        {"garbage", base::Bytes(64, 'x')},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_FALSE(pic::decode_png(bytes)) << name;
        EXPECT_FALSE(pic::decode_picture(bytes)) << name;
    }
}

TEST(Picture, JpegMarkerAlwaysMeansJpeg) {
    // A valid PNG behind FF D8 is not tried as PNG.
    base::Bytes bytes = {0xFF, 0xD8};
    const auto png = make_png(1, 1, 8, 2, {1, 2, 3}, 3);
    bytes.insert(bytes.end(), png.begin(), png.end());
    EXPECT_FALSE(pic::decode_picture(bytes));
    EXPECT_FALSE(pic::decode_picture(base::Bytes{0xFF, 0xD8}));
}

TEST(Picture, GreyJpegIsOpaqueGrey) {
    const auto image = pic::decode_picture(grey_jpeg(8, 8, 120));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->pixels.size(), 8u * 8 * 4);
    for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
        EXPECT_EQ(image->pixels[i], image->pixels[i + 1]);
        EXPECT_EQ(image->pixels[i], image->pixels[i + 2]);
        EXPECT_NEAR(image->pixels[i], 120, 2);
        EXPECT_EQ(image->pixels[i + 3], 255);
    }
    EXPECT_FALSE(pic::decode_png(grey_jpeg(8, 8, 120)));
}

TEST(Picture, PixelLimitHoldsOnTheHeader) {
    // 8192 x 4096 is exactly the limit; one more column is refused.
    const auto at_limit = pic::decode_png(make_png(8192, 4096, 8, 0, {}, 8192));
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(at_limit->pixels.size(), std::size_t{8192} * 4096 * 4);
    EXPECT_FALSE(pic::decode_png(make_png(8193, 4096, 8, 0, {}, 8193)));
}

TEST(Picture, EncodeThenDecodeKeepsPixels) {
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = {{1, 1}, {3, 2}, {17, 5}};
    for (auto [w, h] : sizes) {
        base::Bytes rgba;
        for (std::uint32_t i = 0; i < w * h; ++i)
            rgba.insert(rgba.end(), {std::uint8_t(i * 37), std::uint8_t(255 - i), std::uint8_t(i * 3), std::uint8_t(i % 2 ? 1 : 128)});
        if (w == 1) rgba = {0, 0, 0, 0};
        const base::Bytes png = pic::encode_rgba(w, h, rgba);
        // IHDR says 8-bit RGBA, no interlace; the file is IHDR, IDAT, IEND only.
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(png[24], 8);
        EXPECT_EQ(png[25], 6);
        EXPECT_EQ(png[28], 0);
        std::vector<std::string> types;
        for (std::size_t at = 8; at + 8 <= png.size();) {
            const std::size_t len = std::size_t(png[at]) << 24 | std::size_t(png[at + 1]) << 16 |
                                    std::size_t(png[at + 2]) << 8 | png[at + 3];
            types.emplace_back(reinterpret_cast<const char*>(png.data() + at + 4), 4);
            at += 12 + len;
        }
        EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
        const auto back = pic::decode_png(png);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->width, w);
        EXPECT_EQ(back->height, h);
        EXPECT_EQ(back->pixels, rgba);
    }
}

TEST(Picture, EncodeWithBrokenPreconditionsIsEmpty) {
    EXPECT_TRUE(pic::encode_rgba(0, 1, {}).empty());
    EXPECT_TRUE(pic::encode_rgba(2, 1, base::Bytes(4, 0)).empty());
}

TEST(AlphaPlane, DecodesOnlyTranslucentPngs) {
    EXPECT_FALSE(pic::AlphaPlane::decode(make_png(2, 1, 8, 2, {1, 2, 3, 4, 5, 6}, 6)));
    EXPECT_FALSE(pic::AlphaPlane::decode(grey_jpeg(4, 4, 9)));
    EXPECT_FALSE(pic::AlphaPlane::decode(base::Bytes(40, 7)));
    const auto plane = pic::AlphaPlane::decode(make_png(2, 2, 8, 6, {0, 0, 0, 255, 0, 0, 0, 0, 9, 9, 9, 255, 1, 1, 1, 77}, 8));
    ASSERT_TRUE(plane);
    EXPECT_EQ(plane->width, 2u);
    EXPECT_EQ(plane->height, 2u);
    EXPECT_EQ(plane->data, (std::vector<std::uint8_t>{255, 0, 255, 77}));
}

std::uint32_t rgb(unsigned r, unsigned g, unsigned b) { return r | g << 8 | b << 16; }

TEST(ColorTransform, AppliesTheStepsInOrder) {
    pic::ColorTransform none;
    pic::ColorTransform grey;
    grey.grayscale = true;
    pic::ColorTransform change;
    change.color_change = pic::ColorChange{rgb(255, 255, 255), rgb(1, 2, 3), false};
    pic::ColorTransform contrast;
    contrast.lum = pic::Luminance{0.0, 1.0};
    pic::ColorTransform bw;
    bw.bi_level = 0.5;
    pic::ColorTransform duo;
    duo.duotone = std::pair{rgb(0, 0, 0), rgb(255, 100, 0)};
    pic::ColorTransform bright;
    bright.lum = pic::Luminance{0.5, 0.0};
    pic::ColorTransform dim;
    dim.lum = pic::Luminance{0.0, -0.5};
    pic::ColorTransform change_then_grey = change;
    change_then_grey.grayscale = true;
    pic::ColorTransform nan_lum;
    nan_lum.lum = pic::Luminance{std::nan(""), 0.0};
    struct Case {
        const char* name;
        const pic::ColorTransform& t;
        std::uint32_t in;
        std::uint32_t want;
    };
    const std::vector<Case> cases = {
        {"nothing set drops the top byte", none, 0xAB123456, 0x00123456},
        {"grayscale of red", grey, rgb(255, 0, 0), rgb(54, 54, 54)},
        {"exact white changes", change, rgb(255, 255, 255) | 0xFF000000u, rgb(1, 2, 3)},
        {"near white stays", change, rgb(255, 255, 254), rgb(255, 255, 254)},
        {"contrast 1 is limited", contrast, rgb(128, 127, 200), rgb(255, 0, 255)},
        {"bi-level 128", bw, rgb(128, 128, 128), rgb(255, 255, 255)},
        {"bi-level 127", bw, rgb(127, 127, 127), rgb(0, 0, 0)},
        {"duotone of white", duo, rgb(255, 255, 255), rgb(255, 100, 0)},
        {"duotone of black", duo, rgb(0, 0, 0), rgb(0, 0, 0)},
        {"brightness", bright, rgb(0, 100, 200), rgb(128, 228, 255)},
        {"negative contrast", dim, rgb(0, 255, 128), rgb(64, 191, 128)},
        {"change comes before grayscale", change_then_grey, rgb(255, 255, 255), rgb(2, 2, 2)},
        {"not-a-number channel", nan_lum, rgb(5, 5, 5), rgb(0, 0, 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(pic::ColorTransform::apply_rgb(c.t, c.in), c.want) << c.name;
}

}  // namespace
