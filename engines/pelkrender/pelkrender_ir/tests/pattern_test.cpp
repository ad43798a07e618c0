#include "pelkrender_ir/pattern.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "base/sha256.hpp"

namespace pelkrender_ir::pattern {
namespace {

constexpr paint::Rgba kFg{12, 34, 56, 255};
constexpr paint::Rgba kBg{200, 150, 100, 128};

struct Expected {
    int index;
    std::string name;
    std::string rows_hex;
    std::size_t size;
    std::string crc;
    std::string sha256;
};

// Table made by an independent encoder (tests/data/pattern/make_expected.py).
std::vector<Expected> load_expected() {
    std::ifstream in(PELK_TEST_DATA "/pattern/expected.tsv");
    std::vector<Expected> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        Expected e;
        f >> e.index >> e.name >> e.rows_hex >> e.size >> e.crc >> e.sha256;
        out.push_back(e);
    }
    return out;
}

std::string hex8(std::uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

std::string rows_hex(const std::array<std::uint8_t, 8>& rows) {
    std::string s;
    for (auto b : rows) {
        char buf[3];
        std::snprintf(buf, sizeof buf, "%02x", b);
        s += buf;
    }
    return s;
}

struct Decoded {
    bool ok = false;
    std::string error;
    png_uint_32 width = 0, height = 0;
    int depth = 0, color_type = 0, interlace = 0;
    std::vector<std::uint8_t> rgba;
};

struct ReadState {
    const std::vector<std::uint8_t>* data;
    std::size_t pos;
};

void read_fn(png_structp png, png_bytep out, png_size_t len) {
    auto* st = static_cast<ReadState*>(png_get_io_ptr(png));
    if (st->pos + len > st->data->size()) {
        png_error(png, "read past end");
    }
    std::memcpy(out, st->data->data() + st->pos, len);
    st->pos += len;
}

void error_fn(png_structp png, png_const_charp msg) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = msg;
    png_longjmp(png, 1);
}

void warn_fn(png_structp png, png_const_charp msg) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = std::string("warning: ") + msg;
}

// Strict libpng decode: CRC and Adler errors are fatal, warnings fail too.
Decoded decode(const std::vector<std::uint8_t>& bytes) {
    Decoded d;
    std::string err;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, error_fn, warn_fn);
    png_infop info = png_create_info_struct(png);
    png_infop end = png_create_info_struct(png);
    ReadState st{&bytes, 0};
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        d.error = err;
        png_destroy_read_struct(&png, &info, &end);
        return d;
    }
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_set_read_fn(png, &st, read_fn);
    png_read_info(png, info);
    int compression = 0, filter = 0;
    png_get_IHDR(png, info, &d.width, &d.height, &d.depth, &d.color_type, &d.interlace,
                 &compression, &filter);
    d.rgba.resize(static_cast<std::size_t>(d.width) * d.height * 4);
    for (png_uint_32 y = 0; y < d.height; ++y) {
        rows.push_back(d.rgba.data() + static_cast<std::size_t>(y) * d.width * 4);
    }
    png_read_image(png, rows.data());
    png_read_end(png, end);
    png_destroy_read_struct(&png, &info, &end);
    d.ok = err.empty();
    d.error = err;
    return d;
}

TEST(PatternPreset, FromNameMatchesExactly) {
    ASSERT_TRUE(PatternPreset::from_name("pct5"));
    EXPECT_EQ(PatternPreset::from_name("pct5")->index(), 0);
    ASSERT_TRUE(PatternPreset::from_name("zigZag"));
    EXPECT_EQ(PatternPreset::from_name("zigZag")->index(), 53);
    for (const char* bad : {"PCT5", "zigzag", "ZigZag", "dkhorz", "", "pct5 ", "hatch", "pct"}) {
        EXPECT_FALSE(PatternPreset::from_name(bad)) << bad;
    }
    EXPECT_FALSE(PatternPreset::from_index(54));
    EXPECT_FALSE(PatternPreset::from_index(255));
    EXPECT_EQ(PatternPreset::from_index(53)->name(), "zigZag");
}

TEST(PatternPreset, TableMatchesNamesAndRows) {
    const auto expected = load_expected();
    ASSERT_EQ(expected.size(), kPresetCount);
    for (const auto& e : expected) {
        const auto p = PatternPreset::from_name(e.name);
        ASSERT_TRUE(p) << e.name;
        EXPECT_EQ(p->index(), e.index) << e.name;
        EXPECT_EQ(p->name(), e.name);
        EXPECT_EQ(rows_hex(p->rows()), e.rows_hex) << e.name;
    }
}

TEST(TileRgba, CellsAreEightByEightBlocks) {
    const std::array<std::uint8_t, 8> rows{0x80, 0x01, 0, 0, 0, 0, 0, 0xff};
    const auto tile = tile_rgba(rows, kFg, kBg);
    ASSERT_EQ(tile.size(), 16384u);
    auto px = [&](int x, int y) {
        const auto* p = &tile[static_cast<std::size_t>((y * 64 + x) * 4)];
        return paint::Rgba{p[0], p[1], p[2], p[3]};
    };
    auto same = [](paint::Rgba a, paint::Rgba b) {
        return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    };
    EXPECT_TRUE(same(px(0, 0), kFg));
    EXPECT_TRUE(same(px(7, 7), kFg));
    EXPECT_TRUE(same(px(8, 0), kBg));
    EXPECT_TRUE(same(px(0, 8), kBg));
    EXPECT_TRUE(same(px(56, 8), kFg));
    EXPECT_TRUE(same(px(63, 15), kFg));
    EXPECT_TRUE(same(px(55, 15), kBg));
    EXPECT_TRUE(same(px(63, 16), kBg));
    for (int x = 0; x < 64; ++x) {
        EXPECT_TRUE(same(px(x, 56), kFg));
        EXPECT_TRUE(same(px(x, 63), kFg));
    }
}

