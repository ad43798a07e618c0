#include "pelkrender_fonts/symbol_faces.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "base/numtext.hpp"
#include "base/utf8.hpp"
#include "fatal.hpp"
#include "pelkrender_fonts/reader.hpp"
#include "sfnt.hpp"

namespace pelkrender_fonts::symbol_faces {

namespace {

using base::Bytes;
using base::ByteView;
using sfnt::at16;
using sfnt::at32;
using sfnt::fits;
using Fail = std::unexpected<std::string>;

constexpr std::string_view kSourceName = "NotoSansSymbols2-Subset.ttf";

std::string truncated() { return "a symbol face source does not parse: font data is truncated"; }

void put16(Bytes& b, std::size_t off, std::uint16_t v) {
    b[off] = static_cast<std::uint8_t>(v >> 8);
    b[off + 1] = static_cast<std::uint8_t>(v);
}
void put32(Bytes& b, std::size_t off, std::uint32_t v) {
    put16(b, off, static_cast<std::uint16_t>(v >> 16));
    put16(b, off + 2, static_cast<std::uint16_t>(v));
}
void add16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void add32(Bytes& b, std::uint32_t v) {
    add16(b, static_cast<std::uint16_t>(v >> 16));
    add16(b, static_cast<std::uint16_t>(v));
}

std::uint32_t checksum(ByteView b) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < b.size(); i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < b.size() ? b[i + k] : 0);
        sum += word;
    }
    return sum;
}

std::int16_t clamp16(double v) {
    return static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
}

// Nearest integer, halves away from zero, clamped to 16 bits.
std::int16_t round16(double v) { return clamp16(std::round(v)); }

std::string quoted(char32_t c) {
    std::string s = "'";
    base::utf8::append(s, c);
    return s + "'";
}

struct Table {
    std::uint32_t tag;
    ByteView bytes;
};

struct Box {
    int x_min = 32767, y_min = 32767, x_max = -32768, y_max = -32768;
    bool any = false;
    void add(int a, int b, int c, int d) {
        x_min = std::min(x_min, a);
        y_min = std::min(y_min, b);
        x_max = std::max(x_max, c);
        y_max = std::max(y_max, d);
        any = true;
    }
};

Bytes build_cmap(const std::map<std::uint16_t, std::uint16_t>& map) {
    struct Segment {
        std::uint16_t start, end, delta;
    };
    std::vector<Segment> segments;
    for (const auto& [code, glyph] : map) {
        const auto delta = static_cast<std::uint16_t>(glyph - code);
        if (!segments.empty()) {
            Segment& last = segments.back();
            if (last.end != 0xFFFF && code == last.end + 1 && delta == last.delta) {
                last.end = code;
                continue;
            }
        }
        segments.push_back({code, code, delta});
    }
    segments.push_back({0xFFFF, 0xFFFF, 1});
    const auto count = static_cast<std::uint16_t>(segments.size());
    const std::uint16_t floor_log2 = static_cast<std::uint16_t>(std::bit_width(unsigned{count}) - 1);
    const auto search_range = static_cast<std::uint16_t>(2u << floor_log2);
    Bytes out;
    add16(out, 0);   // version
    add16(out, 2);   // numTables
    add16(out, 0);   // platform 0, encoding 3
    add16(out, 3);
    add32(out, 20);
    add16(out, 3);   // platform 3, encoding 1
    add16(out, 1);
    add32(out, 20);
    add16(out, 4);
    add16(out, static_cast<std::uint16_t>(16 + 8 * count));
    add16(out, 0);
    add16(out, static_cast<std::uint16_t>(2 * count));
    add16(out, search_range);
    add16(out, floor_log2);
    add16(out, static_cast<std::uint16_t>(2 * count - search_range));
    for (const auto& s : segments) add16(out, s.end);
    add16(out, 0);
    for (const auto& s : segments) add16(out, s.start);
    for (const auto& s : segments) add16(out, s.delta);
    for (std::size_t i = 0; i < segments.size(); ++i) add16(out, 0);
    return out;
}

