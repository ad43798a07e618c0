// Office-compatible advances, ink offsets, size factors and synthetic
// oblique sources of the built-in carrier faces.
#include <algorithm>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "pelkrender_fonts/builtin.hpp"
#include "pelkrender_fonts/face.hpp"
#include "pelkrender_fonts/office_families.hpp"
#include "fatal.hpp"
#include "pelkrender_fonts/office_arabic.hpp"
#include "office_tables.hpp"
#include "text_chars.hpp"

namespace pelkrender_fonts::face {

namespace {

using detail::ascii_iequal;
using office_families::OfficeFamily;
namespace tables = office_families::tables;

std::optional<std::string_view> builtin_file(const FontFace& f) {
    if (const auto* b = std::get_if<BuiltIn>(&f.source)) return b->manifest_file;
    return std::nullopt;
}

struct CarrierIndex {
    const OfficeFamily* record;
    std::size_t index;
};

std::optional<CarrierIndex> carrier_index(const FontFace& f, std::optional<std::string_view> requested) {
    if (!requested || !builtin_file(f)) return std::nullopt;
    const OfficeFamily* record = office_families::office_family(normalize_family(*requested));
    if (!record) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i)
        if (record->carriers[i].style == f.style && ascii_iequal(record->carriers[i].family, f.family_key))
            return CarrierIndex{record, i};
    return std::nullopt;
}

// Each character with its byte range and the next character.
template <typename Fn>
OfficeAdvances per_char(std::string_view text, Fn&& fn) {
    const detail::Decoded d = detail::decode(text);
    OfficeAdvances out;
    out.reserve(d.chars.size());
    for (std::size_t i = 0; i < d.chars.size(); ++i) {
        const std::optional<char32_t> next =
            i + 1 < d.chars.size() ? std::optional<char32_t>(d.chars[i + 1]) : std::nullopt;
        out.push_back({d.offsets[i], d.offsets[i + 1], fn(d.chars[i], next)});
    }
    return out;
}

bool ascii_pair(char32_t c, std::optional<char32_t> n) { return n && c < 0x80 && *n < 0x80; }

std::uint16_t pair_key(char32_t c, char32_t n) { return static_cast<std::uint16_t>(c * 256 + n); }

const std::vector<const FontFace*>& office_carrier_faces() {
    static const std::vector<const FontFace*> list = [] {
        std::vector<const FontFace*> out;
        const auto& builtin = builtin::builtin_face_list();
        for (const OfficeFamily& record : office_families::office_family_records()) {
            for (std::size_t t : {2u, 3u}) {
                const auto source = record.synthetic_oblique[t];
                if (!source) continue;
                const auto& carrier = record.carriers[*source];
                const std::string key = normalize_family(carrier.family);
                const bool listed = std::any_of(out.begin(), out.end(), [&](const FontFace* f) {
                    return f->family_key == key && f->style == carrier.style;
                });
                if (listed) continue;
                auto it = std::find_if(builtin.begin(), builtin.end(), [&](const FontFace& f) {
                    return f.family_key == key && f.style == carrier.style;
                });
                if (it == builtin.end())
                    detail::fatal(fmt::format("{}: carrier {} {} is bundled", record.key, carrier.family,
                                              style::debug_name(carrier.style)));
                out.push_back(&*it);
            }
        }
        return out;
    }();
    return list;
}

constexpr std::array<std::string_view, 4> kCarlitoFiles{"Carlito-Regular.ttf", "Carlito-Bold.ttf",
                                                        "Carlito-Italic.ttf", "Carlito-BoldItalic.ttf"};

}  // namespace

bool FontFace::carries_office_family(std::string_view requested) const {
    if (normalize_family(requested) == family_key) return false;
    return carrier_index(*this, requested).has_value();
}

