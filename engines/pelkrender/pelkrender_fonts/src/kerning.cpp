// Pair kerning from GPOS pair adjustment subtables and the kern table.
#include <algorithm>
#include <bit>
#include <limits>

#include "pelkrender_fonts/reader.hpp"
#include "sfnt.hpp"

namespace pelkrender_fonts::reader {

using base::ByteView;
using namespace sfnt;

namespace {

std::uint32_t offset_in(const Font& font, ByteView part) {
    return static_cast<std::uint32_t>(part.data() - font.data.data());
}

bool pair_subtable_readable(ByteView st) {
    auto format = u16(st, 0);
    if (!format) return false;
    if (*format == 1) return st.size() >= 10;
    if (*format == 2) return st.size() >= 16;
    return true;  // other formats are kept and contribute nothing
}

void collect_pair_subtables(const Font& font, std::vector<ByteRange>& out) {
    auto gpos = font.table("GPOS");
    if (!gpos || gpos->size() < 10) return;
    const ByteView g = *gpos;
    const std::uint16_t feature_list = at16(g, 6);
    const std::uint16_t lookup_list = at16(g, 8);
    auto feature_count = u16(g, feature_list);
    if (!feature_count) return;
    std::optional<std::size_t> feature;
    for (std::size_t i = 0; i < *feature_count; ++i) {
        const std::size_t rec = std::size_t{feature_list} + 2 + i * 6;
        if (!fits(g, rec, 6)) return;
        if (at32(g, rec) == tag("kern")) {
            feature = std::size_t{feature_list} + at16(g, rec + 4);
            break;
        }
    }
    if (!feature) return;
    auto index_count = u16(g, *feature + 2);
    auto lookup_count = u16(g, lookup_list);
    if (!index_count || !lookup_count) return;
    for (std::size_t i = 0; i < *index_count; ++i) {
        auto li = u16(g, *feature + 4 + i * 2);
        if (!li) break;
        if (*li >= *lookup_count) continue;
        auto lo = u16(g, std::size_t{lookup_list} + 2 + std::size_t{*li} * 2);
        if (!lo) continue;
        const std::size_t lookup = std::size_t{lookup_list} + *lo;
        auto type = u16(g, lookup);
        auto sub_count = u16(g, lookup + 4);
        if (!type || !sub_count || (*type != 2 && *type != 9)) continue;
        for (std::size_t s = 0; s < *sub_count; ++s) {
            auto so = u16(g, lookup + 6 + s * 2);
            if (!so) break;
            std::size_t sub = lookup + *so;
            if (*type == 9) {
                auto format = u16(g, sub);
                auto ext_type = u16(g, sub + 2);
                auto ext_off = u32(g, sub + 4);
                if (!format || *format != 1 || !ext_type || *ext_type != 2 || !ext_off) continue;
                sub += *ext_off;
            }
            if (sub >= g.size() || !pair_subtable_readable(g.subspan(sub))) continue;
            const std::uint32_t start = offset_in(font, g) + static_cast<std::uint32_t>(sub);
            out.push_back({start, offset_in(font, g) + static_cast<std::uint32_t>(g.size())});
        }
    }
}

bool kern_body_readable(std::uint8_t format, ByteView body) {
    switch (format) {
        case 0: return body.size() >= 8;
        case 1: return body.size() >= 8;
        case 2: return body.size() >= 8;
        case 3: return body.size() >= 6;
        default: return false;
    }
}

void collect_kern_subtables(const Font& font, std::vector<KernSubtable>& out) {
    auto kern = font.table("kern");
    if (!kern || kern->size() < 2) return;
    const ByteView k = *kern;
    const bool apple = at16(k, 0) != 0;
    std::uint32_t count = 0;
    std::size_t pos = 0;
    if (apple) {
        if (k.size() < 8) return;
        count = at32(k, 4);
        pos = 8;
    } else {
        if (k.size() < 4) return;
        count = at16(k, 2);
        pos = 4;
    }
    const std::size_t header = apple ? 8 : 6;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (k.size() - pos < 4) break;
        std::size_t length = 0;
        std::uint16_t coverage = 0;
        if (apple) {
            length = at32(k, pos);
            if (!fits(k, pos + 4, 2)) break;
            coverage = at16(k, pos + 4);
        } else {
            length = at16(k, pos + 2);
            if (!fits(k, pos + 4, 2)) break;
            coverage = at16(k, pos + 4);
        }
        if (length == 0 || length > k.size() - pos) break;
        const bool last_microsoft = !apple && i + 1 == count;
        const std::size_t end = last_microsoft ? k.size() : pos + length;
        if (end - pos >= header) {
            const std::uint8_t format = apple ? static_cast<std::uint8_t>(coverage & 0xFF)
                                              : static_cast<std::uint8_t>(coverage >> 8);
            const bool keep = apple ? (coverage & 0xE000) == 0 : (coverage & 1) != 0 && (coverage & 4) == 0;
            const ByteView body = k.subspan(pos + header, end - pos - header);
            if (keep && kern_body_readable(format, body)) {
                const std::uint32_t base_off = offset_in(font, k);
                out.push_back({base_off + static_cast<std::uint32_t>(pos),
                               {base_off + static_cast<std::uint32_t>(pos + header),
                                base_off + static_cast<std::uint32_t>(end)},
                               format, apple});
            }
        }
        if (last_microsoft) break;
        pos += length;
    }
}

std::optional<std::uint32_t> coverage_index(ByteView st, std::size_t off, std::uint16_t glyph) {
    auto format = u16(st, off);
    auto count = u16(st, off + 2);
    if (!format || !count) return std::nullopt;
    if (*format == 1) {
        if (!fits(st, off + 4, std::size_t{*count} * 2)) return std::nullopt;
        std::size_t lo = 0, hi = *count;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            const std::uint16_t g = at16(st, off + 4 + mid * 2);
            if (g == glyph) return static_cast<std::uint32_t>(mid);
            if (g < glyph) lo = mid + 1;
            else hi = mid;
        }
        return std::nullopt;
    }
    if (*format == 2) {
        if (!fits(st, off + 4, std::size_t{*count} * 6)) return std::nullopt;
        std::size_t lo = 0, hi = *count;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            const std::size_t r = off + 4 + mid * 6;
            if (at16(st, r + 2) < glyph) lo = mid + 1;
            else hi = mid;
        }
        if (lo == *count) return std::nullopt;
        const std::size_t r = off + 4 + lo * 6;
        if (glyph < at16(st, r)) return std::nullopt;
        return std::uint32_t{at16(st, r + 4)} + (glyph - at16(st, r));
    }
    return std::nullopt;
}

