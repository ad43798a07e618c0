#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "pelkrender_raster/png_rows.hpp"

namespace {

namespace pg = pelkrender_raster::png_rows;
namespace rs = pelkrender_raster::resample;

// A PNG written by libpng from rows already packed for its colour type and
// depth, with an optional palette and transparency chunk.
struct PngSpec {
    PngSpec(std::uint32_t w_, std::uint32_t h_, int color_type_, int depth_, bool interlace_,
            std::vector<base::Bytes> rows_)
        : w(w_), h(h_), color_type(color_type_), depth(depth_), interlace(interlace_), rows(std::move(rows_)) {}
    std::uint32_t w = 0, h = 0;
    int color_type = PNG_COLOR_TYPE_RGB, depth = 8;
    bool interlace = false;
    std::vector<base::Bytes> rows;
    std::vector<png_color> palette;
    std::vector<std::uint8_t> trns_alpha;  // palette alpha
    bool trns_grey = false;
    std::uint16_t trns_value = 0;
};

base::Bytes write_png(const PngSpec& s) {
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
    png_set_IHDR(png, info, s.w, s.h, s.depth, s.color_type,
                 s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
    if (!s.trns_alpha.empty()) png_set_tRNS(png, info, s.trns_alpha.data(), int(s.trns_alpha.size()), nullptr);
    if (s.trns_grey) {
        png_color_16 c{};
        c.gray = s.trns_value;
        png_set_tRNS(png, info, nullptr, 0, &c);
    }
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    for (auto& r : s.rows) rows.push_back(const_cast<png_bytep>(r.data()));
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

base::Bytes all_rows(rs::Rows& r) {
    base::Bytes out;
    for (std::uint32_t y = 0; y < r.dimensions().second; ++y) {
        auto row = r.row(y);
        EXPECT_TRUE(row) << row.error();
        if (!row) return out;
        out.insert(out.end(), row->begin(), row->end());
    }
    return out;
}

TEST(PngRows, ColourTypesDepthsAndInterlace) {
    struct Case {
        const char* name;
        PngSpec spec;
        base::Bytes want;  // RGBA of every pixel
        bool opaque;
    };
    std::vector<Case> cases = {
        {"grey 1", {3, 1, PNG_COLOR_TYPE_GRAY, 1, false, {{0b10100000}}}, {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}, true},
        {"grey 2", {2, 1, PNG_COLOR_TYPE_GRAY, 2, false, {{0b01110000}}}, {85, 85, 85, 255, 255, 255, 255, 255}, true},
        {"grey 4", {2, 1, PNG_COLOR_TYPE_GRAY, 4, false, {{0x1F}}}, {17, 17, 17, 255, 255, 255, 255, 255}, true},
        {"grey 8", {2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {{9, 200}}}, {9, 9, 9, 255, 200, 200, 200, 255}, true},
        {"grey 16", {1, 1, PNG_COLOR_TYPE_GRAY, 16, false, {{0xAB, 0xFF}}}, {0xAB, 0xAB, 0xAB, 255}, true},
        {"rgb 8", {1, 1, PNG_COLOR_TYPE_RGB, 8, false, {{1, 2, 3}}}, {1, 2, 3, 255}, true},
        {"rgb 16", {1, 1, PNG_COLOR_TYPE_RGB, 16, false, {{1, 0, 2, 0, 250, 0}}}, {1, 2, 250, 255}, true},
        {"grey alpha 8", {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {{100, 1, 200, 1}}}, {0, 0, 0, 1, 255, 255, 255, 1}, false},
        {"grey alpha 16", {1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, {{7, 0, 255, 255}}}, {7, 7, 7, 255}, true},
        {"rgba 8", {2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {{1, 1, 1, 128, 9, 9, 9, 0}}}, {2, 2, 2, 128, 0, 0, 0, 0}, false},
        {"rgba 16", {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, {{10, 0, 20, 0, 30, 0, 255, 255}}}, {10, 20, 30, 255}, true},
    };
    PngSpec pal{2, 1, PNG_COLOR_TYPE_PALETTE, 4, false, {{0x10}}};
    pal.palette = {{10, 20, 30}, {40, 50, 60}};
    cases.push_back({"palette 4", pal, {40, 50, 60, 255, 10, 20, 30, 255}, true});
    pal.trns_alpha = {255, 0};
    cases.push_back({"palette 4 with alpha", pal, {0, 0, 0, 0, 10, 20, 30, 255}, false});
    PngSpec pal8{2, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {{0, 1}}};
    pal8.palette = {{10, 20, 30}, {40, 50, 60}};
    cases.push_back({"palette 8", pal8, {10, 20, 30, 255, 40, 50, 60, 255}, true});
    PngSpec gt{2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {{5, 6}}};
    gt.trns_grey = true;
    gt.trns_value = 6;
    cases.push_back({"grey with transparent value", gt, {5, 5, 5, 255, 0, 0, 0, 0}, false});
    // Interlaced pictures are decoded whole first.
    PngSpec il{5, 9, PNG_COLOR_TYPE_RGB, 8, true, {}};
    base::Bytes il_want;
    for (std::uint8_t y = 0; y < 9; ++y) {
        base::Bytes row;
        for (std::uint8_t x = 0; x < 5; ++x) {
            row.insert(row.end(), {std::uint8_t(x * 40), std::uint8_t(y * 20), std::uint8_t(x + y)});
            il_want.insert(il_want.end(), {std::uint8_t(x * 40), std::uint8_t(y * 20), std::uint8_t(x + y), 255});
        }
        il.rows.push_back(row);
    }
    cases.push_back({"rgb interlaced", il, il_want, true});

    for (auto& c : cases) {
        auto rows = pg::PngRows::open(base::share(write_png(c.spec)));
        ASSERT_TRUE(rows) << c.name << ": " << rows.error();
        EXPECT_EQ(all_rows(**rows), c.want) << c.name;
        auto opaque = (*rows)->finish();
        ASSERT_TRUE(opaque) << c.name << ": " << opaque.error();
        EXPECT_EQ(*opaque, c.opaque) << c.name;
    }
}

PngSpec gradient(std::uint32_t w, std::uint32_t h) {
    PngSpec s{w, h, PNG_COLOR_TYPE_RGB, 8, false, {}};
    for (std::uint32_t y = 0; y < h; ++y) {
        base::Bytes row;
        for (std::uint32_t x = 0; x < w * 3; ++x) row.push_back(std::uint8_t(x * 7 + y * 13));
        s.rows.push_back(row);
    }
    return s;
}

TEST(PngRows, TruncatedDataEndsEarly) {
    const base::Bytes png = write_png(gradient(64, 64));
    // Cut inside the image data (row errors) and after it (only finish sees it).
    const std::size_t idat = 33;  // signature + IHDR chunk
    for (const std::size_t keep : {idat + 40, png.size() / 2}) {
        base::Bytes cut(png.begin(), png.begin() + keep);
        auto rows = pg::PngRows::open(base::share(cut));
        ASSERT_TRUE(rows) << rows.error();
        auto out = rs::resample(**rows, 8, 8);
        ASSERT_FALSE(out) << keep;
        EXPECT_EQ(out.error(), "could not decode PNG image: image data ended early") << keep;
    }
    // Only the last row missing: every row request succeeds until finish.
    PngSpec s = gradient(4, 3);
    base::Bytes short_png;
    {
        PngSpec two = s;
        two.rows.pop_back();
        two.h = 2;
        short_png = write_png(two);
        // Claim three rows in the header (and fix its CRC).
        short_png[23] = 3;
        const auto crc = png_uint_32(crc32(0, short_png.data() + 12, 17));
        for (int k = 0; k < 4; ++k) short_png[29 + k] = std::uint8_t(crc >> (24 - 8 * k));
    }
    auto rows = pg::PngRows::open(base::share(short_png));
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_TRUE((*rows)->row(0));
    EXPECT_TRUE((*rows)->row(1));
    auto end = (*rows)->finish();
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error(), "could not decode PNG image: image data ended early");
}

TEST(PngRows, KeepsTheLastTwoRows) {
    auto rows = pg::PngRows::open(base::share(write_png(gradient(3, 10))));
    ASSERT_TRUE(rows);
    auto& r = **rows;
    ASSERT_TRUE(r.row(6));
    auto five = r.row(5);
    ASSERT_TRUE(five);
    EXPECT_EQ((*five)[0], std::uint8_t(5 * 13));
    auto four = r.row(4);
    ASSERT_FALSE(four);
    EXPECT_EQ(four.error(), "PNG row 4 requested after row 6");
}

TEST(PngRows, BadHeaderIsTheDecodersMessage) {
    auto rows = pg::PngRows::open(base::share(base::Bytes{0x89, 'P', 'N', 'G', 1, 2, 3}));
    ASSERT_FALSE(rows);
    EXPECT_FALSE(rows.error().empty());
}

TEST(PngRows, ResamplesLikeTheDecodedPicture) {
    const auto spec = gradient(37, 23);
    auto rows = pg::PngRows::open(base::share(write_png(spec)));
    ASSERT_TRUE(rows);
    base::Bytes rgba;
    for (const auto& r : spec.rows)
        for (std::size_t i = 0; i < r.size(); i += 3) rgba.insert(rgba.end(), {r[i], r[i + 1], r[i + 2], 255});
    rs::Straight straight(rgba, 37, 23, true);
    for (const auto& [tw, th] : {std::pair{5u, 4u}, {37u, 60u}, {80u, 7u}, {10u, 23u}}) {
        auto a = pg::PngRows::open(base::share(write_png(spec)));
        ASSERT_TRUE(a);
        auto x = rs::resample(**a, tw, th), y = rs::resample(straight, tw, th);
        ASSERT_TRUE(x && y);
        EXPECT_EQ(*x, *y) << tw << "x" << th;
    }
}

}  // namespace
