// Chart series (c:ser) with names, markers, points, labels, trendlines, error
// bars and data references with their caches; the cached-text escape.
#include <array>

#include "chart_emit.hpp"

namespace pelkxl_writer::emit::charts {

using namespace detail;

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Bytes the cached-text escape looks at: "&" "<" ">" "_", C0 controls other
// than tab and line feed, and the lead byte of U+FFFE/U+FFFF.
constexpr std::array<bool, 256> make_special() {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = c != '\t' && c != '\n';
    t['&'] = t['<'] = t['>'] = t['_'] = true;
    t[0xEF] = true;
    return t;
}
constexpr auto kSpecial = make_special();

// Length of a character written as an "_xHHHH_" escape at i (0 when none).
std::size_t escaped_at(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20) return c != '\t' && c != '\n' ? 1 : 0;
    if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE)
        return 3;
    return 0;
}

void push_formula(std::string& out, std::string_view formula) {
    out += "<c:f>";
    xml_escape::push_markup_text(out, formula);
    out += "</c:f>";
}

void push_point_value(std::string& out, std::uint32_t index, double value, const std::optional<std::string>& code) {
    // A value that is not finite has no number text: the point is left out.
    const std::size_t mark = out.size();
    out += "<c:pt idx=\"";
    out += base::numtext::integer(std::uint64_t(index));
    if (code) {
        out += "\" formatCode=\"";
        out += xml_escape::markup_attr(*code);
    }
    out += "\"><c:v>";
    if (!write_chart_number(out, value)) {
        out.resize(mark);
        return;
    }
    out += "</c:v></c:pt>";
}

std::string_view symbol_token(mc::MarkerSymbol s) {
    static constexpr std::array<std::string_view, 12> kNames{"none", "circle", "square", "diamond", "triangle", "plus",
                                                             "x",    "star",   "dash",   "dot",     "auto",     "picture"};
    const auto i = static_cast<std::size_t>(s);
    return i < kNames.size() ? kNames[i] : "none";
}

bool is_bar_or_area(mc::ChartKind k) {
    return k == mc::ChartKind::Bar || k == mc::ChartKind::Area || k == mc::ChartKind::Bar3D ||
           k == mc::ChartKind::Area3D;
}
bool is_pie_like(mc::ChartKind k) {
    return k == mc::ChartKind::Pie || k == mc::ChartKind::Doughnut || k == mc::ChartKind::Pie3D ||
           k == mc::ChartKind::OfPie;
}

void data_point(std::string& out, const mc::DataPoint& p) {
    out += "<c:dPt>";
    val_int(out, "c:idx", std::int64_t(p.index));
    val_flag(out, "c:invertIfNegative", p.invert_if_negative);
    if (p.marker) emit_marker(out, *p.marker);
    val_flag(out, "c:bubble3D", p.bubble_3d);
    val_int(out, "c:explosion", p.explosion);
    if (p.shape) emit_shape_properties(out, *p.shape);
    out += "</c:dPt>";
}

void trendline(std::string& out, const mc::Trendline& t) {
    static constexpr std::array<std::string_view, 6> kTypes{"linear", "log", "power", "exp", "poly", "movingAvg"};
    out += "<c:trendline>";
    if (t.name) text_element(out, "c:name", *t.name);
    if (t.shape) emit_shape_properties(out, *t.shape);
    val_token(out, "c:trendlineType", kTypes[static_cast<std::size_t>(t.trendline_type) % kTypes.size()]);
    if (t.trendline_type == mc::TrendlineType::Poly) val_int(out, "c:order", t.order);
    if (t.trendline_type == mc::TrendlineType::MovingAvg) val_int(out, "c:period", t.period);
    val_number(out, "c:forward", t.forward);
    val_number(out, "c:backward", t.backward);
    val_number(out, "c:intercept", t.intercept);
    val_flag(out, "c:dispRSqr", t.display_r_squared);
    val_flag(out, "c:dispEq", t.display_equation);
    if (t.label) {
        const auto& l = *t.label;
        out += "<c:trendlineLbl>";
        if (l.layout) emit_layout(out, *l.layout);
        if (l.text) {
            if (const auto* literal = std::get_if<mc::Literal>(&*l.text)) {
                out += "<c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr/></a:pPr><a:r>";
                text_element(out, "a:t", literal->text);
                out += "</a:r></a:p></c:rich></c:tx>";
            } else {
                emit_series_text(out, *l.text, std::nullopt, false);
            }
        }
        if (l.number_format) {
            out += "<c:numFmt formatCode=\"";
            out += xml_escape::markup_attr(*l.number_format);
            out += "\" sourceLinked=\"0\"/>";
        }
        if (l.shape) emit_shape_properties(out, *l.shape);
        if (!l.runs.empty()) emit_run_text_properties(out, l.runs, nullptr);
        out += "</c:trendlineLbl>";
    }
    out += "</c:trendline>";
}

