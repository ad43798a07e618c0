#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "feature_walk.hpp"
#include "pelkxl_reader/xlsx/worksheet_features.hpp"

namespace {

namespace xml = base::xml_pull;
namespace m = pelkxl_reader::xlsx::models;
using namespace pelkxl_reader::xlsx::worksheet_features;

const xml::Event& first_tag(const std::string& text) {
    static std::vector<std::unique_ptr<std::pair<std::string, xml::Event>>> keep;
    auto entry = std::make_unique<std::pair<std::string, xml::Event>>(text, xml::Event{});
    xml::Reader reader(entry->first);
    entry->second = *reader.next();
    keep.push_back(std::move(entry));
    return keep.back()->second;
}

std::vector<m::ConditionalFormatRule> rules(const std::string& body) {
    const std::string part = R"(<worksheet xmlns:x14="x" xmlns:xm="y">)" + body + "</worksheet>";
    auto walked = feature_walk::walk(part);
    EXPECT_FALSE(walked.error) << *walked.error;
    return walked.sheet.conditional_formats;
}

TEST(ConditionalFormats, RuleAttributes) {
    struct Case {
        const char* attributes;
        std::optional<std::int64_t> priority;
        std::optional<m::TopRankInfo> rank;
        std::optional<bool> equal_average;
        bool above_average;
        std::uint32_t std_dev;
    };
    const Case cases[] = {
        {R"(type="expression" priority="3")", 3, {}, {}, true, 0},
        {R"(priority="-5")", -5, {}, {}, true, 0},
        {R"(priority="+7")", 7, {}, {}, true, 0},
        {R"(priority="9223372036854775808")", {}, {}, {}, true, 0},
        {R"(priority="9223372036854775807")", 9223372036854775807, {}, {}, true, 0},
        {R"(priority="1.5")", {}, {}, {}, true, 0},
        {R"(type="top10" equalAverage="1" bottom="1")", {}, {}, {}, true, 0},
        {R"(type="top10" rank="10")", {}, m::TopRankInfo{10, false, false}, {}, true, 0},
        {R"(type="top10" rank="+5" bottom="1" percent="true")", {}, m::TopRankInfo{5, true, true}, {}, true, 0},
        {R"(type="top10" rank="-1" bottom="1")", {}, {}, {}, true, 0},
        {R"(type="aboveAverage" aboveAverage="0" equalAverage="1" stdDev="2")", {}, {}, true, false, 2},
        {R"(type="aboveAverage")", {}, {}, false, true, 0},
        {R"(type="AboveAverage" equalAverage="1" stdDev="x")", {}, {}, {}, true, 0},
    };
    for (const Case& c : cases) {
        const m::ConditionalFormatRule r =
            finish_cf_rule(parse_cf_rule(first_tag(std::string("<cfRule ") + c.attributes + "/>"), "B2:B9"));
        EXPECT_EQ(r.priority, c.priority) << c.attributes;
        EXPECT_EQ(r.top_rank, c.rank) << c.attributes;
        EXPECT_EQ(r.equal_average, c.equal_average) << c.attributes;
        EXPECT_EQ(r.above_average, c.above_average) << c.attributes;
        EXPECT_EQ(r.std_dev, c.std_dev) << c.attributes;
        EXPECT_EQ(r.range, "B2:B9");
        EXPECT_FALSE(r.extension);
    }

    const auto full = finish_cf_rule(parse_cf_rule(
        first_tag(R"(<cfRule type="containsText" dxfId="4" operator="containsText" text="a&lt;b" )"
                  R"(timePeriod="today" stopIfTrue="0"/>)"),
        ""));
    EXPECT_EQ(full.type, "containsText");
    EXPECT_EQ(full.dxf_id, 4u);
    EXPECT_EQ(full.operator_name, "containsText");
    EXPECT_EQ(full.text, "a<b");
    EXPECT_EQ(full.time_period, "today");
    EXPECT_EQ(full.stop_if_true, false);
    EXPECT_EQ(full.range, "");  // a plain rule keeps an empty range
    EXPECT_EQ(finish_cf_rule(parse_cf_rule(first_tag("<cfRule/>"), "")).type, "");

    // Extension rules: the prefix decides, and they get "A1" without a range.
    const auto ext = parse_cf_rule(first_tag(R"(<x14:cfRule type="dataBar" id="{1}"/>)"), " \t");
    EXPECT_TRUE(ext.rule.extension);
    EXPECT_EQ(ext.rule.range, "A1");
    EXPECT_EQ(parse_cf_rule(first_tag(R"(<x14:cfRule/>)"), "C3").rule.range, "C3");
    EXPECT_FALSE(parse_cf_rule(first_tag(R"(<x15:cfRule/>)"), "").rule.extension);
}

TEST(ConditionalFormats, FormulasAndBlocks) {
    const auto r = rules(R"(<conditionalFormatting sqref="A1:A9" pivot="1">)"
                         R"(<cfRule type="expression" priority="3"><formula> A1&gt;2 </formula><formula>  </formula>)"
                         R"(<formula>B<![CDATA[1]]></formula><formula>C1</formula></cfRule>)"
                         R"(<cfRule type="cellIs" priority="4"/></conditionalFormatting>)"
                         R"(<conditionalFormatting sqref="C1"><cfRule type="expression"><formula/></cfRule>)"
                         R"(</conditionalFormatting>)");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].formula1, "A1>2");
    EXPECT_EQ(r[0].formula2, "B1");  // the blank one skipped, a fourth dropped
    EXPECT_EQ(r[0].block, 1u);
    EXPECT_TRUE(r[0].pivot);
    EXPECT_EQ(r[1].priority, 4);
    EXPECT_EQ(r[1].range, "A1:A9");
    EXPECT_EQ(r[2].block, 2u);
    EXPECT_FALSE(r[2].pivot);
    EXPECT_EQ(r[2].range, "C1");
    EXPECT_FALSE(r[2].formula1);

    PendingCfRule p = parse_cf_rule(first_tag("<cfRule/>"), "A1");
    p.formula_text = " \n ";
    finish_cf_formula(p);
    EXPECT_FALSE(p.rule.formula1);
    EXPECT_TRUE(p.formula_text.empty());
}