std::uint16_t class_of(ByteView st, std::size_t off, std::uint16_t glyph) {
    auto format = u16(st, off);
    if (!format) return 0;
    if (*format == 1) {
        auto start = u16(st, off + 2);
        auto count = u16(st, off + 4);
        if (!start || !count || glyph < *start || glyph - *start >= *count) return 0;
        return u16(st, off + 6 + static_cast<std::size_t>(glyph - *start) * 2).value_or(0);
    }
    if (*format == 2) {
        auto count = u16(st, off + 2);
        if (!count || !fits(st, off + 4, std::size_t{*count} * 6)) return 0;
        std::size_t lo = 0, hi = *count;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (at16(st, off + 4 + mid * 6 + 2) < glyph) lo = mid + 1;
            else hi = mid;
        }
        if (lo == *count) return 0;
        const std::size_t r = off + 4 + lo * 6;
        return glyph >= at16(st, r) ? at16(st, r + 4) : 0;
    }
    return 0;
}

std::size_t value_size(std::uint16_t format) { return static_cast<std::size_t>(std::popcount(format & 0xFFu)) * 2; }

// xAdvance of a value record, 0 when its format lacks it.
std::int32_t x_advance(ByteView st, std::size_t rec, std::uint16_t format) {
    if ((format & 0x0004) == 0) return 0;
    return u16(st, rec + value_size(format & 0x0003)).transform([](std::uint16_t v) {
        return std::int32_t{static_cast<std::int16_t>(v)};
    }).value_or(0);
}

std::optional<std::int32_t> pair_value(ByteView st, std::uint16_t left, std::uint16_t right) {
    auto format = u16(st, 0);
    if (!format || (*format != 1 && *format != 2)) return std::nullopt;
    if (st.size() < (*format == 1 ? 10u : 16u)) return std::nullopt;
    auto ci = coverage_index(st, at16(st, 2), left);
    if (!ci) return std::nullopt;
    const std::uint16_t vf1 = at16(st, 4), vf2 = at16(st, 6);
    const std::size_t s1 = value_size(vf1), s2 = value_size(vf2);
    if (*format == 1) {
        const std::uint16_t set_count = at16(st, 8);
        if (*ci >= set_count) return std::nullopt;
        auto set_off = u16(st, 10 + std::size_t{*ci} * 2);
        if (!set_off) return std::nullopt;
        auto n = u16(st, *set_off);
        if (!n) return std::nullopt;
        const std::size_t rec_size = 2 + s1 + s2;
        const std::size_t first = std::size_t{*set_off} + 2;
        if (!fits(st, first, rec_size * *n)) return std::nullopt;
        std::size_t lo = 0, hi = *n;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            const std::uint16_t g = at16(st, first + mid * rec_size);
            if (g == right) {
                const std::size_t rec = first + mid * rec_size + 2;
                return x_advance(st, rec, vf1) + x_advance(st, rec + s1, vf2);
            }
            if (g < right) lo = mid + 1;
            else hi = mid;
        }
        return std::nullopt;
    }
    const std::uint16_t c1 = class_of(st, at16(st, 8), left);
    const std::uint16_t c2 = class_of(st, at16(st, 10), right);
    const std::uint16_t c1_count = at16(st, 12), c2_count = at16(st, 14);
    if (c1 >= c1_count || c2 >= c2_count) return std::nullopt;
    const std::size_t rec = 16 + (std::size_t{c1} * c2_count + c2) * (s1 + s2);
    if (!fits(st, rec, s1 + s2)) return std::nullopt;
    return x_advance(st, rec, vf1) + x_advance(st, rec + s1, vf2);
}

