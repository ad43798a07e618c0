#include <gtest/gtest.h>

#include "pelkxl_writer/model/chart.hpp"

namespace ch = pelkxl_writer::model::chart;
using pelkxl_writer::model::image::TwoCellAnchor;

TEST(ChartModel, NewChartDefaultsPerKind) {
    for (int k = 0; k <= int(ch::ChartKind::ChartEx); ++k) {
        const auto kind = ch::ChartKind(k);
        SCOPED_TRACE(k);
        TwoCellAnchor anchor{.edit_as = "oneCell", .from = {1, 2, 3, 4}, .to = {5, 6, 7, 8}};
        const ch::Chart c(kind, anchor);
        EXPECT_EQ(c.kind, kind);
        EXPECT_EQ(std::get<TwoCellAnchor>(c.anchor), anchor);
        ASSERT_TRUE(c.legend);
        EXPECT_EQ(*c.legend, ch::Legend{});
        EXPECT_EQ(c.legend->position, ch::LegendPosition::Right);
        EXPECT_EQ(c.plot_visible_only, true);
        EXPECT_EQ(c.display_blanks_as, ch::BlanksAs::Gap);
        EXPECT_EQ(c.gap_width, kind == ch::ChartKind::Bar ? std::optional<std::uint32_t>(150) : std::nullopt);
        EXPECT_EQ(c.bar_direction, kind == ch::ChartKind::Bar ? std::optional(false) : std::nullopt);
        EXPECT_EQ(c.grouping, kind == ch::ChartKind::Bar ? std::optional(ch::Grouping::Clustered) : std::nullopt);
        EXPECT_EQ(c.hole_size, kind == ch::ChartKind::Doughnut ? std::optional<std::uint32_t>(50) : std::nullopt);
        EXPECT_EQ(c.radar_style, kind == ch::ChartKind::Radar ? std::optional(ch::RadarStyle::Standard) : std::nullopt);
        EXPECT_EQ(c.of_pie_type, kind == ch::ChartKind::OfPie ? std::optional<std::string>("pie") : std::nullopt);
        EXPECT_EQ(c.split_type, kind == ch::ChartKind::OfPie ? std::optional<std::string>("auto") : std::nullopt);
        const bool three_d = kind == ch::ChartKind::Bar3D || kind == ch::ChartKind::Line3D ||
                             kind == ch::ChartKind::Pie3D || kind == ch::ChartKind::Area3D ||
                             kind == ch::ChartKind::Surface3D;
        EXPECT_EQ(ch::is_3d(kind), three_d);
        EXPECT_EQ(c.view_3d, three_d ? std::optional(ch::View3D{}) : std::nullopt);
        if (kind == ch::ChartKind::Surface || kind == ch::ChartKind::Surface3D) {
            ASSERT_TRUE(c.series_axis);
            const auto& axis = std::get<ch::SeriesAxis>(*c.series_axis);
            ch::AxisBase want;
            want.axis_id = 1000;
            want.cross_axis_id = 10;
            want.position = ch::AxisPosition::Left;
            EXPECT_EQ(axis.base, want);
            EXPECT_FALSE(axis.crosses_override);
        } else {
            EXPECT_FALSE(c.series_axis);
        }
        EXPECT_EQ(c.chartex, kind == ch::ChartKind::ChartEx ? std::optional(ch::ChartExOptions{}) : std::nullopt);
        EXPECT_EQ(c.waterfall_connector_lines, kind == ch::ChartKind::ChartEx ? std::optional(true) : std::nullopt);
        EXPECT_FALSE(c.category_axis || c.value_axis || c.title || c.data_labels || c.chart_style || c.retained);
        EXPECT_TRUE(c.series.empty() && c.combined.empty() && c.images.empty());
        EXPECT_EQ(ch::has_axes(kind), !(kind == ch::ChartKind::Pie || kind == ch::ChartKind::Doughnut ||
                                        kind == ch::ChartKind::Pie3D || kind == ch::ChartKind::OfPie));
    }
}

TEST(ChartModel, ReferenceForms) {
    struct Case {
        const char* sheet;
        const char* range;
        const char* formula;
        const char* title;
    };
    const Case cases[] = {
        {"Q1 Data", "A1:B5", "'Q1 Data'!$A$1:$B$5", "'Q1 Data'!$A$1:$B$5"},
        {"Bob's", "C3", "'Bob''s'!$C$3", "'Bob''s'!C3"},
        {"", "Sales", "Sales", "Sales"},  // no "''!" prefix for a reference without a sheet
        {"", "$B$1", "$B$1", "$B$1"},
        {"S", "$B$1", "'S'!$B$1", "'S'!B1"},
        {"S", "B1:C1", "'S'!$B$1:$C$1", "'S'!$B$1:$C$1"},
        {"S", "A:C", "'S'!$A:$C", "'S'!A:C"},
        {"S", "1:3", "'S'!$1:$3", "'S'!$1:$3"},
        {"S", "Total Sales", "'S'!Total Sales", "'S'!Total Sales"},
        {"S", "Größe", "'S'!Größe", "'S'!Größe"},
        {"S", "", "'S'!$", "'S'!"},
        {"S", "A1:", "'S'!$A$1:$", "'S'!$A$1:$"},
        {"it''s", "A1", "'it''''s'!$A$1", "'it''''s'!A1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sheet) + "|" + c.range);
        const ch::Reference r{c.sheet, c.range};
        EXPECT_EQ(r.to_formula_string(), c.formula);
        if (std::string_view(c.range) != "A:C") {
            EXPECT_EQ(r.to_series_title_formula_string(), c.title);
        }
    }
    EXPECT_EQ((ch::Reference{"S", "A:C"}.to_series_title_formula_string()), "'S'!$A:$C");
}

TEST(ChartModel, AbsoluteCellReference) {
    const std::pair<const char*, const char*> cases[] = {
        {"A1", "$A$1"}, {"$A$1", "$A$1"}, {"ab12", "$ab$12"}, {"B", "$B"},     {"12", "$12"},
        {"", "$"},      {"A1B2", "$A$1B2"}, {"A 1", "A 1"},   {"A-1", "A-1"}, {"XFD1048576", "$XFD$1048576"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(ch::absolute_cell_reference(in), out) << in;
}

TEST(ChartModel, AxisBaseOfEveryVariant) {
    std::vector<ch::ChartAxis> axes = {ch::CategoryAxis{}, ch::ValueAxis{}, ch::DateAxis{}, ch::SeriesAxis{}};
    std::uint32_t id = 10;
    for (auto& a : axes) ch::axis_base(a).axis_id = id++;
    EXPECT_EQ(ch::axis_base(axes[3]).axis_id, 13u);
    EXPECT_EQ(std::get<ch::ValueAxis>(axes[1]).base.axis_id, 11u);
}

TEST(ChartModel, CopiesAreDeep) {
    ch::Chart c(ch::ChartKind::Bar, {});
    ch::Series s;
    s.data_labels = ch::DataLabels{};
    ch::DataLabels point;
    point.separator = ";";
    s.data_labels->labels.push_back({point, 2});
    c.series.push_back(s);
    c.combined.emplace_back(ch::ChartKind::Line, pelkxl_writer::model::image::AbsoluteAnchor{});
    ch::Chart copy = c;
    EXPECT_EQ(copy, c);
    copy.series[0].data_labels->labels[0].label.separator = ",";
    copy.combined[0].smooth = true;
    EXPECT_NE(copy, c);
    EXPECT_EQ(c.series[0].data_labels->labels[0].label.separator, ";");
    EXPECT_FALSE(c.combined[0].smooth);
}