void add_utf16be(Bytes& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c = base::utf8::next(text, i).value_or(U'\uFFFD');
        if (c >= 0x10000) {
            c -= 0x10000;
            add16(out, static_cast<std::uint16_t>(0xD800 + (c >> 10)));
            add16(out, static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            add16(out, static_cast<std::uint16_t>(c));
        }
    }
}

std::expected<Bytes, std::string> build_name(ByteView name, const std::string& family) {
    if (name.size() < 6) return Fail(truncated());
    const std::uint16_t count = at16(name, 2);
    const std::uint16_t string_offset = at16(name, 4);
    struct Record {
        std::uint16_t id;
        Bytes text;
    };
    std::vector<Record> records;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t rec = 6 + 12 * i;
        if (!fits(name, rec, 12)) return Fail(truncated());
        if (at16(name, rec) != 3 || at16(name, rec + 2) != 1 || at16(name, rec + 4) != 0x0409) continue;
        const std::uint16_t id = at16(name, rec + 6);
        if (id != 0 && id != 5 && id != 13 && id != 14) continue;
        const std::size_t start = std::size_t{string_offset} + at16(name, rec + 10);
        const std::uint16_t length = at16(name, rec + 8);
        if (!fits(name, start, length)) return Fail(truncated());
        records.push_back({id, Bytes(name.begin() + start, name.begin() + start + length)});
    }
    std::string postscript;
    for (char c : family)
        if (c != ' ') postscript += c;
    postscript += "-Regular";
    for (auto [id, text] : {std::pair<std::uint16_t, std::string_view>{1, family}, {2, "Regular"}, {4, family},
                            {6, postscript}}) {
        Record r{id, {}};
        add_utf16be(r.text, text);
        records.push_back(std::move(r));
    }
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.id < b.id; });
    Bytes out;
    const auto n = static_cast<std::uint16_t>(records.size());
    add16(out, 0);
    add16(out, n);
    add16(out, static_cast<std::uint16_t>(6 + 12 * n));
    std::uint32_t offset = 0;
    for (const auto& r : records) {
        add16(out, 3);
        add16(out, 1);
        add16(out, 0x0409);
        add16(out, r.id);
        add16(out, static_cast<std::uint16_t>(r.text.size()));
        add16(out, static_cast<std::uint16_t>(offset));
        offset += static_cast<std::uint32_t>(r.text.size());
    }
    for (const auto& r : records) out.insert(out.end(), r.text.begin(), r.text.end());
    return out;
}

// Every mapping of the source's character map, which must stay in the Basic
// Multilingual Plane.
std::expected<std::map<std::uint16_t, std::uint16_t>, std::string> source_mappings(const reader::FontReader& r) {
    std::map<std::uint16_t, std::uint16_t> map;
    for (std::uint32_t cp = 0; cp <= 0xFFFF; ++cp) {
        if (auto g = r.glyph_index(cp); g && *g != 0) map[static_cast<std::uint16_t>(cp)] = *g;
    }
    if (const auto* subtables = r.lookups->cmap_subtables()) {
        for (const auto& range : *subtables) {
            if (range.end > r.font.data.size() || range.end < range.start + 16) continue;
            ByteView st = r.font.data.subspan(range.start, range.end - range.start);
            const std::uint16_t format = at16(st, 0);
            if (format != 12 && format != 13) continue;
            const std::uint32_t groups = at32(st, 12);
            for (std::uint32_t i = 0; i < groups && fits(st, 16 + std::size_t{i} * 12, 12); ++i) {
                const std::uint32_t start = at32(st, 16 + i * 12);
                const std::uint32_t end = at32(st, 16 + i * 12 + 4);
                if (end < 0x10000 || end < start) continue;
                const std::uint32_t first = std::max(start, 0x10000u);
                if (auto g = r.glyph_index(first); g && *g != 0) return Fail("a Basic Multilingual Plane mapping");
            }
        }
    }
    return map;
}

}  // namespace

