#include "office_tables.hpp"

#include <algorithm>

// Only the rows measured so far are present; families and characters
// without rows keep the carrier face's own advances.
namespace pelkrender_fonts::office_families::tables {

namespace {

constexpr std::uint16_t none = no_advance;

constexpr AdvanceRange tahoma_ranges[] = {
    {0x20, 0x20, {640, 600, 640, 600}},
    {0x21, 0x21, {680, 702, 680, 702}},
    {0x27, 0x27, {432, none, none, none}},
};
constexpr KerningPair tahoma_regular_kerning[] = {
    {0x2741, -94},  // ' A
    {0x2854, 20},   // ( T
    {0x2C29, -90},  // , )
};
constexpr InkEntry tahoma_regular_ink[] = {{0x21, 48}, {0x22, 29}, {0x23, 133}};

constexpr AdvanceRange consolas_ranges[] = {
    {0x20, 0x7E, {1126, 1126, 1126, 1126}},
};

const FamilyTables empty_tables{};

}  // namespace

const FamilyTables& family_tables(std::string_view key) {
    static const FamilyTables tahoma{
        tahoma_ranges,
        {tahoma_regular_kerning, {}, {}, {}},
        {InkTable{tahoma_regular_ink, 0.9755}, InkTable{{}, 1.0647}, std::nullopt, std::nullopt}};
    static const FamilyTables consolas{consolas_ranges, {}, {}};
    if (key == "tahoma") return tahoma;
    if (key == "consolas") return consolas;
    return empty_tables;
}

namespace {

constexpr CalibriLightAdvance calibri_light[] = {
    {0x20, 463, none},
    {0x21, 667, none},
    {0x22, 779, none},
    {0x23, 1020, none},
};
constexpr KerningPair calibri_light_upright[] = {{0x202D, -370}};  // space -

constexpr ArabicAdvance arial_arabic[] = {
    {0x20, {569, 569, 569, 569, 569, 569, 569, 569}},
    {0x21, {569, 569, 569, 569, 682, 682, 682, 682}},
    {0x22, {727, 727, 727, 727, 971, 971, 971, 971}},
    {0xA6, {532, 532, 532, 532, 573, 573, 573, 573}},
    {0x206D, {0, 0, 0, 0, 0, 0, 0, 0}},
    {0x206E, {0, 0, 0, 0, 0, 0, 0, 0}},
    {0x206F, {0, 0, 0, 0, 0, 0, 0, 0}},
};

}  // namespace

std::span<const CalibriLightAdvance> calibri_light_advances() { return calibri_light; }
std::span<const KerningPair> calibri_light_upright_kerning() { return calibri_light_upright; }
std::span<const KerningPair> calibri_light_italic_kerning() { return {}; }
std::span<const ArabicAdvance> arial_arabic_advances() { return arial_arabic; }

SimpleProfileTexts simple_profile_texts(std::string_view profile, std::size_t style) {
    // Korean text on the CJK face: the conjoining jamo take a full em.
    if (profile == "cjk") return {"1100-11FF=2048", ""};
    (void)style;
    return {};
}

ContextProfileTexts context_profile_texts(std::string_view profile, std::size_t style) {
    // The bold Malayalam profile adds ka, virama, zero width joiner.
    if (profile == "malayalam" && style == 1) return {"", "", "0\u0D15\u0D4D\u200D+4"};
    return {};
}

}  // namespace pelkrender_fonts::office_families::tables
