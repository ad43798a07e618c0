#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pelkrender_raster/raster.hpp"

namespace {

namespace pr = pelkrender_raster;

pr::RgbImage rgb(std::uint32_t w, std::uint32_t h) {
    pr::RgbImage img{base::Bytes(std::size_t{w} * h * 3), w, h};
    for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = std::uint8_t(i * 37);
    return img;
}

std::uint32_t le32(const base::Bytes& b, std::size_t i) {
    return b[i] | std::uint32_t(b[i + 1]) << 8 | std::uint32_t(b[i + 2]) << 16 | std::uint32_t(b[i + 3]) << 24;
}

TEST(Flatten, OntoWhite) {
    struct Case {
        std::array<std::uint8_t, 4> in;
        std::array<std::uint8_t, 3> out;
    };
    const Case cases[] = {
        {{10, 20, 30, 255}, {10, 20, 30}},   {{10, 20, 30, 0}, {255, 255, 255}},
        {{0, 0, 0, 128}, {127, 127, 127}},   {{255, 0, 0, 128}, {255, 127, 127}},
        {{0, 0, 0, 1}, {254, 254, 254}},
    };
    for (const auto& c : cases) {
        const auto out = pr::flatten_onto_white(base::ByteView(c.in.data(), 4));
        EXPECT_EQ(out, base::Bytes(c.out.begin(), c.out.end()));
    }
    // Only whole pixels count.
    const std::uint8_t five[5] = {1, 2, 3, 255, 9};
    EXPECT_EQ(pr::flatten_onto_white(base::ByteView(five, 5)).size(), 3u);
}

TEST(Bmp, HeaderStrideAndBottomUpRows) {
    auto out = pr::encode_rgb(rgb(2, 2), 2, 0);
    ASSERT_TRUE(out);
    const auto& b = *out;
    ASSERT_EQ(b.size(), 70u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    const std::pair<std::size_t, std::uint32_t> fields[] = {{2, 70}, {6, 0}, {10, 54}, {14, 40}, {18, 2}, {22, 2},
                                                            {30, 0}, {34, 16}, {38, 0}, {42, 0}, {46, 0}, {50, 0}};
    for (const auto& [off, v] : fields) EXPECT_EQ(le32(b, off), v) << off;
    EXPECT_EQ(b[26] | b[27] << 8, 1);
    EXPECT_EQ(b[28] | b[29] << 8, 24);
    // First stored row is the image's bottom row, pixels as b, g, r, padded to 8.
    const auto img = rgb(2, 2);
    EXPECT_EQ(b[54], img.pixels[6 + 2]);
    EXPECT_EQ(b[55], img.pixels[6 + 1]);
    EXPECT_EQ(b[56], img.pixels[6 + 0]);
    EXPECT_EQ(b[60], 0);
    EXPECT_EQ(b[61], 0);
    EXPECT_EQ(b[62], img.pixels[2]);
    // Strides: 1 pixel wide -> 4 bytes; 4 pixels wide -> 12, no padding.
    EXPECT_EQ(le32(*pr::encode_rgb(rgb(1, 3), 2, 0), 34), 12u);
    EXPECT_EQ(le32(*pr::encode_rgb(rgb(4, 1), 2, 0), 34), 12u);
}

TEST(Bmp, FileLimit) {
    pr::RgbImage huge{{}, 0xFFFFFFFFu, 1};
    auto out = pr::encode_rgb(huge, 2, 0);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().to_string(), "could not encode BMP: 4294967295x1 exceeds the 4 GiB file limit");
}

// JPEG markers and their segment bodies, in file order.
std::vector<std::pair<int, base::Bytes>> segments(const base::Bytes& j) {
    std::vector<std::pair<int, base::Bytes>> out;
    std::size_t i = 2;
    while (i + 4 <= j.size() && j[i] == 0xFF) {
        const int m = j[i + 1];
        const std::size_t len = std::size_t(j[i + 2]) << 8 | j[i + 3];
        out.push_back({m, base::Bytes(j.begin() + long(i) + 4, j.begin() + long(i + 2 + len))});
        if (m == 0xDA) break;
        i += 2 + len;
    }
    return out;
}

TEST(Jpeg, JfifSamplingAndTables) {
    struct Case {
        int quality;
        int luma_sampling;
    };
    for (const auto& c : {Case{89, 0x22}, Case{90, 0x11}, Case{100, 0x11}, Case{1, 0x22}}) {
        auto out = pr::encode_rgb(rgb(17, 9), 1, std::uint8_t(c.quality));
        ASSERT_TRUE(out) << out.error().to_string();
        std::vector<int> markers;
        std::vector<base::Bytes> dqt;
        for (const auto& [m, body] : segments(*out)) {
            markers.push_back(m);
            if (m == 0xE0) {
                ASSERT_GE(body.size(), 14u);
                EXPECT_EQ(std::string(body.begin(), body.begin() + 5), std::string("JFIF\0", 5));
                EXPECT_EQ(body[5], 1);
                EXPECT_EQ(body[6], 2);
                EXPECT_EQ(body[7], 0);                 // aspect ratio only
                EXPECT_EQ(body[8] << 8 | body[9], 1);  // densities
                EXPECT_EQ(body[10] << 8 | body[11], 1);
                EXPECT_EQ(body[12], 0);
                EXPECT_EQ(body[13], 0);
            }
            if (m == 0xC0) {
                ASSERT_EQ(body.size(), 15u);
                EXPECT_EQ(body[0], 8);
                EXPECT_EQ(body[5], 3);
                EXPECT_EQ(body[7], c.luma_sampling) << c.quality;
                EXPECT_EQ(body[10], 0x11);
                EXPECT_EQ(body[13], 0x11);
                EXPECT_EQ(body[11], body[14]);  // one chroma table for both
            }
            if (m == 0xDB) dqt.push_back(body);
        }
        // SOI-relative order: APP0 first; baseline frame; no other APPn, COM or DRI.
        EXPECT_EQ(markers.front(), 0xE0);
        for (int m : markers) {
            EXPECT_FALSE(m > 0xE0 && m <= 0xEF) << m;
            EXPECT_NE(m, 0xFE);
            EXPECT_NE(m, 0xDD);
            EXPECT_FALSE(m >= 0xC1 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) << m;
        }
        std::size_t tables = 0;
        for (const auto& body : dqt) {
            for (std::size_t k = 0; k + 65 <= body.size(); k += 65, ++tables) {
                EXPECT_EQ(body[k] >> 4, 0);  // 8-bit entries
                if (c.quality == 100) {
                    for (std::size_t e = 1; e <= 64; ++e) EXPECT_EQ(body[k + e], 1);
                }
            }
        }
        EXPECT_EQ(tables, 2u);
    }
}

TEST(Jpeg, QualityAndSideLimits) {
    for (int q : {0, 101}) {
        auto out = pr::encode_rgb(rgb(1, 1), 1, std::uint8_t(q));
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().to_string(), "JPEG quality must be in 1..=100, got " + std::to_string(q));
    }
    auto wide = pr::encode_rgb(pr::RgbImage{{}, 65536, 1}, 1, 90);
    ASSERT_FALSE(wide);
    EXPECT_EQ(wide.error().to_string(), "could not encode JPEG: 65536x1 exceeds 65535 pixels on a side");
    // libjpeg-turbo's own ceiling lies at 65500 pixels a side.
    EXPECT_TRUE(pr::encode_rgb(rgb(65500, 1), 1, 90));
    auto over = pr::encode_rgb(rgb(65535, 1), 1, 90);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().to_string(), "could not encode JPEG: Maximum supported image dimension is 65500 pixels");
    // The encoder's own refusal: a short buffer.
    auto shortbuf = pr::encode_rgb(pr::RgbImage{base::Bytes(5), 2, 2}, 1, 90);
    ASSERT_FALSE(shortbuf);
    EXPECT_EQ(shortbuf.error().to_string().rfind("could not encode JPEG: ", 0), 0u);
}

