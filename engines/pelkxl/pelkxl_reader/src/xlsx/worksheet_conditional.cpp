// Conditional format rules with their colour scales, data bars and icon sets,
// and the merge of an `x14:` rule into the rule it extends.
#include <utility>

#include "base/utf8.hpp"
#include "pelkxl_reader/xlsx/attributes.hpp"
#include "pelkxl_reader/xlsx/worksheet_features.hpp"

namespace pelkxl_reader::xlsx::worksheet_features {

namespace xml = base::xml_pull;
namespace attrs = attributes;
using attrs::TagAttributes;

namespace {

bool is_extension_name(std::string_view qualified_name) {
    return qualified_name.size() > 3 && qualified_name.starts_with("x14:");
}

}  // namespace

PendingCfRule parse_cf_rule(const xml::Event& tag, std::string range) {
    const TagAttributes a(tag);
    PendingCfRule pending;
    models::ConditionalFormatRule& r = pending.rule;
    r.extension = is_extension_name(tag.name());
    if (r.extension && base::utf8::trim_white_space(range).empty()) range = "A1";
    r.range = std::move(range);
    r.priority = attrs::attribute_i64(a, "priority");
    r.type = attrs::attribute_value(a, "type").value_or(std::string());
    r.operator_name = attrs::attribute_value(a, "operator");
    r.text = attrs::attribute_value(a, "text");
    r.time_period = attrs::attribute_value(a, "timePeriod");
    r.dxf_id = attrs::attribute_u32(a, "dxfId");
    if (auto rank = attrs::attribute_u32(a, "rank")) {
        r.top_rank = models::TopRankInfo{*rank, attrs::attribute_bool_or(a, "bottom", false),
                                         attrs::attribute_bool_or(a, "percent", false)};
    }
    r.std_dev = attrs::attribute_u32(a, "stdDev").value_or(0);
    r.above_average = attrs::attribute_bool_or(a, "aboveAverage", true);
    const bool equal_average = attrs::attribute_bool_or(a, "equalAverage", false);
    if (r.type == "aboveAverage") r.equal_average = equal_average;
    r.stop_if_true = attrs::attribute_bool(a, "stopIfTrue");
    return pending;
}

void finish_cf_formula(PendingCfRule& pending) {
    const std::string_view trimmed = base::utf8::trim_white_space(pending.formula_text);
    if (!trimmed.empty()) {
        models::ConditionalFormatRule& r = pending.rule;
        if (!r.formula1) r.formula1 = std::string(trimmed);
        else if (!r.formula2) r.formula2 = std::string(trimmed);
    }
    pending.formula_text.clear();
}

models::ConditionalFormatRule finish_cf_rule(PendingCfRule&& pending) {
    models::ConditionalFormatRule rule = std::move(pending.rule);
    if (rule.icon_set && rule.icon_set->custom && rule.icon_set->custom_icons.empty())
        rule.icon_set->custom_icons_unusable = true;
    return rule;
}

void merge_cf_color(std::optional<std::string>& base_text, std::optional<models::CfColorInfo>& base_color,
                    std::optional<std::string>&& extension_text, std::optional<models::CfColorInfo>&& extension_color,
                    CfColorMerge mode) {
    const bool extension_has = extension_text || extension_color;
    const bool base_has = base_text || base_color;
    const bool replace = mode == CfColorMerge::FillOnly ? (!base_has && extension_has) : extension_has;
    if (!replace) return;
    base_text = std::move(extension_text);
    base_color = std::move(extension_color);
}

void merge_cf_rule_extension(models::ConditionalFormatRule& base, models::ConditionalFormatRule&& extension) {
    if (!base.data_bar || !extension.data_bar) {
        if (base.icon_set && extension.icon_set) base.icon_set = std::move(extension.icon_set);
        return;
    }
    models::DataBarInfo& b = *base.data_bar;
    models::DataBarInfo& e = *extension.data_bar;
    if (!b.extended) {
        b.base_show_value = b.show_value;
        b.base_min_length = b.min_length;
        b.base_max_length = b.max_length;
        b.base_direction = b.direction;
    }
    merge_cf_color(b.fill_color, b.fill_color_info, std::move(e.fill_color), std::move(e.fill_color_info),
                   CfColorMerge::FillOnly);
    merge_cf_color(b.negative_fill_color, b.negative_fill_color_info, std::move(e.negative_fill_color),
                   std::move(e.negative_fill_color_info), CfColorMerge::Replace);
    merge_cf_color(b.axis_color, b.axis_color_info, std::move(e.axis_color), std::move(e.axis_color_info),
                   CfColorMerge::Replace);
    merge_cf_color(b.border_color, b.border_color_info, std::move(e.border_color), std::move(e.border_color_info),
                   CfColorMerge::Replace);
    merge_cf_color(b.negative_border_color, b.negative_border_color_info, std::move(e.negative_border_color),
                   std::move(e.negative_border_color_info), CfColorMerge::Replace);
    if (!b.show_value) b.show_value = e.show_value;
    const auto take = [](auto& base_value, auto& extension_value) {
        if (extension_value) base_value = std::move(extension_value);
    };
    take(b.min_length, e.min_length);
    take(b.max_length, e.max_length);
    take(b.gradient, e.gradient);
    take(b.direction, e.direction);
    take(b.axis_position, e.axis_position);
    take(b.negative_bar_color_same_as_positive, e.negative_bar_color_same_as_positive);
    take(b.negative_bar_border_color_same_as_positive, e.negative_bar_border_color_same_as_positive);
    b.border = b.border || e.border;
    for (std::string& name : e.colors_without_value) b.colors_without_value.push_back(std::move(name));
    b.extended = true;
}

// ---- Scales, bars and icons.

void parse_data_bar(PendingCfRule& pending, const xml::Event& tag) {
    if (pending.rule.data_bar) return;
    const TagAttributes a(tag);
    models::DataBarInfo bar;
    bar.direction = attrs::attribute_value(a, "direction");
    bar.axis_position = attrs::attribute_value(a, "axisPosition");
    bar.min_length = attrs::attribute_u32(a, "minLength");
    bar.max_length = attrs::attribute_u32(a, "maxLength");
    bar.border = attrs::attribute_bool_or(a, "border", false);
    bar.extended = is_extension_name(tag.name());
    bar.show_value = attrs::attribute_bool(a, "showValue");
    bar.gradient = attrs::attribute_bool(a, "gradient");
    bar.negative_bar_color_same_as_positive = attrs::attribute_bool(a, "negativeBarColorSameAsPositive");
    bar.negative_bar_border_color_same_as_positive = attrs::attribute_bool(a, "negativeBarBorderColorSameAsPositive");
    pending.rule.data_bar = std::move(bar);
}

void parse_icon_set(PendingCfRule& pending, const xml::Event& tag) {
    if (pending.rule.icon_set) return;
    const TagAttributes a(tag);
    models::IconSetInfo icons;
    if (auto name = attrs::attribute_value(a, "iconSet")) icons.icon_set = std::move(*name);
    icons.custom = attrs::attribute_bool_or(a, "custom", false);
    icons.extended = is_extension_name(tag.name());
    icons.show_value = attrs::attribute_bool(a, "showValue");
    icons.percent = attrs::attribute_bool(a, "percent");
    icons.reverse = attrs::attribute_bool(a, "reverse");
    pending.rule.icon_set = std::move(icons);
}

void parse_cfvo(PendingCfRule& pending, const xml::Event& tag) {
    models::ConditionalFormatRule& r = pending.rule;
    std::vector<models::CfvoInfo>* target = r.color_scale ? &r.color_scale->thresholds
                                            : r.data_bar  ? &r.data_bar->thresholds
                                            : r.icon_set  ? &r.icon_set->thresholds
                                                          : nullptr;
    if (!target) return;
    const TagAttributes a(tag);
    target->push_back({attrs::attribute_value(a, "type").value_or(std::string()), attrs::attribute_value(a, "val"),
                       attrs::attribute_bool(a, "gte")});
}

void append_cfvo_formula_text(PendingCfRule& pending, std::string_view piece) {
    const std::string_view trimmed = base::utf8::trim_white_space(piece);
    if (trimmed.empty()) return;
    models::ConditionalFormatRule& r = pending.rule;
    models::CfvoInfo* target = nullptr;
    if (r.data_bar && !r.data_bar->thresholds.empty()) target = &r.data_bar->thresholds.back();
    else if (r.icon_set && !r.icon_set->thresholds.empty()) target = &r.icon_set->thresholds.back();
    if (!target) return;
    if (target->value) *target->value += trimmed;
    else target->value = std::string(trimmed);
}

void parse_cf_icon(PendingCfRule& pending, const xml::Event& tag) {
    if (!pending.rule.icon_set) return;
    models::IconSetInfo& icons = *pending.rule.icon_set;
    const TagAttributes a(tag);
    auto name = attrs::attribute_value(a, "iconSet");
    const auto id = attrs::attribute_u32(a, "iconId");
    if (name && id) icons.custom_icons.push_back({std::move(*name), *id});
    else icons.custom_icons_unusable = true;
}

void parse_cf_scale_color(PendingCfRule& pending, const xml::Event& tag) {
    if (!pending.rule.color_scale) {
        parse_data_bar_color(pending, "color", tag);
        return;
    }
    if (auto rgb = attrs::attribute_value(tag, "rgb")) pending.rule.color_scale->colors.push_back(std::move(*rgb));
}

void parse_data_bar_color(PendingCfRule& pending, std::string_view local_name, const xml::Event& tag) {
    if (!pending.rule.data_bar) return;
    models::DataBarInfo& bar = *pending.rule.data_bar;
    std::optional<std::string>* text = nullptr;
    std::optional<models::CfColorInfo>* record = nullptr;
    if (local_name == "color" || local_name == "fillColor") {
        text = &bar.fill_color;
        record = &bar.fill_color_info;
    } else if (local_name == "negativeFillColor") {
        text = &bar.negative_fill_color;
        record = &bar.negative_fill_color_info;
    } else if (local_name == "axisColor") {
        text = &bar.axis_color;
        record = &bar.axis_color_info;
    } else if (local_name == "borderColor") {
        text = &bar.border_color;
        record = &bar.border_color_info;
    } else if (local_name == "negativeBorderColor") {
        text = &bar.negative_border_color;
        record = &bar.negative_border_color_info;
    } else {
        return;
    }
    const TagAttributes a(tag);
    models::CfColorInfo color;
    if (auto rgb = attrs::attribute_value(a, "rgb")) color.rgb = attrs::normalize_rgb(*rgb);
    color.theme = attrs::attribute_u32(a, "theme");
    color.indexed = attrs::attribute_u32(a, "indexed");
    color.automatic = attrs::attribute_bool(a, "auto");
    color.tint = attrs::attribute_value(a, "tint");
    if (color.rgb || color.theme || color.indexed) {
        *text = color.rgb;
    } else {
        bar.colors_without_value.emplace_back(local_name);
        text->reset();
    }
    *record = std::move(color);
}

}  // namespace pelkxl_reader::xlsx::worksheet_features
