#pragma once
// Office families whose layout metrics the system reproduces with built-in
// carrier faces: one read-only record per family, and line and decoration
// metrics for further families without a record.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "pelkrender_fonts/style.hpp"

namespace pelkrender_fonts::office_families {

// Which of the vertical values a consumer takes: the hhea ascender, descender
// and line gap (with the win values beside them), or the three typo values.
enum class MetricsSource : std::uint8_t { Win, Typo };

// In font units.
struct VerticalMetrics {
    std::uint16_t units_per_em = 0;
    std::int16_t ascender = 0;
    std::int16_t descender = 0;
    std::int16_t line_gap = 0;
    std::uint16_t win_ascent = 0;
    std::uint16_t win_descent = 0;
    std::int16_t typo_ascender = 0;
    std::int16_t typo_descender = 0;
    std::int16_t typo_line_gap = 0;
    MetricsSource source = MetricsSource::Win;
    bool operator==(const VerticalMetrics&) const = default;
};

// In font units; the underline position is negative below the baseline.
struct DecorationMetrics {
    std::uint16_t units_per_em = 0;
    std::int16_t underline_position = 0;
    std::int16_t underline_thickness = 0;
    std::int16_t strikeout_position = 0;
    std::int16_t strikeout_size = 0;
    bool operator==(const DecorationMetrics&) const = default;
};

// Code points first..last (inclusive) with one advance per carrier index;
// `no_advance` marks a column without one.
struct AdvanceRange {
    char32_t first = 0;
    char32_t last = 0;
    std::array<std::uint16_t, 4> advances{};
};
inline constexpr std::uint16_t no_advance = 0xFFFF;

// Key: left character code * 256 + right character code.
struct KerningPair {
    std::uint16_t key = 0;
    std::int16_t value = 0;
};

struct InkEntry {
    std::uint16_t code = 0;
    std::int16_t offset = 0;
};

// Ink offsets of "!" to "~" sorted by code, and the size factor.
struct InkTable {
    std::span<const InkEntry> entries;
    double size_factor = 1.0;
};

struct Carrier {
    std::string_view family;
    FontStyle style = FontStyle::Regular;
};

struct OfficeFamily {
    std::string_view key;
    std::array<std::span<const KerningPair>, 4> kerning;  // per carrier index, sorted by key
    std::array<std::optional<InkTable>, 4> ink;           // per carrier index
    std::array<Carrier, 4> carriers;                      // per requested style
    std::span<const AdvanceRange> advance_ranges;         // sorted, not overlapping
    std::array<VerticalMetrics, 4> vertical;              // per style
    std::array<DecorationMetrics, 4> decoration;          // per style
    std::array<std::optional<std::uint8_t>, 4> synthetic_oblique;  // per carrier index
    std::uint16_t advance_units = 2048;
    std::optional<std::uint16_t> fixed_advance;
    GenericFamily generic = GenericFamily::SansSerif;
};

// The record of a normalised family key, or null.
const OfficeFamily* office_family(std::string_view key);

// The 18 records in table order.
std::span<const OfficeFamily> office_family_records();

struct KeyMetrics {
    std::optional<VerticalMetrics> vertical;
    std::optional<DecorationMetrics> decoration;
};

// The record's metrics for the style, else the built-in overrides for
// families without a record; either part may be absent.
KeyMetrics key_metrics(std::string_view key, FontStyle style);

// The range holding `c`, or null.
const AdvanceRange* find_range(std::span<const AdvanceRange> ranges, char32_t c);
// The kerning value of a key, or 0.
std::int16_t find_kerning(std::span<const KerningPair> pairs, std::uint16_t key);

}  // namespace pelkrender_fonts::office_families

namespace pelkrender_fonts {
using office_families::DecorationMetrics;
using office_families::MetricsSource;
using office_families::OfficeFamily;
using office_families::VerticalMetrics;
using office_families::office_family;
}  // namespace pelkrender_fonts
