#pragma once
// Charts of the writer model: the chart record with its kind, plot settings,
// decorations, axes and series, and `Reference`, the cells a series or title
// points to. Plain data: producers fill it, the chart emitters read it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/wire.hpp"
#include "pelkxl_writer/model/image.hpp"

namespace pelkxl_writer::model::chart {

enum class ChartKind : std::uint8_t {
    Bar,
    Line,
    Pie,
    Doughnut,
    Area,
    Scatter,
    Bubble,
    Radar,
    Bar3D,
    Line3D,
    Pie3D,
    Area3D,
    Surface,
    Surface3D,
    Stock,
    OfPie,
    ChartEx,
};

// Kinds that write a 3-D view, floor and walls.
bool is_3d(ChartKind kind);
// Pie-like kinds write no axes.
bool has_axes(ChartKind kind);

// ---- shared formatting records ----

enum class ColorModifierKind : std::uint8_t { LumMod, LumOff };
struct SchemeColor {
    std::string name{};
    std::vector<std::pair<ColorModifierKind, std::uint32_t>> modifiers{};
    bool operator==(const SchemeColor&) const = default;
};

struct ShapeProperties {
    std::optional<std::string> line_rgb{};
    std::optional<SchemeColor> line_scheme{};
    std::optional<std::string> line_dash{};
    std::optional<std::string> fill_rgb{};
    std::optional<SchemeColor> fill_scheme{};
    std::optional<std::uint32_t> line_width{};  // EMU
    bool palette_fill = false;
    bool no_fill = false;
    bool no_line = false;
    bool operator==(const ShapeProperties&) const = default;
};

// An element that may be absent, present bare, or present with its shape.
struct ShapedElement {
    std::optional<ShapeProperties> shape{};
    bool operator==(const ShapedElement&) const = default;
};

enum class LayoutTarget : std::uint8_t { Inner, Outer };
struct ManualLayout {
    double x = 0, y = 0, w = 0, h = 0;
    std::optional<LayoutTarget> target{};
    // false: "edge", true: "factor"
    std::optional<bool> x_mode{}, y_mode{}, w_mode{}, h_mode{};
    bool operator==(const ManualLayout&) const = default;
};

enum class Caps : std::uint8_t { None, All, Small };

struct TitleRun {
    std::string text{};
    std::optional<double> size{};
    std::optional<bool> bold{}, italic{};
    std::optional<bool> underline{};  // true single, false none
    std::optional<Caps> caps{};
    std::optional<std::string> rgb{};
    std::optional<std::string> scheme_color{};
    std::optional<std::int32_t> lum_mod{}, lum_off{};
    std::optional<std::string> latin_typeface{};
    bool new_paragraph = false;
    std::optional<Caps> paragraph_caps{};
    bool operator==(const TitleRun&) const = default;
};

struct NoAutofit {
    bool operator==(const NoAutofit&) const = default;
};
struct NormalAutofit {
    std::optional<std::uint32_t> font_scale{};
    std::optional<std::uint32_t> line_space_reduction{};
    bool operator==(const NormalAutofit&) const = default;
};
struct ShapeAutofit {
    bool operator==(const ShapeAutofit&) const = default;
};
using Autofit = std::variant<NoAutofit, NormalAutofit, ShapeAutofit>;

struct BodyProperties {
    std::optional<std::int32_t> rotation{};
    std::optional<std::string> vertical_overflow{}, horizontal_overflow{}, vertical{}, wrap{}, anchor{};
    std::optional<std::array<std::int32_t, 4>> insets{};  // left, top, right, bottom
    std::optional<bool> anchor_center{};
    std::optional<Autofit> autofit{};
    bool operator==(const BodyProperties&) const = default;
};

struct TitleFormat {
    BodyProperties body{};
    std::optional<std::string> rich_xml{};
    std::optional<ShapeProperties> shape{};
    bool operator==(const TitleFormat&) const = default;
};

struct ChartTitle {
    std::vector<TitleRun> runs{};
    std::optional<TitleFormat> format{};
    std::optional<ManualLayout> layout{};
    std::optional<bool> overlay{};
    bool operator==(const ChartTitle&) const = default;
};

struct TextProperties {
    std::vector<TitleRun> runs{};
    BodyProperties body{};
    bool operator==(const TextProperties&) const = default;
};

enum class LegendPosition : std::uint8_t { Right, Left, Top, Bottom, TopRight };

struct LegendEntry {
    std::vector<TitleRun> runs{};
    std::uint32_t index = 0;
    std::optional<bool> delete_entry{};  // `delete`
    bool operator==(const LegendEntry&) const = default;
};

struct Legend {
    std::vector<LegendEntry> entries{};
    std::vector<TitleRun> runs{};
    std::optional<ShapeProperties> shape{};
    std::optional<ManualLayout> layout{};
    std::optional<bool> overlay{};
    LegendPosition position = LegendPosition::Right;
    bool operator==(const Legend&) const = default;
};

struct DataTable {
    std::optional<bool> show_horizontal_border{}, show_vertical_border{}, show_outline{}, show_keys{};
    bool operator==(const DataTable&) const = default;
};

struct View3D {
    std::optional<std::int16_t> rotate_x{};
    std::optional<std::uint32_t> height_percent{};
    std::optional<std::int16_t> rotate_y{};
    std::optional<std::uint32_t> depth_percent{};
    std::optional<bool> right_angle_axes{};
    std::optional<bool> auto_scale{};
    std::optional<std::uint8_t> perspective{};
    bool operator==(const View3D&) const = default;
};

struct ChartSurface {
    std::optional<ShapeProperties> shape{};
    std::optional<std::uint32_t> thickness{};
    bool operator==(const ChartSurface&) const = default;
};

struct UpDownBars {
    std::optional<ShapedElement> up_bars{}, down_bars{};
    std::optional<std::uint32_t> gap_width{};
    bool operator==(const UpDownBars&) const = default;
};

struct BandFormat {
    std::uint32_t index = 0;
    std::optional<ShapeProperties> shape{};
    bool operator==(const BandFormat&) const = default;
};

struct PivotSource {
    std::string name{};
    std::uint32_t format_id = 0;
    bool operator==(const PivotSource&) const = default;
};

enum class ColorMethod : std::uint8_t { Cycle, WithinLinear, AcrossLinear };
struct ColorStyle {
    std::vector<std::string> rgb_colors{};
    std::vector<SchemeColor> scheme_colors{};
    std::uint32_t id = 0;
    ColorMethod method = ColorMethod::Cycle;
    bool operator==(const ColorStyle&) const = default;
};

struct ChartImage {
    std::vector<std::uint8_t> bytes{};
    std::string extension{};
    bool operator==(const ChartImage&) const = default;
};

struct RetainedChartParts {
    std::string chart{};
    std::optional<std::string> style{};
    std::optional<std::string> colors{};
    bool operator==(const RetainedChartParts&) const = default;
};

// The explicit chart style: a style id or custom style XML.
struct CustomChartStyle {
    std::string xml{};
    bool operator==(const CustomChartStyle&) const = default;
};
using ChartStyle = std::variant<std::uint32_t, CustomChartStyle>;

// Drawing effects met on chart elements of a source workbook (renderer only).
struct ChartEffects {
    std::vector<std::string> names{};
    bool operator==(const ChartEffects&) const = default;
};

// ---- references ----

struct Reference {
    std::string sheet{};  // without quotes; may be empty
    std::string range{};  // A1 cell or range, with or without "$", or a name

