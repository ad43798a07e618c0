#pragma once
// Builds small sfnt fonts table by table for the tests.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.hpp"

namespace fonts_test {

using base::Bytes;

struct W {
    Bytes b;
    W& u8(unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); return *this; }
    W& u16(unsigned v) { u8(v >> 8); return u8(v & 0xFF); }
    W& i16(int v) { return u16(static_cast<std::uint16_t>(v)); }
    W& u32(std::uint32_t v) { u16(v >> 16); return u16(v & 0xFFFF); }
    W& tag(const char* t) { for (int i = 0; i < 4; ++i) u8(static_cast<unsigned char>(t[i])); return *this; }
    W& bytes(const Bytes& o) { b.insert(b.end(), o.begin(), o.end()); return *this; }
    W& zeros(std::size_t n) { b.insert(b.end(), n, 0); return *this; }
    std::size_t size() const { return b.size(); }
    void put16(std::size_t at, unsigned v) { b[at] = static_cast<std::uint8_t>(v >> 8); b[at + 1] = static_cast<std::uint8_t>(v); }
};

inline Bytes head(unsigned upem = 1000, int loc_format = 0) {
    W w;
    w.u32(0x00010000).u32(0).u32(0).u32(0x5F0F3CF5).u16(0).u16(upem).zeros(16).zeros(8).u16(0).u16(0).u16(0)
        .i16(0).i16(loc_format).i16(0);
    w.b.resize(54);
    w.put16(18, upem);
    w.put16(50, static_cast<unsigned>(loc_format));
    return w.b;
}

inline Bytes hhea(int asc, int desc, int gap, unsigned num_h_metrics) {
    W w;
    w.u32(0x00010000).i16(asc).i16(desc).i16(gap).zeros(24).u16(num_h_metrics);
    return w.b;
}

inline Bytes maxp(unsigned num_glyphs, std::uint32_t version = 0x00005000) {
    W w;
    w.u32(version).u16(num_glyphs);
    return w.b;
}

struct Os2 {
    unsigned version = 4;
    std::size_t length = 96;
    unsigned fs_selection = 0;
    int typo_asc = 0, typo_desc = 0, typo_gap = 0;
    unsigned win_asc = 0, win_desc = 0;
};

inline Bytes os2(const Os2& o) {
    W w;
    w.u16(o.version).zeros(60).u16(o.fs_selection).zeros(4).i16(o.typo_asc).i16(o.typo_desc).i16(o.typo_gap)
        .u16(o.win_asc).u16(o.win_desc);
    w.b.resize(o.length);
    return w.b;
}

inline Bytes post(std::uint32_t version, std::int32_t italic_angle) {
    W w;
    w.u32(version).u32(static_cast<std::uint32_t>(italic_angle)).zeros(24);
    return w.b;
}

inline Bytes hmtx(const std::vector<unsigned>& advances) {
    W w;
    for (unsigned a : advances) w.u16(a).i16(0);
    return w.b;
}

struct CmapRecord {
    unsigned platform, encoding;
    Bytes subtable;
};

inline Bytes cmap(const std::vector<CmapRecord>& records) {
    W w;
    w.u16(0).u16(static_cast<unsigned>(records.size()));
    std::uint32_t off = 4 + 8 * static_cast<std::uint32_t>(records.size());
    for (const auto& r : records) {
        w.u16(r.platform).u16(r.encoding).u32(off);
        off += static_cast<std::uint32_t>(r.subtable.size());
    }
    for (const auto& r : records) w.bytes(r.subtable);
    return w.b;
}

// Format 12 (or 13) groups: start, end, glyph.
inline Bytes cmap_groups(unsigned format, const std::vector<std::array<std::uint32_t, 3>>& groups) {
    W w;
    w.u16(format).u16(0).u32(static_cast<std::uint32_t>(16 + 12 * groups.size())).u32(0)
        .u32(static_cast<std::uint32_t>(groups.size()));
    for (const auto& g : groups) w.u32(g[0]).u32(g[1]).u32(g[2]);
    return w.b;
}

inline Bytes cmap0(const std::map<unsigned, unsigned>& map) {
    W w;
    w.u16(0).u16(262).u16(0);
    Bytes glyphs(256, 0);
    for (auto [c, g] : map) glyphs[c] = static_cast<std::uint8_t>(g);
    w.bytes(glyphs);
    return w.b;
}

inline Bytes cmap6(unsigned first, const std::vector<unsigned>& glyphs) {
    W w;
    w.u16(6).u16(static_cast<unsigned>(10 + 2 * glyphs.size())).u16(0).u16(first).u16(static_cast<unsigned>(glyphs.size()));
    for (unsigned g : glyphs) w.u16(g);
    return w.b;
}

