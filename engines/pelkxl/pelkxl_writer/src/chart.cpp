#include "pelkxl_writer/model/chart.hpp"

namespace pelkxl_writer::model::chart {

bool is_3d(ChartKind kind) {
    switch (kind) {
        case ChartKind::Bar3D:
        case ChartKind::Line3D:
        case ChartKind::Pie3D:
        case ChartKind::Area3D:
        case ChartKind::Surface3D: return true;
        default: return false;
    }
}

bool has_axes(ChartKind kind) {
    switch (kind) {
        case ChartKind::Pie:
        case ChartKind::Doughnut:
        case ChartKind::Pie3D:
        case ChartKind::OfPie: return false;
        default: return true;
    }
}

Chart::Chart(ChartKind chart_kind, image::ImageAnchor chart_anchor) : kind(chart_kind), anchor(std::move(chart_anchor)) {
    legend = Legend{};
    plot_visible_only = true;
    display_blanks_as = BlanksAs::Gap;
    switch (kind) {
        case ChartKind::Bar:
            gap_width = 150;
            bar_direction = false;
            grouping = Grouping::Clustered;
            break;
        case ChartKind::Doughnut: hole_size = 50; break;
        case ChartKind::Radar: radar_style = RadarStyle::Standard; break;
        case ChartKind::OfPie:
            of_pie_type = "pie";
            split_type = "auto";
            break;
        case ChartKind::ChartEx:
            chartex = ChartExOptions{};
            waterfall_connector_lines = true;
            break;
        default: break;
    }
    if (is_3d(kind)) view_3d = View3D{};
    if (kind == ChartKind::Surface || kind == ChartKind::Surface3D) {
        SeriesAxis axis;
        axis.base.axis_id = 1000;
        axis.base.cross_axis_id = 10;
        axis.base.position = AxisPosition::Left;
        series_axis = axis;
    }
}

bool Chart::operator==(const Chart&) const noexcept(false) = default;
bool DataLabels::operator==(const DataLabels&) const noexcept(false) = default;

const AxisBase& axis_base(const ChartAxis& axis) {
    return std::visit([](const auto& a) -> const AxisBase& { return a.base; }, axis);
}
AxisBase& axis_base(ChartAxis& axis) {
    return std::visit([](auto& a) -> AxisBase& { return a.base; }, axis);
}

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string escape_sheet(std::string_view sheet) {
    std::string out;
    out.reserve(sheet.size() + 2);
    for (char c : sheet) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

}  // namespace

std::string absolute_cell_reference(std::string_view text) {
    std::string out = "$";
    bool seen_letter = false;
    bool marked_digits = false;
    for (char c : text) {
        if (c == '$') continue;
        if (is_ascii_letter(c)) {
            out += c;
            seen_letter = true;
        } else if (is_ascii_digit(c)) {
            if (seen_letter && !marked_digits) {
                out += '$';
                marked_digits = true;
            }
            out += c;
        } else {
            return std::string(text);
        }
    }
    return out;
}

std::string Reference::to_formula_string() const {
    if (sheet.empty()) return range;
    std::string cells;
    if (const auto colon = range.find(':'); colon != std::string::npos) {
        cells = absolute_cell_reference(std::string_view(range).substr(0, colon));
        cells += ':';
        cells += absolute_cell_reference(std::string_view(range).substr(colon + 1));
    } else {
        cells = absolute_cell_reference(range);
    }
    return "'" + escape_sheet(sheet) + "'!" + cells;
}

std::string Reference::to_series_title_formula_string() const {
    if (range.find(':') != std::string::npos) return to_formula_string();
    // Without a sheet there is nothing to qualify: "''!B1" is no valid formula.
    if (sheet.empty()) return range;
    std::string cell;
    for (char c : range)
        if (c != '$') cell += c;
    return "'" + escape_sheet(sheet) + "'!" + cell;
}

}  // namespace pelkxl_writer::model::chart