TEST(ConditionalFormats, ColourScales) {
    const auto r = rules(R"(<conditionalFormatting sqref="A1:A9"><cfRule type="colorScale" priority="1">)"
                         R"(<colorScale><cfvo type="min"/><cfvo type="percentile" val="50" gte="0"/><cfvo type="max"/>)"
                         R"(<color rgb="FFF8696B"/><color theme="4"/><color rgb=" ff63be7b"/></colorScale>)"
                         R"(<colorScale><cfvo type="num" val="9"/></colorScale><dataBar><cfvo type="min"/></dataBar>)"
                         R"(<cfvo val="1"/></cfRule></conditionalFormatting>)");
    ASSERT_EQ(r.size(), 1u);
    ASSERT_TRUE(r[0].color_scale);
    const m::ColorScaleInfo expected{{{"min", {}, {}},
                                      {"percentile", "50", false},
                                      {"max", {}, {}},
                                      {"num", "9", {}},
                                      {"min", {}, {}},
                                      {"", "1", {}}},
                                     {"FFF8696B", " ff63be7b"}};
    EXPECT_EQ(*r[0].color_scale, expected);
    ASSERT_TRUE(r[0].data_bar);
    EXPECT_TRUE(r[0].data_bar->thresholds.empty());  // the colour scale takes every threshold
}