std::vector<std::string> png_chunks(const base::Bytes& b) {
    std::vector<std::string> out;
    for (std::size_t i = 8; i + 8 <= b.size();) {
        const std::size_t len = std::size_t(b[i]) << 24 | std::size_t(b[i + 1]) << 16 | std::size_t(b[i + 2]) << 8 | b[i + 3];
        out.emplace_back(b.begin() + long(i) + 4, b.begin() + long(i) + 8);
        i += 12 + len;
    }
    return out;
}

TEST(Png, ChunksAndColourTypes) {
    auto rgb_png = pr::encode_rgb(rgb(3, 2), 0, 0);
    ASSERT_TRUE(rgb_png);
    EXPECT_EQ((*rgb_png)[25], 2);  // colour type
    EXPECT_EQ((*rgb_png)[24], 8);  // bit depth
    EXPECT_EQ(png_chunks(*rgb_png), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    base::Bytes rgba(3 * 2 * 4, 0);
    auto rgba_png = pr::encode_png(3, 2, 6, rgba);
    ASSERT_TRUE(rgba_png);
    EXPECT_EQ((*rgba_png)[25], 6);
    EXPECT_EQ((*rgba_png)[28], 0);  // not interlaced
}

TEST(Png, Refusals) {
    base::Bytes four(4);
    for (auto [w, h, bytes] : {std::tuple{0u, 1u, 0u}, std::tuple{1u, 0u, 0u}, std::tuple{2u, 2u, 4u}}) {
        auto out = pr::encode_png(w, h, 6, base::ByteView(four.data(), bytes));
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().to_string().rfind("could not encode PNG: ", 0), 0u);
    }
}

}  // namespace
