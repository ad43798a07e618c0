#include "pelkxl_writer/model/format/cell_styles.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelkxl_writer/model/format/number_formats.hpp"

namespace cs = pelkxl_writer::model::format::cell_styles;
using pelkxl_writer::model::format::ColorRef;
using pelkxl_writer::model::format::borders::BorderSide;
using pelkxl_writer::model::format::number_formats::builtin_num_fmt_id;

namespace {

cs::FontSpec calibri() { return {.name = "Calibri", .size = 11}; }

}  // namespace

TEST(StylesBuilder, DefaultContent) {
    const cs::StylesBuilder b;
    ASSERT_EQ(b.fonts().size(), 1u);
    EXPECT_EQ(b.fonts()[0], calibri());
    ASSERT_EQ(b.fills().size(), 2u);
    EXPECT_EQ(b.fills()[0], cs::FillSpec{.pattern_type = "none"});
    EXPECT_EQ(b.fills()[1], cs::FillSpec{.pattern_type = "gray125"});
    ASSERT_EQ(b.borders().size(), 1u);
    EXPECT_TRUE(b.borders()[0].outline);
    ASSERT_EQ(b.cell_xfs().size(), 1u);
    EXPECT_EQ(b.cell_xfs()[0], cs::XfRecord{});
    EXPECT_TRUE(b.num_fmts().empty());
    EXPECT_TRUE(b.dxfs().empty());
    EXPECT_TRUE(b.named_styles.empty());
    EXPECT_FALSE(b.table_styles.has_value());
}

TEST(StylesBuilder, InternsRecordsFirstComeFirstServed) {
    cs::StylesBuilder b;
    EXPECT_EQ(b.intern_font(calibri()), 0u);
    auto bold = calibri();
    bold.bold = true;
    EXPECT_EQ(b.intern_font(bold), 1u);
    EXPECT_EQ(b.intern_font(bold), 1u);
    auto unnamed = calibri();
    unnamed.name.reset();
    auto empty_name = calibri();
    empty_name.name = "";
    EXPECT_EQ(b.intern_font(unnamed), 2u);
    EXPECT_EQ(b.intern_font(empty_name), 3u);  // absent and empty texts differ
    auto coloured = calibri();
    coloured.color.theme = 1;
    auto tinted = coloured;
    tinted.color.tint = "-0.25";
    EXPECT_EQ(b.intern_font(coloured), 4u);
    EXPECT_EQ(b.intern_font(tinted), 5u);
    EXPECT_EQ(b.intern_font(coloured), 4u);
    EXPECT_EQ(b.fonts().size(), 6u);

    EXPECT_EQ(b.intern_fill({.pattern_type = "none"}), 0u);
    EXPECT_EQ(b.intern_fill({.pattern_type = "gray125"}), 1u);
    const cs::FillSpec solid{.pattern_type = "solid", .fg_color = {.rgb = "FFFF0000"}};
    EXPECT_EQ(b.intern_fill(solid), 2u);
    cs::FillSpec gradient{.pattern_type = "solid"};
    gradient.gradient = pelkxl_writer::model::format::fills::GradientFillSpec{.degree = "90"};
    EXPECT_EQ(b.intern_fill(gradient), 3u);
    gradient.gradient->stops.push_back({"0", {.theme = 4}});
    EXPECT_EQ(b.intern_fill(gradient), 4u);
    gradient.gradient->stops[0].position = "0.0";  // texts compare byte for byte
    EXPECT_EQ(b.intern_fill(gradient), 5u);
    EXPECT_EQ(b.intern_fill(solid), 2u);

    EXPECT_EQ(b.intern_border({}), 0u);
    cs::BorderSpec thin;
    thin.left.style = "thin";
    EXPECT_EQ(b.intern_border(thin), 1u);
    cs::BorderSpec with_start;
    with_start.start = BorderSide{};
    EXPECT_EQ(b.intern_border(with_start), 2u);  // an empty present side differs from an absent one
    cs::BorderSpec no_outline;
    no_outline.outline = false;
    EXPECT_EQ(b.intern_border(no_outline), 3u);
    EXPECT_EQ(b.intern_border(thin), 1u);

    cs::DxfRecord red{.font = cs::FontSpec{.color = {.rgb = "FF9C0006"}}};
    EXPECT_EQ(b.intern_dxf(red), 0u);
    EXPECT_EQ(b.intern_dxf(cs::DxfRecord{}), 1u);
    EXPECT_EQ(b.intern_dxf(red), 0u);
}