    // The reference as a chart formula: "'Sheet'!$A$1:$B$5".
    std::string to_formula_string() const;
    // The series-name form: relative for one cell ("'Sheet'!B1").
    std::string to_series_title_formula_string() const;
    bool operator==(const Reference&) const = default;
};

// "$" before the letters and before the first digit after them ("A1" gives
// "$A$1"); an input with any other character comes back unchanged.
std::string absolute_cell_reference(std::string_view text);

// ---- axes ----

enum class AxisPosition : std::uint8_t { Bottom, Top, Left, Right };
enum class TickMark : std::uint8_t { None, In, Out, Cross };
enum class TickLabelPosition : std::uint8_t { NextTo, Low, High, None };
enum class CrossBetween : std::uint8_t { Between, MidCat };

struct CrossesAutoZero {
    bool operator==(const CrossesAutoZero&) const = default;
};
struct CrossesMin {
    bool operator==(const CrossesMin&) const = default;
};
struct CrossesMax {
    bool operator==(const CrossesMax&) const = default;
};
struct CrossesAt {
    double value = 0;
    bool operator==(const CrossesAt&) const = default;
};
using AxisCrossing = std::variant<CrossesAutoZero, CrossesMin, CrossesMax, CrossesAt>;

struct AxisBase {
    std::uint32_t axis_id = 0;
    std::uint32_t cross_axis_id = 0;
    AxisPosition position = AxisPosition::Bottom;
    bool reversed = false;
    std::optional<double> log_base{};
    std::optional<double> minimum{}, maximum{};
    std::optional<bool> delete_axis{};  // `delete`
    bool major_gridlines = false;
    bool minor_gridlines = false;
    std::optional<ShapedElement> major_gridlines_format{}, minor_gridlines_format{};
    std::optional<ChartTitle> title{};
    std::optional<std::string> number_format{};
    bool number_format_linked = false;
    std::optional<TickMark> major_tick_mark{}, minor_tick_mark{};
    std::optional<TickLabelPosition> tick_label_position{};
    std::optional<ShapeProperties> shape{};
    std::optional<TextProperties> text{};
    std::optional<AxisCrossing> crosses{};
    std::optional<std::string> crosses_text{};
    std::optional<CrossBetween> cross_between{};
    std::optional<bool> auto_labels{};  // `auto`
    std::optional<bool> no_multi_level_labels{};
    std::optional<std::uint32_t> tick_label_skip{}, tick_mark_skip{};
    bool operator==(const AxisBase&) const = default;
};

struct DisplayUnits {
    std::optional<double> custom_unit{};
    std::optional<std::string> built_in_unit{};
    bool operator==(const DisplayUnits&) const = default;
};

struct CategoryAxis {
    AxisBase base{};
    std::optional<std::string> label_alignment{};
    std::optional<std::uint32_t> label_offset{};
    bool operator==(const CategoryAxis&) const = default;
};
struct ValueAxis {
    AxisBase base{};
    std::optional<double> minimum_override{}, maximum_override{};
    std::optional<double> major_unit{}, minor_unit{};
    std::optional<DisplayUnits> display_units{};
    std::optional<std::string> crosses_override{};
    bool operator==(const ValueAxis&) const = default;
};
struct DateAxis {
    AxisBase base{};
    std::optional<double> minimum_override{}, maximum_override{};
    std::optional<double> major_unit{}, minor_unit{};
    std::optional<std::string> base_time_unit{};
    bool operator==(const DateAxis&) const = default;
};
struct SeriesAxis {
    AxisBase base{};
    std::optional<std::string> crosses_override{};
    bool operator==(const SeriesAxis&) const = default;
};
using ChartAxis = std::variant<CategoryAxis, ValueAxis, DateAxis, SeriesAxis>;

// The base record every axis variant starts with.
const AxisBase& axis_base(const ChartAxis& axis);
AxisBase& axis_base(ChartAxis& axis);

// ---- series ----

struct Literal {
    std::string text{};
    bool operator==(const Literal&) const = default;
};
using SeriesText = std::variant<Literal, Reference>;

struct StrPoint {
    std::uint32_t index = 0;
    std::string text{};
    bool operator==(const StrPoint&) const = default;
};
struct StrCache {
    std::vector<StrPoint> points{};
    std::uint32_t point_count = 0;
    bool operator==(const StrCache&) const = default;
};
struct NumPoint {
    std::uint32_t index = 0;
    double value = 0;
    std::optional<std::string> format_code{};
    bool operator==(const NumPoint&) const = default;
};
struct NumCache {
    std::string format_code{};
    std::vector<NumPoint> points{};
    std::uint32_t point_count = 0;
    bool operator==(const NumCache&) const = default;
};
struct MultiLevelCache {
    std::vector<std::vector<StrPoint>> levels{};  // outermost first
    std::uint32_t point_count = 0;
    bool operator==(const MultiLevelCache&) const = default;
};
using CategoryData = std::variant<NumCache, StrCache, MultiLevelCache>;

enum class MarkerSymbol : std::uint32_t {
    None, Circle, Square, Diamond, Triangle, Plus, X, Star, Dash, Dot, Auto, Picture,
};
struct Marker {
    MarkerSymbol symbol = MarkerSymbol::None;
    std::optional<std::uint32_t> size{};
    std::optional<ShapeProperties> shape{};
    std::uint32_t picture = 0;  // position in the chart's images
    bool operator==(const Marker&) const = default;
};

enum class PictureFormat : std::uint8_t { Stretch, Stack, StackScale };
struct PictureOptions {
    std::optional<bool> apply_to_front{}, apply_to_sides{}, apply_to_end{};
    std::optional<PictureFormat> picture_format{};
    std::optional<double> stack_unit{};
    bool operator==(const PictureOptions&) const = default;
};

struct DataPoint {
    std::uint32_t index = 0;
    std::optional<bool> invert_if_negative{};
    std::optional<Marker> marker{};
    std::optional<bool> bubble_3d{};
    std::optional<std::uint32_t> explosion{};
    std::optional<ShapeProperties> shape{};
    bool operator==(const DataPoint&) const = default;
};

struct LabelFormat {
    TextProperties text{};
    std::optional<ShapeProperties> shape{};
    bool operator==(const LabelFormat&) const = default;
};

struct DataLabel;
struct DataLabels {
    std::vector<DataLabel> labels;  // per-point labels (no initializer: DataLabel is incomplete here)
    std::vector<TitleRun> runs{};
    std::optional<std::string> position{};
    std::optional<std::string> number_format{};
    std::optional<std::string> separator{};
    std::optional<LabelFormat> format{};
    std::optional<std::string> geometry{};
    std::vector<std::pair<std::string, std::int64_t>> guides{};
    std::optional<ShapedElement> leader_lines{};
    std::optional<bool> delete_labels{};  // `delete`
    std::optional<bool> show_legend_key{}, show_value{}, show_category_name{}, show_series_name{}, show_percent{},
        show_bubble_size{}, show_leader_lines{};
    // Explicit exception specification: clang 16 recurses through DataLabel working it out.
    bool operator==(const DataLabels&) const noexcept(false);
};
// One point's label: the labels record with the point index.
struct DataLabel {
    DataLabels label{};
    std::uint32_t index = 0;
    bool operator==(const DataLabel&) const = default;
};

enum class ErrorDirection : std::uint8_t { X, Y };
enum class ErrorBarType : std::uint8_t { Plus, Minus, Both };
enum class ErrorValueType : std::uint8_t { Cust, FixedVal, Percentage, StdDev, StdErr };
struct ErrorBars {
    std::optional<ErrorDirection> direction{};
    ErrorBarType bar_type = ErrorBarType::Both;
    ErrorValueType value_type = ErrorValueType::FixedVal;
    std::optional<bool> no_end_cap{};
    std::optional<Reference> plus{}, minus{};
    std::optional<double> value{};
    std::optional<ShapeProperties> shape{};
    bool operator==(const ErrorBars&) const = default;
};

enum class TrendlineType : std::uint8_t { Linear, Log, Power, Exp, Poly, MovingAvg };
struct TrendlineLabel {
    std::vector<TitleRun> runs{};
    std::optional<std::string> number_format{};
    std::optional<SeriesText> text{};
    std::optional<ShapeProperties> shape{};
    std::optional<ManualLayout> layout{};
    bool operator==(const TrendlineLabel&) const = default;
};
struct Trendline {
    std::optional<std::string> name{};
    std::optional<ShapeProperties> shape{};
    TrendlineType trendline_type = TrendlineType::Linear;
    std::optional<std::uint32_t> order{}, period{};
    std::optional<double> forward{}, backward{}, intercept{};
    std::optional<bool> display_r_squared{}, display_equation{};
    std::optional<TrendlineLabel> label{};
    bool operator==(const Trendline&) const = default;
};

struct Series {
    std::uint32_t index = 0;
    std::uint32_t order = 0;
    std::optional<SeriesText> text{};
    std::optional<StrCache> text_cache{};
    bool text_full_formula = false;
    std::optional<ShapeProperties> shape{};
    std::optional<Marker> marker{};
    std::optional<bool> invert_if_negative{};
    std::optional<PictureOptions> picture_options{};
    std::optional<std::uint32_t> explosion{};
    std::vector<DataPoint> points{};
    std::optional<DataLabels> data_labels{};
    std::vector<ErrorBars> error_bars{};
    std::vector<Trendline> trendlines{};
    std::optional<Reference> categories{};
    std::optional<CategoryData> category_cache{};
    std::optional<Reference> values{};
    std::optional<NumCache> value_cache{};
    std::optional<Reference> x_values{};
    std::optional<CategoryData> x_cache{};
    std::optional<Reference> bubble_sizes{};
    std::optional<NumCache> bubble_size_cache{};
    std::optional<bool> smooth{};
    std::optional<bool> bubble_3d{};
    bool operator==(const Series&) const = default;
};

// ---- chart-extension options ----

enum class ChartExLayout : std::uint8_t {
    Waterfall, Histogram, Pareto, BoxWhisker, Funnel, Treemap, Sunburst, RegionMap,
};
struct ChartExOptions {
    std::optional<double> bin_size{}, overflow{}, underflow{};
    std::optional<std::string> quartile_method{}, region_label_layout{}, projection_type{};
    std::optional<std::uint32_t> bin_count{};
    std::optional<bool> mean_line{}, mean_marker{}, outliers{}, nonoutliers{};
    std::optional<bool> parent_label_overlapping{};
    ChartExLayout layout = ChartExLayout::Waterfall;
    bool operator==(const ChartExOptions&) const = default;
};
struct ChartExPoint {
    std::uint32_t index = 0;
    std::string text{};
    bool operator==(const ChartExPoint&) const = default;
};

// ---- the chart ----

enum class Grouping : std::uint8_t { Clustered, Stacked, PercentStacked, Standard };
enum class RadarStyle : std::uint8_t { Standard, Marker, Filled };
enum class ScatterStyle : std::uint8_t { Line, LineMarker, Marker, Smooth, SmoothMarker, None };
enum class BlanksAs : std::uint8_t { Gap, Span, Zero };

struct Chart {
    ChartKind kind = ChartKind::Bar;
    image::ImageAnchor anchor{};