void error_bars(std::string& out, const mc::ErrorBars& e) {
    static constexpr std::array<std::string_view, 3> kBarTypes{"plus", "minus", "both"};
    static constexpr std::array<std::string_view, 5> kValueTypes{"cust", "fixedVal", "percentage", "stdDev", "stdErr"};
    out += "<c:errBars>";
    if (e.direction) val_token(out, "c:errDir", *e.direction == mc::ErrorDirection::X ? "x" : "y");
    val_token(out, "c:errBarType", kBarTypes[static_cast<std::size_t>(e.bar_type) % kBarTypes.size()]);
    val_token(out, "c:errValType", kValueTypes[static_cast<std::size_t>(e.value_type) % kValueTypes.size()]);
    val_flag(out, "c:noEndCap", e.no_end_cap);
    if (e.plus) {
        out += "<c:plus>";
        emit_number_reference(out, *e.plus, nullptr);
        out += "</c:plus>";
    }
    if (e.minus) {
        out += "<c:minus>";
        emit_number_reference(out, *e.minus, nullptr);
        out += "</c:minus>";
    }
    val_number(out, "c:val", e.value);
    if (e.shape) emit_shape_properties(out, *e.shape);
    out += "</c:errBars>";
}

// The fill and line of a callout label: no width, dash or palette flag.
void callout_shape(std::string& out, const mc::DataLabels& labels) {
    out += "<c:spPr><a:prstGeom prst=\"";
    out += xml_escape::markup_attr(*labels.geometry);
    out += "\"><a:avLst>";
    for (const auto& [name, value] : labels.guides) {
        out += "<a:gd name=\"";
        out += xml_escape::markup_attr(name);
        out += "\" fmla=\"val ";
        out += base::numtext::integer(value);
        out += "\"/>";
    }
    out += "</a:avLst></a:prstGeom>";
    if (labels.format && labels.format->shape) {
        const auto& s = *labels.format->shape;
        const auto srgb = [&](const std::string& color) {
            out += "<a:srgbClr val=\"";
            out += normalized_color(color);
            out += "\"/>";
        };
        if (s.no_fill) {
            out += "<a:noFill/>";
        } else if (s.fill_rgb) {
            out += "<a:solidFill>";
            srgb(*s.fill_rgb);
            out += "</a:solidFill>";
        } else if (s.fill_scheme) {
            out += "<a:solidFill>";
            emit_scheme_color(out, *s.fill_scheme);
            out += "</a:solidFill>";
        }
        if (s.no_line) {
            out += "<a:ln><a:noFill/></a:ln>";
        } else if (s.line_rgb) {
            out += "<a:ln><a:solidFill>";
            srgb(*s.line_rgb);
            out += "</a:solidFill></a:ln>";
        } else if (s.line_scheme) {
            out += "<a:ln><a:solidFill>";
            emit_scheme_color(out, *s.line_scheme);
            out += "</a:solidFill></a:ln>";
        }
    }
    out += "</c:spPr>";
}

}  // namespace

void push_escaped_xstring(std::string& out, std::string_view s) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (!kSpecial[c]) {
            ++i;
            continue;
        }
        std::string_view with;
        std::size_t skip = 1;
        char code[7] = {'_', 'x', '0', '0', '0', '0', '_'};
        switch (c) {
            case '&': with = "&amp;"; break;
            case '<': with = "&lt;"; break;
            case '>': with = "&gt;"; break;
            case '_':
                // "_x" four hex digits, closed by "_" or by a character that is
                // itself written as an escape (whose "_" would close it).
                if (i + 7 <= s.size() && s[i + 1] == 'x' && is_hex(s[i + 2]) && is_hex(s[i + 3]) &&
                    is_hex(s[i + 4]) && is_hex(s[i + 5]) && (s[i + 6] == '_' || escaped_at(s, i + 6) != 0)) {
                    with = "_x005F_";
                }
                break;
            default:
                if (const std::size_t n = escaped_at(s, i)) {
                    static constexpr char kHex[] = "0123456789ABCDEF";
                    if (n == 1) {
                        code[4] = kHex[c >> 4];
                        code[5] = kHex[c & 15];
                    } else {
                        code[2] = code[3] = code[4] = 'F';
                        code[5] = static_cast<unsigned char>(s[i + 2]) == 0xBE ? 'E' : 'F';
                    }
                    with = std::string_view(code, 7);
                    skip = n;
                }
        }
        if (with.empty()) {
            ++i;
            continue;
        }
        out.append(s.substr(run, i - run));
        out += with;
        i += skip;
        run = i;
    }
    out.append(s.substr(run));
}

