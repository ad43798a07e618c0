#include "pelkrender_fonts/reader.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "sfnt.hpp"

namespace pelkrender_fonts::reader {

using base::ByteView;
using namespace sfnt;

namespace {

std::string tag_text(std::uint32_t t) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<unsigned char>(t >> shift);
        if (c >= 0x20 && c < 0x7F) s += static_cast<char>(c);
        else s += fmt::format("\\x{:02x}", c);
    }
    return s;
}

bool is_face_version(std::uint32_t v) {
    return v == 0x00010000 || v == tag("true") || v == tag("OTTO");
}

}  // namespace

ReadError ReadError::out_of_bounds() { return {ReadErrorKind::OutOfBounds, 0, "font data is truncated"}; }
ReadError ReadError::invalid_sfnt(std::uint32_t t) {
    return {ReadErrorKind::InvalidSfnt, t, fmt::format("not an sfnt font (tag \"{}\")", tag_text(t))};
}
ReadError ReadError::invalid_collection_index(std::uint32_t index) {
    return {ReadErrorKind::InvalidCollectionIndex, index, fmt::format("face index {} is not in the font", index)};
}
ReadError ReadError::table_missing(std::string_view t) {
    return {ReadErrorKind::TableMissing, tag(t), fmt::format("required table {} is missing", t)};
}
ReadError ReadError::validation(std::string_view detail) {
    return {ReadErrorKind::Validation, 0, fmt::format("invalid font: {}", detail)};
}

std::optional<ByteView> Font::table(std::string_view t) const {
    const std::uint32_t want = tag(t);
    const std::size_t dir = std::size_t{face_offset} + 12;
    for (std::size_t i = 0; i < num_tables; ++i) {
        const std::size_t rec = dir + i * 16;
        if (!fits(data, rec, 16)) return std::nullopt;
        if (at32(data, rec) != want) continue;
        const std::uint32_t off = at32(data, rec + 8);
        const std::uint32_t len = at32(data, rec + 12);
        if (!fits(data, off, len)) return std::nullopt;
        return data.subspan(off, len);
    }
    return std::nullopt;
}

std::uint64_t FontLookups::glyph_cache_word(std::size_t slot) const {
    if (!glyph_built_.load(std::memory_order_acquire) || slot >= kGlyphSlots) return 0;
    return glyph_cache_[slot].load(std::memory_order_relaxed);
}

std::uint64_t FontLookups::pair_cache_word(std::size_t slot) const {
    if (!pair_built_.load(std::memory_order_acquire) || slot >= kPairSlots) return ~std::uint64_t{0};
    return pair_cache_[slot].load(std::memory_order_relaxed);
}

const std::vector<ByteRange>* FontLookups::cmap_subtables() const {
    return cmap_built_.load(std::memory_order_acquire) ? &cmap_ : nullptr;
}

std::expected<FontReader, ReadError> FontReader::parse(ByteView data, std::uint32_t index) {
    return parse_with_lookups(data, index, std::make_shared<FontLookups>());
}