std::optional<OfficeAdvances> FontFace::office_advances(std::string_view text,
                                                        std::optional<std::string_view> requested,
                                                        bool kerning) const {
    const auto file = builtin_file(*this);
    if (!file) return std::nullopt;

    if (requested && ascii_iequal(base::utf8::trim_white_space(*requested), "calibri light")) {
        const auto it = std::find(kCarlitoFiles.begin(), kCarlitoFiles.end(), *file);
        if (it != kCarlitoFiles.end()) {
            const bool italic = (it - kCarlitoFiles.begin()) >= 2;
            const auto advances = tables::calibri_light_advances();
            const auto pairs =
                italic ? tables::calibri_light_italic_kerning() : tables::calibri_light_upright_kerning();
            return per_char(text, [&](char32_t c, std::optional<char32_t> n) -> std::optional<double> {
                auto e = std::lower_bound(advances.begin(), advances.end(), c,
                                          [](const tables::CalibriLightAdvance& a, char32_t cp) { return a.code < cp; });
                if (e == advances.end() || e->code != c) return std::nullopt;
                const std::uint16_t column = italic ? e->italic : e->upright;
                if (column == office_families::no_advance) return std::nullopt;
                const int k = kerning && ascii_pair(c, n) ? office_families::find_kerning(pairs, pair_key(c, *n)) : 0;
                return static_cast<double>(k + column) / 2048.0;
            });
        }
    }

    if (const auto t = carrier_index(*this, requested)) {
        const OfficeFamily& record = *t->record;
        const auto pairs = record.kerning[t->index];
        return per_char(text, [&](char32_t c, std::optional<char32_t> n) -> std::optional<double> {
            const auto* range = office_families::find_range(record.advance_ranges, c);
            if (!range || range->advances[t->index] == office_families::no_advance) return std::nullopt;
            const int k = kerning && ascii_pair(c, n) && !pairs.empty()
                              ? office_families::find_kerning(pairs, pair_key(c, *n))
                              : 0;
            return static_cast<double>(range->advances[t->index] + k) / record.advance_units;
        });
    }

    if (requested && normalize_family(*requested) == family_key) return std::nullopt;
    return profiles::builtin_profile_advances(*file, requested, text, kerning);
}

std::optional<OfficeAdvances> FontFace::office_ink_offsets(std::string_view text, std::string_view requested) const {
    const auto t = carrier_index(*this, requested);
    if (!t || !t->record->ink[t->index]) return std::nullopt;
    const auto entries = t->record->ink[t->index]->entries;
    const double units = t->record->advance_units;
    return per_char(text, [&](char32_t c, std::optional<char32_t>) -> std::optional<double> {
        if (c >= 256) return std::nullopt;
        auto e = std::lower_bound(entries.begin(), entries.end(), c,
                                  [](const office_families::InkEntry& a, char32_t cp) { return a.code < cp; });
        if (e == entries.end() || e->code != c) return std::nullopt;
        return e->offset / units;
    });
}

std::optional<double> FontFace::office_size_adjust(std::string_view requested) const {
    const auto t = carrier_index(*this, requested);
    if (!t || !t->record->ink[t->index]) return std::nullopt;
    return t->record->ink[t->index]->size_factor;
}

const FontFace* FontFace::office_synthetic_oblique(std::string_view requested) const {
    const auto t = carrier_index(*this, requested);
    if (!t) return nullptr;
    const auto source = t->record->synthetic_oblique[t->index];
    if (!source) return nullptr;
    const auto& carrier = t->record->carriers[*source];
    const std::string key = normalize_family(carrier.family);
    for (const FontFace* f : office_carrier_faces())
        if (f->family_key == key && f->style == carrier.style) return f;
    return nullptr;
}

std::optional<OfficeAdvances> FontFace::office_arabic_advances(std::string_view text,
                                                               std::optional<std::string_view> requested,
                                                               std::string_view before,
                                                               std::string_view after) const {
    const auto file = builtin_file(*this);
    if (!requested || !file) return std::nullopt;
    const std::string key = normalize_family(*requested);
    if (key == "arial") {
        if (*file == "NotoSansArabic-ExtraCondensed.ttf")
            return office_arabic::arial_advances(tables::arial_arabic_advances(), text, false, before, after);
        if (*file == "NotoSansArabic-ExtraCondensedBold.ttf")
            return office_arabic::arial_advances(tables::arial_arabic_advances(), text, true, before, after);
    }
    if (key == "traditional arabic" && (*file == "Lateef-Regular.ttf" || *file == "Lateef-Bold.ttf"))
        return office_arabic::space_advances(text);
    return std::nullopt;
}

}  // namespace pelkrender_fonts::face
