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

#include "pelkrender_fonts/office_arabic.hpp"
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

using office_arabic::ArabicAdvance;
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
// Profile names: "sarabun", "caladea" (styles 0 to 3), "libertinus", "cjk"
// (0 regular, 1 bold); "devanagari", "malayalam" (0, 1).
SimpleProfileTexts simple_profile_texts(std::string_view profile, std::size_t style);
ContextProfileTexts context_profile_texts(std::string_view profile, std::size_t style);

}  // namespace pelkrender_fonts::office_families::tables
