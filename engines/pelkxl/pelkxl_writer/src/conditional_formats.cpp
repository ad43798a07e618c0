#include "pelkxl_writer/emit/conditional_formats.hpp"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "base/numtext.hpp"
#include "pelkxl_core/formula_prefix.hpp"
#include "pelkxl_writer/xml_escape.hpp"

namespace pelkxl_writer::emit::conditional_formats {

namespace c = model::conditional;

namespace {

constexpr std::string_view kX14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";

std::string storage(const std::string& formula) {
    return std::string(pelkxl_core::formula_prefix::storage_formula(formula).text());
}

void push_formula_text(std::string& out, const std::string& formula) {
    xml_escape::push_escaped_text(out, pelkxl_core::formula_prefix::storage_formula(formula).text());
}

std::string number_text(double v) {
    if (std::isfinite(v) && std::fabs(v) < 1e15 && v == std::trunc(v)) return base::numtext::integer(std::int64_t(v));
    return base::numtext::plain(v);
}

// The value of a Number, Percent or Percentile threshold, or nothing.
const double* value_of(const c::Cfvo& v) {
    if (const auto* n = std::get_if<c::CfvoNumber>(&v)) return &n->value;
    if (const auto* n = std::get_if<c::CfvoPercent>(&v)) return &n->value;
    if (const auto* n = std::get_if<c::CfvoPercentile>(&v)) return &n->value;
    return nullptr;
}

bool finite_threshold(const c::Cfvo& v) {
    const double* d = value_of(v);
    return !d || std::isfinite(*d);
}

// A rule with a threshold that is not a finite number is left out: its
// number text ("NaN", "inf") would not be a number to a reader.
bool writable(const c::ConditionalRule& rule) {
    if (const auto* s = std::get_if<c::ColorScale>(&rule.kind)) {
        for (const auto& stop : s->stops)
            if (!finite_threshold(stop.value)) return false;
    } else if (const auto* b = std::get_if<c::DataBar>(&rule.kind)) {
        return finite_threshold(b->min) && finite_threshold(b->max);
    } else if (const auto* i = std::get_if<c::IconSet>(&rule.kind)) {
        for (const auto& v : i->values)
            if (!finite_threshold(v)) return false;
    }
    return true;
}

std::uint64_t priority_of(const c::ConditionalRule& rule, std::size_t position) {
    return rule.priority ? std::uint64_t(*rule.priority) : std::uint64_t(position) + 1;
}

void open_cfvo(std::string& out, const c::Cfvo& v) {
    if (std::holds_alternative<c::CfvoMin>(v) || std::holds_alternative<c::CfvoAutoMin>(v)) {
        out += "<cfvo type=\"min\"";
    } else if (std::holds_alternative<c::CfvoMax>(v) || std::holds_alternative<c::CfvoAutoMax>(v)) {
        out += "<cfvo type=\"max\"";
    } else if (const auto* n = std::get_if<c::CfvoNumber>(&v)) {
        out += "<cfvo type=\"num\" val=\"" + number_text(n->value) + "\"";
    } else if (const auto* n = std::get_if<c::CfvoPercent>(&v)) {
        out += "<cfvo type=\"percent\" val=\"" + number_text(n->value) + "\"";
    } else if (const auto* n = std::get_if<c::CfvoPercentile>(&v)) {
        out += "<cfvo type=\"percentile\" val=\"" + number_text(n->value) + "\"";
    } else {
        out += "<cfvo type=\"formula\" val=\"" + xml_escape::attr(storage(std::get<c::CfvoFormula>(v).formula)) + "\"";
    }
}

void x14_cfvo(std::string& out, const c::Cfvo& v, bool gte) {
    static constexpr std::string_view kTypes[] = {"min", "max", "autoMin", "autoMax", "num", "percent", "percentile",
                                                  "formula"};
    out += "<x14:cfvo type=\"";
    out += kTypes[v.index()];
    out += '"';
    if (!gte) out += " gte=\"0\"";
    if (const double* d = value_of(v)) {
        out += "><xm:f>" + number_text(*d) + "</xm:f></x14:cfvo>";
    } else if (const auto* f = std::get_if<c::CfvoFormula>(&v)) {
        out += "><xm:f>";
        push_formula_text(out, f->formula);
        out += "</xm:f></x14:cfvo>";
    } else {
        out += "/>";
    }
}

bool is_auto(const c::Cfvo& v) {
    return std::holds_alternative<c::CfvoAutoMin>(v) || std::holds_alternative<c::CfvoAutoMax>(v);
}

bool needs_extension(const c::ConditionalRule& rule) {
    if (const auto* i = std::get_if<c::IconSet>(&rule.kind)) return i->custom_icons.has_value();
    const auto* b = std::get_if<c::DataBar>(&rule.kind);
    if (!b) return false;
    return is_auto(b->min) || is_auto(b->max) || b->border_color || b->negative_fill_color ||
           b->negative_border_color || b->axis_color || b->gradient || b->border ||
           b->negative_bar_color_same_as_positive || b->negative_bar_border_color_same_as_positive || b->direction ||
           b->axis_position;
}

void common_rule(std::string& out, std::string_view type, std::uint64_t priority, const c::ConditionalRule& rule,
                 std::initializer_list<std::pair<std::string_view, std::string_view>> attributes,
                 const std::vector<std::pair<std::string, std::string>>* more, std::initializer_list<const std::string*> formulas,
                 const std::vector<std::string>* more_formulas) {
    out += "<cfRule type=\"" + xml_escape::attr(type) + "\" priority=\"" + base::numtext::integer(priority) + "\"";
    auto attribute = [&](std::string_view name, std::string_view value) {
        if (value.empty()) return;
        out += ' ';
        out += xml_escape::attr(name);
        out += "=\"";
        out += xml_escape::attr(value);
        out += '"';
    };
    for (const auto& [name, value] : attributes) attribute(name, value);
    if (more)
        for (const auto& [name, value] : *more) attribute(name, value);
    if (rule.dxf_id) out += " dxfId=\"" + base::numtext::integer(std::uint64_t(*rule.dxf_id)) + "\"";
    if (rule.stop_if_true) out += " stopIfTrue=\"1\"";
    std::size_t n = 0;
    for (const auto* f : formulas) n += f != nullptr;
    if (more_formulas) n += more_formulas->size();
    if (n == 0) {
        out += "/>";
        return;
    }
    out += '>';
    auto formula = [&](const std::string& f) {
        out += "<formula>";
        push_formula_text(out, f);
        out += "</formula>";
    };
    for (const auto* f : formulas)
        if (f) formula(*f);
    if (more_formulas)
        for (const auto& f : *more_formulas) formula(f);
    out += "</cfRule>";
}

void write_rule(std::string& out, const c::ConditionalRule& rule, std::uint64_t priority, const std::string& id) {
    const auto* none_attrs = static_cast<const std::vector<std::pair<std::string, std::string>>*>(nullptr);
    const auto* none_formulas = static_cast<const std::vector<std::string>*>(nullptr);
    const std::string one = "1", zero = "0";
    std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, c::CellIs>) {
                const bool two = (k.op == c::CellIsOperator::Between || k.op == c::CellIsOperator::NotBetween) && k.formula2;
                common_rule(out, "cellIs", priority, rule, {{"operator", base::wire::name(k.op)}}, none_attrs,
                            {&k.formula1, two ? &*k.formula2 : nullptr}, none_formulas);
            } else if constexpr (std::is_same_v<K, c::Expression>) {
                common_rule(out, "expression", priority, rule, {}, none_attrs, {&k.formula}, none_formulas);
            } else if constexpr (std::is_same_v<K, c::ContainsText>) {
                common_rule(out, "containsText", priority, rule, {{"operator", "containsText"}, {"text", k.text}},
                            none_attrs, {}, none_formulas);
            } else if constexpr (std::is_same_v<K, c::NotContainsText>) {
                common_rule(out, "notContainsText", priority, rule, {{"operator", "notContains"}, {"text", k.text}},
                            none_attrs, {}, none_formulas);
            } else if constexpr (std::is_same_v<K, c::BeginsWith>) {
                common_rule(out, "beginsWith", priority, rule, {{"operator", "beginsWith"}, {"text", k.text}},
                            none_attrs, {}, none_formulas);
            } else if constexpr (std::is_same_v<K, c::EndsWith>) {
                common_rule(out, "endsWith", priority, rule, {{"operator", "endsWith"}, {"text", k.text}}, none_attrs,
                            {}, none_formulas);
            } else if constexpr (std::is_same_v<K, c::DuplicateValues>) {
                common_rule(out, "duplicateValues", priority, rule, {}, none_attrs, {}, none_formulas);
            } else if constexpr (std::is_same_v<K, c::UniqueValues>) {
                common_rule(out, "uniqueValues", priority, rule, {}, none_attrs, {}, none_formulas);
            } else if constexpr (std::is_same_v<K, c::Top10>) {
                const std::string rank = base::numtext::integer(std::uint64_t(k.rank));
                common_rule(out, "top10", priority, rule,
                            {{"rank", rank}, {"bottom", k.bottom ? one : zero}, {"percent", k.percent ? one : zero}},
                            none_attrs, {}, none_formulas);
            } else if constexpr (std::is_same_v<K, c::AboveAverage>) {
                const std::string dev = k.std_dev ? base::numtext::integer(std::uint64_t(k.std_dev)) : std::string();
                common_rule(out, "aboveAverage", priority, rule,
                            {{"aboveAverage", k.above_average ? one : zero},
                             {"equalAverage", k.equal_average ? std::string_view(one) : std::string_view()},
                             {"stdDev", dev}},
                            none_attrs, {}, none_formulas);
            } else if constexpr (std::is_same_v<K, c::Generic>) {
                common_rule(out, k.rule_type, priority, rule, {}, &k.attributes, {}, &k.formulas);
            } else if constexpr (std::is_same_v<K, c::ColorScale>) {
                out += "<cfRule type=\"colorScale\" priority=\"" + base::numtext::integer(priority) + "\"><colorScale>";
                for (const auto& stop : k.stops) {
                    open_cfvo(out, stop.value);
                    out += "/>";
                }
                for (const auto& stop : k.stops) out += "<color rgb=\"" + xml_escape::attr(stop.color) + "\"/>";
                out += "</colorScale></cfRule>";
            } else if constexpr (std::is_same_v<K, c::DataBar>) {
                out += "<cfRule type=\"dataBar\" priority=\"" + base::numtext::integer(priority) + "\"><dataBar";
                if (!k.show_value) out += " showValue=\"0\"";
                if (k.min_length) out += " minLength=\"" + base::numtext::integer(std::uint64_t(*k.min_length)) + "\"";
                if (k.max_length) out += " maxLength=\"" + base::numtext::integer(std::uint64_t(*k.max_length)) + "\"";
                out += '>';
                open_cfvo(out, k.min);
                out += "/>";
                open_cfvo(out, k.max);
                out += "/>";
                out += "<color rgb=\"" + xml_escape::attr(k.color) + "\"/></dataBar>";
                if (needs_extension(rule)) {
                    out += "<extLst><ext uri=\"{B025F937-C7B1-47D3-B67F-A62EFF666E3E}\" xmlns:x14=\"";
                    out += kX14;
                    out += "\"><x14:id>" + id + "</x14:id></ext></extLst>";
                }
                out += "</cfRule>";
            } else if constexpr (std::is_same_v<K, c::IconSet>) {
                if (k.custom_icons) return;
                out += "<cfRule type=\"iconSet\" priority=\"" + base::numtext::integer(priority) + "\"";
                if (rule.stop_if_true) out += " stopIfTrue=\"1\"";
                out += "><iconSet iconSet=\"" + xml_escape::attr(k.icon_set) + "\"";
                if (!k.show_value) out += " showValue=\"0\"";
                if (k.percent) out += *k.percent ? " percent=\"1\"" : " percent=\"0\"";
                if (k.reverse) out += *k.reverse ? " reverse=\"1\"" : " reverse=\"0\"";
                out += '>';
                for (std::size_t i = 0; i < k.values.size(); ++i) {
                    open_cfvo(out, k.values[i]);
                    if (i < k.gte.size() && !k.gte[i]) out += " gte=\"0\"";
                    out += "/>";
                }
                out += "</iconSet></cfRule>";
            }
        },
        rule.kind);
}