TEST(PresetPatternFill, PngLayoutOfHorz) {
    const PresetPatternFill fill{kFg, kBg, *PatternPreset::from_name("horz")};
    const auto png = fill.png();
    ASSERT_EQ(png.size(), 16516u);
    const std::uint8_t sig[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_EQ(std::memcmp(png.data(), sig, 8), 0);
    // IHDR: length 13, 64 x 64, depth 8, colour type 6, 0, 0, 0.
    const std::uint8_t ihdr[] = {0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 64, 0, 0, 0, 64,
                                 8, 6, 0, 0, 0};
    EXPECT_EQ(std::memcmp(png.data() + 8, ihdr, sizeof ihdr), 0);
    // IDAT: length 16459, zlib header 78 01, one final stored block of 0x4040 bytes.
    const std::uint8_t idat[] = {0, 0, 0x40, 0x4B, 'I', 'D', 'A', 'T', 0x78, 0x01,
                                 0x01, 0x40, 0x40, 0xBF, 0xBF};
    EXPECT_EQ(std::memcmp(png.data() + 33, idat, sizeof idat), 0);
    const std::uint8_t iend[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    EXPECT_EQ(std::memcmp(png.data() + png.size() - 12, iend, 12), 0);

    const Decoded d = decode(png);
    ASSERT_TRUE(d.ok) << d.error;
    for (int y = 0; y < 64; ++y) {
        const auto& c = y < 8 ? kFg : kBg;
        for (int x = 0; x < 64; ++x) {
            const auto* p = &d.rgba[static_cast<std::size_t>((y * 64 + x) * 4)];
            ASSERT_EQ(p[0], c.r) << x << "," << y;
            ASSERT_EQ(p[1], c.g);
            ASSERT_EQ(p[2], c.b);
            ASSERT_EQ(p[3], c.a);
        }
    }
}

TEST(PresetPatternFill, AllPresetsAreByteExactAndDecode) {
    const auto expected = load_expected();
    ASSERT_EQ(expected.size(), kPresetCount);
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const auto preset = PatternPreset::from_name(e.name);
        ASSERT_TRUE(preset);
        const auto png = PresetPatternFill{kFg, kBg, *preset}.png();
        EXPECT_EQ(png.size(), e.size);
        EXPECT_EQ(hex8(static_cast<std::uint32_t>(crc32(0L, png.data(), static_cast<uInt>(png.size())))),
                  e.crc);
        EXPECT_EQ(base::to_hex(base::sha256(png)), e.sha256);

        const Decoded d = decode(png);
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.width, 64u);
        EXPECT_EQ(d.height, 64u);
        EXPECT_EQ(d.depth, 8);
        EXPECT_EQ(d.color_type, PNG_COLOR_TYPE_RGBA);
        EXPECT_EQ(d.interlace, PNG_INTERLACE_NONE);
        EXPECT_EQ(d.rgba, tile_rgba(preset->rows(), kFg, kBg));
    }
}

TEST(PresetPatternFill, ZlibStreamMatchesZlibStoredLevel) {
    // zlib at level 0 writes the same header and a single stored block.
    const PresetPatternFill fill{kFg, kBg, *PatternPreset::from_name("weave")};
    const auto png = fill.png();
    const auto pixels = tile_rgba(fill.preset.rows(), kFg, kBg);
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < 64; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), pixels.begin() + y * 256, pixels.begin() + (y + 1) * 256);
    }
    std::vector<std::uint8_t> z(compressBound(static_cast<uLong>(raw.size())));
    uLongf zlen = static_cast<uLongf>(z.size());
    ASSERT_EQ(compress2(z.data(), &zlen, raw.data(), static_cast<uLong>(raw.size()), 0), Z_OK);
    z.resize(zlen);
    ASSERT_EQ(z.size(), 16459u);
    EXPECT_TRUE(std::equal(z.begin(), z.end(), png.begin() + 41));
}

TEST(PresetPatternFill, PartialAlphaIsKeptUnchanged) {
    const paint::Rgba fg{1, 2, 3, 0};
    const paint::Rgba bg{250, 251, 252, 7};
    const auto png = PresetPatternFill{fg, bg, *PatternPreset::from_name("pct50")}.png();
    const Decoded d = decode(png);
    ASSERT_TRUE(d.ok) << d.error;
    // pct50 row 0 is aa: the first cell is set, the second clear.
    EXPECT_EQ((std::vector<std::uint8_t>(d.rgba.begin(), d.rgba.begin() + 4)),
              (std::vector<std::uint8_t>{1, 2, 3, 0}));
    EXPECT_EQ((std::vector<std::uint8_t>(d.rgba.begin() + 32, d.rgba.begin() + 36)),
              (std::vector<std::uint8_t>{250, 251, 252, 7}));
}

}  // namespace
}  // namespace pelkrender_ir::pattern
