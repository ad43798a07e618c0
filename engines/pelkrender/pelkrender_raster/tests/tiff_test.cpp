#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <random>

#include "pelkrender_raster/tiff.hpp"

namespace {

namespace pr = pelkrender_raster;

std::uint32_t u16(const base::Bytes& b, std::uint64_t p) { return b.at(p) | b.at(p + 1) << 8; }
std::uint32_t u32(const base::Bytes& b, std::uint64_t p) { return u16(b, p) | u16(b, p + 2) << 16; }

struct Entry {
    std::uint32_t type = 0, count = 0, field = 0;  // field: value or offset
    std::uint64_t at = 0;                          // position of the value field
};

struct Ifd {
    std::uint32_t offset = 0, next = 0;
    std::vector<std::uint16_t> tags;
    std::map<std::uint16_t, Entry> e;

    std::vector<std::uint32_t> longs(const base::Bytes& b, std::uint16_t tag) const {
        const auto& x = e.at(tag);
        std::vector<std::uint32_t> v;
        for (std::uint32_t i = 0; i < x.count; ++i) v.push_back(x.count == 1 ? x.field : u32(b, x.field + 4 * i));
        return v;
    }
};

std::vector<Ifd> directories(const base::Bytes& b) {
    EXPECT_EQ(u16(b, 0), 0x4949u);
    EXPECT_EQ(u16(b, 2), 42u);
    std::vector<Ifd> out;
    for (std::uint32_t off = u32(b, 4); off != 0 && out.size() < 100000;) {
        Ifd d;
        d.offset = off;
        const std::uint32_t n = u16(b, off);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint64_t p = off + 2 + 12 * i;
            const auto tag = static_cast<std::uint16_t>(u16(b, p));
            d.tags.push_back(tag);
            d.e[tag] = {u16(b, p + 2), u32(b, p + 4), u32(b, p + 8), p + 8};
        }
        d.next = u32(b, off + 2 + 12 * n);
        out.push_back(d);
        off = d.next;
    }
    return out;
}

// TIFF LZW decoder with the early width change.
base::Bytes unlzw(const base::Bytes& in) {
    std::vector<base::Bytes> table;
    const auto reset = [&] {
        table.assign(258, {});
        for (int i = 0; i < 256; ++i) table[i] = {std::uint8_t(i)};
    };
    reset();
    base::Bytes out;
    std::uint64_t bitpos = 0;
    unsigned bits = 9;
    int prev = -1;
    while (bitpos + bits <= in.size() * 8) {
        unsigned code = 0;
        for (unsigned k = 0; k < bits; ++k, ++bitpos) code = code << 1 | ((in[bitpos / 8] >> (7 - bitpos % 8)) & 1);
        if (code == 257) return out;
        if (code == 256) {
            reset();
            bits = 9;
            prev = -1;
            continue;
        }
        base::Bytes s;
        if (code < table.size()) {
            s = table[code];
            if (prev >= 0) {
                auto t = table[prev];
                t.push_back(s[0]);
                table.push_back(t);
            }
        } else {
            EXPECT_EQ(code, table.size());
            if (prev < 0 || code != table.size()) return {};
            s = table[prev];
            s.push_back(s[0]);
            table.push_back(s);
        }
        out.insert(out.end(), s.begin(), s.end());
        prev = int(code);
        if (table.size() + 1 >= (1u << bits) && bits < 12) ++bits;
    }
    ADD_FAILURE() << "no end code";
    return out;
}

// The pixels of page `d`, undoing compression and differencing.
base::Bytes pixels(const base::Bytes& b, const Ifd& d) {
    const auto w = d.e.at(256).field, h = d.e.at(257).field, rows = d.e.at(278).field;
    const auto offs = d.longs(b, 273), counts = d.longs(b, 279);
    base::Bytes out;
    for (std::size_t k = 0; k < offs.size(); ++k) {
        const base::Bytes strip(b.begin() + offs[k], b.begin() + offs[k] + counts[k]);
        base::Bytes raw;
        if (d.e.at(259).field == 8) {
            uLongf n = uLongf(3) * w * rows;
            raw.resize(n);
            EXPECT_EQ(uncompress(raw.data(), &n, strip.data(), strip.size()), Z_OK);
            raw.resize(n);
        } else {
            raw = unlzw(strip);
        }
        for (std::size_t r = 0; r + 3 * w <= raw.size(); r += 3 * w)
            for (std::size_t i = 3; i < 3 * w; ++i) raw[r + i] = std::uint8_t(raw[r + i] + raw[r + i - 3]);
        out.insert(out.end(), raw.begin(), raw.end());
    }
    EXPECT_EQ(out.size(), std::size_t{3} * w * h);
    return out;
}