std::expected<Bytes, std::string> write_sfnt(std::span<const SfntTable> tables) {
    const auto n = static_cast<std::uint16_t>(tables.size());
    const unsigned floor_log2 = n == 0 ? 0 : static_cast<unsigned>(std::bit_width(unsigned{n}) - 1);
    const auto search_range = static_cast<std::uint16_t>(16u << floor_log2);
    Bytes out;
    add32(out, 0x00010000);
    add16(out, n);
    add16(out, search_range);
    add16(out, static_cast<std::uint16_t>(floor_log2));
    add16(out, static_cast<std::uint16_t>(16 * n - search_range));
    std::uint32_t offset = 12 + 16 * std::uint32_t{n};
    std::optional<std::size_t> head;
    for (const auto& t : tables) {
        out.insert(out.end(), t.tag.begin(), t.tag.end());
        add32(out, checksum(t.bytes));
        add32(out, offset);
        add32(out, static_cast<std::uint32_t>(t.bytes.size()));
        if (!head && t.tag == std::array<std::uint8_t, 4>{'h', 'e', 'a', 'd'} && t.bytes.size() >= 12) head = offset;
        offset += static_cast<std::uint32_t>((t.bytes.size() + 3) & ~std::size_t{3});
    }
    for (const auto& t : tables) {
        out.insert(out.end(), t.bytes.begin(), t.bytes.end());
        out.resize((out.size() + 3) & ~std::size_t{3}, 0);
    }
    if (!head) return Fail("a head table");
    put32(out, *head + 8, 0xB1B0AFBAu - checksum(out));
    return out;
}