std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
    const std::int64_t s = std::int64_t{a} + b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(s, std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max()));
}

std::optional<std::int16_t> kern_value(ByteView data, const KernSubtable& st, std::uint16_t left,
                                       std::uint16_t right) {
    const ByteView body = data.subspan(st.body.start, st.body.end - st.body.start);
    switch (st.format) {
        case 0: {
            const std::uint16_t n = at16(body, 0);
            const std::size_t count = std::min<std::size_t>(n, (body.size() - 8) / 6);
            const std::uint32_t key = (std::uint32_t{left} << 16) | right;
            std::size_t lo = 0, hi = count;
            while (lo < hi) {
                const std::size_t mid = (lo + hi) / 2;
                const std::uint32_t k = at32(body, 8 + mid * 6);
                if (k == key) return ati16(body, 8 + mid * 6 + 4);
                if (k < key) lo = mid + 1;
                else hi = mid;
            }
            return std::nullopt;
        }
        case 2: {
            const ByteView whole = data.subspan(st.header, st.body.end - st.header);
            auto class_offset = [&](std::uint16_t table, std::uint16_t glyph) -> std::optional<std::uint16_t> {
                auto first = u16(whole, table);
                auto n = u16(whole, table + 2);
                if (!first || !n || glyph < *first || glyph - *first >= *n) return std::nullopt;
                return u16(whole, std::size_t{table} + 4 + static_cast<std::size_t>(glyph - *first) * 2);
            };
            const std::uint16_t array = at16(body, 6);
            auto l = class_offset(at16(body, 2), left);
            auto r = class_offset(at16(body, 4), right);
            if (!l || !r) return std::nullopt;
            const std::size_t at = std::size_t{*l} + *r;
            if (at < array) return std::nullopt;
            return i16(whole, at);
        }
        case 3: {
            const std::uint16_t glyphs = at16(body, 0);
            const std::uint8_t values = body[2], lcount = body[3], rcount = body[4];
            if (left >= glyphs || right >= glyphs) return std::nullopt;
            const std::size_t kv = 6, lc = kv + std::size_t{values} * 2, rc = lc + glyphs, ki = rc + glyphs;
            auto lclass = u8(body, lc + left);
            auto rclass = u8(body, rc + right);
            if (!lclass || !rclass) return std::nullopt;
            auto index = u8(body, ki + std::size_t{*lclass} * rcount + *rclass);
            (void)lcount;
            if (!index || *index >= values) return std::nullopt;
            return i16(body, kv + std::size_t{*index} * 2);
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

const Kerning& FontReader::kerning() const {
    FontLookups& l = *lookups;
    if (!l.kerning_built_.load(std::memory_order_acquire)) {
        std::call_once(l.kerning_once_, [&] {
            collect_pair_subtables(font, l.kerning_.pair_subtables);
            collect_kern_subtables(font, l.kerning_.kern_subtables);
            l.kerning_built_.store(true, std::memory_order_release);
        });
    }
    return l.kerning_;
}

std::int32_t FontReader::legacy_kerning(std::uint16_t left, std::uint16_t right) const {
    std::int32_t total = 0;
    for (const KernSubtable& st : kerning().kern_subtables) {
        if (st.body.end > font.data.size() || st.body.start > st.body.end || st.header > st.body.start) continue;
        if (auto v = kern_value(font.data, st, left, right)) total = saturating_add(total, *v);
    }
    return total;
}

std::int32_t FontReader::pair_kerning(std::uint16_t left, std::uint16_t right) const {
    FontLookups& l = *lookups;
    const Kerning& k = kerning();
    if (!l.pair_built_.load(std::memory_order_acquire)) {
        std::call_once(l.pair_once_, [&] {
            l.pair_cache_ = std::make_unique<std::atomic<std::uint64_t>[]>(FontLookups::kPairSlots);
            for (std::size_t i = 0; i < FontLookups::kPairSlots; ++i)
                l.pair_cache_[i].store(~std::uint64_t{0}, std::memory_order_relaxed);
            l.pair_built_.store(true, std::memory_order_release);
        });
    }
    const std::uint32_t key = (std::uint32_t{left} << 16) | right;
    const std::uint32_t slot = (key * 0x9E3779B1u) >> 20;
    const std::uint64_t word = l.pair_cache_[slot].load(std::memory_order_relaxed);
    if (word != ~std::uint64_t{0} && (word >> 32) == key) return static_cast<std::int32_t>(word & 0xFFFFFFFFu);
    std::int32_t total = 0;
    for (const ByteRange& r : k.pair_subtables) {
        if (r.end > font.data.size() || r.start > r.end || r.end - r.start < 2) continue;
        if (auto v = pair_value(font.data.subspan(r.start, r.end - r.start), left, right))
            total = saturating_add(total, *v);
    }
    if (total == 0) total = legacy_kerning(left, right);
    l.pair_cache_[slot].store((std::uint64_t{key} << 32) | static_cast<std::uint32_t>(total),
                              std::memory_order_relaxed);
    return total;
}

}  // namespace pelkrender_fonts::reader