pr::RgbImage noise(std::uint32_t w, std::uint32_t h, unsigned seed, int levels = 256) {
    std::mt19937 rng(seed);
    pr::RgbImage img{base::Bytes(std::size_t{3} * w * h), w, h};
    for (auto& v : img.pixels) v = std::uint8_t(rng() % levels);
    return img;
}

pr::RgbImage grey(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
    return {base::Bytes(std::size_t{3} * w * h, v), w, h};
}

TEST(TiffWriter, StripGeometry) {
    struct Case {
        std::uint32_t w, h, rows, strips;
    };
    const Case cases[] = {
        {1, 10, 21845, 1}, {1, 21845, 21845, 1}, {1, 21846, 21845, 2}, {1000, 50, 21, 3},
        {1000, 21, 21, 1}, {21845, 3, 1, 3},     {21846, 2, 1, 2},
    };
    for (const auto& c : cases) {
        auto tif = pr::encode_tiff(std::array{grey(c.w, c.h, 200)}, true);
        ASSERT_TRUE(tif);
        const auto d = directories(*tif);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].e.at(278).field, c.rows) << c.w << "x" << c.h;
        EXPECT_EQ(d[0].e.at(273).count, c.strips) << c.w << "x" << c.h;
        EXPECT_EQ(d[0].e.at(279).count, c.strips);
        EXPECT_EQ(pixels(*tif, d[0]), grey(c.w, c.h, 200).pixels);
    }
}

TEST(TiffWriter, DirectoryEntriesAndOverflowArea) {
    for (const std::uint32_t h : {5u, 50u}) {  // one strip, three strips
        auto tif = pr::encode_tiff(std::array{noise(1000, h, h)}, false);
        ASSERT_TRUE(tif);
        const auto d = directories(*tif)[0];
        EXPECT_EQ(d.tags, (std::vector<std::uint16_t>{256, 257, 258, 259, 262, 273, 277, 278, 279, 282, 283, 284, 296,
                                                      297, 317}));
        EXPECT_EQ(d.offset % 2, 0u);
        const std::uint32_t area = d.offset + 186;
        const std::uint32_t strips = h == 5 ? 1 : 3;
        EXPECT_EQ(d.e.at(258).field, area);
        EXPECT_EQ(u16(*tif, area), 8u);
        EXPECT_EQ(u16(*tif, area + 4), 8u);
        if (strips == 1) {
            EXPECT_EQ(d.e.at(273).field, 8u);  // the strip follows the header
            EXPECT_EQ(d.e.at(279).field + 8 + (d.e.at(279).field % 2), d.offset);
        } else {
            EXPECT_EQ(d.e.at(273).field, area + 6);
            EXPECT_EQ(d.e.at(279).field, area + 6 + 4 * strips);
            EXPECT_EQ(d.longs(*tif, 273)[0], 8u);
        }
        const std::uint32_t rational = area + 6 + (strips > 1 ? 8 * strips : 0);
        EXPECT_EQ(d.e.at(282).field, rational);
        EXPECT_EQ(d.e.at(283).field, rational + 8);
        EXPECT_EQ(u32(*tif, rational), 1u);
        EXPECT_EQ(u32(*tif, rational + 4), 1u);
        EXPECT_EQ(tif->size(), rational + 16);
        const std::map<std::uint16_t, std::uint32_t> shorts = {{259, 5}, {262, 2}, {277, 3}, {284, 1},
                                                               {296, 1}, {317, 2}, {297, 1 << 16}};
        for (const auto& [tag, v] : shorts) {
            EXPECT_EQ(d.e.at(tag).type, 3u) << tag;
            EXPECT_EQ(d.e.at(tag).field, v) << tag;
        }
        EXPECT_EQ(d.e.at(256).field, 1000u);
        EXPECT_EQ(d.e.at(257).field, h);
        EXPECT_EQ(pixels(*tif, d), noise(1000, h, h).pixels);
    }
}

TEST(TiffWriter, OddStripsAreFollowedByAnAlignmentByte) {
    int odd = 0;
    for (unsigned seed = 0; seed < 8; ++seed) {
        auto tif = pr::encode_tiff(std::array{noise(1 + seed, 3, seed)}, seed % 2 == 0);
        ASSERT_TRUE(tif);
        const auto d = directories(*tif)[0];
        const std::uint32_t end = 8 + d.e.at(279).field;
        EXPECT_EQ(d.offset, end + end % 2);
        if (end % 2) {
            ++odd;
            EXPECT_EQ(tif->at(end), 0);
        }
    }
    EXPECT_GT(odd, 0);
}