void write_x14_rule(std::string& out, const c::ConditionalRule& rule, std::uint64_t priority, const std::string& id) {
    if (const auto* k = std::get_if<c::IconSet>(&rule.kind)) {
        out += "<x14:cfRule type=\"iconSet\" priority=\"" + base::numtext::integer(priority) + "\" id=\"" + id + "\"";
        if (rule.stop_if_true) out += " stopIfTrue=\"1\"";
        out += "><x14:iconSet iconSet=\"" + xml_escape::attr(k->icon_set) + "\" custom=\"1\"";
        if (!k->show_value) out += " showValue=\"0\"";
        if (k->percent) out += *k->percent ? " percent=\"1\"" : " percent=\"0\"";
        if (k->reverse) out += *k->reverse ? " reverse=\"1\"" : " reverse=\"0\"";
        out += '>';
        for (std::size_t i = 0; i < k->values.size(); ++i) x14_cfvo(out, k->values[i], i >= k->gte.size() || k->gte[i]);
        for (const auto& icon : *k->custom_icons)
            out += "<x14:cfIcon iconSet=\"" + xml_escape::attr(icon.icon_set) + "\" iconId=\"" +
                   base::numtext::integer(std::uint64_t(icon.icon_id)) + "\"/>";
        out += "</x14:iconSet></x14:cfRule>";
        return;
    }
    const auto& b = std::get<c::DataBar>(rule.kind);
    auto flag = [&](std::string_view name, const std::optional<bool>& v) {
        if (v) {
            out += ' ';
            out += name;
            out += *v ? "=\"1\"" : "=\"0\"";
        }
    };
    out += "<x14:cfRule type=\"dataBar\" id=\"" + id + "\"><x14:dataBar";
    if (b.min_length) out += " minLength=\"" + base::numtext::integer(std::uint64_t(*b.min_length)) + "\"";
    if (b.max_length) out += " maxLength=\"" + base::numtext::integer(std::uint64_t(*b.max_length)) + "\"";
    flag("border", b.border);
    flag("gradient", b.gradient);
    static constexpr std::string_view kDirections[] = {"context", "leftToRight", "rightToLeft"};
    static constexpr std::string_view kAxis[] = {"automatic", "middle", "none"};
    if (b.direction) {
        out += " direction=\"";
        out += kDirections[std::size_t(*b.direction)];
        out += '"';
    }
    flag("negativeBarColorSameAsPositive", b.negative_bar_color_same_as_positive);
    flag("negativeBarBorderColorSameAsPositive", b.negative_bar_border_color_same_as_positive);
    if (b.axis_position) {
        out += " axisPosition=\"";
        out += kAxis[std::size_t(*b.axis_position)];
        out += '"';
    }
    out += '>';
    x14_cfvo(out, b.min, true);
    x14_cfvo(out, b.max, true);
    const std::pair<std::string_view, const std::optional<std::string>*> colors[] = {
        {"borderColor", &b.border_color},
        {"negativeFillColor", &b.negative_fill_color},
        {"negativeBorderColor", &b.negative_border_color},
        {"axisColor", &b.axis_color}};
    for (const auto& [name, color] : colors)
        if (*color) {
            out += "<x14:";
            out += name;
            out += " rgb=\"" + xml_escape::attr(**color) + "\"/>";
        }
    out += "</x14:dataBar></x14:cfRule>";
}

}  // namespace

