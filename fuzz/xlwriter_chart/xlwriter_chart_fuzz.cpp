// Chart parts of random chart models: the input bytes choose the kind, axes
// (dangling crossing ids, ids at the ends of the 32-bit range), series (index
// and order up to the largest u32), combined charts, labels, points (empty and
// long lists, numbers that are not finite) and texts and colours with markup
// and control characters. Every part must be well-formed for the pull reader,
// with every prefix bound and no character XML forbids.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "../writer_part_check.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_writer/emit/chartex.hpp"
#include "pelkxl_writer/emit/charts.hpp"
#include "pelkxl_writer/xml_escape.hpp"
#include "test_support/test_support.hpp"

namespace {

using test_support::check;
namespace ch = pelkxl_writer::model::chart;
namespace ec = pelkxl_writer::emit::charts;
namespace xp = base::xml_pull;

class Bytes {
public:
    Bytes(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
    std::uint8_t u8() { return i_ < n_ ? p_[i_++] : 0; }
    bool flag() { return u8() & 1; }
    std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : u8() % n; }
    template <typename T>
    std::optional<T> maybe(T v) {
        return flag() ? std::optional<T>(v) : std::nullopt;
    }
    std::uint32_t u32() {
        static constexpr std::uint32_t kPicks[] = {0, 1, 2, 10, 100, 200, 201, 1000, 4294967294u, 4294967295u};
        const std::uint8_t b = u8();
        if (b < 200) return kPicks[b % std::size(kPicks)];
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v = v << 8 | u8();
        return v;
    }
    double f64() {
        static constexpr double kPicks[] = {0.0, -0.0, 0.5, 3, 1e16, 1e21, 1e-7, 5e-324, 1.7976931348623157e308,
                                            std::numeric_limits<double>::quiet_NaN(),
                                            std::numeric_limits<double>::infinity(),
                                            -std::numeric_limits<double>::infinity()};
        const std::uint8_t b = u8();
        if (b < 200) return kPicks[b % std::size(kPicks)];
        std::uint64_t bits = 0;
        for (int k = 0; k < 8; ++k) bits = bits << 8 | u8();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    std::string text() {
        static constexpr std::string_view kPieces[] = {
            "a", "Sales", "<", ">", "&", "\"", "'", "\r", "\t", "\n", "_x0041_", "_x0041", "_", "x", "\xEF\xBF\xBE",
            "\xEF\xBF\xBF", "\xC3\xA9", "]]>", "\\", "$", "!", ":", "A1", "FF0000", "80FF0000", "&amp;", "\x01",
            std::string_view("\x00", 1), "\x1F", " ", "[0]", "'Q1'"};
        std::string s;
        for (std::uint32_t n = below(6); n > 0; --n) s += kPieces[below(std::size(kPieces))];
        return s;
    }
    std::optional<std::string> maybe_text() { return flag() ? std::optional(text()) : std::nullopt; }

private:
    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t i_ = 0;
};

ch::SchemeColor scheme(Bytes& in) {
    ch::SchemeColor c{in.text(), {}};
    for (auto n = in.below(3); n > 0; --n)
        c.modifiers.emplace_back(in.flag() ? ch::ColorModifierKind::LumMod : ch::ColorModifierKind::LumOff, in.u32());
    return c;
}

std::optional<ch::ShapeProperties> shape(Bytes& in) {
    if (!in.flag()) return std::nullopt;
    ch::ShapeProperties s;
    s.line_rgb = in.maybe_text();
    if (in.flag()) s.line_scheme = scheme(in);
    s.line_dash = in.maybe_text();
    s.fill_rgb = in.maybe_text();
    if (in.flag()) s.fill_scheme = scheme(in);
    s.line_width = in.maybe(in.u32());
    s.palette_fill = in.flag();
    s.no_fill = in.flag();
    s.no_line = in.flag();
    return s;
}

std::vector<ch::TitleRun> runs(Bytes& in) {
    std::vector<ch::TitleRun> out;
    for (auto n = in.below(3); n > 0; --n) {
        ch::TitleRun r;
        r.text = in.text();
        r.size = in.maybe(in.f64());
        r.bold = in.maybe(in.flag());
        r.underline = in.maybe(in.flag());
        r.caps = in.maybe(ch::Caps(in.below(3)));
        r.rgb = in.maybe_text();
        r.scheme_color = in.maybe_text();
        r.lum_mod = in.maybe(std::int32_t(in.u32()));
        r.latin_typeface = in.maybe_text();
        r.new_paragraph = in.flag();
        out.push_back(std::move(r));
    }
    return out;
}

ch::ManualLayout layout(Bytes& in) {
    return {.x = in.f64(), .y = in.f64(), .w = in.f64(), .h = in.f64(), .target = in.maybe(ch::LayoutTarget(in.below(2))),
            .x_mode = in.maybe(in.flag())};
}

std::optional<ch::ChartTitle> title(Bytes& in) {
    if (!in.flag()) return std::nullopt;
    ch::ChartTitle t;
    t.runs = runs(in);
    if (in.flag()) t.layout = layout(in);
    if (in.flag()) {
        t.format = ch::TitleFormat{};
        t.format->body.anchor = in.maybe_text();
        t.format->body.insets = std::array{std::int32_t(in.u32()), 0, -1, 1};
        t.format->shape = shape(in);
    }
    return t;
}

ch::Reference reference(Bytes& in) { return ch::Reference{in.flag() ? in.text() : "", in.text()}; }

ch::ChartAxis axis(Bytes& in) {
    ch::AxisBase b;
    b.axis_id = in.u32();
    b.cross_axis_id = in.u32();
    b.position = ch::AxisPosition(in.below(4));
    b.reversed = in.flag();
    b.log_base = in.maybe(in.f64());
    b.minimum = in.maybe(in.f64());
    b.delete_axis = in.maybe(in.flag());
    b.major_gridlines = in.flag();
    if (in.flag()) b.minor_gridlines_format = ch::ShapedElement{shape(in)};
    b.title = title(in);
    b.number_format = in.maybe_text();
    b.crosses_text = in.maybe_text();
    switch (in.below(5)) {
        case 0: b.crosses = ch::CrossesAt{in.f64()}; break;
        case 1: b.crosses = ch::CrossesMax{}; break;
        case 2: b.crosses = ch::CrossesAutoZero{}; break;
        default: break;
    }
    if (in.flag()) b.text = ch::TextProperties{runs(in), {}};
    switch (in.below(4)) {
        case 0: return ch::CategoryAxis{b, in.maybe_text(), in.maybe(in.u32())};
        case 1: {
            ch::ValueAxis v{b};
            v.major_unit = in.maybe(in.f64());
            v.crosses_override = in.maybe_text();
            if (in.flag()) v.display_units = ch::DisplayUnits{in.maybe(in.f64()), in.maybe_text()};
            return v;
        }
        case 2: {
            ch::DateAxis d{b};
            d.base_time_unit = in.maybe_text();
            return d;
        }
        default: return ch::SeriesAxis{b, in.maybe_text()};
    }
}

std::optional<ch::DataLabels> labels(Bytes& in, int depth) {
    if (!in.flag()) return std::nullopt;
    ch::DataLabels l;
    l.runs = runs(in);
    l.position = in.maybe_text();
    l.number_format = in.maybe_text();
    l.separator = in.maybe_text();
    if (in.flag()) l.format = ch::LabelFormat{{runs(in), {}}, shape(in)};
    l.geometry = in.maybe_text();
    for (auto n = in.below(3); n > 0; --n) l.guides.emplace_back(in.text(), std::int64_t(in.u32()) * (in.flag() ? -1 : 1));
    if (in.flag()) l.leader_lines = ch::ShapedElement{shape(in)};
    l.show_value = in.maybe(in.flag());
    if (depth == 0)
        for (auto n = in.below(3); n > 0; --n)
            if (auto inner = labels(in, 1)) l.labels.push_back(ch::DataLabel{*inner, in.u32()});
    return l;
}

// Long lists come from a count byte: up to 8,000 points.
std::uint32_t list_size(Bytes& in) {
    const std::uint8_t b = in.u8();
    return b < 240 ? b % 8 : std::uint32_t(b - 239) * 500;
}

ch::NumCache num_cache(Bytes& in) {
    ch::NumCache c;
    c.format_code = in.text();
    c.point_count = in.u32();
    const std::uint32_t n = list_size(in);
    const double v = in.f64();
    const auto code = in.maybe_text();
    for (std::uint32_t i = 0; i < n; ++i) c.points.push_back({i, i % 3 == 0 ? v : double(i), i % 5 == 0 ? code : std::nullopt});
    return c;
}

ch::StrCache str_cache(Bytes& in) {
    ch::StrCache c;
    c.point_count = in.u32();
    const std::uint32_t n = list_size(in);
    const std::string t = in.text();
    for (std::uint32_t i = 0; i < n; ++i) c.points.push_back({in.u32(), t});
    return c;
}

ch::Series series(Bytes& in) {
    ch::Series s;
    s.index = in.u32();
    s.order = in.u32();
    if (in.flag()) s.text = in.flag() ? ch::SeriesText(ch::Literal{in.text()}) : ch::SeriesText(reference(in));
    if (in.flag()) s.text_cache = str_cache(in);
    s.text_full_formula = in.flag();
    s.shape = shape(in);
    if (in.flag()) s.marker = ch::Marker{ch::MarkerSymbol(in.below(12)), in.maybe(in.u32()), shape(in), in.u32()};
    s.explosion = in.maybe(in.u32());
    for (auto n = in.below(3); n > 0; --n) s.points.push_back({.index = in.u32(), .explosion = in.maybe(in.u32()), .shape = shape(in)});
    s.data_labels = labels(in, 0);
    if (in.flag()) {
        ch::ErrorBars e;
        e.bar_type = ch::ErrorBarType(in.below(3));
        e.value_type = ch::ErrorValueType(in.below(5));
        if (in.flag()) e.plus = reference(in);
        e.value = in.maybe(in.f64());
        s.error_bars.push_back(e);
    }
    if (in.flag()) {
        ch::Trendline t;
        t.name = in.maybe_text();
        t.trendline_type = ch::TrendlineType(in.below(6));
        t.order = in.maybe(in.u32());
        t.forward = in.maybe(in.f64());
        if (in.flag()) t.label = ch::TrendlineLabel{runs(in), in.maybe_text(), in.flag() ? std::optional(ch::SeriesText(ch::Literal{in.text()})) : std::nullopt, shape(in), std::nullopt};
        s.trendlines.push_back(t);
    }
    if (in.flag()) s.categories = reference(in);
    switch (in.below(4)) {
        case 0: s.category_cache = num_cache(in); break;
        case 1: s.category_cache = str_cache(in); break;
        case 2: {
            ch::MultiLevelCache m;
            m.point_count = in.u32();
            for (auto n = in.below(3); n > 0; --n) m.levels.push_back(str_cache(in).points);
            s.category_cache = m;
            break;
        }
        default: break;
    }
    if (in.flag()) s.values = reference(in);
    if (in.flag()) s.value_cache = num_cache(in);
    if (in.flag()) s.x_values = reference(in);
    if (in.flag()) s.bubble_sizes = reference(in);
    s.smooth = in.maybe(in.flag());
    return s;
}

ch::Chart chart(Bytes& in, int depth) {
    ch::Chart c(ch::ChartKind(in.below(depth == 0 ? 17 : 16)), pelkxl_writer::model::image::OneCellAnchor{});
    for (auto n = in.below(4); n > 0; --n) c.series.push_back(series(in));
    if (in.flag()) c.category_axis = axis(in);
    if (in.flag()) c.value_axis = axis(in);
    if (in.flag()) c.series_axis = axis(in);
    if (depth == 0)
        for (auto n = in.below(5); n > 0; --n) c.combined.push_back(chart(in, 1));
    c.title = title(in);
    c.data_labels = labels(in, 0);
    c.of_pie_type = in.maybe_text();
    c.shape = in.maybe_text();
    c.split_position = in.maybe(in.f64());
    c.scatter_style = in.maybe(ch::ScatterStyle(in.below(6)));
    if (in.flag()) c.up_down_bars = ch::UpDownBars{ch::ShapedElement{shape(in)}, std::nullopt, in.maybe(in.u32())};
    if (in.flag()) c.drop_lines = ch::ShapedElement{shape(in)};
    for (auto n = in.below(3); n > 0; --n) c.band_formats.push_back({in.u32(), shape(in)});
    if (in.flag()) c.floor = ch::ChartSurface{shape(in), in.maybe(in.u32())};
    if (in.flag()) c.plot_area_layout = layout(in);
    c.chart_space_shape = shape(in);
    if (in.flag()) c.pivot_source = ch::PivotSource{in.text(), in.u32()};
    if (in.flag()) {
        ch::Legend l;
        l.position = ch::LegendPosition(in.below(5));
        l.runs = runs(in);
        l.entries.push_back({runs(in), in.u32(), in.maybe(in.flag())});
        l.overlay = in.maybe(in.flag());
        c.legend = l;
    }
    if (in.flag()) c.globalization = std::vector<std::pair<std::string, std::string>>{{in.text(), in.text()}};
    if (c.chartex) {
        auto& o = *c.chartex;
        o.layout = ch::ChartExLayout(in.below(8));
        o.bin_size = in.maybe(in.f64());
        o.overflow = in.maybe(in.f64());
        o.bin_count = in.maybe(in.u32());
        o.quartile_method = in.maybe_text();
        o.region_label_layout = in.maybe_text();
        o.projection_type = in.maybe_text();
        o.outliers = in.maybe(in.flag());
        o.parent_label_overlapping = in.maybe(in.flag());
        if (in.flag()) c.chartex.reset();
        for (auto n = list_size(in); n > 0; --n) c.chartex_categories.push_back({in.u32(), in.text()});
        for (auto n = list_size(in); n > 0; --n) c.chartex_values.push_back({in.u32(), in.f64(), std::nullopt});
        c.chartex_category_count = in.u32();
        c.chartex_value_count = in.u32();
        for (auto n = in.below(4); n > 0; --n) c.waterfall_subtotals.push_back(in.u32());
        c.waterfall_connector_lines = in.maybe(in.flag());
    }
    return c;
}

using writer_part_check::check_part;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    const ch::Chart c = chart(in, 0);
    check_part(ec::emit_chart_xml(c));
    check_part(pelkxl_writer::emit::chartex::emit_waterfall_chart_xml(c));
    check_part(pelkxl_writer::emit::chartex::emit_chartex_style_xml(c.chartex ? c.chartex->layout : ch::ChartExLayout::Waterfall));
    std::vector<std::pair<std::uint32_t, std::string>> pictures;
    for (auto n = in.below(3); n > 0; --n) pictures.emplace_back(in.u32(), in.text());
    if (auto rels = ec::emit_chart_package_relationships(in.flag(), in.flag(), in.u32(), pictures)) check_part(*rels);
    ch::ColorStyle style{.id = in.u32(), .method = ch::ColorMethod(in.below(3))};
    for (auto n = in.below(3); n > 0; --n) style.rgb_colors.push_back(in.text());
    for (auto n = in.below(3); n > 0; --n) style.scheme_colors.push_back(scheme(in));
    check_part(ec::emit_modern_chart_color_style_xml(style));
    return 0;
}
