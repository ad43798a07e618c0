#pragma once
// Measured Office tables: advances, kerning and ink of the Office family
// records, the Calibri Light tables, the Arial Arabic advances and the
// metric profile texts. Each kind has one format; a table replaces another
// without code changes.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "pelkrender_fonts/office_families.hpp"

namespace pelkrender_fonts::office_families::tables {

struct FamilyTables {
    std::span<const AdvanceRange> advance_ranges;
    std::array<std::span<const KerningPair>, 4> kerning;
    std::array<std::optional<InkTable>, 4> ink;
};

// The tables of a record key (empty for a key without measured tables).
const FamilyTables& family_tables(std::string_view key);

// Calibri Light on Carlito: upright and italic advances in 1/2048 em;
// `no_advance` in a column means not measured.
struct CalibriLightAdvance {
    char32_t code = 0;
    std::uint16_t upright = 0;
    std::uint16_t italic = 0;
};
std::span<const CalibriLightAdvance> calibri_light_advances();
std::span<const KerningPair> calibri_light_upright_kerning();
std::span<const KerningPair> calibri_light_italic_kerning();

// Arial over Arabic: regular isolated, initial, medial, final, then bold.
struct ArabicAdvance {
    char32_t code = 0;
    std::array<std::uint16_t, 8> advances{};
};
std::span<const ArabicAdvance> arial_arabic_advances();

// Metric profile texts by face file.
struct SimpleProfileTexts {
    std::string_view advances;
    std::string_view kerning;
};
struct ContextProfileTexts {
    std::string_view advances;
    std::string_view contexts;
    std::string_view extra_contexts;  // added after `contexts`
};

}  // namespace pelkrender_fonts::office_families::tables