std::string extension_rule_id(std::string_view sheet_name, std::size_t format_index, std::size_t rule_index) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char b : sheet_name) h = (h ^ b) * 0x100000001b3ull;
    return fmt::format("{{{:08X}-{:04X}-4{:03X}-8{:03X}-{:06X}{:06X}}}", std::uint32_t(h >> 32),
                       std::uint32_t((h >> 16) & 0xFFFF), std::uint32_t((h >> 4) & 0xFFF), std::uint32_t(h & 0xF),
                       std::uint64_t(format_index) & 0xFFFFFF, std::uint64_t(rule_index) & 0xFFFFFF);
}

void emit(std::string& out, const model::worksheet::WorksheetContent& sheet) {
    std::string buffer;
    for (std::size_t f = 0; f < sheet.conditional_formats.size(); ++f) {
        const auto& format = sheet.conditional_formats[f];
        buffer.clear();
        for (std::size_t r = 0; r < format.rules.size(); ++r) {
            const auto& rule = format.rules[r];
            if (!writable(rule)) continue;
            const bool linked = std::holds_alternative<c::DataBar>(rule.kind) && needs_extension(rule);
            write_rule(buffer, rule, priority_of(rule, r), linked ? extension_rule_id(sheet.name, f, r) : std::string());
        }
        if (buffer.empty()) continue;
        out += "<conditionalFormatting sqref=\"" + xml_escape::attr(format.sqref) + "\">";
        out += buffer;
        out += "</conditionalFormatting>";
    }
}

void emit_x14_extension(std::string& out, const model::worksheet::WorksheetContent& sheet) {
    std::string body, buffer;
    for (std::size_t f = 0; f < sheet.conditional_formats.size(); ++f) {
        const auto& format = sheet.conditional_formats[f];
        buffer.clear();
        for (std::size_t r = 0; r < format.rules.size(); ++r) {
            const auto& rule = format.rules[r];
            if (!needs_extension(rule) || !writable(rule)) continue;
            write_x14_rule(buffer, rule, priority_of(rule, r), extension_rule_id(sheet.name, f, r));
        }
        if (buffer.empty()) continue;
        body += "<x14:conditionalFormatting xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">";
        body += buffer;
        body += "<xm:sqref>";
        xml_escape::push_escaped_text(body, format.sqref);
        body += "</xm:sqref></x14:conditionalFormatting>";
    }
    if (body.empty()) return;
    out += "<ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\" xmlns:x14=\"";
    out += kX14;
    out += "\"><x14:conditionalFormattings>";
    out += body;
    out += "</x14:conditionalFormattings></ext>";
}

}  // namespace pelkxl_writer::emit::conditional_formats
