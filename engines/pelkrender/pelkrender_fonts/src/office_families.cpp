#include "pelkrender_fonts/office_families.hpp"

#include <algorithm>
#include <vector>

#include "office_tables.hpp"

namespace pelkrender_fonts::office_families {

namespace {

using S = FontStyle;
using M = MetricsSource;

constexpr VerticalMetrics v(std::uint16_t upm, std::int16_t asc, std::int16_t desc, std::int16_t gap,
                            std::uint16_t win_asc, std::uint16_t win_desc, std::int16_t typo_asc,
                            std::int16_t typo_desc, std::int16_t typo_gap, MetricsSource source) {
    return {upm, asc, desc, gap, win_asc, win_desc, typo_asc, typo_desc, typo_gap, source};
}
constexpr std::array<VerticalMetrics, 4> all4(VerticalMetrics m) { return {m, m, m, m}; }
constexpr DecorationMetrics d(std::uint16_t upm, std::int16_t pos, std::int16_t thick, std::int16_t strike,
                              std::int16_t size) {
    return {upm, pos, thick, strike, size};
}
constexpr std::array<DecorationMetrics, 4> all4(DecorationMetrics m) { return {m, m, m, m}; }
// Regular and italic share one value, bold and bold italic the other.
constexpr std::array<DecorationMetrics, 4> by_weight(DecorationMetrics regular, DecorationMetrics bold) {
    return {regular, bold, regular, bold};
}
constexpr std::array<Carrier, 4> same_style(std::string_view family) {
    return {Carrier{family, S::Regular}, Carrier{family, S::Bold}, Carrier{family, S::Italic},
            Carrier{family, S::BoldItalic}};
}
// Drawn bold: Bold for regular and bold requests, BoldItalic for the italic ones.
constexpr std::array<Carrier, 4> heavy(std::string_view family) {
    return {Carrier{family, S::Bold}, Carrier{family, S::Bold}, Carrier{family, S::BoldItalic},
            Carrier{family, S::BoldItalic}};
}

using Oblique = std::array<std::optional<std::uint8_t>, 4>;
constexpr Oblique no_oblique{};

OfficeFamily record(std::string_view key, std::array<Carrier, 4> carriers, GenericFamily generic,
                    std::array<VerticalMetrics, 4> vertical, std::array<DecorationMetrics, 4> decoration,
                    Oblique oblique = no_oblique, std::uint16_t units = 2048) {
    OfficeFamily f;
    f.key = key;
    f.carriers = carriers;
    f.generic = generic;
    f.vertical = vertical;
    f.decoration = decoration;
    f.synthetic_oblique = oblique;
    f.advance_units = units;
    const tables::FamilyTables& t = tables::family_tables(key);
    f.advance_ranges = t.advance_ranges;
    f.kerning = t.kerning;
    f.ink = t.ink;
    return f;
}

std::vector<OfficeFamily> build_records() {
    const auto sans = GenericFamily::SansSerif;
    const auto serif = GenericFamily::Serif;
    const std::string_view lib_sans = "Liberation Sans";
    std::vector<OfficeFamily> r;
    r.reserve(18);
    r.push_back(record("tahoma", same_style(lib_sans), sans,
                       all4(v(2048, 2049, -423, 0, 2049, 423, 1566, -423, 59, M::Win)),
                       by_weight(d(2048, -170, 130, 689, 130), d(2048, -144, 201, 689, 201)),
                       Oblique{std::nullopt, std::nullopt, 0, 1}));
    r.push_back(record("arial narrow", same_style("Carlito"), sans,
                       {v(2048, 1916, -434, 0, 1888, 431, 1491, -431, 269, M::Win),
                        v(2048, 1916, -434, 0, 1910, 431, 1491, -431, 269, M::Win),
                        v(2048, 1916, -434, 0, 1873, 431, 1491, -425, 275, M::Win),
                        v(2048, 1916, -434, 0, 1916, 434, 1491, -431, 269, M::Win)},
                       {d(2048, -217, 150, 530, 102), d(2048, -217, 150, 530, 102), d(2048, -217, 150, 530, 102),
                        d(2048, -217, 215, 530, 102)}));
    r.push_back(record("open sans", same_style(lib_sans), sans,
                       all4(v(2048, 2189, -600, 0, 2189, 600, 1567, -492, 132, M::Win)),
                       {d(2048, -154, 102, 497, 102), d(2048, -154, 102, 508, 102), d(2048, -154, 102, 512, 102),
                        d(2048, -154, 102, 508, 102)},
                       Oblique{std::nullopt, std::nullopt, std::nullopt, 1}));
    r.push_back(record("century gothic", same_style(lib_sans), sans,
                       {v(2048, 2060, -451, 0, 1989, 451, 1536, -426, 229, M::Win),
                        v(2048, 2060, -451, 0, 2032, 451, 1536, -426, 229, M::Win),
                        v(2048, 2060, -451, 0, 1989, 451, 1536, -426, 229, M::Win),
                        v(2048, 2060, -451, 0, 2060, 451, 1536, -426, 229, M::Win)},
                       by_weight(d(2048, -197, 119, 530, 102), d(2048, -188, 184, 530, 102))));
    r.push_back(record("verdana", same_style(lib_sans), sans,
                       all4(v(2048, 2059, -430, 0, 2059, 430, 1566, -423, 202, M::Win)),
                       by_weight(d(2048, -180, 120, 679, 120), d(2048, -139, 211, 773, 211))));
    {
        OfficeFamily consolas = record("consolas", same_style("Liberation Mono"), GenericFamily::Monospace,
                                       all4(v(2048, 1521, -527, 350, 1884, 514, 1521, -527, 350, M::Win)),
                                       by_weight(d(2048, -266, 144, 512, 102), d(2048, -217, 194, 512, 194)));
        consolas.fixed_advance = 1126;
        r.push_back(consolas);
    }
    r.push_back(record("trebuchet ms", same_style(lib_sans), sans,
                       all4(v(2048, 1923, -455, 0, 1923, 455, 1510, -420, 0, M::Win)),
                       by_weight(d(2048, -261, 127, 530, 127), d(2048, -261, 200, 530, 200))));
    r.push_back(record("poppins", same_style(lib_sans), sans,
                       all4(v(1000, 1050, -350, 100, 1135, 627, 1050, -350, 100, M::Typo)),
                       by_weight(d(1000, -75, 50, 328, 50), d(1000, -75, 50, 334, 50)),
                       Oblique{std::nullopt, std::nullopt, std::nullopt, 1}, 1000));
    r.push_back(record("aptos display", same_style("Sarabun"), sans,
                       all4(v(2048, 1923, -577, 0, 2068, 563, 1923, -577, 0, M::Typo)),
                       all4(d(2048, -100, 50, 731, 102))));
    r.push_back(record("helvetica neue", same_style(lib_sans), sans,
                       {v(1000, 952, -213, 28, 952, 213, 952, -213, 28, M::Win),
                        v(1000, 975, -217, 29, 975, 217, 975, -217, 29, M::Win),
                        v(1000, 957, -213, 28, 957, 213, 957, -213, 28, M::Win),
                        v(1000, 975, -217, 29, 975, 217, 975, -217, 29, M::Win)},
                       all4(d(1000, -100, 50, 250, 50)), no_oblique, 1000));
    r.push_back(record("aptos narrow", same_style("Carlito"), sans,
                       all4(v(2048, 1923, -577, 0, 2068, 563, 1923, -577, 0, M::Typo)),
                       all4(d(2048, -100, 50, 731, 102))));
    r.push_back(record("bookman old style", same_style("Caladea"), serif,
                       {v(2048, 1929, -475, 0, 1831, 473, 1467, -461, 263, M::Win),
                        v(2048, 1929, -475, 0, 1927, 473, 1468, -457, 266, M::Win),
                        v(2048, 1929, -475, 0, 1791, 475, 1467, -472, 252, M::Win),
                        v(2048, 1929, -475, 0, 1929, 473, 1467, -457, 267, M::Win)},
                       all4(d(2048, -256, 123, 530, 102))));
    r.push_back(record("century schoolbook", same_style("Caladea"), serif,
                       {v(2048, 2019, -443, 0, 2019, 442, 1516, -399, 276, M::Win),
                        v(2048, 2019, -443, 0, 1978, 441, 1517, -400, 274, M::Win),
                        v(2048, 2019, -443, 0, 1985, 441, 1515, -400, 276, M::Win),
                        v(2048, 2019, -443, 0, 2018, 443, 1514, -394, 283, M::Win)},
                       all4(d(2048, -205, 102, 530, 102))));
    r.push_back(record("georgia", same_style("Caladea"), serif,
                       all4(v(2048, 1878, -449, 0, 1878, 449, 1549, -444, 198, M::Win)),
                       {d(2048, -181, 101, 594, 101), d(2048, -180, 122, 618, 122), d(2048, -183, 96, 589, 96),
                        d(2048, -181, 120, 618, 120)}));
    r.push_back(record("garamond", same_style("Liberation Serif"), serif,
                       all4(v(2048, 1765, -539, 0, 1765, 539, 1339, -539, 313, M::Win)),
                       all4(d(2048, -154, 102, 530, 102))));
    r.push_back(record("palatino linotype", same_style("Caladea"), serif,
                       all4(v(2048, 2150, -613, 0, 2150, 613, 1499, -582, 682, M::Win)),
                       {d(2048, -208, 120, 530, 120), d(2048, -208, 120, 530, 122), d(2048, -208, 120, 530, 120),
                        d(2048, -256, 103, 530, 120)}));
    r.push_back(record("impact", heavy(lib_sans), sans,
                       all4(v(2048, 2066, -432, 0, 2066, 432, 1619, -229, 343, M::Win)),
                       all4(d(2048, -205, 102, 690, 102)), Oblique{std::nullopt, std::nullopt, 0, 0}));
    r.push_back(record("arial black", heavy(lib_sans), sans,
                       all4(v(2048, 2254, -634, 0, 2254, 634, 1466, 434, 291, M::Win)),
                       all4(d(2048, -256, 123, 530, 102)), Oblique{std::nullopt, std::nullopt, 0, 0}));
    return r;
}

const std::vector<OfficeFamily>& records() {
    static const std::vector<OfficeFamily> list = build_records();
    return list;
}

struct Override {
    std::vector<std::string_view> keys;
    std::optional<std::array<VerticalMetrics, 4>> vertical;
    std::optional<std::array<DecorationMetrics, 4>> decoration;
};

std::vector<Override> build_overrides() {
    const auto wingdings = v(2048, 1841, -432, 0, 1841, 432, 1579, 420, 49, M::Win);
    auto wingdings_with = [&](std::int16_t ascent) {
        VerticalMetrics m = wingdings;
        m.ascender = ascent;
        m.win_ascent = static_cast<std::uint16_t>(ascent);
        return m;
    };
    const auto arabic_regular = v(2048, 2036, -1025, 0, 2036, 1025, 2036, -1025, 0, M::Win);
    const auto arabic_bold = v(2048, 2095, -1044, 0, 2095, 1044, 2095, -1044, 0, M::Win);
    const auto hiragino_regular = v(1000, 880, -120, 500, 985, 182, 880, -120, 500, M::Win);
    const auto hiragino_bold = v(1000, 880, -120, 500, 1001, 203, 880, -120, 500, M::Win);
    return {
        {{"aptos"}, all4(v(2048, 1923, -577, 0, 2068, 563, 1923, -577, 0, M::Typo)), all4(d(2048, -100, 50, 731, 102))},
        {{"simsun", "宋体", "nsimsun", "新宋体"}, all4(v(256, 220, -36, 36, 220, 36, 220, -36, 36, M::Win)), {}},
        {{"mangal"}, all4(v(2048, 2542, -898, 0, 2542, 898, 2542, -898, 0, M::Win)), {}},
        {{"symbol"}, all4(v(2048, 2059, -450, 0, 2059, 450, 1420, -442, 307, M::Win)), {}},
        {{"cambria"}, all4(v(2048, 1946, -455, 0, 1946, 455, 1593, -455, 353, M::Win)),
         by_weight(d(2048, -125, 116, 510, 102), d(2048, -105, 156, 510, 102))},
        {{"kartika", "rachana"}, all4(v(2048, 2013, -908, 0, 2013, 908, 2013, -908, 0, M::Win)), {}},
        {{"calibri"}, {}, by_weight(d(2048, -232, 134, 512, 134), d(2048, -232, 134, 512, 186))},
        {{"webdings"}, all4(v(2048, 1638, -410, 0, 1638, 410, 1638, -410, 0, M::Win)), {}},
        {{"segoe ui", "segoe ui light", "segoe ui semilight", "segoe ui semibold", "segoe ui symbol"},
         all4(v(2048, 2210, -514, 0, 2210, 514, 1491, -431, 269, M::Win)),
         {}},
        {{"ms mincho", "ms gothic", "ms pmincho", "ms pgothic", "ms ui gothic", "ｍｓ 明朝", "ｍｓ ｐ明朝",
          "ｍｓ ゴシック", "ｍｓ ｐゴシック"},
         all4(v(256, 220, -36, 0, 220, 36, 220, -36, 0, M::Win)),
         {}},
        {{"wingdings"}, all4(wingdings), {}},
        {{"wingdings 2"}, all4(wingdings_with(1727)), {}},
        {{"wingdings 3"}, all4(wingdings_with(1900)), {}},
        {{"calibri light"}, all4(v(2048, 1950, -550, 0, 1950, 550, 1536, -512, 452, M::Win)), {}},
        {{"malgun gothic", "맑은 고딕"}, all4(v(2048, 2229, -495, 0, 2229, 495, 1638, -410, 0, M::Win)), {}},
        {{"times new roman"}, {}, by_weight(d(2048, -223, 100, 530, 102), d(2048, -223, 195, 530, 102))},
        {{"traditional arabic"},
         std::array<VerticalMetrics, 4>{arabic_regular, arabic_bold, arabic_regular, arabic_bold},
         {}},
        {{"hiragino mincho pron"},
         std::array<VerticalMetrics, 4>{hiragino_regular, hiragino_bold, hiragino_regular, hiragino_bold},
         {}},
        {{"franklin gothic demi cond", "franklin gothic medium cond"},
         all4(v(2048, 1877, -445, 0, 1877, 445, 1434, -389, 368, M::Win)),
         {}},
    };
}

const std::vector<Override>& overrides() {
    static const std::vector<Override> list = build_overrides();
    return list;
}

}  // namespace

std::span<const OfficeFamily> office_family_records() { return records(); }

const OfficeFamily* office_family(std::string_view key) {
    for (const OfficeFamily& f : records())
        if (f.key == key) return &f;
    return nullptr;
}

KeyMetrics key_metrics(std::string_view key, FontStyle style) {
    const auto s = static_cast<std::size_t>(style);
    if (const OfficeFamily* f = office_family(key)) return {f->vertical[s], f->decoration[s]};
    for (const Override& o : overrides()) {
        if (std::find(o.keys.begin(), o.keys.end(), key) == o.keys.end()) continue;
        KeyMetrics m;
        if (o.vertical) m.vertical = (*o.vertical)[s];
        if (o.decoration) m.decoration = (*o.decoration)[s];
        return m;
    }
    return {};
}

const AdvanceRange* find_range(std::span<const AdvanceRange> ranges, char32_t c) {
    auto it = std::lower_bound(ranges.begin(), ranges.end(), c,
                               [](const AdvanceRange& r, char32_t cp) { return r.last < cp; });
    if (it == ranges.end() || it->first > c) return nullptr;
    return &*it;
}

std::int16_t find_kerning(std::span<const KerningPair> pairs, std::uint16_t key) {
    auto it = std::lower_bound(pairs.begin(), pairs.end(), key,
                               [](const KerningPair& p, std::uint16_t k) { return p.key < k; });
    return it != pairs.end() && it->key == key ? it->value : 0;
}

}  // namespace pelkrender_fonts::office_families