TEST(StylesBuilder, HashAgreesWithEquality) {
    cs::XfRecord a{.font_id = 1, .alignment = cs::AlignmentSpec{.horizontal = "center"}};
    cs::XfRecord b = a;
    EXPECT_EQ(cs::hash_value(a), cs::hash_value(b));
    b.flags.apply_font = false;
    EXPECT_NE(a, b);
    cs::FontSpec f1{.name = "x"}, f2{.name = "x"};
    EXPECT_EQ(cs::hash_value(f1), cs::hash_value(f2));
    // Fields hash in their own places: swapping values between fields changes the record.
    cs::FontSpec g1{.scheme = "minor"}, g2{.vert_align = "minor"};
    EXPECT_NE(g1, g2);
    EXPECT_NE(cs::hash_value(g1), cs::hash_value(g2));
}

// Cell formats differing in one field each, and values that do not pack
// (long or unusual words, wide integers) beside those they would wrap onto:
// interning gives one index per record of the list, the same for equal ones.
TEST(StylesBuilder, XfInterningFollowsEquality) {
    using A = cs::AlignmentSpec;
    const cs::XfRecord base{.font_id = 1, .num_fmt_id = 164, .alignment = A{.horizontal = "center"},
                            .apply_font = true};
    std::vector<cs::XfRecord> list{base, cs::XfRecord{}};
    const auto vary = [&](auto&& change) {
        cs::XfRecord x = base;
        change(x);
        list.push_back(x);
    };
    vary([](cs::XfRecord& x) { x.font_id = 0x10001; });
    vary([](cs::XfRecord& x) { x.fill_id = 2; });
    vary([](cs::XfRecord& x) { x.border_id = 3; });
    vary([](cs::XfRecord& x) { x.num_fmt_id = 165; });
    vary([](cs::XfRecord& x) { x.xf_id = 4; });
    vary([](cs::XfRecord& x) { x.alignment.reset(); });
    vary([](cs::XfRecord& x) { x.alignment = A{}; });
    vary([](cs::XfRecord& x) { x.alignment->horizontal = "left"; });
    vary([](cs::XfRecord& x) { x.alignment->horizontal = "centerContinuous"; });
    vary([](cs::XfRecord& x) { x.alignment->horizontal = "Center"; });
    vary([](cs::XfRecord& x) { x.alignment->horizontal = ""; });
    vary([](cs::XfRecord& x) { x.alignment->horizontal = std::string(40, 'c'); });
    vary([](cs::XfRecord& x) { x.alignment->vertical = "center"; });
    vary([](cs::XfRecord& x) { x.alignment->vertical = "middle"; });
    vary([](cs::XfRecord& x) { x.alignment->indent = 1; });
    vary([](cs::XfRecord& x) { x.alignment->indent = 256; });  // wraps onto 0
    vary([](cs::XfRecord& x) { x.alignment->indent = 257; });  // wraps onto 1
    vary([](cs::XfRecord& x) { x.alignment->relative_indent = -1; });
    vary([](cs::XfRecord& x) { x.alignment->relative_indent = 255; });  // wraps onto -1
    vary([](cs::XfRecord& x) { x.alignment->relative_indent = -129; });
    vary([](cs::XfRecord& x) { x.alignment->text_rotation = 255; });
    vary([](cs::XfRecord& x) { x.alignment->text_rotation = 511; });  // wraps onto 255
    vary([](cs::XfRecord& x) { x.alignment->wrap_text = true; });
    vary([](cs::XfRecord& x) { x.alignment->justify_last_line = true; });
    vary([](cs::XfRecord& x) { x.alignment->shrink_to_fit = true; });
    vary([](cs::XfRecord& x) { x.alignment->reading_order = 2; });
    vary([](cs::XfRecord& x) { x.protection = cs::ProtectionSpec{}; });
    vary([](cs::XfRecord& x) { x.protection = cs::ProtectionSpec{.locked = true}; });
    vary([](cs::XfRecord& x) { x.protection = cs::ProtectionSpec{.hidden = true}; });
    vary([](cs::XfRecord& x) { x.apply_font = false; });
    vary([](cs::XfRecord& x) { x.apply_fill = true; });
    vary([](cs::XfRecord& x) { x.apply_border = true; });
    vary([](cs::XfRecord& x) { x.apply_number_format = true; });
    vary([](cs::XfRecord& x) { x.apply_alignment = true; });
    vary([](cs::XfRecord& x) { x.apply_protection = true; });
    for (auto flag : {&cs::XfFlags::quote_prefix, &cs::XfFlags::pivot_button, &cs::XfFlags::apply_number_format,
                      &cs::XfFlags::apply_font, &cs::XfFlags::apply_fill, &cs::XfFlags::apply_border,
                      &cs::XfFlags::apply_alignment, &cs::XfFlags::apply_protection}) {
        vary([&](cs::XfRecord& x) { x.flags.*flag = false; });
        vary([&](cs::XfRecord& x) { x.flags.*flag = true; });
    }
    cs::StylesBuilder b;
    std::vector<std::uint32_t> first;
    for (const auto& x : list) first.push_back(b.intern_xf(x));
    for (std::size_t i = 0; i < list.size(); ++i) {
        cs::XfRecord copy = list[i];
        EXPECT_EQ(b.intern_xf(std::move(copy)), first[i]) << i;
        for (std::size_t j = 0; j < i; ++j) EXPECT_EQ(first[i] == first[j], list[i] == list[j]) << i << " " << j;
    }
    EXPECT_EQ(first[1], 0u);
    EXPECT_EQ(b.cell_xfs().size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(b.cell_xfs()[first[i]], list[i]) << i;
}

TEST(NumberFormats, BuiltinIds) {
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
        {"General", 0},
        {"0", 1},
        {"0.00", 2},
        {"#,##0", 3},
        {"#,##0.00", 4},
        {R"("$"#,##0_);("$"#,##0))", 5},
        {R"("$"#,##0_);[Red]("$"#,##0))", 6},
        {R"("$"#,##0.00_);("$"#,##0.00))", 7},
        {R"("$"#,##0.00_);[Red]("$"#,##0.00))", 8},
        {"0%", 9},
        {"0.00%", 10},
        {"0.00E+00", 11},
        {"# ?/?", 12},
        {R"(# ??/??)", 13},
        {"mm-dd-yy", 14},
        {"m/d/yy", 14},
        {"m/d/yyyy", 14},
        {"d-mmm-yy", 15},
        {"d-mmm", 16},
        {"mmm-yy", 17},
        {"h:mm AM/PM", 18},
        {"h:mm:ss AM/PM", 19},
        {"h:mm", 20},
        {"h:mm:ss", 21},
        {"m/d/yy h:mm", 22},
        {"#,##0_);(#,##0)", 37},
        {"#,##0_);[Red](#,##0)", 38},
        {"#,##0.00_);(#,##0.00)", 39},
        {"#,##0.00_);[Red](#,##0.00)", 40},
        {R"(_(* #,##0_);_(* \(#,##0\);_(* "-"_);_(@_))", 41},
        {R"(_("$"* #,##0_);_("$"* \(#,##0\);_("$"* "-"_);_(@_))", 42},
        {R"(_(* #,##0.00_);_(* \(#,##0.00\);_(* "-"??_);_(@_))", 43},
        {R"(_("$"* #,##0.00_)_("$"* \(#,##0.00\)_("$"* "-"??_)_(@_))", 44},
        {"mm:ss", 45},
        {"[h]:mm:ss", 46},
        {"mmss.0", 47},
        {"##0.0E+0", 48},
        {"@", 49},
        {R"(_("$"* #,##0.00_);_("$"* \(#,##0.00\);_("$"* "-"??_);_(@_))", std::nullopt},
        {"mm:ss.0", std::nullopt},
        {"general", std::nullopt},
        {"GENERAL", std::nullopt},
        {"0.000", std::nullopt},
        {"", std::nullopt},
        {"0 ", std::nullopt},
        {"yyyy-mm-dd", std::nullopt},
    };
    for (const auto& [code, want] : cases) EXPECT_EQ(builtin_num_fmt_id(code), want) << code;
}

