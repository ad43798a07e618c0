#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pelkrender_fonts/office_families.hpp"
#include "pelkrender_fonts/set.hpp"

namespace pelkrender_fonts {
namespace {

using S = FontStyle;
using office_families::key_metrics;
using office_families::MetricsSource;

const FontFace& builtin(std::string_view family, S style) {
    const FontFace* f = set::bundled_set().face(family, style);
    EXPECT_NE(f, nullptr) << family;
    return *f;
}

std::vector<std::optional<double>> values(const std::optional<OfficeAdvances>& a) {
    std::vector<std::optional<double>> out;
    for (const auto& e : *a) out.push_back(e.advance);
    return out;
}

TEST(OfficeFamiliesTest, RecordsAndOverrides) {
    EXPECT_EQ(key_metrics("verdana", S::Bold).decoration, (DecorationMetrics{2048, -139, 211, 773, 211}));
    EXPECT_EQ(key_metrics("verdana", S::Italic).decoration, (DecorationMetrics{2048, -180, 120, 679, 120}));
    EXPECT_EQ(key_metrics("arial narrow", S::BoldItalic).vertical,
              (VerticalMetrics{2048, 1916, -434, 0, 1916, 434, 1491, -431, 269, MetricsSource::Win}));
    EXPECT_EQ(key_metrics("arial narrow", S::Italic).vertical->typo_line_gap, 275);
    EXPECT_EQ(key_metrics("poppins", S::Bold).vertical->source, MetricsSource::Typo);
    EXPECT_EQ(key_metrics("helvetica neue", S::Italic).vertical->win_ascent, 957);
    EXPECT_EQ(key_metrics("palatino linotype", S::BoldItalic).decoration,
              (DecorationMetrics{2048, -256, 103, 530, 120}));

    const OfficeFamily* impact = office_family("impact");
    ASSERT_NE(impact, nullptr);
    const S impact_styles[] = {S::Bold, S::Bold, S::BoldItalic, S::BoldItalic};
    for (std::size_t s = 0; s < 4; ++s) {
        EXPECT_EQ(impact->carriers[s].family, "Liberation Sans");
        EXPECT_EQ(impact->carriers[s].style, impact_styles[s]);
    }
    std::size_t fixed = 0;
    for (const OfficeFamily& f : office_families::office_family_records()) {
        if (f.fixed_advance) ++fixed;
        EXPECT_EQ(f.generic == GenericFamily::Monospace, f.key == "consolas") << f.key;
        EXPECT_EQ(f.advance_units, f.key == "poppins" || f.key == "helvetica neue" ? 1000 : 2048) << f.key;
    }
    EXPECT_EQ(fixed, 1u);
    EXPECT_EQ(office_family("consolas")->fixed_advance, 1126);
    EXPECT_EQ(office_families::office_family_records().size(), 18u);
    EXPECT_EQ(office_family("Tahoma"), nullptr);  // keys are normalised

    auto cambria = key_metrics("cambria", S::Bold);
    EXPECT_EQ(cambria.vertical->typo_line_gap, 353);
    EXPECT_EQ(cambria.decoration, (DecorationMetrics{2048, -105, 156, 510, 102}));
    EXPECT_FALSE(key_metrics("calibri", S::Regular).vertical);
    EXPECT_TRUE(key_metrics("calibri", S::Regular).decoration);
    EXPECT_FALSE(key_metrics("times new roman", S::Bold).vertical);
    EXPECT_EQ(key_metrics("times new roman", S::Bold).decoration->underline_thickness, 195);
    EXPECT_FALSE(key_metrics("arial", S::Regular).vertical);
    EXPECT_FALSE(key_metrics("arial", S::Regular).decoration);
    EXPECT_EQ(key_metrics("wingdings 2", S::Regular).vertical->ascender, 1727);
    EXPECT_EQ(key_metrics("wingdings 2", S::Regular).vertical->typo_descender, 420);
    EXPECT_EQ(key_metrics("ｍｓ ｐゴシック", S::Regular).vertical->units_per_em, 256);
    EXPECT_EQ(key_metrics("hiragino mincho pron", S::BoldItalic).vertical->win_descent, 203);
    EXPECT_FALSE(key_metrics("segoe ui symbol", S::Regular).decoration);
}

TEST(OfficeMetricsTest, RecordAdvancesWithKerning) {
    const FontFace& regular = builtin("Liberation Sans", S::Regular);
    const FontFace& bold = builtin("Liberation Sans", S::Bold);
    EXPECT_TRUE(regular.carries_office_family("Tahoma"));
    EXPECT_FALSE(regular.carries_office_family(" liberation sans"));
    EXPECT_FALSE(regular.carries_office_family("Arial"));
    EXPECT_FALSE(builtin("Liberation Sans", S::Regular).carries_office_family("Impact"));
    EXPECT_TRUE(bold.carries_office_family("Impact"));

    EXPECT_EQ(values(regular.office_advances("'A", "Tahoma", true))[0], (432.0 - 94.0) / 2048.0);
    EXPECT_EQ(values(regular.office_advances("'A", "Tahoma", false))[0], 432.0 / 2048.0);
    // The bold column, and an empty kerning list.
    auto b = bold.office_advances(" !'A", "Tahoma", true);
    EXPECT_EQ(values(b), (std::vector<std::optional<double>>{600.0 / 2048, 702.0 / 2048, std::nullopt,
                                                              std::nullopt}));
    // A character outside every range between covered ones; byte ranges tile the text.
    auto mixed = regular.office_advances(" \u4E00!", "TAHOMA", true);
    ASSERT_EQ(mixed->size(), 3u);
    EXPECT_EQ((*mixed)[0], (OfficeAdvance{0, 1, 640.0 / 2048}));
    EXPECT_EQ((*mixed)[1], (OfficeAdvance{1, 4, std::nullopt}));
    EXPECT_EQ((*mixed)[2], (OfficeAdvance{4, 5, 680.0 / 2048}));
    auto consolas = builtin("Liberation Mono", S::Italic).office_advances("a~", "Consolas", true);
    EXPECT_EQ(values(consolas), (std::vector<std::optional<double>>{1126.0 / 2048, 1126.0 / 2048}));

    EXPECT_FALSE(regular.office_advances("abc", "Liberation Sans", true));
    EXPECT_FALSE(regular.office_advances("abc", std::nullopt, true));
}

TEST(OfficeMetricsTest, CalibriLightOnCarlito) {
    // The bold file takes the upright column.
    auto upright = builtin("Carlito", S::Bold).office_advances(" -!", " calibri LIGHT", true);
    EXPECT_EQ(values(upright),
              (std::vector<std::optional<double>>{(463.0 - 370.0) / 2048, std::nullopt, 667.0 / 2048}));
    auto unkerned = builtin("Carlito", S::Regular).office_advances(" -", "Calibri Light", false);
    EXPECT_EQ(values(unkerned)[0], 463.0 / 2048);
    // Calibri Light is not an Office record: Carlito is not its carrier.
    EXPECT_FALSE(builtin("Carlito", S::Regular).carries_office_family("Calibri Light"));
}

TEST(OfficeMetricsTest, InkSizeAndSyntheticOblique) {
    const FontFace& regular = builtin("Liberation Sans", S::Regular);
    auto ink = regular.office_ink_offsets("!\"#a\u00E9", "Tahoma");
    EXPECT_EQ(values(ink), (std::vector<std::optional<double>>{48.0 / 2048, 29.0 / 2048, 133.0 / 2048,
                                                                std::nullopt, std::nullopt}));
    EXPECT_EQ(regular.office_size_adjust("Tahoma"), 0.9755);
    EXPECT_EQ(builtin("Liberation Sans", S::Bold).office_size_adjust("Tahoma"), 1.0647);
    EXPECT_FALSE(builtin("Liberation Sans", S::Italic).office_size_adjust("Tahoma"));
    EXPECT_FALSE(builtin("Liberation Sans", S::Italic).office_ink_offsets("!", "Tahoma"));
    EXPECT_FALSE(regular.office_size_adjust("Verdana"));

    const FontFace* impact = builtin("Liberation Sans", S::BoldItalic).office_synthetic_oblique("Impact");
    ASSERT_NE(impact, nullptr);
    EXPECT_EQ(impact->family, "Liberation Sans");
    EXPECT_EQ(impact->style, S::Bold);
    EXPECT_EQ(builtin("Liberation Sans", S::Bold).office_synthetic_oblique("Impact"), nullptr);
    const FontFace* tahoma = builtin("Liberation Sans", S::Italic).office_synthetic_oblique("Tahoma");
    ASSERT_NE(tahoma, nullptr);
    EXPECT_EQ(tahoma->style, S::Regular);
    EXPECT_EQ(builtin("Liberation Sans", S::BoldItalic).office_synthetic_oblique("Tahoma")->style, S::Bold);
    EXPECT_EQ(builtin("Liberation Sans", S::Italic).office_synthetic_oblique("Open Sans"), nullptr);
    EXPECT_EQ(builtin("Caladea", S::Italic).office_synthetic_oblique("Georgia"), nullptr);
}

TEST(OfficeMetricsTest, FacesFromFilesGetNothing) {
    const FontFace& source = builtin("Liberation Sans", S::Regular);
    const base::ByteView b = source.bytes();
    const FontFace file = FontFace::from_file("Liberation Sans", S::Regular, "/fonts/LiberationSans-Regular.ttf",
                                              base::share(base::Bytes(b.begin(), b.end())), 0);
    EXPECT_FALSE(file.carries_office_family("Tahoma"));
    EXPECT_FALSE(file.office_advances(" !", "Tahoma", true));
    EXPECT_FALSE(file.office_ink_offsets("!", "Tahoma"));
    EXPECT_FALSE(file.office_size_adjust("Tahoma"));
    EXPECT_EQ(file.office_synthetic_oblique("Tahoma"), nullptr);
    EXPECT_FALSE(file.office_arabic_advances(" ", "Arial", "", ""));
}

TEST(OfficeMetricsTest, ProfilesByFaceFileAndRequest) {
    const FontFace& caladea = builtin("Caladea", S::Regular);
    EXPECT_TRUE(caladea.office_advances("abc", " CAMBRIA ", true));
    EXPECT_FALSE(caladea.office_advances("abc", std::nullopt, true));
    EXPECT_FALSE(caladea.office_advances("abc", "Caladea", true));
    // Georgia's record answers first: Caladea is its carrier.
    EXPECT_TRUE(caladea.carries_office_family("Georgia"));
    EXPECT_TRUE(builtin("Sarabun", S::Italic).office_advances("abc", std::nullopt, false));
    EXPECT_FALSE(builtin("Libertinus Serif", S::Regular).office_advances("\u05E9", "Georgia", false));
    EXPECT_TRUE(builtin("Libertinus Serif", S::Regular).office_advances("\u05E9", "Times New Roman", false));
    EXPECT_TRUE(builtin("Noto Sans Devanagari", S::Bold).office_advances("\u0915", std::nullopt, false));
    EXPECT_FALSE(builtin("Noto Sans Malayalam", S::Regular).office_advances("\u0D15", std::nullopt, false));
    EXPECT_TRUE(builtin("Noto Sans Malayalam", S::Bold).office_advances("\u0D15", "Kartika", false));

    const FontFace& cjk = builtin("Noto Serif CJK JP", S::Bold);
    auto korean = cjk.office_advances("\u1100\uAC00", "Malgun Gothic", false);
    ASSERT_TRUE(korean);
    EXPECT_EQ(values(korean), (std::vector<std::optional<double>>{1.0, std::nullopt}));
    EXPECT_FALSE(cjk.office_advances("\u65E5\u672C", "MS Mincho", false));
}

TEST(OfficeMetricsTest, ArabicSelection) {
    const FontFace& noto = builtin("Noto Sans Arabic ExtCond", S::Regular);
    const FontFace& noto_bold = builtin("Noto Sans Arabic ExtCond", S::Bold);
    EXPECT_EQ(values(noto.office_arabic_advances(" !", "Arial", "", "")),
              (std::vector<std::optional<double>>{569.0 / 2048, 569.0 / 2048}));
    EXPECT_EQ(values(noto_bold.office_arabic_advances("\"\u00A6\u200F", " arial", "", "")),
              (std::vector<std::optional<double>>{971.0 / 2048, 573.0 / 2048, 0.0}));
    EXPECT_FALSE(noto.office_arabic_advances(" ", "Times New Roman", "", ""));
    EXPECT_FALSE(noto.office_arabic_advances(" ", std::nullopt, "", ""));
    auto lateef = builtin("Lateef", S::Bold).office_arabic_advances("\u0645\u0646 \u0647\u0648", "Traditional Arabic",
                                                                    "", "");
    ASSERT_TRUE(lateef);
    ASSERT_EQ(lateef->size(), 3u);
    EXPECT_EQ((*lateef)[0], (OfficeAdvance{0, 4, std::nullopt}));
    EXPECT_EQ((*lateef)[1], (OfficeAdvance{4, 5, 0.244140625}));
    EXPECT_EQ((*lateef)[2], (OfficeAdvance{5, 9, std::nullopt}));
    EXPECT_FALSE(builtin("Lateef", S::Regular).office_arabic_advances(" ", "Arial", "", ""));
}

}  // namespace
}  // namespace pelkrender_fonts