std::expected<FontReader, ReadError> FontReader::parse_with_lookups(ByteView data, std::uint32_t index,
                                                                    std::shared_ptr<FontLookups> lookups) {
    if (data.size() < 4) return std::unexpected(ReadError::out_of_bounds());
    const std::uint32_t version = at32(data, 0);
    std::uint32_t face_offset = 0;
    if (is_face_version(version)) {
        if (index != 0) return std::unexpected(ReadError::invalid_collection_index(index));
    } else if (version == tag("ttcf")) {
        auto num_fonts = u32(data, 8);
        if (!num_fonts) return std::unexpected(ReadError::out_of_bounds());
        if (index >= *num_fonts) return std::unexpected(ReadError::invalid_collection_index(index));
        auto off = u32(data, 12 + std::size_t{index} * 4);
        if (!off || !fits(data, *off, 12)) return std::unexpected(ReadError::out_of_bounds());
        const std::uint32_t member = at32(data, *off);
        if (!is_face_version(member)) return std::unexpected(ReadError::invalid_sfnt(member));
        face_offset = *off;
    } else {
        return std::unexpected(ReadError::invalid_sfnt(version));
    }
    if (!fits(data, face_offset, 12)) return std::unexpected(ReadError::out_of_bounds());
    FontReader r;
    r.font = Font{data, face_offset, at16(data, face_offset + 4)};
    if (!fits(data, std::size_t{face_offset} + 12, std::size_t{r.font.num_tables} * 16))
        return std::unexpected(ReadError::out_of_bounds());

    auto head = r.font.table("head");
    if (!head) return std::unexpected(ReadError::table_missing("head"));
    if (head->size() < 54) return std::unexpected(ReadError::out_of_bounds());
    const std::uint16_t upem = at16(*head, 18);
    if (upem < 16 || upem > 16384) return std::unexpected(ReadError::validation("unitsPerEm out of range"));
    if (ati16(*head, 50) > 1)
        return std::unexpected(ReadError::validation("indexToLocFormat out of range"));
    r.head = *head;

    auto hhea = r.font.table("hhea");
    if (!hhea) return std::unexpected(ReadError::table_missing("hhea"));
    if (hhea->size() < 36) return std::unexpected(ReadError::out_of_bounds());
    r.hhea = *hhea;

    auto maxp = r.font.table("maxp");
    if (!maxp) return std::unexpected(ReadError::table_missing("maxp"));
    if (maxp->size() < 6) return std::unexpected(ReadError::out_of_bounds());
    const std::uint32_t maxp_version = at32(*maxp, 0);
    if (maxp_version != 0x00005000 && maxp_version != 0x00010000)
        return std::unexpected(ReadError::validation("unknown maxp version"));
    r.num_glyphs = at16(*maxp, 4);
    if (r.num_glyphs == 0) return std::unexpected(ReadError::validation("the font has no glyphs"));

    if (auto os2 = r.font.table("OS/2"); os2 && os2->size() >= 2) {
        const std::uint16_t v = at16(*os2, 0);
        std::size_t need = 0;
        if (v == 0) need = 78;
        else if (v == 1) need = 86;
        else if (v >= 2 && v <= 4) need = 96;
        else if (v == 5) need = 100;
        if (need != 0 && os2->size() >= need) r.os2 = *os2;
    }
    if (auto post = r.font.table("post"); post && post->size() >= 32) {
        const std::uint32_t v = at32(*post, 0);
        bool ok = v == 0x00010000 || v == 0x00025000 || v == 0x00030000 || v == 0x00040000;
        if (v == 0x00020000) {
            auto n = u16(*post, 32);
            ok = n && post->size() >= 34 + std::size_t{*n} * 2;
        }
        if (ok) r.post = *post;
    }
    if (auto hmtx = r.font.table("hmtx")) {
        const std::uint16_t n = at16(r.hhea, 34);
        if (n != 0) r.hmtx = Hmtx{*hmtx, n};
    }
    if (auto fvar = r.font.table("fvar"); fvar && fvar->size() >= 16) {
        const std::uint16_t major = at16(*fvar, 0);
        const std::uint16_t axes_offset = at16(*fvar, 4);
        const std::uint16_t axis_count = at16(*fvar, 8);
        r.is_variable = major == 1 && axis_count != 0 && axes_offset != 0 &&
                        fits(*fvar, axes_offset, std::size_t{axis_count} * 20);
    }
    r.lookups = std::move(lookups);
    return r;
}

std::uint16_t FontReader::units_per_em() const { return at16(head, 18); }

// --- cmap -------------------------------------------------------------------