void emit_marker(std::string& out, const mc::Marker& marker) {
    out += "<c:marker>";
    val_token(out, "c:symbol", symbol_token(marker.symbol));
    val_int(out, "c:size", marker.size);
    if (marker.symbol == mc::MarkerSymbol::Picture) {
        out += "<c:spPr><a:blipFill><a:blip r:embed=\"rIdImg";
        out += base::numtext::integer(std::uint64_t(marker.picture) + 1);
        out += "\"/><a:stretch><a:fillRect/></a:stretch></a:blipFill></c:spPr>";
    } else if (marker.shape) {
        emit_shape_properties(out, *marker.shape);
    }
    out += "</c:marker>";
}

void emit_string_cache(std::string& out, const mc::StrCache& cache) {
    out += "<c:strCache>";
    val_int(out, "c:ptCount", std::int64_t(cache.point_count));
    for (const auto& p : cache.points) {
        out += "<c:pt idx=\"";
        out += base::numtext::integer(std::uint64_t(p.index));
        out += "\"><c:v>";
        push_escaped_xstring(out, p.text);
        out += "</c:v></c:pt>";
    }
    out += "</c:strCache>";
}

void emit_number_reference(std::string& out, const mc::Reference& reference, const mc::NumCache* cache) {
    out += "<c:numRef>";
    push_formula(out, reference.to_formula_string());
    if (cache) {
        out += "<c:numCache><c:formatCode>";
        xml_escape::push_markup_text(out, cache->format_code);
        out += "</c:formatCode>";
        val_int(out, "c:ptCount", std::int64_t(cache->point_count));
        for (const auto& p : cache->points) push_point_value(out, p.index, p.value, p.format_code);
        out += "</c:numCache>";
    }
    out += "</c:numRef>";
}

void emit_category_data(std::string& out, const mc::Reference& reference,
                        const std::optional<mc::CategoryData>& cache) {
    if (!cache) {
        emit_number_reference(out, reference, nullptr);
    } else if (const auto* numbers = std::get_if<mc::NumCache>(&*cache)) {
        emit_number_reference(out, reference, numbers);
    } else if (const auto* strings = std::get_if<mc::StrCache>(&*cache)) {
        out += "<c:strRef>";
        push_formula(out, reference.to_formula_string());
        emit_string_cache(out, *strings);
        out += "</c:strRef>";
    } else {
        const auto& multi = std::get<mc::MultiLevelCache>(*cache);
        out += "<c:multiLvlStrRef>";
        push_formula(out, reference.to_formula_string());
        out += "<c:multiLvlStrCache>";
        val_int(out, "c:ptCount", std::int64_t(multi.point_count));
        for (const auto& level : multi.levels) {
            out += "<c:lvl>";
            for (const auto& p : level) {
                out += "<c:pt idx=\"";
                out += base::numtext::integer(std::uint64_t(p.index));
                out += "\"><c:v>";
                push_escaped_xstring(out, p.text);
                out += "</c:v></c:pt>";
            }
            out += "</c:lvl>";
        }
        out += "</c:multiLvlStrCache></c:multiLvlStrRef>";
    }
}

void emit_series_text(std::string& out, const mc::SeriesText& text, const std::optional<mc::StrCache>& cache,
                      bool full_formula) {
    out += "<c:tx>";
    if (const auto* literal = std::get_if<mc::Literal>(&text)) {
        out += "<c:v>";
        push_escaped_xstring(out, literal->text);
        out += "</c:v>";
    } else {
        const auto& reference = std::get<mc::Reference>(text);
        out += "<c:strRef>";
        push_formula(out, full_formula ? reference.to_formula_string() : reference.to_series_title_formula_string());
        if (cache) emit_string_cache(out, *cache);
        out += "</c:strRef>";
    }
    out += "</c:tx>";
}