    std::vector<Series> series{};
    std::vector<Chart> combined;  // no initializer: Chart is incomplete here
    std::vector<BandFormat> band_formats{};
    std::vector<ChartImage> images{};

    std::optional<ChartAxis> category_axis{};
    std::optional<ChartAxis> value_axis{};
    std::optional<ChartAxis> series_axis{};

    std::optional<bool> bar_direction{};  // true: horizontal bars
    std::optional<Grouping> grouping{};
    std::optional<bool> vary_colors{};
    std::optional<std::uint32_t> gap_width{};
    std::optional<std::uint32_t> gap_depth{};
    std::optional<std::int32_t> overlap{};
    std::optional<std::string> shape{};
    std::optional<std::uint32_t> first_slice_angle{};
    std::optional<std::uint32_t> hole_size{};
    std::optional<bool> bubble_3d{};
    std::optional<std::uint32_t> bubble_scale{};
    std::optional<bool> show_negative_bubbles{};
    std::optional<std::string> size_represents{};
    std::optional<bool> wireframe{};
    std::optional<RadarStyle> radar_style{};
    std::optional<ScatterStyle> scatter_style{};
    std::optional<bool> markers{};
    std::optional<bool> smooth{};
    std::optional<std::string> of_pie_type{};
    std::optional<std::string> split_type{};
    std::optional<double> split_position{};
    std::optional<std::uint32_t> second_pie_size{};