namespace {

std::optional<ByteRange> cmap_subtable_range(ByteView data, std::size_t start) {
    auto format = u16(data, start);
    if (!format) return std::nullopt;
    std::optional<std::uint32_t> len;
    switch (*format) {
        case 0: case 2: case 4: case 6: if (auto l = u16(data, start + 2)) len = *l; break;
        case 8: case 10: case 12: case 13: len = u32(data, start + 4); break;
        case 14: len = u32(data, start + 2); break;
        default: return std::nullopt;
    }
    if (!len || !fits(data, start, *len) || *len < 2) return std::nullopt;
    return ByteRange{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(start + *len)};
}

std::vector<ByteRange> choose_cmap_subtables(const Font& font) {
    std::vector<ByteRange> out;
    auto cmap = font.table("cmap");
    if (!cmap || cmap->size() < 4) return out;
    const std::size_t base_off = static_cast<std::size_t>(cmap->data() - font.data.data());
    const std::uint16_t count = at16(*cmap, 2);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t rec = 4 + i * 8;
        if (!fits(*cmap, rec, 8)) break;
        const std::uint16_t platform = at16(*cmap, rec);
        const std::uint16_t encoding = at16(*cmap, rec + 2);
        const std::uint32_t offset = at32(*cmap, rec + 4);
        if (!(platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10)))) continue;
        if (offset >= cmap->size()) continue;
        auto range = cmap_subtable_range(font.data, base_off + offset);
        if (!range) continue;
        if (platform == 3 && encoding == 10) {
            const std::uint16_t format = at16(font.data, range->start);
            if (format != 12 && format != 13) continue;
        }
        out.push_back(*range);
    }
    return out;
}

// Glyph of a code point in one subtable; none lets the walk go on.
std::optional<std::uint16_t> map_code_point(ByteView st, std::uint32_t cp) {
    const std::uint16_t format = at16(st, 0);
    switch (format) {
        case 0: {
            if (cp >= 256) return std::nullopt;
            auto g = u8(st, 6 + cp);
            if (!g || *g == 0) return std::nullopt;
            return *g;
        }
        case 2: {
            if (cp >= 65536) return std::nullopt;
            const std::uint32_t high = cp >> 8;
            std::uint32_t low = cp & 0xFF;
            auto key = u16(st, 6 + high * 2);
            if (!key) return std::nullopt;
            std::uint32_t k = *key / 8;
            if (cp < 256) {
                auto k0 = u16(st, 6 + cp * 2);
                if (!k0 || *k0 / 8 != 0) return std::nullopt;
                k = 0;
                low = cp;
            } else if (k == 0) {
                return std::nullopt;
            }
            const std::size_t sh = 6 + 512 + std::size_t{k} * 8;
            if (!fits(st, sh, 8)) return std::nullopt;
            const std::uint16_t first = at16(st, sh);
            const std::uint16_t count = at16(st, sh + 2);
            const std::int16_t delta = ati16(st, sh + 4);
            const std::uint16_t range_offset = at16(st, sh + 6);
            if (low < first || low >= std::uint32_t{first} + count) return std::nullopt;
            auto g = u16(st, sh + 6 + range_offset + (low - first) * 2);
            if (!g || *g == 0) return std::nullopt;
            return static_cast<std::uint16_t>(*g + delta);
        }
        case 4: {
            if (cp >= 65536) return std::nullopt;
            auto segx2 = u16(st, 6);
            if (!segx2) return std::nullopt;
            const std::size_t seg_count = *segx2 / 2;
            const std::size_t ends = 14, starts = 16 + seg_count * 2, deltas = starts + seg_count * 2,
                              ranges = deltas + seg_count * 2;
            if (!fits(st, ranges, seg_count * 2)) return std::nullopt;
            std::size_t lo = 0, hi = seg_count;
            while (lo < hi) {
                const std::size_t mid = (lo + hi) / 2;
                if (at16(st, ends + mid * 2) < cp) lo = mid + 1;
                else hi = mid;
            }
            if (lo == seg_count) return std::nullopt;
            const std::uint16_t start = at16(st, starts + lo * 2);
            if (cp < start) return std::nullopt;
            const std::uint16_t delta = at16(st, deltas + lo * 2);
            const std::uint16_t ro = at16(st, ranges + lo * 2);
            if (ro == 0) return static_cast<std::uint16_t>(cp + delta);
            auto g = u16(st, ranges + lo * 2 + ro + (cp - start) * 2);
            if (!g || *g == 0) return std::nullopt;
            return static_cast<std::uint16_t>(*g + delta);
        }
        case 6: {
            auto first = u16(st, 6);
            auto count = u16(st, 8);
            if (!first || !count || cp < *first || cp - *first >= *count) return std::nullopt;
            return u16(st, 10 + std::size_t{cp - *first} * 2);
        }
        case 10: {
            auto first = u32(st, 12);
            auto count = u32(st, 16);
            if (!first || !count || cp < *first || cp - *first >= *count) return std::nullopt;
            return u16(st, 20 + std::size_t{cp - *first} * 2);
        }
        case 12:
        case 13: {
            auto groups = u32(st, 12);
            if (!groups || st.size() < 16) return std::nullopt;
            const std::size_t n = std::min<std::size_t>(*groups, (st.size() - 16) / 12);
            std::size_t lo = 0, hi = n;
            while (lo < hi) {
                const std::size_t mid = (lo + hi) / 2;
                if (at32(st, 16 + mid * 12 + 4) < cp) lo = mid + 1;
                else hi = mid;
            }
            if (lo == n) return std::nullopt;
            const std::size_t g = 16 + lo * 12;
            const std::uint32_t start = at32(st, g);
            if (cp < start) return std::nullopt;
            const std::uint64_t glyph =
                format == 12 ? std::uint64_t{at32(st, g + 8)} + (cp - start) : std::uint64_t{at32(st, g + 8)};
            if (glyph > 0xFFFF) return std::nullopt;
            return static_cast<std::uint16_t>(glyph);
        }
        default:
            return std::nullopt;
    }
}

