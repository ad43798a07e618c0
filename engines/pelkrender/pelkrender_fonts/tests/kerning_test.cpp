#include <gtest/gtest.h>

#include <limits>

#include "font_builder.hpp"
#include "pelkrender_fonts/reader.hpp"

namespace pelkrender_fonts {
namespace {

using namespace fonts_test;

struct Pair {
    unsigned right;
    int adv1, adv2;
};

// Pair format 1 with the given value formats; one pair set per left glyph.
Bytes pair_format1(unsigned vf1, unsigned vf2, const std::vector<std::pair<unsigned, std::vector<Pair>>>& sets) {
    W w;
    const unsigned n = static_cast<unsigned>(sets.size());
    const unsigned cov = 10 + 2 * n;
    w.u16(1).u16(cov).u16(vf1).u16(vf2).u16(n);
    const unsigned cov_size = 4 + 2 * n;
    unsigned off = cov + cov_size;
    auto vsize = [](unsigned vf) { return 2 * static_cast<unsigned>(__builtin_popcount(vf & 0xFF)); };
    for (const auto& s : sets) {
        w.u16(off);
        off += 2 + static_cast<unsigned>(s.second.size()) * (2 + vsize(vf1) + vsize(vf2));
    }
    w.u16(1).u16(n);
    for (const auto& s : sets) w.u16(s.first);
    auto value = [&](unsigned vf, int adv) {
        for (unsigned bit = 1; bit <= 0x80; bit <<= 1) {
            if (!(vf & bit)) continue;
            w.i16(bit == 4 ? adv : 77);
        }
    };
    for (const auto& s : sets) {
        w.u16(static_cast<unsigned>(s.second.size()));
        for (const Pair& p : s.second) {
            w.u16(p.right);
            value(vf1, p.adv1);
            value(vf2, p.adv2);
        }
    }
    return w.b;
}

// Pair format 2: left glyphs `lefts` are class 1, right glyph `right` is class 1; value for (1,1).
Bytes pair_format2(const std::vector<unsigned>& lefts, unsigned right, int adv) {
    W w;
    w.u16(2).u16(0).u16(4).u16(0).u16(0).u16(0).u16(2).u16(2);
    // class records: 2x2 of one xAdvance each
    w.i16(0).i16(0).i16(0).i16(adv);
    const unsigned cov = static_cast<unsigned>(w.size());
    w.put16(2, cov);
    w.u16(1).u16(static_cast<unsigned>(lefts.size()));
    for (unsigned l : lefts) w.u16(l);
    w.put16(8, static_cast<unsigned>(w.size()));
    w.u16(2).u16(1).u16(lefts.front()).u16(lefts.back()).u16(1);
    w.put16(10, static_cast<unsigned>(w.size()));
    w.u16(1).u16(right).u16(1).u16(1);
    return w.b;
}

// GPOS whose features list the given lookups (each a list of subtables of type 2,
// or of type 9 extensions when `extension`).
Bytes gpos(const char* feature_tag, const std::vector<std::vector<Bytes>>& lookups, bool extension = false) {
    W w;
    w.u32(0x00010000).u16(10).u16(12).u16(0);  // script list at 10 (empty), features at 12, lookups later
    w.u16(0);                                 // script list: no scripts
    const unsigned n = static_cast<unsigned>(lookups.size());
    // feature list: two records, a dummy one and the wanted one
    w.u16(2).tag("liga").u16(14).tag(feature_tag).u16(18);
    w.u16(0).u16(0);  // liga: no lookups (at 12+14)
    w.u16(0).u16(n);
    for (unsigned i = 0; i < n; ++i) w.u16(i);
    const unsigned lookup_list = static_cast<unsigned>(w.size());
    w.put16(8, lookup_list);
    W ll;
    ll.u16(n);
    std::vector<Bytes> built;
    unsigned off = 2 + 2 * n;
    for (const auto& subs : lookups) {
        W l;
        const unsigned m = static_cast<unsigned>(subs.size());
        l.u16(extension ? 9 : 2).u16(0).u16(m);
        unsigned so = 6 + 2 * m;
        for (const auto& s : subs) {
            l.u16(so);
            so += extension ? 8 + static_cast<unsigned>(s.size()) : static_cast<unsigned>(s.size());
        }
        for (const auto& s : subs) {
            if (extension) l.u16(1).u16(2).u32(8);
            l.bytes(s);
        }
        ll.u16(off);
        off += static_cast<unsigned>(l.size());
        built.push_back(l.b);
    }
    for (const auto& b : built) ll.bytes(b);
    w.bytes(ll.b);
    return w.b;
}

// A kern feature listing one lookup 65,535 times.
Bytes saturating_gpos(const Bytes& sub) {
    W w;
    w.u32(0x00010000).u16(0).u16(0).u16(10);
    w.u16(1).u16(4);
    w.u16(2).u16(0).u16(1).u16(8);
    w.bytes(sub);
    w.put16(6, static_cast<unsigned>(w.size()));
    w.u16(1).tag("kern").u16(8);
    w.u16(0).u16(65535);
    for (unsigned i = 0; i < 65535; ++i) w.u16(0);
    return w.b;
}

struct KernPair {
    unsigned left, right;
    int value;
};

Bytes kern_format0(const std::vector<KernPair>& pairs) {
    W w;
    w.u16(static_cast<unsigned>(pairs.size())).u16(0).u16(0).u16(0);
    for (const auto& p : pairs) w.u16(p.left).u16(p.right).i16(p.value);
    return w.b;
}

// Microsoft kern table; `length_adjust` changes the length field of the last subtable.
Bytes kern_ms(const std::vector<std::pair<unsigned, Bytes>>& subs, int last_length_adjust = 0) {
    W w;
    w.u16(0).u16(static_cast<unsigned>(subs.size()));
    for (std::size_t i = 0; i < subs.size(); ++i) {
        int len = 6 + static_cast<int>(subs[i].second.size());
        if (i + 1 == subs.size()) len += last_length_adjust;
        w.u16(0).u16(static_cast<unsigned>(len)).u16(subs[i].first);
        w.bytes(subs[i].second);
    }
    return w.b;
}

Bytes kern_apple(const std::vector<std::pair<unsigned, Bytes>>& subs) {
    W w;
    w.u32(0x00010000).u32(static_cast<std::uint32_t>(subs.size()));
    for (const auto& s : subs) {
        w.u32(static_cast<std::uint32_t>(8 + s.second.size())).u16(s.first).u16(0);
        w.bytes(s.second);
    }
    return w.b;
}

FontReader face(const Tables& extra, Bytes& storage) {
    Tables t = basic(100);
    for (const auto& [k, v] : extra) t[k] = v;
    storage = sfnt(t);
    auto r = FontReader::parse(storage, 0);
    EXPECT_TRUE(r.has_value());
    return *r;
}

constexpr unsigned kHorizontal = 0x0001;

TEST(PairKerning, GposAndKernTable) {
    const Bytes ms_kern = kern_ms({{kHorizontal, kern_format0({{1, 2, -7}, {3, 4, 11}})}});
    const Bytes f1 = pair_format1(4, 0, {{1, {{2, 40, 0}, {5, 10, 0}}}, {3, {{4, 0, 0}}}});
    const Bytes f1_minus = pair_format1(4, 0, {{1, {{2, -40, 0}}}});
    const Bytes f2 = pair_format2({1, 6}, 2, 15);
    const Bytes placement_only = pair_format1(1, 1, {{1, {{2, 99, 99}}}});
    const Bytes both = pair_format1(5, 4, {{1, {{2, 30, 12}}}});
    const Bytes max = pair_format1(4, 4, {{1, {{2, 32767, 32767}}}});
    struct Case {
        const char* what;
        Tables tables;
        unsigned left, right;
        int pair, legacy;
    };
    const Case cases[] = {
        {"no tables", {}, 1, 2, 0, 0},
        {"format 1", {{"GPOS", gpos("kern", {{f1}})}}, 1, 2, 40, 0},
        {"format 1 second pair", {{"GPOS", gpos("kern", {{f1}})}}, 1, 5, 10, 0},
        {"format 1 no pair", {{"GPOS", gpos("kern", {{f1}})}}, 1, 3, 0, 0},
        {"format 2", {{"GPOS", gpos("kern", {{f2}})}}, 6, 2, 15, 0},
        {"format 2 class 0", {{"GPOS", gpos("kern", {{f2}})}}, 6, 3, 0, 0},
        {"format 1 and 2 in one lookup add", {{"GPOS", gpos("kern", {{f1, f2}})}}, 1, 2, 55, 0},
        {"later lookups add", {{"GPOS", gpos("kern", {{f1}, {f2}})}}, 1, 2, 55, 0},
        {"extension lookups", {{"GPOS", gpos("kern", {{f1, f2}}, true)}}, 1, 2, 55, 0},
        {"cancelling sums fall back to kern", {{"GPOS", gpos("kern", {{f1}, {f1_minus}})}, {"kern", ms_kern}}, 1, 2, -7, -7},
        {"no kern feature uses kern table", {{"GPOS", gpos("mark", {{f1}})}, {"kern", ms_kern}}, 1, 2, -7, -7},
        {"placements ignored", {{"GPOS", gpos("kern", {{placement_only}})}}, 1, 2, 0, 0},
        {"both value records", {{"GPOS", gpos("kern", {{both}})}}, 1, 2, 42, 0},
        {"gpos wins over kern", {{"GPOS", gpos("kern", {{f1}})}, {"kern", ms_kern}}, 1, 2, 40, -7},
        {"kern table only", {{"kern", ms_kern}}, 3, 4, 11, 11},
    };
    for (const Case& c : cases) {
        Bytes storage;
        FontReader r = face(c.tables, storage);
        const auto l = static_cast<std::uint16_t>(c.left), rt = static_cast<std::uint16_t>(c.right);
        EXPECT_EQ(r.pair_kerning(l, rt), c.pair) << c.what;
        EXPECT_EQ(r.pair_kerning(l, rt), c.pair) << c.what << " (cached)";
        EXPECT_EQ(r.legacy_kerning(l, rt), c.legacy) << c.what;
    }
    // Sums beyond 32 bits saturate: 65,535 lookups of +65,534 each.
    Bytes storage;
    FontReader r = face({{"GPOS", saturating_gpos(max)}}, storage);
    EXPECT_EQ(r.pair_kerning(1, 2), std::numeric_limits<std::int32_t>::max());
}

TEST(LegacyKerning, HeadersAndFormats) {
    // Format 2: class tables give byte offsets; the array starts at 16 (header 6 + body 8 + pad 2).
    W f2;
    f2.u16(2).u16(0).u16(0).u16(0);  // rowWidth, left, right, array (patched)
    const unsigned left_at = 6 + static_cast<unsigned>(f2.size());
    f2.u16(1).u16(2).u16(16).u16(18);  // left glyphs 1, 2: row offsets 16, 18? (rows of one entry)
    const unsigned right_at = 6 + static_cast<unsigned>(f2.size());
    f2.u16(5).u16(1).u16(0);  // right glyph 5: offset 0
    const unsigned array_at = 6 + static_cast<unsigned>(f2.size());
    f2.i16(-25).i16(33);
    f2.put16(0, 2);
    f2.put16(2, left_at);
    f2.put16(4, right_at);
    f2.put16(6, array_at);
    // fix left offsets to point into the array
    f2.put16(left_at - 6 + 4, array_at);
    f2.put16(left_at - 6 + 6, array_at + 2);

    // Format 3: three glyphs, values {0, -9, 4}.
    W f3;
    f3.u16(3).u8(3).u8(2).u8(2).u8(0);
    f3.i16(0).i16(-9).i16(4);
    f3.u8(0).u8(1).u8(1);   // left classes
    f3.u8(0).u8(1).u8(0);   // right classes
    f3.u8(0).u8(0).u8(0).u8(1);  // kernIndex[lc][rc]
    W f3_bad = f3;
    f3_bad.b.back() = 7;  // index past the values

    // A first subtable of length 4 (its header needs 6), then a readable one.
    W short_first;
    short_first.u16(0).u16(2).u16(0).u16(4);
    const Bytes body = kern_format0({{1, 2, -7}});
    short_first.u16(0).u16(static_cast<unsigned>(6 + body.size())).u16(kHorizontal).bytes(body);
    W zero_length;
    zero_length.u16(0).u16(2).u16(0).u16(0).u16(kHorizontal).bytes(body);
    zero_length.u16(0).u16(static_cast<unsigned>(6 + body.size())).u16(kHorizontal).bytes(body);

    struct Case {
        const char* what;
        Bytes kern;
        unsigned left, right;
        int want;
    };
    const Case cases[] = {
        {"microsoft format 0", kern_ms({{kHorizontal, kern_format0({{1, 2, -7}})}}), 1, 2, -7},
        {"cross-stream skipped", kern_ms({{kHorizontal | 4, kern_format0({{1, 2, -7}})}}), 1, 2, 0},
        {"vertical skipped", kern_ms({{0, kern_format0({{1, 2, -7}})}}), 1, 2, 0},
        {"subtables add", kern_ms({{kHorizontal, kern_format0({{1, 2, -7}})}, {kHorizontal, kern_format0({{1, 2, 3}})}}), 1, 2, -4},
        {"microsoft last subtable longer than its length",
         kern_ms({{kHorizontal, kern_format0({{1, 2, -7}, {3, 4, 5}, {6, 7, 8}})}}, -12), 6, 7, 8},
        {"apple format 0", kern_apple({{0x0000, kern_format0({{1, 2, 21}})}}), 1, 2, 21},
        {"apple cross-stream skipped", kern_apple({{0x4000, kern_format0({{1, 2, 21}})}}), 1, 2, 0},
        {"apple variation skipped", kern_apple({{0x2000, kern_format0({{1, 2, 21}})}}), 1, 2, 0},
        {"microsoft format 2", kern_ms({{0x0200 | kHorizontal, f2.b}}), 2, 5, 33},
        {"format 2 other glyph", kern_ms({{0x0200 | kHorizontal, f2.b}}), 2, 6, 0},
        {"apple format 3", kern_apple({{0x0003, f3.b}}), 2, 1, -9},
        {"format 3 other class", kern_apple({{0x0003, f3.b}}), 2, 0, 0},
        {"format 3 class 0", kern_apple({{0x0003, f3.b}}), 0, 1, 0},
        {"format 3 glyph outside", kern_apple({{0x0003, f3.b}}), 3, 1, 0},
        {"format 3 index past values", kern_apple({{0x0003, f3_bad.b}}), 2, 1, 0},
        {"format 1 contributes nothing", kern_apple({{0x0001, Bytes(8, 0)}}), 1, 2, 0},
        {"subtable shorter than its header passed over", short_first.b, 1, 2, -7},
        {"zero length ends the walk", zero_length.b, 1, 2, 0},
    };
    for (const Case& c : cases) {
        Bytes storage;
        FontReader r = face({{"kern", c.kern}}, storage);
        EXPECT_EQ(r.legacy_kerning(static_cast<std::uint16_t>(c.left), static_cast<std::uint16_t>(c.right)), c.want)
            << c.what;
    }
}

std::uint32_t pair_slot(std::uint32_t key) { return (key * 0x9E3779B1u) >> 20; }

TEST(PairKerning, CacheCollisionsAndAllOnesWord) {
    // Find two pairs of one slot.
    const std::uint32_t k1 = (1u << 16) | 2;
    std::uint32_t k2 = k1 + 1;
    while (pair_slot(k2) != pair_slot(k1) || (k2 >> 16) > 99) ++k2;
    const unsigned l2 = k2 >> 16, r2 = k2 & 0xFFFF;
    Bytes storage;
    FontReader r = face({{"kern", kern_ms({{kHorizontal, kern_format0({{1, 2, -7}, {l2, r2, 9}, {65535, 65535, -1}})}})}},
                        storage);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(r.pair_kerning(1, 2), -7);
        EXPECT_EQ(r.pair_kerning(static_cast<std::uint16_t>(l2), static_cast<std::uint16_t>(r2)), 9);
    }
    EXPECT_EQ(r.lookups->pair_cache_word(pair_slot(k2)), (std::uint64_t{k2} << 32) | 9u);
    // (65535, 65535, -1) is the empty word: recomputed every time, same answer.
    EXPECT_EQ(r.pair_kerning(65535, 65535), -1);
    EXPECT_EQ(r.lookups->pair_cache_word(pair_slot(0xFFFFFFFF)), ~std::uint64_t{0});
    EXPECT_EQ(r.pair_kerning(65535, 65535), -1);
}

}  // namespace
}  // namespace pelkrender_fonts
