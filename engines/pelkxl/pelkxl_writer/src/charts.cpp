// The chart part (c:chartSpace): plot groups, combined charts with their
// secondary axes, axes, legend and extensions; the chart's relationships part
// and colour style part.
#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <unicode/uchar.h>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "chart_emit.hpp"
#include "pelkxl_writer/emit/chartex.hpp"

namespace pelkxl_writer::emit::charts {

using namespace detail;

namespace {

constexpr std::uint32_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) { return a > kMaxU32 - b ? kMaxU32 : a + b; }

bool is_pie_like(mc::ChartKind k) {
    return k == mc::ChartKind::Pie || k == mc::ChartKind::Doughnut || k == mc::ChartKind::Pie3D ||
           k == mc::ChartKind::OfPie;
}

bool name_start(char32_t c) {
    if (c < 0x80) return base::ascii::is_alpha(static_cast<char>(c)) || c == '_' || c == '\\';
    return c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool name_tail(char32_t c) {
    if (c < 0x80) return base::ascii::is_alnum(static_cast<char>(c)) || c == '.' || c == '\\' || c == '_';
    if (name_start(c)) return true;
    if (c < 0xB2) return false;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_cell_address(std::string_view s) {
    std::size_t letters = 0;
    while (letters < s.size() && base::ascii::is_alpha(s[letters])) ++letters;
    if (letters == 0 || letters > 3 || letters == s.size()) return false;
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(letters), s.end(),
                       [](char c) { return base::ascii::is_digit(c); });
}

std::string_view grouping_token(mc::Grouping g) {
    switch (g) {
        case mc::Grouping::Clustered: return "clustered";
        case mc::Grouping::Stacked: return "stacked";
        case mc::Grouping::PercentStacked: return "percentStacked";
        case mc::Grouping::Standard: return "standard";
    }
    return "standard";
}

std::string_view radar_token(mc::RadarStyle s) {
    switch (s) {
        case mc::RadarStyle::Standard: return "standard";
        case mc::RadarStyle::Marker: return "marker";
        case mc::RadarStyle::Filled: return "filled";
    }
    return "standard";
}

std::string_view scatter_token(mc::ScatterStyle s) {
    switch (s) {
        case mc::ScatterStyle::Line: return "line";
        case mc::ScatterStyle::LineMarker: return "lineMarker";
        case mc::ScatterStyle::Marker: return "marker";
        case mc::ScatterStyle::Smooth: return "smooth";
        case mc::ScatterStyle::SmoothMarker: return "smoothMarker";
        case mc::ScatterStyle::None: return "none";
    }
    return "marker";
}

void shaped(std::string& out, std::string_view name, const std::optional<mc::ShapedElement>& e) {
    if (!e) return;
    out += '<';
    out += name;
    out += '>';
    if (e->shape) emit_shape_properties(out, *e->shape);
    out += "</";
    out += name;
    out += '>';
}

void surface(std::string& out, std::string_view name, const std::optional<mc::ChartSurface>& s) {
    if (!s) return;
    out += '<';
    out += name;
    out += '>';
    val_int(out, "c:thickness", s->thickness);
    if (s->shape) emit_shape_properties(out, *s->shape);
    out += "</";
    out += name;
    out += '>';
}

void leading(std::string& out, const mc::Chart& c) {
    using K = mc::ChartKind;
    switch (c.kind) {
        case K::Bar:
        case K::Bar3D:
            val_token(out, "c:barDir", c.bar_direction.value_or(false) ? "bar" : "col");
            val_token(out, "c:grouping", grouping_token(c.grouping.value_or(mc::Grouping::Clustered)));
            break;
        case K::Line:
        case K::Line3D:
        case K::Area:
        case K::Area3D:
            val_token(out, "c:grouping", grouping_token(c.grouping.value_or(mc::Grouping::Standard)));
            break;
        case K::Scatter:
            // The element needs a style; a chart without one is drawn with markers.
            val_token(out, "c:scatterStyle", scatter_token(c.scatter_style.value_or(mc::ScatterStyle::Marker)));
            break;
        case K::Radar: val_token(out, "c:radarStyle", radar_token(c.radar_style.value_or(mc::RadarStyle::Standard))); break;
        case K::Surface:
        case K::Surface3D: val_flag(out, "c:wireframe", c.wireframe); break;
        case K::OfPie: val_text(out, "c:ofPieType", std::string_view(c.of_pie_type ? *c.of_pie_type : "pie")); break;
        default: break;
    }
}

void trailing(std::string& out, const mc::Chart& c) {
    using K = mc::ChartKind;
    switch (c.kind) {
        case K::Bar:
            val_int(out, "c:gapWidth", c.gap_width);
            val_int(out, "c:overlap", c.overlap);
            shaped(out, "c:serLines", c.series_lines);
            break;
        case K::Bar3D:
            val_int(out, "c:gapWidth", c.gap_width);
            val_int(out, "c:gapDepth", c.gap_depth);
            val_text(out, "c:shape", c.shape);
            break;
        case K::Line:
            shaped(out, "c:dropLines", c.drop_lines);
            shaped(out, "c:hiLowLines", c.high_low_lines);
            if (c.up_down_bars) emit_up_down_bars(out, *c.up_down_bars);
            val_flag(out, "c:marker", c.markers);
            val_flag(out, "c:smooth", c.smooth);
            break;
        case K::Line3D:
        case K::Area3D:
            shaped(out, "c:dropLines", c.drop_lines);
            val_int(out, "c:gapDepth", c.gap_depth);
            break;
        case K::Area: shaped(out, "c:dropLines", c.drop_lines); break;
        case K::Pie:
        case K::Pie3D: val_int(out, "c:firstSliceAng", c.first_slice_angle); break;
        case K::Doughnut:
            val_int(out, "c:firstSliceAng", c.first_slice_angle);
            val_int(out, "c:holeSize", c.hole_size);
            break;
        case K::Bubble:
            val_flag(out, "c:bubble3D", c.bubble_3d);
            val_int(out, "c:bubbleScale", c.bubble_scale);
            val_flag(out, "c:showNegBubbles", c.show_negative_bubbles);
            val_text(out, "c:sizeRepresents", c.size_represents);
            break;
        case K::Stock:
            shaped(out, "c:dropLines", c.drop_lines);
            shaped(out, "c:hiLowLines", c.high_low_lines);
            if (c.up_down_bars) emit_up_down_bars(out, *c.up_down_bars);
            break;
        case K::OfPie:
            val_int(out, "c:gapWidth", c.gap_width);
            val_text(out, "c:splitType", std::string_view(c.split_type ? *c.split_type : "auto"));
            val_number(out, "c:splitPos", c.split_position);
            val_int(out, "c:secondPieSize", c.second_pie_size);
            shaped(out, "c:serLines", c.series_lines);
            break;
        default: break;
    }
}

void with_prefix(std::optional<mc::Reference>& r) {
    if (r && is_bare_defined_name(*r)) r->range.insert(0, "[0]!");
}

bool has_bare_name(const mc::Series& s) {
    const auto bare = [](const std::optional<mc::Reference>& r) { return r && is_bare_defined_name(*r); };
    return bare(s.categories) || bare(s.values) || bare(s.x_values) || bare(s.bubble_sizes);
}

void legend(std::string& out, const mc::Legend& l) {
    static constexpr std::string_view kPositions[] = {"r", "l", "t", "b", "tr"};
    out += "<c:legend>";
    val_token(out, "c:legendPos", kPositions[static_cast<std::size_t>(l.position) % 5]);
    for (const auto& e : l.entries) {
        out += "<c:legendEntry>";
        val_int(out, "c:idx", std::int64_t(e.index));
        val_flag(out, "c:delete", e.delete_entry);
        if (!e.runs.empty()) emit_run_text_properties(out, e.runs, nullptr);
        out += "</c:legendEntry>";
    }
    if (l.layout) emit_layout(out, *l.layout);
    val_flag(out, "c:overlay", l.overlay);
    if (l.shape) emit_shape_properties(out, *l.shape);
    if (!l.runs.empty()) emit_run_text_properties(out, l.runs, nullptr);
    out += "</c:legend>";
}

std::uint32_t axis_id(const std::optional<mc::ChartAxis>& a) { return mc::axis_base(*a).axis_id; }

}  // namespace

bool is_bare_defined_name(const mc::Reference& reference) {
    if (!reference.sheet.empty() || reference.range.empty()) return false;
    const std::string_view s = reference.range;
    std::size_t pos = 0;
    bool first = true;
    while (pos < s.size()) {
        const auto c = base::utf8::next(s, pos);
        if (!c || !(first ? name_start(*c) : name_tail(*c))) return false;
        first = false;
    }
    return !is_cell_address(s);
}

ResolvedAxis resolve_cross_axis(const mc::ChartAxis& axis, const mc::Chart& chart, const SecondaryAxes& secondary,
                                std::uint32_t fallback) {
    const std::uint32_t cross = mc::axis_base(axis).cross_axis_id;
    const auto names = [cross](const std::optional<mc::ChartAxis>& a) { return a && mc::axis_base(*a).axis_id == cross; };
    if (names(chart.category_axis) || names(chart.value_axis) || names(chart.series_axis)) return ResolvedAxis::borrowed(axis);
    for (const auto& pair : secondary)
        if (pair.value_axis && mc::axis_base(*pair.value_axis).axis_id == cross) return ResolvedAxis::borrowed(axis);
    mc::ChartAxis copy = axis;
    mc::axis_base(copy).cross_axis_id = fallback;
    return ResolvedAxis::owned(std::move(copy));
}

void emit_up_down_bars(std::string& out, const mc::UpDownBars& bars) {
    out += "<c:upDownBars>";
    val_int(out, "c:gapWidth", std::int64_t(bars.gap_width.value_or(150)));
    shaped(out, "c:upBars", bars.up_bars);
    shaped(out, "c:downBars", bars.down_bars);
    out += "</c:upDownBars>";
}

void emit_plot(std::string& out, const mc::Chart& chart, std::uint32_t category_id, std::uint32_t value_id,
               bool with_series_axis, std::uint32_t series_id, std::uint32_t index_offset) {
    const std::string_view element = base::wire::name(chart.kind);
    if (element.empty()) return;
    out += '<';
    out += element;
    out += '>';
    leading(out, chart);
    val_flag(out, "c:varyColors", chart.vary_colors);
    for (const auto& s : chart.series) {
        if (index_offset == 0 && !has_bare_name(s)) {
            emit_series(out, s, chart.kind);
            continue;
        }
        mc::Series copy = s;
        copy.index = saturating_add(copy.index, index_offset);
        copy.order = saturating_add(copy.order, index_offset);
        with_prefix(copy.categories);
        with_prefix(copy.values);
        with_prefix(copy.x_values);
        with_prefix(copy.bubble_sizes);
        emit_series(out, copy, chart.kind);
    }
    if ((chart.kind == mc::ChartKind::Surface || chart.kind == mc::ChartKind::Surface3D) &&
        !chart.band_formats.empty()) {
        out += "<c:bandFmts>";
        for (const auto& b : chart.band_formats) {
            out += "<c:bandFmt>";
            val_int(out, "c:idx", std::int64_t(b.index));
            if (b.shape) emit_shape_properties(out, *b.shape);
            out += "</c:bandFmt>";
        }
        out += "</c:bandFmts>";
    }
    if (chart.data_labels) emit_data_labels(out, *chart.data_labels);
    trailing(out, chart);
    if (!is_pie_like(chart.kind)) {
        val_int(out, "c:axId", std::int64_t(category_id));
        val_int(out, "c:axId", std::int64_t(value_id));
        if (with_series_axis) val_int(out, "c:axId", std::int64_t(series_id));
    }
    out += "</";
    out += element;
    out += '>';
}

void emit_globalization_ext(std::string& out, const std::vector<std::pair<std::string, std::string>>& pairs,
                            std::string_view prefix) {
    out += '<';
    out += prefix;
    out += ":extLst><";
    out += prefix;
    out += ":ext uri=\"{6F1C3E2A-9B4D-4E57-8A0C-3D5E7F9A1B2C}\" xmlns:zqg=\"urn:pelkxl:chart:globalization\">"
           "<zqg:globalization>";
    for (const auto& [name, value] : pairs) {
        out += "<zqg:string name=\"";
        out += xml_escape::markup_attr(name);
        out += "\" val=\"";
        out += xml_escape::markup_attr(value);
        out += "\"/>";
    }
    out += "</zqg:globalization></";
    out += prefix;
    out += ":ext></";
    out += prefix;
    out += ":extLst>";
}

std::string emit_chart_xml(const mc::Chart& chart) {
    if (chart.kind == mc::ChartKind::ChartEx) return chartex::emit_waterfall_chart_xml(chart);
    std::string out;
    out.reserve(2048);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
           "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
    val_flag(out, "c:roundedCorners", chart.rounded_corners);
    val_int(out, "c:style", chart.style_number);
    if (chart.pivot_source) {
        out += "<c:pivotSource>";
        text_element(out, "c:name", chart.pivot_source->name);
        val_int(out, "c:fmtId", std::int64_t(chart.pivot_source->format_id));
        out += "</c:pivotSource>";
    }
    out += "<c:chart>";
    if (chart.title) emit_title(out, *chart.title);
    if (mc::is_3d(chart.kind)) {
        if (chart.view_3d) {
            const auto& v = *chart.view_3d;
            out += "<c:view3D>";
            val_int(out, "c:rotX", v.rotate_x);
            val_int(out, "c:hPercent", v.height_percent);
            val_int(out, "c:rotY", v.rotate_y);
            val_int(out, "c:depthPercent", v.depth_percent);
            val_flag(out, "c:rAngAx", v.right_angle_axes);
            val_flag(out, "c:autoScale", v.auto_scale);
            val_int(out, "c:perspective", v.perspective);
            out += "</c:view3D>";
        }
        surface(out, "c:floor", chart.floor);
        surface(out, "c:sideWall", chart.side_wall);
        surface(out, "c:backWall", chart.back_wall);
    }
    out += "<c:plotArea>";
    if (chart.plot_area_layout) emit_layout(out, *chart.plot_area_layout);

    const bool both = chart.category_axis && chart.value_axis;
    const std::uint32_t cat_id = both ? axis_id(chart.category_axis) : 10;
    const std::uint32_t val_id = both ? axis_id(chart.value_axis) : 100;
    const std::uint32_t ser_id = chart.series_axis ? axis_id(chart.series_axis) : 1000;
    const bool series_flag =
        chart.kind == mc::ChartKind::Surface || chart.kind == mc::ChartKind::Surface3D || chart.series_axis;
    emit_plot(out, chart, cat_id, val_id, series_flag, ser_id, 0);

    // Combined charts: series renumbered after the primary ones, value axes
    // of their own placed on the secondary side.
    std::uint32_t next_free = 0;
    for (const auto& s : chart.series)
        next_free = std::max(next_free, saturating_add(std::max(s.index, s.order), 1));
    std::unordered_set<std::uint32_t> used{0};
    for (const auto* a : {&chart.category_axis, &chart.value_axis, &chart.series_axis})
        if (*a) used.insert(axis_id(*a));
    for (const auto& c : chart.combined)
        if (c.value_axis) used.insert(axis_id(c.value_axis));
    SecondaryAxes pairs;
    std::unordered_map<std::uint32_t, std::size_t> pair_of_value;  // value-axis id -> pair
    const auto find_pair = [&](std::uint32_t v) -> const SecondaryAxisPair* {
        const auto at = pair_of_value.find(v);
        return at == pair_of_value.end() ? nullptr : &pairs[at->second];
    };
    for (const auto& c : chart.combined) {
        const std::uint32_t v = c.value_axis ? axis_id(c.value_axis) : val_id;
        const auto in_use = [&](std::uint32_t id) { return id == v || used.contains(id); };
        std::uint32_t k = cat_id;
        if (v == val_id) {
            k = cat_id;
        } else if (const auto* pair = find_pair(v)) {
            k = pair->category_axis ? axis_id(pair->category_axis) : cat_id;
        } else if (!std::holds_alternative<mc::ValueAxis>(*c.value_axis)) {
            k = cat_id;
        } else {
            SecondaryAxisPair pair{std::nullopt, &*c.value_axis};
            if (chart.category_axis) {
                if (c.category_axis && !in_use(axis_id(c.category_axis))) {
                    pair.category_axis = *c.category_axis;
                    mc::axis_base(*pair.category_axis).cross_axis_id = v;
                } else {
                    std::uint32_t id = v + 1;  // wraps after the largest value; 0 is in use
                    while (in_use(id)) ++id;
                    pair.category_axis = *chart.category_axis;
                    auto& base = mc::axis_base(*pair.category_axis);
                    base.axis_id = id;
                    base.cross_axis_id = v;
                    base.delete_axis = true;
                    base.title.reset();
                    base.major_gridlines = base.minor_gridlines = false;
                    base.major_gridlines_format.reset();
                    base.minor_gridlines_format.reset();
                }
                k = axis_id(pair.category_axis);
                used.insert(k);
            }
            used.insert(v);
            pair_of_value.emplace(v, pairs.size());
            pairs.push_back(std::move(pair));
        }
        std::uint32_t lowest = kMaxU32;
        for (const auto& s : c.series) lowest = std::min(lowest, std::min(s.index, s.order));
        const std::uint32_t offset = !c.series.empty() && lowest < next_free ? next_free : 0;
        emit_plot(out, c, k, v, false, 0, offset);
        for (const auto& s : c.series)
            next_free = std::max(next_free, saturating_add(saturating_add(std::max(s.index, s.order), offset), 1));
    }

    if (!is_pie_like(chart.kind)) {
        if (chart.category_axis) emit_axis(out, resolve_cross_axis(*chart.category_axis, chart, pairs, val_id).get());
        if (chart.value_axis) emit_axis(out, resolve_cross_axis(*chart.value_axis, chart, pairs, cat_id).get());
        if (chart.series_axis) emit_axis(out, *chart.series_axis);
        for (const auto& pair : pairs) {
            mc::ValueAxis value = std::get<mc::ValueAxis>(*pair.value_axis);
            if (pair.category_axis) {
                const std::uint32_t k = axis_id(pair.category_axis);
                if (value.base.cross_axis_id != k) value.base.cross_axis_id = k;
            } else {
                const mc::ChartAxis as_axis = value;
                value = std::get<mc::ValueAxis>(resolve_cross_axis(as_axis, chart, pairs, cat_id).get());
            }
            emit_secondary_value_axis(out, value);
            if (pair.category_axis) emit_axis(out, *pair.category_axis);
        }
    }
    if (chart.data_table) {
        const auto& t = *chart.data_table;
        out += "<c:dTable>";
        val_flag(out, "c:showHorzBorder", t.show_horizontal_border);
        val_flag(out, "c:showVertBorder", t.show_vertical_border);
        val_flag(out, "c:showOutline", t.show_outline);
        val_flag(out, "c:showKeys", t.show_keys);
        out += "</c:dTable>";
    }
    if (chart.plot_area_shape) emit_shape_properties(out, *chart.plot_area_shape);
    out += "</c:plotArea>";
    if (chart.legend) legend(out, *chart.legend);
    val_flag(out, "c:plotVisOnly", chart.plot_visible_only);
    if (chart.display_blanks_as) {
        static constexpr std::string_view kBlanks[] = {"gap", "span", "zero"};
        val_token(out, "c:dispBlanksAs", kBlanks[static_cast<std::size_t>(*chart.display_blanks_as) % 3]);
    }
    out += "</c:chart>";
    if (chart.chart_space_shape) emit_shape_properties(out, *chart.chart_space_shape);
    if (chart.globalization) emit_globalization_ext(out, *chart.globalization, "c");
    out += "</c:chartSpace>";
    return out;
}

std::optional<std::string> emit_chart_package_relationships(
    bool style_part, bool color_part, std::uint32_t style_number,
    const std::vector<std::pair<std::uint32_t, std::string>>& pictures) {
    if (!style_part && !color_part && pictures.empty()) return std::nullopt;
    std::string out;
    out.reserve(139);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    unsigned counter = 1;
    const std::string s = base::numtext::integer(std::uint64_t(style_number));
    if (style_part) {
        out += "<Relationship Id=\"rId";
        out += base::numtext::integer(counter++);
        out += "\" Type=\"http://schemas.microsoft.com/office/2011/relationships/chartStyle\" Target=\"style";
        out += s;
        out += ".xml\"/>";
    }
    if (color_part) {
        out += "<Relationship Id=\"rId";
        out += base::numtext::integer(counter++);
        out += "\" Type=\"http://schemas.microsoft.com/office/2011/relationships/chartColorStyle\" Target=\"colors";
        out += s;
        out += ".xml\"/>";
    }
    for (std::size_t k = 0; k < pictures.size(); ++k) {
        out += "<Relationship Id=\"rIdImg";
        out += base::numtext::integer(std::uint64_t(k) + 1);
        out += "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
               "Target=\"../media/image";
        out += base::numtext::integer(std::uint64_t(pictures[k].first));
        out += '.';
        out += xml_escape::markup_attr(pictures[k].second);
        out += "\"/>";
    }
    out += "</Relationships>";
    return out;
}

std::string emit_modern_chart_color_style_xml(const mc::ColorStyle& style) {
    std::size_t room = 256 + 24 * style.rgb_colors.size();
    for (const auto& c : style.scheme_colors) room += 64 + 32 * c.modifiers.size();
    std::string out;
    out.reserve(room);
    static constexpr std::string_view kMethods[] = {"cycle", "withinLinear", "acrossLinear"};
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
           "<cs:colorStyle xmlns:cs=\"http://schemas.microsoft.com/office/drawing/2012/chartStyle\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" id=\"";
    out += base::numtext::integer(std::uint64_t(style.id));
    out += "\" meth=\"";
    out += kMethods[static_cast<std::size_t>(style.method) % 3];
    out += "\">";
    for (const auto& rgb : style.rgb_colors) {
        out += "<a:srgbClr val=\"";
        out += xml_escape::markup_attr(rgb);
        out += "\"/>";
    }
    for (const auto& c : style.scheme_colors) emit_scheme_color(out, c);
    out += "</cs:colorStyle>";
    return out;
}

}  // namespace pelkxl_writer::emit::charts