constexpr std::uint64_t kFoundBit = 1u << 16;

}  // namespace

std::optional<std::uint16_t> FontReader::glyph_index(std::uint32_t code_point) const {
    FontLookups& l = *lookups;
    if (!l.glyph_built_.load(std::memory_order_acquire)) {
        std::call_once(l.glyph_once_, [&] {
            l.glyph_cache_ = std::make_unique<std::atomic<std::uint64_t>[]>(FontLookups::kGlyphSlots);
            for (std::size_t i = 0; i < FontLookups::kGlyphSlots; ++i)
                l.glyph_cache_[i].store(0, std::memory_order_relaxed);
            l.glyph_built_.store(true, std::memory_order_release);
        });
    }
    const std::uint32_t slot = (code_point * 0x9E3779B1u) >> 22;
    const std::uint64_t key = std::uint64_t{code_point} + 1;
    const std::uint64_t word = l.glyph_cache_[slot].load(std::memory_order_relaxed);
    if ((word >> 32) == key) {
        if (word & kFoundBit) return static_cast<std::uint16_t>(word & 0xFFFF);
        return std::nullopt;
    }
    if (!l.cmap_built_.load(std::memory_order_acquire)) {
        std::call_once(l.cmap_once_, [&] {
            l.cmap_ = choose_cmap_subtables(font);
            l.cmap_built_.store(true, std::memory_order_release);
        });
    }
    std::optional<std::uint16_t> found;
    for (const ByteRange& r : l.cmap_) {
        if (r.end < r.start || r.end > font.data.size() || r.end - r.start < 2) continue;
        found = map_code_point(font.data.subspan(r.start, r.end - r.start), code_point);
        if (found) break;
    }
    // A code point of 0xFFFFFFFF has key 2^32, which the 32 key bits cannot hold; it is not cached.
    if (key <= 0xFFFFFFFFu) {
        const std::uint64_t store = (key << 32) | (found ? kFoundBit | *found : 0);
        l.glyph_cache_[slot].store(store, std::memory_order_relaxed);
    }
    return found;
}