TEST(StylesBuilder, NumberFormatIds) {
    cs::StylesBuilder b;
    EXPECT_EQ(b.intern_num_fmt("General"), 0u);
    EXPECT_EQ(b.intern_num_fmt("m/d/yyyy"), 14u);
    EXPECT_EQ(b.intern_num_fmt("general"), 164u);
    EXPECT_EQ(b.intern_num_fmt("0.000"), 165u);
    EXPECT_EQ(b.intern_num_fmt("general"), 164u);
    EXPECT_EQ(b.intern_num_fmt("@"), 49u);
    EXPECT_EQ(b.intern_num_fmt(""), 166u);
    const std::vector<cs::CustomNumFmt> want = {{164, "general"}, {165, "0.000"}, {166, ""}};
    EXPECT_EQ(b.num_fmts(), want);
}

TEST(StylesBuilder, FormatsWithParentAndApplyFlags) {
    cs::StylesBuilder b;
    EXPECT_EQ(b.intern_format_with_xf_id({}, 0), 0u);
    EXPECT_EQ(b.intern_format_with_xf_id({}, 1), 1u);
    EXPECT_EQ(b.cell_xfs()[1].xf_id, 1u);

    // An explicit false flag alone makes a new format.
    cs::FormatSpec no_font;
    no_font.flags.apply_font = false;
    EXPECT_EQ(b.intern_format_with_xf_id(no_font, 0), 2u);
    EXPECT_FALSE(b.cell_xfs()[2].apply_font);
    EXPECT_EQ(b.cell_xfs()[2].flags.apply_font, false);

    // Components are interned font, fill, border, number format; effective
    // flags follow presence unless given.
    cs::FormatSpec full;
    full.font = cs::FontSpec{.bold = true};
    full.fill = cs::FillSpec{.pattern_type = "solid", .fg_color = {.indexed = 10}};
    full.border = cs::BorderSpec{};
    full.number_format = "0.0";
    full.alignment = cs::AlignmentSpec{.wrap_text = true};
    full.flags.apply_alignment = false;
    const auto xf = b.xf_from_format(full, 0);
    EXPECT_EQ(xf.font_id, 1u);
    EXPECT_EQ(xf.fill_id, 2u);
    EXPECT_EQ(xf.border_id, 0u);
    EXPECT_EQ(xf.num_fmt_id, 164u);
    EXPECT_TRUE(xf.apply_font && xf.apply_fill && xf.apply_border && xf.apply_number_format);
    EXPECT_FALSE(xf.apply_alignment);
    EXPECT_FALSE(xf.apply_protection);
    EXPECT_EQ(b.intern_format_with_xf_id(full, 0), 3u);
    EXPECT_EQ(b.intern_format_with_xf_id(full, 0), 3u);
    EXPECT_EQ(b.intern_xf(xf), 3u);
    EXPECT_EQ(b.cell_xfs().size(), 4u);
}