TEST(ConditionalFormats, DataBarsAndColours) {
    PendingCfRule p = parse_cf_rule(first_tag(R"(<cfRule type="dataBar"/>)"), "A1:A4");
    parse_cfvo(p, first_tag(R"(<cfvo type="min"/>)"));  // no visual yet: dropped
    parse_data_bar_color(p, "color", first_tag(R"(<color rgb="FF0000"/>)"));
    EXPECT_FALSE(p.rule.data_bar);
    parse_data_bar(p, first_tag(
                          R"(<dataBar minLength="+10" maxLength="x" showValue="0" border="1" direction="leftToRight" )"
                          R"(axisPosition="middle" gradient="false" negativeBarColorSameAsPositive="1"/>)"));
    parse_data_bar(p, first_tag(R"(<dataBar minLength="1" border="0"/>)"));
    ASSERT_TRUE(p.rule.data_bar);
    const m::DataBarInfo& bar = *p.rule.data_bar;
    EXPECT_EQ(bar.min_length, 10u);
    EXPECT_FALSE(bar.max_length);
    EXPECT_EQ(bar.show_value, false);
    EXPECT_TRUE(bar.border);
    EXPECT_FALSE(bar.extended);
    EXPECT_EQ(bar.direction, "leftToRight");
    EXPECT_EQ(bar.axis_position, "middle");
    EXPECT_EQ(bar.gradient, false);
    EXPECT_EQ(bar.negative_bar_color_same_as_positive, true);
    EXPECT_FALSE(bar.negative_bar_border_color_same_as_positive);

    parse_cf_scale_color(p, first_tag(R"(<color rgb=" #ff63be7b "/>)"));  // no colour scale: the fill colour
    EXPECT_EQ(bar.fill_color, "#FF63BE7B");
    EXPECT_EQ(bar.fill_color_info, (m::CfColorInfo{"#FF63BE7B", {}, {}, {}, {}}));
    parse_data_bar_color(p, "negativeFillColor", first_tag(R"(<x14:negativeFillColor theme="5" tint="-0.5"/>)"));
    EXPECT_FALSE(bar.negative_fill_color);
    EXPECT_EQ(bar.negative_fill_color_info, (m::CfColorInfo{{}, "-0.5", 5u, {}, {}}));
    parse_data_bar_color(p, "axisColor", first_tag(R"(<x14:axisColor auto="1"/>)"));
    EXPECT_FALSE(bar.axis_color);
    EXPECT_EQ(bar.axis_color_info, (m::CfColorInfo{{}, {}, {}, {}, true}));
    parse_data_bar_color(p, "borderColor", first_tag(R"(<x14:borderColor indexed="64"/>)"));
    parse_data_bar_color(p, "negativeBorderColor", first_tag(R"(<x14:negativeBorderColor rgb="FF00FF00"/>)"));
    parse_data_bar_color(p, "otherColor", first_tag(R"(<x14:otherColor rgb="FF00FF00"/>)"));
    EXPECT_FALSE(bar.border_color);
    EXPECT_EQ(bar.border_color_info, (m::CfColorInfo{{}, {}, {}, 64u, {}}));
    EXPECT_EQ(bar.negative_border_color, "#FF00FF00");
    // A theme or an indexed colour is a value even without a text.
    EXPECT_EQ(bar.colors_without_value, std::vector<std::string>{"axisColor"});
    // A later element of the same colour replaces the earlier pair.
    parse_data_bar_color(p, "fillColor", first_tag(R"(<x14:fillColor auto="0"/>)"));
    EXPECT_FALSE(bar.fill_color);
    EXPECT_EQ(bar.fill_color_info, (m::CfColorInfo{{}, {}, {}, {}, false}));
}

TEST(ConditionalFormats, IconSetsAndCustomIcons) {
    PendingCfRule p = parse_cf_rule(first_tag(R"(<cfRule type="iconSet"/>)"), "A1");
    parse_cf_icon(p, first_tag(R"(<cfIcon iconSet="3Flags" iconId="1"/>)"));  // no icon set: ignored
    parse_icon_set(p, first_tag("<iconSet/>"));
    ASSERT_TRUE(p.rule.icon_set);
    EXPECT_EQ(*p.rule.icon_set, m::IconSetInfo{});
    EXPECT_EQ(p.rule.icon_set->icon_set, "3TrafficLights1");
    parse_icon_set(p, first_tag(R"(<iconSet iconSet="5Arrows"/>)"));
    EXPECT_EQ(p.rule.icon_set->icon_set, "3TrafficLights1");

    PendingCfRule q = parse_cf_rule(first_tag(R"(<x14:cfRule type="iconSet"/>)"), "");
    parse_icon_set(q, first_tag(R"(<x14:iconSet iconSet="3Triangles" custom="1" showValue="0" reverse="1" percent="0"/>)"));
    parse_cfvo(q, first_tag(R"(<x14:cfvo type="num"/>)"));
    append_cfvo_formula_text(q, " Sheet1!");
    append_cfvo_formula_text(q, "$A$1 ");
    append_cfvo_formula_text(q, "  ");
    parse_cf_icon(q, first_tag(R"(<x14:cfIcon iconSet="3Flags" iconId="+2"/>)"));
    parse_cf_icon(q, first_tag(R"(<x14:cfIcon iconSet="NoIcons" iconId="-1"/>)"));
    parse_cf_icon(q, first_tag(R"(<x14:cfIcon iconId="0"/>)"));
    const m::ConditionalFormatRule r = finish_cf_rule(std::move(q));
    ASSERT_TRUE(r.icon_set);
    const m::IconSetInfo& icons = *r.icon_set;
    EXPECT_EQ(icons.icon_set, "3Triangles");
    EXPECT_TRUE(icons.custom && icons.extended && icons.custom_icons_unusable);
    EXPECT_EQ(icons.show_value, false);
    EXPECT_EQ(icons.reverse, true);
    EXPECT_EQ(icons.percent, false);
    EXPECT_EQ(icons.thresholds, (std::vector<m::CfvoInfo>{{"num", "Sheet1!$A$1", {}}}));
    EXPECT_EQ(icons.custom_icons, (std::vector<m::CustomIconInfo>{{"3Flags", 2}}));

    // A custom set without icons cannot be shown as custom.
    PendingCfRule empty = parse_cf_rule(first_tag("<x14:cfRule/>"), "");
    parse_icon_set(empty, first_tag(R"(<x14:iconSet custom="1"/>)"));
    EXPECT_TRUE(finish_cf_rule(std::move(empty)).icon_set->custom_icons_unusable);
    PendingCfRule plain = parse_cf_rule(first_tag("<cfRule/>"), "");
    parse_icon_set(plain, first_tag(R"(<iconSet custom="0"/>)"));
    EXPECT_FALSE(finish_cf_rule(std::move(plain)).icon_set->custom_icons_unusable);
}

TEST(ConditionalFormats, ExtensionThresholdText) {
    // An `xm:f` in the second threshold of an extension bar, in two pieces.
    const auto r = rules(
        R"(<conditionalFormatting sqref="A1:A5"><cfRule type="dataBar" priority="1"><dataBar><cfvo type="min"/>)"
        R"(<cfvo type="max"/><color rgb="FF638EC6"/></dataBar><extLst><ext><x14:id>{A}</x14:id></ext></extLst>)"
        R"(</cfRule></conditionalFormatting><extLst><ext><x14:conditionalFormattings><x14:conditionalFormatting>)"
        R"(<x14:cfRule type="dataBar" id="{A}"><x14:dataBar minLength="0" maxLength="100" border="1" gradient="0" )"
        R"(direction="rightToLeft" negativeBarBorderColorSameAsPositive="0"><x14:cfvo type="num"><xm:f>1</xm:f></x14:cfvo>)"
        R"(<x14:cfvo type="formula"><xm:f>Sheet1!<![CDATA[$B$1]]></xm:f></x14:cfvo><x14:fillColor rgb="FF000000"/>)"
        R"(<x14:borderColor rgb="FF638EC6"/><x14:negativeFillColor rgb="FFFF0000"/><x14:axisColor auto="1"/>)"
        R"(</x14:dataBar></x14:cfRule><x14:cfRule type="iconSet" id="{B}"><x14:iconSet/></x14:cfRule>)"
        R"(<xm:sqref>B1:B4</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings></ext></extLst>)");
    ASSERT_EQ(r.size(), 2u);
    ASSERT_TRUE(r[0].data_bar);
    const m::DataBarInfo& bar = *r[0].data_bar;
    EXPECT_TRUE(bar.extended);
    EXPECT_EQ(bar.thresholds, (std::vector<m::CfvoInfo>{{"min", {}, {}}, {"max", {}, {}}}));  // the base's own
    EXPECT_EQ(bar.fill_color, "#FF638EC6");                                                  // fill only
    EXPECT_EQ(bar.border_color, "#FF638EC6");
    EXPECT_EQ(bar.negative_fill_color, "#FFFF0000");
    EXPECT_FALSE(bar.axis_color);
    EXPECT_EQ(bar.axis_color_info, (m::CfColorInfo{{}, {}, {}, {}, true}));
    EXPECT_EQ(bar.colors_without_value, std::vector<std::string>{"axisColor"});
    EXPECT_EQ(bar.min_length, 0u);
    EXPECT_EQ(bar.max_length, 100u);
    EXPECT_FALSE(bar.base_min_length);
    EXPECT_EQ(bar.direction, "rightToLeft");
    EXPECT_TRUE(bar.border);
    EXPECT_EQ(bar.gradient, false);
    EXPECT_EQ(bar.negative_bar_border_color_same_as_positive, false);
    // The unmatched extension rule stays a rule of its own.
    EXPECT_TRUE(r[1].extension);
    EXPECT_EQ(r[1].range, "A1");
    ASSERT_TRUE(r[1].icon_set);
    EXPECT_TRUE(r[1].icon_set->extended);

    PendingCfRule p = parse_cf_rule(first_tag("<x14:cfRule/>"), "");
    parse_data_bar(p, first_tag("<x14:dataBar/>"));
    parse_cfvo(p, first_tag(R"(<x14:cfvo type="num"/>)"));
    parse_cfvo(p, first_tag(R"(<x14:cfvo type="formula" val="A"/>)"));
    append_cfvo_formula_text(p, "$C");
    append_cfvo_formula_text(p, "$1 ");
    EXPECT_EQ(p.rule.data_bar->thresholds[0].value, std::nullopt);
    EXPECT_EQ(p.rule.data_bar->thresholds[1].value, "A$C$1");
}

TEST(ConditionalFormats, Merges) {
    const auto bar_rule = [](const std::string& bar, const std::vector<std::pair<std::string, std::string>>& colors) {
        PendingCfRule p = parse_cf_rule(first_tag(bar.starts_with("<x14") ? "<x14:cfRule/>" : "<cfRule/>"), "A1");
        parse_data_bar(p, first_tag(bar));
        for (const auto& [name, tag] : colors) parse_data_bar_color(p, name, first_tag(tag));
        return finish_cf_rule(std::move(p));
    };
    m::ConditionalFormatRule base =
        bar_rule(R"(<dataBar showValue="0" minLength="5" maxLength="80" direction="leftToRight"/>)",
                 {{"color", R"(<color rgb="FF111111"/>)"}, {"borderColor", R"(<x14:borderColor rgb="FF222222"/>)"}});
    m::ConditionalFormatRule ext = bar_rule(
        R"(<x14:dataBar showValue="1" maxLength="90" border="1" axisPosition="none"/>)",
        {{"fillColor", R"(<x14:fillColor rgb="FF333333"/>)"},
         {"borderColor", R"(<x14:borderColor rgb="FF444444"/>)"},
         {"axisColor", R"(<x14:axisColor auto="1"/>)"}});
    merge_cf_rule_extension(base, std::move(ext));
    ASSERT_TRUE(base.data_bar);
    const m::DataBarInfo& bar = *base.data_bar;
    EXPECT_EQ(bar.fill_color, "#FF111111");    // fill only: the base had one
    EXPECT_EQ(bar.border_color, "#FF444444");  // replaced
    EXPECT_FALSE(bar.axis_color);
    EXPECT_EQ(bar.axis_color_info->automatic, true);
    EXPECT_EQ(bar.show_value, false);  // the base's stays
    EXPECT_EQ(bar.min_length, 5u);
    EXPECT_EQ(bar.max_length, 90u);
    EXPECT_EQ(bar.axis_position, "none");
    EXPECT_EQ(bar.direction, "leftToRight");
    EXPECT_TRUE(bar.border);
    EXPECT_TRUE(bar.extended);
    EXPECT_EQ(bar.base_show_value, false);
    EXPECT_EQ(bar.base_min_length, 5u);
    EXPECT_EQ(bar.base_max_length, 80u);
    EXPECT_EQ(bar.base_direction, "leftToRight");
    // A second merge keeps the preserved base values.
    merge_cf_rule_extension(base, bar_rule(R"(<x14:dataBar maxLength="70" direction="rightToLeft"/>)", {}));
    EXPECT_EQ(base.data_bar->base_max_length, 80u);
    EXPECT_EQ(base.data_bar->max_length, 70u);

    // Fill-only: a base without a fill colour takes the extension's.
    m::ConditionalFormatRule bare = bar_rule("<dataBar/>", {});
    merge_cf_rule_extension(bare, bar_rule("<x14:dataBar/>", {{"fillColor", R"(<x14:fillColor theme="3"/>)"}}));
    EXPECT_FALSE(bare.data_bar->fill_color);
    EXPECT_EQ(bare.data_bar->fill_color_info, (m::CfColorInfo{{}, {}, 3u, {}, {}}));

    // Only the extension has a bar: the base stays without one.
    m::ConditionalFormatRule plain = finish_cf_rule(parse_cf_rule(first_tag(R"(<cfRule type="dataBar"/>)"), "A1"));
    merge_cf_rule_extension(plain, bar_rule("<x14:dataBar/>", {}));
    EXPECT_FALSE(plain.data_bar);

    // Icon sets: the extension's replaces the base's whole.
    PendingCfRule bi = parse_cf_rule(first_tag("<cfRule/>"), "A1");
    parse_icon_set(bi, first_tag(R"(<iconSet iconSet="3Arrows" reverse="1"/>)"));
    parse_cfvo(bi, first_tag(R"(<cfvo type="percent" val="0"/>)"));
    m::ConditionalFormatRule base_icons = finish_cf_rule(std::move(bi));
    PendingCfRule ei = parse_cf_rule(first_tag("<x14:cfRule/>"), "A1");
    parse_icon_set(ei, first_tag(R"(<x14:iconSet iconSet="3Stars" custom="1"/>)"));
    parse_cf_icon(ei, first_tag(R"(<x14:cfIcon iconSet="3Flags" iconId="0"/>)"));
    const m::IconSetInfo replacement = *ei.rule.icon_set;
    merge_cf_rule_extension(base_icons, finish_cf_rule(std::move(ei)));
    EXPECT_EQ(*base_icons.icon_set, replacement);
    EXPECT_EQ(base_icons.range, "A1");

    // merge_cf_color by itself.
    std::optional<std::string> text;
    std::optional<m::CfColorInfo> color;
    merge_cf_color(text, color, std::nullopt, std::nullopt, CfColorMerge::Replace);
    EXPECT_FALSE(text || color);
    merge_cf_color(text, color, std::string("#1"), std::nullopt, CfColorMerge::FillOnly);
    EXPECT_EQ(text, "#1");
    merge_cf_color(text, color, std::string("#2"), m::CfColorInfo{}, CfColorMerge::FillOnly);
    EXPECT_EQ(text, "#1");
    merge_cf_color(text, color, std::nullopt, m::CfColorInfo{}, CfColorMerge::Replace);
    EXPECT_FALSE(text);
    EXPECT_TRUE(color);
}

}  // namespace