std::expected<Bytes, std::string> build_symbol_face(ByteView source, std::span<const SymbolSlot> slots,
                                                    const std::optional<SymbolFaceSpec>& spec,
                                                    std::span<const CodeAlias> aliases) {
    // The table directory.
    if (source.size() < 12) return Fail(fmt::format("a symbol face source does not parse: {}",
                                                    reader::ReadError::out_of_bounds().to_string()));
    const std::uint32_t version = at32(source, 0);
    if (version != 0x00010000 && version != sfnt::tag("true") && version != sfnt::tag("OTTO"))
        return Fail(fmt::format("a symbol face source does not parse: {}",
                                reader::ReadError::invalid_sfnt(version).to_string()));
    std::vector<Table> tables;
    const std::uint16_t num_tables = at16(source, 4);
    for (std::size_t i = 0; i < num_tables; ++i) {
        const std::size_t rec = 12 + 16 * i;
        if (!fits(source, rec, 16)) return Fail(truncated());
        const std::uint32_t off = at32(source, rec + 8), len = at32(source, rec + 12);
        if (!fits(source, off, len)) return Fail(truncated());
        tables.push_back({at32(source, rec), source.subspan(off, len)});
    }
    auto find = [&](std::string_view t) -> std::optional<ByteView> {
        for (const auto& x : tables)
            if (x.tag == sfnt::tag(t)) return x.bytes;
        return std::nullopt;
    };
    std::array<ByteView, 7> found;
    constexpr std::array<std::string_view, 7> kNeeded{"head", "hhea", "maxp", "OS/2", "glyf", "loca", "hmtx"};
    for (std::size_t i = 0; i < kNeeded.size(); ++i) {
        auto t = find(kNeeded[i]);
        if (!t) return Fail(fmt::format("a symbol face source has no {} table", kNeeded[i]));
        found[i] = *t;
    }
    Bytes head(found[0].begin(), found[0].end()), hhea(found[1].begin(), found[1].end());
    Bytes maxp(found[2].begin(), found[2].end()), os2(found[3].begin(), found[3].end());
    const ByteView glyf_in = found[4], loca = found[5], hmtx = found[6];
    if (head.size() < 54 || hhea.size() < 36 || maxp.size() < 6) return Fail(truncated());
    auto reader = reader::FontReader::parse(source, 0);
    if (!reader) return Fail(fmt::format("a symbol face source does not parse: {}", reader.error().to_string()));

    // Glyph offsets and metrics.
    const std::uint16_t num_glyphs = at16(maxp, 4);
    const bool long_loca = at16(head, 50) == 1;
    std::vector<std::uint32_t> offsets;
    offsets.reserve(num_glyphs + 1u + slots.size());
    for (std::size_t i = 0; i <= num_glyphs; ++i) {
        if (!fits(loca, i * (long_loca ? 4 : 2), long_loca ? 4 : 2)) return Fail(truncated());
        offsets.push_back(long_loca ? at32(loca, i * 4) : std::uint32_t{at16(loca, i * 2)} * 2);
    }
    const std::uint16_t n_metrics = at16(hhea, 34);
    struct Metric {
        std::uint16_t advance;
        std::int16_t lsb;
    };
    std::vector<Metric> metrics;
    metrics.reserve(num_glyphs + slots.size());
    for (std::size_t i = 0; i < num_glyphs; ++i) {
        if (i < n_metrics) {
            if (!fits(hmtx, 4 * i, 4)) return Fail(truncated());
            metrics.push_back({at16(hmtx, 4 * i), sfnt::ati16(hmtx, 4 * i + 2)});
        } else {
            const std::size_t at = 4 * std::size_t{n_metrics} + 2 * (i - n_metrics);
            if (n_metrics == 0 || !fits(hmtx, at, 2)) return Fail(truncated());
            metrics.push_back({at16(hmtx, 4 * (n_metrics - 1u)), sfnt::ati16(hmtx, at)});
        }
    }
    std::map<std::uint16_t, std::uint16_t> cmap;
    if (!spec) {
        auto copied = source_mappings(*reader);
        if (!copied) return Fail(copied.error());
        cmap = std::move(*copied);
    }

    // The slots.
    Bytes glyf(glyf_in.begin(), glyf_in.end());
    std::map<std::uint16_t, std::uint16_t> blanks;  // advance -> glyph
    Box added;
    bool simple_added = false, composite_added = false;
    auto new_glyph = [&]() -> std::expected<std::uint16_t, std::string> {
        if (metrics.size() > 65535) return Fail("16-bit glyph count");
        return static_cast<std::uint16_t>(metrics.size());
    };
    // Outlines start at even offsets. The padding byte joins the last glyph
    // with data; empty glyphs after it (blanks) stay empty.
    auto start_outline = [&] {
        if (glyf.size() % 2 == 0) return;
        const auto old_end = static_cast<std::uint32_t>(glyf.size());
        glyf.push_back(0);
        for (auto it = offsets.rbegin(); it != offsets.rend() && *it == old_end; ++it) *it = old_end + 1;
    };
    for (const SymbolSlot& slot : slots) {
        const InkBox& b = slot.ink_box;
        std::uint16_t glyph = 0;
        if (std::holds_alternative<Blank>(slot.source)) {
            if (auto it = blanks.find(slot.advance); it != blanks.end()) {
                glyph = it->second;
            } else {
                auto g = new_glyph();
                if (!g) return Fail(g.error());
                glyph = *g;
                offsets.push_back(offsets.back());
                metrics.push_back({slot.advance, 0});
                blanks[slot.advance] = glyph;
            }
        } else if (std::holds_alternative<Bar>(slot.source)) {
            auto g = new_glyph();
            if (!g) return Fail(g.error());
            glyph = *g;
            start_outline();
            add16(glyf, 1);
            for (std::int16_t v : {b.x_min, b.y_min, b.x_max, b.y_max}) add16(glyf, static_cast<std::uint16_t>(v));
            add16(glyf, 3);
            add16(glyf, 0);
            for (int i = 0; i < 4; ++i) glyf.push_back(0x01);
            for (int v : {int{b.x_min}, 0, b.x_max - b.x_min, 0}) add16(glyf, static_cast<std::uint16_t>(v));
            for (int v : {int{b.y_min}, b.y_max - b.y_min, 0, b.y_min - b.y_max}) add16(glyf, static_cast<std::uint16_t>(v));
            offsets.push_back(static_cast<std::uint32_t>(glyf.size()));
            metrics.push_back({slot.advance, b.x_min});
            simple_added = true;
            added.add(b.x_min, b.y_min, b.x_max, b.y_max);
        } else {
            const char32_t c = std::get<Char>(slot.source).c;
            auto source_glyph = reader->glyph_index(c);
            if (!source_glyph || *source_glyph == 0)
                return Fail(fmt::format("{} has no glyph for {}", kSourceName, quoted(c)));
            const std::uint16_t sg = *source_glyph;
            if (sg >= num_glyphs) return Fail(truncated());
            int gx0 = 0, gy0 = 0, gx1 = 0, gy1 = 0;
            if (offsets[sg + 1u] > offsets[sg]) {
                if (!fits(glyf_in, offsets[sg], 10)) return Fail(truncated());
                gx0 = sfnt::ati16(glyf_in, offsets[sg] + 2);
                gy0 = sfnt::ati16(glyf_in, offsets[sg] + 4);
                gx1 = sfnt::ati16(glyf_in, offsets[sg] + 6);
                gy1 = sfnt::ati16(glyf_in, offsets[sg] + 8);
            }
            const double qx = double(b.x_max - b.x_min) / double(gx1 - gx0);
            const double qy = double(b.y_max - b.y_min) / double(gy1 - gy0);
            const double scale = std::fmin(qx, qy);
            const double q = std::round(scale * 16384.0);
            if (!(q < 32768.0) || q < -32768.0)
                return Fail(fmt::format("{} scales by {}", quoted(c), base::numtext::plain(scale)));
            const double s = q / 16384.0;
            const std::int16_t dx = round16(((b.x_min + b.x_max) - (gx0 + gx1) * s) / 2);
            const std::int16_t dy = round16(((b.y_min + b.y_max) - (gy0 + gy1) * s) / 2);
            const std::int16_t nx0 = round16(s * gx0 + dx), ny0 = round16(s * gy0 + dy);
            const std::int16_t nx1 = round16(s * gx1 + dx), ny1 = round16(s * gy1 + dy);
            auto g = new_glyph();
            if (!g) return Fail(g.error());
            glyph = *g;
            start_outline();
            add16(glyf, 0xFFFF);
            for (std::int16_t v : {nx0, ny0, nx1, ny1}) add16(glyf, static_cast<std::uint16_t>(v));
            add16(glyf, 0x100B);
            add16(glyf, sg);
            add16(glyf, static_cast<std::uint16_t>(dx));
            add16(glyf, static_cast<std::uint16_t>(dy));
            add16(glyf, static_cast<std::uint16_t>(static_cast<std::int16_t>(q)));
            offsets.push_back(static_cast<std::uint32_t>(glyf.size()));
            metrics.push_back({slot.advance, nx0});
            composite_added = true;
            added.add(nx0, ny0, nx1, ny1);
        }
        cmap[static_cast<std::uint16_t>(0xF000 + slot.code)] = glyph;
    }
    for (unsigned byte = 0x20; byte <= 0xFF; ++byte) {
        if (byte >= 0x7F && byte <= 0x9F) continue;
        if (auto it = cmap.find(static_cast<std::uint16_t>(0xF000 + byte)); it != cmap.end())
            cmap[static_cast<std::uint16_t>(byte)] = it->second;
    }
    for (const CodeAlias& alias : aliases) {
        auto it = cmap.find(static_cast<std::uint16_t>(0xF000 + alias.slot));
        if (it == cmap.end()) return Fail(fmt::format("alias U+{:04X} of unmapped slot {:02X}", alias.code, alias.slot));
        cmap[alias.code] = it->second;
    }

    // Patched tables.
    if (metrics.size() > 65535) return Fail("16-bit glyph count");
    const auto count = static_cast<std::uint16_t>(metrics.size());
    Bytes loca_out;
    for (std::uint32_t o : offsets) add32(loca_out, o);
    Bytes hmtx_out;
    std::uint16_t widest = 0;
    for (const auto& m : metrics) {
        add16(hmtx_out, m.advance);
        add16(hmtx_out, static_cast<std::uint16_t>(m.lsb));
        widest = std::max(widest, m.advance);
    }
    put16(head, 50, 1);
    put32(head, 8, 0);
    if (added.any) {
        put16(head, 36, static_cast<std::uint16_t>(std::min<int>(sfnt::ati16(head, 36), added.x_min)));
        put16(head, 38, static_cast<std::uint16_t>(std::min<int>(sfnt::ati16(head, 38), added.y_min)));
        put16(head, 40, static_cast<std::uint16_t>(std::max<int>(sfnt::ati16(head, 40), added.x_max)));
        put16(head, 42, static_cast<std::uint16_t>(std::max<int>(sfnt::ati16(head, 42), added.y_max)));
    }
    put16(hhea, 10, widest);
    put16(hhea, 34, count);
    if (spec) {
        put16(hhea, 4, static_cast<std::uint16_t>(spec->ascender));
        put16(hhea, 6, static_cast<std::uint16_t>(spec->descender));
        put16(hhea, 8, static_cast<std::uint16_t>(spec->line_gap));
    }
    put16(maxp, 4, count);
    if (at32(maxp, 0) == 0x00010000) {
        if (maxp.size() < 32) return Fail(truncated());
        auto raise = [&](std::size_t off, std::uint16_t v) { put16(maxp, off, std::max(at16(maxp, off), v)); };
        const std::uint16_t points = at16(found[2], 6), contours = at16(found[2], 8);
        if (simple_added) {
            raise(6, 4);
            raise(8, 1);
        }
        if (composite_added) {
            raise(10, points);
            raise(12, contours);
            raise(28, 1);
            raise(30, 1);
        }
    }
    if (spec) {
        if (os2.size() < 78) return Fail(truncated());
        put16(os2, 68, static_cast<std::uint16_t>(spec->typo_ascender));
        put16(os2, 70, static_cast<std::uint16_t>(spec->typo_descender));
        put16(os2, 72, static_cast<std::uint16_t>(spec->typo_line_gap));
        put16(os2, 74, spec->win_ascent);
        put16(os2, 76, spec->win_descent);
    }
    Bytes cmap_out = build_cmap(cmap);
    std::optional<Bytes> name_out;
    if (spec) {
        auto name = find("name");
        if (!name) return Fail("a symbol face source has no name table");
        auto built = build_name(*name, spec->family);
        if (!built) return Fail(built.error());
        name_out = std::move(*built);
    }

    // Assembly in directory order, then sorted by tag.
    std::vector<SfntTable> out;
    for (const auto& t : tables) {
        SfntTable rec{{static_cast<std::uint8_t>(t.tag >> 24), static_cast<std::uint8_t>(t.tag >> 16),
                       static_cast<std::uint8_t>(t.tag >> 8), static_cast<std::uint8_t>(t.tag)},
                      {}};
        if (t.tag == sfnt::tag("OS/2")) rec.bytes = os2;
        else if (t.tag == sfnt::tag("cmap")) rec.bytes = cmap_out;
        else if (t.tag == sfnt::tag("glyf")) rec.bytes = glyf;
        else if (t.tag == sfnt::tag("head")) rec.bytes = head;
        else if (t.tag == sfnt::tag("hhea")) rec.bytes = hhea;
        else if (t.tag == sfnt::tag("hmtx")) rec.bytes = hmtx_out;
        else if (t.tag == sfnt::tag("loca")) rec.bytes = loca_out;
        else if (t.tag == sfnt::tag("maxp")) rec.bytes = maxp;
        else if (t.tag == sfnt::tag("name") && name_out) rec.bytes = *name_out;
        else rec.bytes.assign(t.bytes.begin(), t.bytes.end());
        out.push_back(std::move(rec));
    }
    std::stable_sort(out.begin(), out.end(), [](const SfntTable& a, const SfntTable& b) { return a.tag < b.tag; });
    return write_sfnt(out);
}

Bytes synthesize_symbol_face(ByteView source, std::span<const SymbolSlot> slots,
                             const std::optional<SymbolFaceSpec>& spec) {
    auto built = build_symbol_face(source, slots, spec);
    if (!built) pelkrender_fonts::detail::fatal(built.error());
    return std::move(*built);
}

}  // namespace pelkrender_fonts::symbol_faces
