// Chart axes: c:catAx, c:valAx, c:dateAx and c:serAx with their shared body,
// crossing, gridlines and tick skips.
#include "chart_emit.hpp"

namespace pelkxl_writer::emit::charts {

using namespace detail;

namespace {

std::string_view position_token(mc::AxisPosition p) {
    switch (p) {
        case mc::AxisPosition::Bottom: return "b";
        case mc::AxisPosition::Top: return "t";
        case mc::AxisPosition::Left: return "l";
        case mc::AxisPosition::Right: return "r";
    }
    return "b";
}

std::string_view tick_mark_token(mc::TickMark t) {
    switch (t) {
        case mc::TickMark::None: return "none";
        case mc::TickMark::In: return "in";
        case mc::TickMark::Out: return "out";
        case mc::TickMark::Cross: return "cross";
    }
    return "none";
}

std::string_view tick_label_token(mc::TickLabelPosition t) {
    switch (t) {
        case mc::TickLabelPosition::NextTo: return "nextTo";
        case mc::TickLabelPosition::Low: return "low";
        case mc::TickLabelPosition::High: return "high";
        case mc::TickLabelPosition::None: return "none";
    }
    return "nextTo";
}

void gridlines(std::string& out, std::string_view name, bool flag, const std::optional<mc::ShapedElement>& format) {
    if (format && format->shape) {
        out += '<';
        out += name;
        out += '>';
        emit_shape_properties(out, *format->shape);
        out += "</";
        out += name;
        out += '>';
    } else if (format || flag) {
        out += '<';
        out += name;
        out += "/>";
    }
}

void body(std::string& out, const mc::AxisBase& base, const std::optional<double>& maximum_override,
          const std::optional<double>& minimum_override) {
    val_int(out, "c:axId", std::int64_t(base.axis_id));
    out += "<c:scaling>";
    val_number(out, "c:logBase", base.log_base);
    out += base.reversed ? "<c:orientation val=\"maxMin\"/>" : "<c:orientation val=\"minMax\"/>";
    val_number(out, "c:max", maximum_override ? maximum_override : base.maximum);
    val_number(out, "c:min", minimum_override ? minimum_override : base.minimum);
    out += "</c:scaling>";
    val_flag(out, "c:delete", base.delete_axis);
    val_token(out, "c:axPos", position_token(base.position));
    gridlines(out, "c:majorGridlines", base.major_gridlines, base.major_gridlines_format);
    gridlines(out, "c:minorGridlines", base.minor_gridlines, base.minor_gridlines_format);
    if (base.title) emit_title(out, *base.title);
    if (base.number_format) {
        out += "<c:numFmt formatCode=\"";
        out += xml_escape::markup_attr(*base.number_format);
        out += base.number_format_linked ? "\" sourceLinked=\"1\"/>" : "\" sourceLinked=\"0\"/>";
    }
    if (base.major_tick_mark) val_token(out, "c:majorTickMark", tick_mark_token(*base.major_tick_mark));
    if (base.minor_tick_mark) val_token(out, "c:minorTickMark", tick_mark_token(*base.minor_tick_mark));
    if (base.tick_label_position) val_token(out, "c:tickLblPos", tick_label_token(*base.tick_label_position));
    if (base.shape) emit_shape_properties(out, *base.shape);
    if (base.text) emit_text_properties(out, *base.text);
    val_int(out, "c:crossAx", std::int64_t(base.cross_axis_id));
}

void crossing(std::string& out, const mc::AxisBase& base, const std::optional<std::string>& override_text) {
    const std::optional<std::string>& text = override_text ? override_text : base.crosses_text;
    if (text) val_text(out, "c:crosses", std::string_view(*text));
    if (!base.crosses) return;
    if (const auto* at = std::get_if<mc::CrossesAt>(&*base.crosses)) {
        val_number(out, "c:crossesAt", at->value);
    } else if (!text) {
        if (std::holds_alternative<mc::CrossesAutoZero>(*base.crosses)) val_token(out, "c:crosses", "autoZero");
        else if (std::holds_alternative<mc::CrossesMin>(*base.crosses)) val_token(out, "c:crosses", "min");
        else val_token(out, "c:crosses", "max");
    }
}

void tick_skips(std::string& out, const mc::AxisBase& base) {
    val_int(out, "c:tickLblSkip", base.tick_label_skip);
    val_int(out, "c:tickMarkSkip", base.tick_mark_skip);
}

void value_axis(std::string& out, const mc::ValueAxis& axis) {
    out += "<c:valAx>";
    body(out, axis.base, axis.maximum_override, axis.minimum_override);
    crossing(out, axis.base, axis.crosses_override);
    if (axis.base.cross_between)
        val_token(out, "c:crossBetween", *axis.base.cross_between == mc::CrossBetween::Between ? "between" : "midCat");
    val_number(out, "c:majorUnit", axis.major_unit);
    val_number(out, "c:minorUnit", axis.minor_unit);
    if (axis.display_units) {
        out += "<c:dispUnits>";
        val_number(out, "c:custUnit", axis.display_units->custom_unit);
        val_text(out, "c:builtInUnit", axis.display_units->built_in_unit);
        out += "</c:dispUnits>";
    }
    out += "</c:valAx>";
}

}  // namespace

void emit_axis(std::string& out, const mc::ChartAxis& axis) {
    if (const auto* cat = std::get_if<mc::CategoryAxis>(&axis)) {
        out += "<c:catAx>";
        body(out, cat->base, std::nullopt, std::nullopt);
        crossing(out, cat->base, std::nullopt);
        val_flag(out, "c:auto", cat->base.auto_labels);
        val_text(out, "c:lblAlgn", cat->label_alignment);
        val_int(out, "c:lblOffset", cat->label_offset);
        tick_skips(out, cat->base);
        val_flag(out, "c:noMultiLvlLbl", cat->base.no_multi_level_labels);
        out += "</c:catAx>";
    } else if (const auto* val = std::get_if<mc::ValueAxis>(&axis)) {
        value_axis(out, *val);
    } else if (const auto* date = std::get_if<mc::DateAxis>(&axis)) {
        out += "<c:dateAx>";
        body(out, date->base, date->maximum_override, date->minimum_override);
        crossing(out, date->base, std::nullopt);
        val_flag(out, "c:auto", date->base.auto_labels);
        val_text(out, "c:baseTimeUnit", date->base_time_unit);
        val_number(out, "c:majorUnit", date->major_unit);
        val_number(out, "c:minorUnit", date->minor_unit);
        out += "</c:dateAx>";
    } else {
        const auto& ser = std::get<mc::SeriesAxis>(axis);
        out += "<c:serAx>";
        body(out, ser.base, std::nullopt, std::nullopt);
        crossing(out, ser.base, ser.crosses_override);
        tick_skips(out, ser.base);
        out += "</c:serAx>";
    }
}

void emit_secondary_value_axis(std::string& out, const mc::ValueAxis& axis) {
    mc::ValueAxis copy = axis;
    copy.base.position = mc::AxisPosition::Right;
    if (!copy.crosses_override && !copy.base.crosses_text && !copy.base.crosses) copy.crosses_override = "max";
    value_axis(out, copy);
}

}  // namespace pelkxl_writer::emit::charts