TEST(TiffWriter, PagesAreLinkedAndNumbered) {
    for (const bool deflate : {false, true}) {
        const std::array pages{noise(9, 4, 1), grey(3, 70000 / 9, 9), noise(300, 500, 3, 4)};
        auto tif = pr::encode_tiff(pages, deflate);
        ASSERT_TRUE(tif);
        const auto d = directories(*tif);
        ASSERT_EQ(d.size(), 3u);
        EXPECT_EQ(d[2].next, 0u);
        for (std::uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(d[i].e.at(297).field, i | 3u << 16);
            EXPECT_EQ(d[i].e.at(259).field, deflate ? 8u : 5u);
            EXPECT_EQ(pixels(*tif, d[i]), pages[i].pixels) << i;
            for (const auto off : d[i].longs(*tif, 273)) {
                if (deflate) {
                    EXPECT_EQ(tif->at(off), 0x78);
                } else {
                    EXPECT_EQ(tif->at(off), 0x80);  // 9-bit clear code
                    EXPECT_EQ(tif->at(off + 1) & 0x80, 0);
                }
            }
        }
    }
}

TEST(TiffWriter, UniformRowDifferencesToZeros) {
    auto tif = pr::encode_tiff(std::array{grey(5, 1, 77)}, true);
    ASSERT_TRUE(tif);
    const auto d = directories(*tif)[0];
    const base::Bytes strip(tif->begin() + d.e.at(273).field, tif->begin() + d.e.at(273).field + d.e.at(279).field);
    base::Bytes raw(15);
    uLongf n = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &n, strip.data(), strip.size()), Z_OK);
    EXPECT_EQ(raw, (base::Bytes{77, 77, 77, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(TiffWriter, LzwRoundTripsAcrossTableResets) {
    std::mt19937 rng(5);
    for (const std::size_t n : {0, 1, 2, 255, 1000, 70000, 300000}) {
        base::Bytes data(n);
        for (auto& v : data) v = std::uint8_t(rng() % (n > 1000 ? 256 : 3));
        EXPECT_EQ(unlzw(pr::tiff_lzw(data)), data) << n;
    }
    base::Bytes runs(200000, 0);  // long runs: codes grow to 12 bits slowly
    for (std::size_t i = 0; i < runs.size(); ++i) runs[i] = std::uint8_t(i / 977);
    EXPECT_EQ(unlzw(pr::tiff_lzw(runs)), runs);
}

TEST(TiffWriter, EmptyListIsRefused) {
    auto tif = pr::encode_tiff({}, false);
    ASSERT_FALSE(tif);
    EXPECT_EQ(tif.error().to_string(), "invalid raster image: a TIFF needs at least one page");
}

// Counts bytes instead of keeping them; starts at a chosen length.
class CountingSink : public pr::TiffSink {
public:
    explicit CountingSink(std::uint64_t start) : size_(start) {}
    std::uint64_t size() const override { return size_; }
    void append(base::ByteView b) override { size_ += b.size(); }
    void patch(std::uint64_t, base::ByteView) override {}

private:
    std::uint64_t size_;
};

TEST(TiffWriter, PageLimit) {
    CountingSink sink(0);
    pr::TiffWriter w(false, sink);
    const auto page = grey(1, 1, 0);
    for (int i = 0; i < 65535; ++i) ASSERT_TRUE(w.add_page(page)) << i;
    const auto before = sink.size();
    auto r = w.add_page(page);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "could not encode TIFF: more than 65535 pages");
    EXPECT_EQ(sink.size(), before);
}

TEST(TiffWriter, FourGibibyteLimit) {
    const auto page = grey(4, 4, 0);
    CountingSink probe(0);
    pr::TiffWriter(false, probe).add_page(page).value();
    const std::uint64_t page_size = probe.size() - 8;
    const std::uint64_t limit = std::uint64_t{1} << 32;
    {
        CountingSink sink(limit - page_size - 1);  // odd start: one alignment byte
        pr::TiffWriter w(false, sink);
        auto r = w.add_page(page);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), "could not encode TIFF: output exceeds the 4 GiB offset limit");
    }
    {
        CountingSink sink(limit - page_size - 10);
        pr::TiffWriter w(false, sink);
        EXPECT_TRUE(w.add_page(page));
        EXPECT_EQ(sink.size(), limit - 2);
    }
}

TEST(TiffWriter, EncodeRgbWritesOnePage) {
    for (const std::uint8_t parameter : {0, 1}) {
        auto tif = pr::encode_rgb(noise(20, 10, 2), 3, parameter);
        ASSERT_TRUE(tif);
        const auto d = directories(*tif);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].e.at(259).field, parameter ? 8u : 5u);
        EXPECT_EQ(d[0].e.at(297).field, 1u << 16);
        EXPECT_EQ(pixels(*tif, d[0]), noise(20, 10, 2).pixels);
    }
}

}  // namespace