void emit_data_label_content(std::string& out, const mc::DataLabels& labels) {
    val_flag(out, "c:delete", labels.delete_labels);
    if (labels.number_format) {
        out += "<c:numFmt formatCode=\"";
        out += xml_escape::markup_attr(*labels.number_format);
        out += "\" sourceLinked=\"0\"/>";
    }
    if (labels.geometry) {
        callout_shape(out, labels);
    } else if (labels.format && labels.format->shape) {
        emit_shape_properties(out, *labels.format->shape);
    }
    if (labels.format && !labels.runs.empty()) {
        emit_run_text_properties(out, labels.runs, &labels.format->text.body);
    } else if (labels.format) {
        emit_text_properties(out, labels.format->text);
    } else if (!labels.runs.empty()) {
        emit_run_text_properties(out, labels.runs, nullptr);
    }
    val_text(out, "c:dLblPos", labels.position);
    val_flag(out, "c:showLegendKey", labels.show_legend_key);
    val_flag(out, "c:showVal", labels.show_value);
    val_flag(out, "c:showCatName", labels.show_category_name);
    val_flag(out, "c:showSerName", labels.show_series_name);
    val_flag(out, "c:showPercent", labels.show_percent);
    val_flag(out, "c:showBubbleSize", labels.show_bubble_size);
    if (labels.separator) text_element(out, "c:separator", *labels.separator);
    val_flag(out, "c:showLeaderLines", labels.show_leader_lines);
}

void emit_data_labels(std::string& out, const mc::DataLabels& labels) {
    out += "<c:dLbls>";
    for (const auto& label : labels.labels) {
        out += "<c:dLbl>";
        val_int(out, "c:idx", std::int64_t(label.index));
        emit_data_label_content(out, label.label);
        out += "</c:dLbl>";
    }
    emit_data_label_content(out, labels);
    if (labels.leader_lines) {
        if (labels.leader_lines->shape) {
            out += "<c:leaderLines>";
            emit_shape_properties(out, *labels.leader_lines->shape);
            out += "</c:leaderLines>";
        } else {
            out += "<c:leaderLines/>";
        }
    }
    out += "</c:dLbls>";
}

void emit_series(std::string& out, const mc::Series& series, mc::ChartKind kind) {
    out += "<c:ser>";
    val_int(out, "c:idx", std::int64_t(series.index));
    val_int(out, "c:order", std::int64_t(series.order));
    if (series.text) emit_series_text(out, *series.text, series.text_cache, series.text_full_formula);
    if (series.shape) emit_shape_properties(out, *series.shape);
    if (series.marker) emit_marker(out, *series.marker);
    val_flag(out, "c:invertIfNegative", series.invert_if_negative);
    if (is_bar_or_area(kind) && series.picture_options) {
        static constexpr std::array<std::string_view, 3> kFormats{"stretch", "stack", "stackScale"};
        const auto& p = *series.picture_options;
        out += "<c:pictureOptions>";
        val_flag(out, "c:applyToFront", p.apply_to_front);
        val_flag(out, "c:applyToSides", p.apply_to_sides);
        val_flag(out, "c:applyToEnd", p.apply_to_end);
        if (p.picture_format)
            val_token(out, "c:pictureFormat", kFormats[static_cast<std::size_t>(*p.picture_format) % kFormats.size()]);
        val_number(out, "c:pictureStackUnit", p.stack_unit);
        out += "</c:pictureOptions>";
    }
    if (is_pie_like(kind)) val_int(out, "c:explosion", series.explosion);
    for (const auto& p : series.points) data_point(out, p);
    if (series.data_labels) emit_data_labels(out, *series.data_labels);
    for (const auto& t : series.trendlines) trendline(out, t);
    for (const auto& e : series.error_bars) error_bars(out, e);
    const auto value_cache = series.value_cache ? &*series.value_cache : nullptr;
    if (kind == mc::ChartKind::Scatter || kind == mc::ChartKind::Bubble) {
        if (series.x_values) {
            out += "<c:xVal>";
            emit_category_data(out, *series.x_values, series.x_cache);
            out += "</c:xVal>";
        }
        if (series.values) {
            out += "<c:yVal>";
            emit_number_reference(out, *series.values, value_cache);
            out += "</c:yVal>";
        }
        if (kind == mc::ChartKind::Scatter) {
            val_flag(out, "c:smooth", series.smooth);
        } else {
            if (series.bubble_sizes) {
                out += "<c:bubbleSize>";
                emit_number_reference(out, *series.bubble_sizes,
                                      series.bubble_size_cache ? &*series.bubble_size_cache : nullptr);
                out += "</c:bubbleSize>";
            }
            val_flag(out, "c:bubble3D", series.bubble_3d);
        }
    } else {
        if (series.categories) {
            out += "<c:cat>";
            emit_category_data(out, *series.categories, series.category_cache);
            out += "</c:cat>";
        }
        if (series.values) {
            out += "<c:val>";
            emit_number_reference(out, *series.values, value_cache);
            out += "</c:val>";
        }
        if (kind == mc::ChartKind::Line || kind == mc::ChartKind::Radar || kind == mc::ChartKind::Line3D)
            val_flag(out, "c:smooth", series.smooth);
    }
    out += "</c:ser>";
}

}  // namespace pelkxl_writer::emit::charts