inline Bytes cmap10(std::uint32_t first, const std::vector<unsigned>& glyphs) {
    W w;
    w.u16(10).u16(0).u32(static_cast<std::uint32_t>(20 + 2 * glyphs.size())).u32(0).u32(first)
        .u32(static_cast<std::uint32_t>(glyphs.size()));
    for (unsigned g : glyphs) w.u16(g);
    return w.b;
}

struct Seg4 {
    unsigned start, end;
    int delta;
    std::vector<unsigned> glyphs;  // non-empty: through the glyph index array
};

inline Bytes cmap4(std::vector<Seg4> segs) {
    segs.push_back({0xFFFF, 0xFFFF, 1, {}});
    const unsigned n = static_cast<unsigned>(segs.size());
    W w;
    w.u16(4).u16(0).u16(0).u16(n * 2).u16(0).u16(0).u16(0);
    for (auto& s : segs) w.u16(s.end);
    w.u16(0);
    for (auto& s : segs) w.u16(s.start);
    for (auto& s : segs) w.i16(s.delta);
    // idRangeOffset: bytes from the field to the segment's first array entry.
    std::size_t array_pos = 0;
    std::vector<unsigned> array;
    for (unsigned i = 0; i < n; ++i) {
        if (segs[i].glyphs.empty()) {
            w.u16(0);
        } else {
            w.u16(static_cast<unsigned>((n - i) * 2 + array_pos * 2));
            array.insert(array.end(), segs[i].glyphs.begin(), segs[i].glyphs.end());
            array_pos += segs[i].glyphs.size();
        }
    }
    for (unsigned g : array) w.u16(g);
    w.put16(2, static_cast<unsigned>(w.size()));
    return w.b;
}

struct NameRec {
    unsigned platform, encoding, language, name_id;
    std::u16string text;
    int length_adjust = 0;  // added to the byte length
};

inline Bytes name(const std::vector<NameRec>& recs) {
    W w;
    const unsigned storage = static_cast<unsigned>(6 + 12 * recs.size());
    w.u16(0).u16(static_cast<unsigned>(recs.size())).u16(storage);
    W strings;
    for (const auto& r : recs) {
        const unsigned off = static_cast<unsigned>(strings.size());
        for (char16_t c : r.text) strings.u16(c);
        w.u16(r.platform).u16(r.encoding).u16(r.language).u16(r.name_id)
            .u16(static_cast<unsigned>(static_cast<int>(r.text.size() * 2) + r.length_adjust)).u16(off);
    }
    w.bytes(strings.b);
    w.zeros(4);
    return w.b;
}

using Tables = std::map<std::string, Bytes>;

// The tables every face needs: head, hhea, maxp.
inline Tables basic(unsigned num_glyphs = 10) {
    return {{"head", head()}, {"hhea", hhea(800, -200, 90, 0)}, {"maxp", maxp(num_glyphs)}};
}

inline Bytes sfnt(const Tables& tables, std::uint32_t version = 0x00010000, std::uint32_t base_offset = 0) {
    W w;
    const unsigned n = static_cast<unsigned>(tables.size());
    w.u32(version).u16(n).u16(0).u16(0).u16(0);
    std::uint32_t off = base_offset + 12 + 16 * n;
    for (const auto& [tag, data] : tables) {
        w.tag(tag.c_str()).u32(0).u32(off).u32(static_cast<std::uint32_t>(data.size()));
        off += static_cast<std::uint32_t>((data.size() + 3) & ~std::size_t{3});
    }
    for (const auto& [tag, data] : tables) {
        w.bytes(data);
        w.zeros(((data.size() + 3) & ~std::size_t{3}) - data.size());
    }
    return w.b;
}

// A collection of the given faces.
inline Bytes ttc(const std::vector<Tables>& faces) {
    W w;
    w.tag("ttcf").u32(0x00010000).u32(static_cast<std::uint32_t>(faces.size()));
    std::uint32_t off = 12 + 4 * static_cast<std::uint32_t>(faces.size());
    std::vector<Bytes> built;
    for (const auto& f : faces) {
        built.push_back(sfnt(f, 0x00010000, off));
        w.u32(off);
        off += static_cast<std::uint32_t>(built.back().size());
    }
    for (const auto& b : built) w.bytes(b);
    return w.b;
}

// The Windows-1252 code points of the bytes 0x80 to 0x9F (0 where the byte has none).
inline constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace fonts_test