std::optional<std::uint16_t> FontReader::glyph_hor_advance(std::uint16_t glyph) const {
    if (!hmtx) return std::nullopt;
    if (glyph >= std::max(num_glyphs, hmtx->number_of_h_metrics)) return std::nullopt;
    std::size_t n = hmtx->number_of_h_metrics;
    if (hmtx->bytes.size() < 4 * n) n = 0;
    if (n == 0) return std::nullopt;
    const std::size_t rec = glyph < n ? glyph : n - 1;
    return at16(hmtx->bytes, rec * 4);
}

namespace {

bool use_typo(const std::optional<ByteView>& os2) {
    return os2 && at16(*os2, 0) >= 4 && (at16(*os2, 62) & 0x80) != 0;
}

std::int16_t clamp16(std::int32_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, -32768, 32767));
}

}  // namespace

std::int16_t FontReader::ascender() const {
    const std::int16_t h = ati16(hhea, 4);
    if (!os2) return h;
    if (use_typo(os2)) return ati16(*os2, 68);
    if (h != 0) return h;
    if (const std::int16_t t = ati16(*os2, 68); t != 0) return t;
    return clamp16(at16(*os2, 74));
}

std::int16_t FontReader::descender() const {
    const std::int16_t h = ati16(hhea, 6);
    if (!os2) return h;
    if (use_typo(os2)) return ati16(*os2, 70);
    if (h != 0) return h;
    if (const std::int16_t t = ati16(*os2, 70); t != 0) return t;
    return clamp16(-std::int32_t{at16(*os2, 76)});
}

std::int16_t FontReader::line_gap() const {
    const std::int16_t gap = ati16(hhea, 8);
    if (!os2) return gap;
    if (use_typo(os2)) return ati16(*os2, 72);
    if (ati16(hhea, 4) != 0 && ati16(hhea, 6) != 0) return gap;
    if (ati16(*os2, 68) != 0 || ati16(*os2, 70) != 0) return ati16(*os2, 72);
    return 0;
}

bool FontReader::is_italic() const {
    if (os2 && (at16(*os2, 62) & 1) != 0) return true;
    return post && at32(*post, 4) != 0;
}

// --- names --------------------------------------------------------------------

std::optional<std::vector<NameRecord>> name_records(ByteView name) {
    if (name.size() < 6) return std::nullopt;
    const std::uint16_t count = at16(name, 2);
    if (!fits(name, 6, std::size_t{count} * 12)) return std::nullopt;
    std::vector<NameRecord> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t r = 6 + i * 12;
        out.push_back({at16(name, r), at16(name, r + 2), at16(name, r + 4), at16(name, r + 6), at16(name, r + 8),
                       at16(name, r + 10)});
    }
    return out;
}

std::optional<std::string> unicode_name(ByteView name, const NameRecord& rec) {
    if (!(rec.platform_id == 0 || (rec.platform_id == 3 && (rec.encoding_id == 0 || rec.encoding_id == 1))))
        return std::nullopt;
    auto storage = u16(name, 4);
    if (!storage) return std::nullopt;
    const std::size_t start = std::size_t{*storage} + rec.offset;
    if (!fits(name, start, rec.length)) return std::nullopt;
    const std::size_t units = rec.length / 2;
    std::string out;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        char32_t c = at16(name, start + i * 2);
        if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= units) return std::nullopt;
            const char32_t lo = at16(name, start + (i + 1) * 2);
            if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
            ++i;
        }
        base::utf8::append(out, c);
    }
    return out;
}

std::optional<std::string> FontReader::postscript_name() const {
    auto name = font.table("name");
    if (!name) return std::nullopt;
    auto records = name_records(*name);
    if (!records) return std::nullopt;
    for (const NameRecord& r : *records) {
        if (r.name_id != 6) continue;
        if (auto s = unicode_name(*name, r)) return s;
    }
    return std::nullopt;
}

}  // namespace pelkrender_fonts::reader