    std::optional<ShapedElement> drop_lines{}, high_low_lines{}, series_lines{};
    std::optional<UpDownBars> up_down_bars{};
    std::optional<DataLabels> data_labels{};
    std::optional<ChartSurface> floor{}, side_wall{}, back_wall{};
    std::optional<View3D> view_3d{};
    std::optional<DataTable> data_table{};

    std::optional<ChartTitle> title{};
    std::optional<Legend> legend{};
    std::optional<ManualLayout> plot_area_layout{};
    std::optional<ShapeProperties> plot_area_shape{};
    std::optional<ShapeProperties> chart_space_shape{};
    std::optional<bool> plot_visible_only{};
    std::optional<BlanksAs> display_blanks_as{};
    std::optional<bool> rounded_corners{};
    std::optional<std::uint32_t> style_number{};
    std::optional<PivotSource> pivot_source{};

    std::optional<ChartStyle> chart_style{};
    std::optional<ColorStyle> color_style{};
    std::optional<RetainedChartParts> retained{};
    std::optional<std::vector<std::pair<std::string, std::string>>> globalization{};
    std::optional<ChartEffects> effects{};

    std::optional<ChartExOptions> chartex{};
    std::vector<ChartExPoint> chartex_categories{};
    std::vector<NumPoint> chartex_values{};
    std::uint32_t chartex_category_count = 0;
    std::uint32_t chartex_value_count = 0;
    std::vector<std::uint32_t> waterfall_subtotals{};
    std::optional<bool> waterfall_connector_lines{};

    // A chart of `kind` with the defaults of a fresh chart, placed by `anchor`.
    Chart(ChartKind kind, image::ImageAnchor anchor);
    // Explicit exception specification: clang 16 recurses through `combined` working it out.
    bool operator==(const Chart&) const noexcept(false);
};

}  // namespace pelkxl_writer::model::chart

namespace base::wire {
template <>
struct Names<pelkxl_writer::model::chart::ChartKind> {
    // The plot element of each kind ("" for the chart-extension kind).
    static constexpr std::array<std::string_view, 17> list{
        "c:barChart",   "c:lineChart",   "c:pieChart",   "c:doughnutChart", "c:areaChart",    "c:scatterChart",
        "c:bubbleChart", "c:radarChart", "c:bar3DChart", "c:line3DChart",   "c:pie3DChart",   "c:area3DChart",
        "c:surfaceChart", "c:surface3DChart", "c:stockChart", "c:ofPieChart", ""};
};
}  // namespace base::wire