TEST(StylesBuilder, Patches) {
    cs::StylesBuilder b;
    cs::FormatSpec base;
    base.fill = cs::FillSpec{.pattern_type = "solid", .fg_color = {.rgb = "FF00FF00"}};
    base.flags.apply_font = false;
    base.flags.quote_prefix = true;
    const auto base_index = b.intern_format_with_xf_id(base, 0);
    ASSERT_EQ(base_index, 1u);
    ASSERT_EQ(b.cell_xfs()[1].fill_id, 2u);

    // A font patch: new font id, explicit apply font cleared, the rest kept.
    cs::FormatSpec font_patch;
    font_patch.font = cs::FontSpec{.italic = true};
    const auto patched = b.intern_format_patch(base_index, font_patch);
    EXPECT_EQ(patched, 2u);
    const cs::XfRecord& p = b.cell_xfs()[patched];
    EXPECT_EQ(p.font_id, 1u);
    EXPECT_EQ(p.fill_id, 2u);
    EXPECT_TRUE(p.apply_font);
    EXPECT_FALSE(p.flags.apply_font.has_value());
    EXPECT_TRUE(p.apply_fill);
    EXPECT_EQ(p.flags.quote_prefix, true);

    // A patch that changes nothing returns the base.
    EXPECT_EQ(b.intern_format_patch(base_index, {}), base_index);
    cs::FormatSpec same_fill;
    same_fill.fill = base.fill;
    same_fill.flags.apply_font = false;
    EXPECT_EQ(b.intern_format_patch(base_index, same_fill), base_index);

    // Out-of-range base: the patch goes over the default start record.
    cs::FormatSpec wrap;
    wrap.alignment = cs::AlignmentSpec{.wrap_text = true};
    const auto over_default = b.intern_format_patch(5, wrap);
    EXPECT_EQ(b.cell_xfs()[over_default], (cs::XfRecord{.alignment = wrap.alignment, .apply_alignment = true}));
    EXPECT_EQ(b.intern_format_patch(std::nullopt, wrap), over_default);

    // Explicit flags replace both values; quote prefix and pivot button replace theirs.
    cs::FormatSpec flags;
    flags.flags.apply_fill = false;
    flags.flags.quote_prefix = false;
    flags.flags.pivot_button = true;
    const auto flagged = b.intern_format_patch(base_index, flags);
    const cs::XfRecord& f = b.cell_xfs()[flagged];
    EXPECT_FALSE(f.apply_fill);
    EXPECT_EQ(f.flags.apply_fill, false);
    EXPECT_EQ(f.flags.quote_prefix, false);
    EXPECT_EQ(f.flags.pivot_button, true);
    EXPECT_EQ(f.fill_id, 2u);
    EXPECT_EQ(f.xf_id, 0u);

    // The parent style id comes from the base.
    const auto child = b.intern_format_with_xf_id({}, 3);
    EXPECT_EQ(b.cell_xfs()[b.intern_format_patch(child, font_patch)].xf_id, 3u);
}
