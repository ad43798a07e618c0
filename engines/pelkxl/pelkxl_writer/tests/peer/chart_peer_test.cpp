// Chart parts read back with openpyxl's chart reader: the plot groups, series
// references and caches, and axis ids and crossings the model gives.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "pelkxl_writer/emit/charts.hpp"
#include "test_support/peer.hpp"

namespace fs = std::filesystem;
namespace ch = pelkxl_writer::model::chart;
using nlohmann::json;

namespace {

ch::NumCache num_cache(std::vector<double> values, std::string format = "General") {
    ch::NumCache c{std::move(format), {}, std::uint32_t(values.size())};
    for (std::size_t i = 0; i < values.size(); ++i) c.points.push_back({std::uint32_t(i), values[i], std::nullopt});
    return c;
}

ch::StrCache str_cache(std::vector<std::string> texts) {
    ch::StrCache c{{}, std::uint32_t(texts.size())};
    for (std::size_t i = 0; i < texts.size(); ++i) c.points.push_back({std::uint32_t(i), texts[i]});
    return c;
}

ch::Series series(std::uint32_t index, std::string values, std::vector<double> cache) {
    ch::Series s;
    s.index = s.order = index;
    s.text = ch::Literal{"Series " + std::to_string(index)};
    s.values = ch::Reference{"Data", std::move(values)};
    s.value_cache = num_cache(std::move(cache));
    return s;
}

ch::ChartAxis cat(std::uint32_t id, std::uint32_t cross) {
    ch::CategoryAxis a;
    a.base.axis_id = id;
    a.base.cross_axis_id = cross;
    return a;
}
ch::ChartAxis val(std::uint32_t id, std::uint32_t cross) {
    ch::ValueAxis a;
    a.base.axis_id = id;
    a.base.cross_axis_id = cross;
    return a;
}

struct Case {
    std::string name;
    ch::Chart chart;
    // Axes as (element, id, crossing id) in part order.
    std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> axes;
    // Axis ids of each plot group.
    std::vector<std::vector<std::uint32_t>> plot_axes;
};

ch::Chart make(ch::ChartKind kind, std::vector<ch::Series> s) {
    ch::Chart c(kind, pelkxl_writer::model::image::OneCellAnchor{});
    c.series = std::move(s);
    return c;
}

std::vector<Case> cases() {
    using K = ch::ChartKind;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Case> out;
    {
        auto c = make(K::Bar, {series(0, "B2:B4", {1, 2.5, -3}), series(1, "C2:C4", {4, 5, 6})});
        c.series[0].categories = ch::Reference{"Data", "A2:A4"};
        c.series[0].category_cache = str_cache({"Q1 & Q2", "<b>", "\"x\""});
        c.category_axis = cat(10, 100);
        c.value_axis = val(100, 10);
        auto line = make(K::Line, {series(0, "D2:D4", {7, nan, 9})});
        line.value_axis = val(200, 10);
        c.combined.push_back(line);
        out.push_back({"bar with a secondary line", c,
                       {{"catAx", 10, 100}, {"valAx", 100, 10}, {"valAx", 200, 201}, {"catAx", 201, 200}},
                       {{10, 100}, {201, 200}}});
    }
    {
        auto s = series(0, "B2:B5", {1, 4, 9, 16});
        s.x_values = ch::Reference{"Data", "A2:A5"};
        s.x_cache = num_cache({1, 2, 3, 4});
        auto c = make(K::Scatter, {s});
        c.scatter_style = ch::ScatterStyle::LineMarker;
        c.category_axis = val(5, 7);
        c.value_axis = val(6, 5);  // the first axis' crossing (7) names no axis: repaired to 6
        out.push_back({"scatter", c, {{"valAx", 5, 6}, {"valAx", 6, 5}}, {{5, 6}}});
    }
    {
        auto s = series(0, "B2:B4", {3, 2, 1});
        s.categories = ch::Reference{"Data", "A2:A4"};
        s.category_cache = str_cache({"a", "b", "c"});
        s.explosion = 10;
        out.push_back({"pie", make(K::Pie, {s}), {}, {{}}});
        out.push_back({"doughnut", make(K::Doughnut, {s}), {}, {{}}});
    }
    {
        auto c = make(K::Surface3D, {series(0, "B2:B4", {1, 2, 3}), series(1, "C2:C4", {2, 3, 4})});
        c.category_axis = cat(10, 100);
        c.value_axis = val(100, 10);
        out.push_back({"surface", c, {{"catAx", 10, 100}, {"valAx", 100, 10}, {"serAx", 1000, 10}}, {{10, 100, 1000}}});
    }
    {
        auto s = series(0, "C2:C5", {1, 2, 3, 4});
        s.categories = ch::Reference{"Data", "A2:B5"};
        s.category_cache = ch::MultiLevelCache{{{{0, "x"}, {1, "y"}, {2, "z"}, {3, "w"}}, {{0, "top"}, {2, "bottom"}}}, 4};
        auto c = make(K::Line, {s});
        c.category_axis = cat(1, 2);
        c.value_axis = val(2, 1);
        out.push_back({"line with multi-level categories", c, {{"catAx", 1, 2}, {"valAx", 2, 1}}, {{1, 2}}});
    }
    {
        auto s = series(0, "B2:B4", {1, 2, 3});
        s.x_values = ch::Reference{"Data", "A2:A4"};
        s.x_cache = str_cache({"p", "q", "r"});
        s.bubble_sizes = ch::Reference{"Data", "C2:C4"};
        s.bubble_size_cache = num_cache({5, 6, 7});
        auto c = make(K::Bubble, {s});
        c.category_axis = val(3, 4);
        c.value_axis = val(4, 3);
        out.push_back({"bubble", c, {{"valAx", 3, 4}, {"valAx", 4, 3}}, {{3, 4}}});
    }
    {
        auto c = make(K::Area, {series(0, "B2:B4", {1, 2, 3})});
        ch::DateAxis d;
        d.base.axis_id = 50;
        d.base.cross_axis_id = 60;
        d.base_time_unit = "days";
        c.category_axis = d;
        c.value_axis = val(60, 50);
        c.combined.push_back(make(K::Line, {series(3, "C2:C4", {4, 5, 6})}));
        out.push_back({"area with a date axis and a combined line", c, {{"dateAx", 50, 60}, {"valAx", 60, 50}},
                       {{50, 60}, {50, 60}}});
    }
    {
        auto c = make(K::Bar3D, {series(0, "B2:B4", {1, 2, 3})});
        c.category_axis = cat(10, 100);
        c.value_axis = val(100, 10);
        out.push_back({"3-D bar", c, {{"catAx", 10, 100}, {"valAx", 100, 10}}, {{10, 100}}});
        auto radar = make(K::Radar, {series(0, "B2:B4", {1, 2, 3})});
        radar.category_axis = cat(10, 100);
        radar.value_axis = val(100, 10);
        out.push_back({"radar", radar, {{"catAx", 10, 100}, {"valAx", 100, 10}}, {{10, 100}}});
        auto stock = make(K::Stock, {series(0, "B2:B4", {1, 2, 3}), series(1, "C2:C4", {0, 1, 2}), series(2, "D2:D4", {3, 4, 5})});
        stock.high_low_lines = ch::ShapedElement{};
        stock.up_down_bars = ch::UpDownBars{};
        stock.category_axis = cat(10, 100);
        stock.value_axis = val(100, 10);
        out.push_back({"stock", stock, {{"catAx", 10, 100}, {"valAx", 100, 10}}, {{10, 100}}});
        out.push_back({"of-pie", make(K::OfPie, {series(0, "B2:B4", {1, 2, 3})}), {}, {{}}});
    }
    return out;
}

// The reference as the reader must see it, from the model.
json want_ref(const std::optional<ch::Reference>& r, const std::optional<ch::CategoryData>& cache) {
    if (!r) return nullptr;
    json j{{"f", r->to_formula_string()}};
    if (!cache || std::holds_alternative<ch::NumCache>(*cache)) {
        j["kind"] = "numRef";
        if (cache) {
            const auto& n = std::get<ch::NumCache>(*cache);
            j["count"] = n.point_count;
            j["format"] = n.format_code;
            json pts = json::array();
            for (const auto& p : n.points)
                if (std::isfinite(p.value)) pts.push_back({p.index, p.value});
            j["pts"] = pts;
        }
    } else if (const auto* s = std::get_if<ch::StrCache>(&*cache)) {
        j["kind"] = "strRef";
        j["count"] = s->point_count;
        json pts = json::array();
        for (const auto& p : s->points) pts.push_back({p.index, p.text});
        j["pts"] = pts;
    } else {
        const auto& m = std::get<ch::MultiLevelCache>(*cache);
        j["kind"] = "multiLvlStrRef";  // openpyxl reads the count of this cache as an attribute: not compared
        json levels = json::array();
        for (const auto& level : m.levels) {
            json pts = json::array();
            for (const auto& p : level) pts.push_back({p.index, p.text});
            levels.push_back(pts);
        }
        j["levels"] = levels;
    }
    return j;
}

json want_num(const std::optional<ch::Reference>& r, const std::optional<ch::NumCache>& cache) {
    return want_ref(r, cache ? std::optional<ch::CategoryData>(*cache) : std::nullopt);
}

// The subset of `got` named by `want`, with numbers compared as doubles.
void expect_ref(const json& got, const json& want, const std::string& where) {
    if (want.is_null()) {
        EXPECT_TRUE(got.is_null()) << where << got.dump();
        return;
    }
    ASSERT_TRUE(got.is_object()) << where;
    for (const auto& [key, value] : want.items()) {
        if (key == "pts" && value.size() && value[0][1].is_number()) {
            ASSERT_EQ(got["pts"].size(), value.size()) << where;
            for (std::size_t i = 0; i < value.size(); ++i) {
                EXPECT_EQ(got["pts"][i][0], value[i][0]) << where;
                EXPECT_EQ(got["pts"][i][1].get<double>(), value[i][1].get<double>()) << where;
            }
        } else {
            EXPECT_EQ(got[key], value) << where << " " << key;
        }
    }
}

}  // namespace

TEST(ChartPeer, PartsReadWithOpenpyxlChartReader) {
    if (!test_support::peer::python_has("openpyxl")) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    test_support::peer::TempDir dir("pelkxl_writer_chart_peer");
    const auto all = cases();
    json paths = json::array();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const fs::path p = dir.path() / ("chart" + std::to_string(i) + ".xml");
        test_support::peer::write_file(p, pelkxl_writer::emit::charts::emit_chart_xml(all[i].chart));
        paths.push_back(p.string());
    }
    // A chart without axes names the fallback ids 10 and 100: openpyxl's reader refuses such a part.
    ch::Chart bare(ch::ChartKind::Bar, pelkxl_writer::model::image::OneCellAnchor{});
    const fs::path bare_path = dir.path() / "bare.xml";
    test_support::peer::write_file(bare_path, pelkxl_writer::emit::charts::emit_chart_xml(bare));
    paths.push_back(bare_path.string());
    test_support::peer::write_file(dir.path() / "paths.json", paths.dump());
    const auto r = test_support::peer::run("/usr/bin/python3 '" PELK_SOURCE_ROOT
                                           "/engines/pelkxl/pelkxl_writer/tests/peer/chart_parts.py' '" +
                                           (dir.path() / "paths.json").string() + "' 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    const json got = json::parse(r.out);
    ASSERT_EQ(got.size(), all.size() + 1);
    EXPECT_TRUE(got.back().contains("error")) << got.back().dump();

    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& c = all[i];
        SCOPED_TRACE(c.name);
        const json& g = got[i];
        ASSERT_FALSE(g.contains("error")) << g.dump();
        std::vector<const ch::Chart*> plots{&c.chart};
        for (const auto& combined : c.chart.combined) plots.push_back(&combined);
        ASSERT_EQ(g["charts"].size(), plots.size());
        std::uint32_t offset_base = 0;
        for (const auto& s : c.chart.series) offset_base = std::max(offset_base, std::max(s.index, s.order) + 1);
        for (std::size_t k = 0; k < plots.size(); ++k) {
            const json& plot = g["charts"][k];
            EXPECT_EQ(plot["tag"], std::string(base::wire::name(plots[k]->kind)).substr(2));
            // openpyxl's area chart drops the axis ids it reads.
            const bool area = plots[k]->kind == ch::ChartKind::Area;
            EXPECT_EQ(plot["axIds"].get<std::vector<std::uint32_t>>(),
                      area ? std::vector<std::uint32_t>{} : c.plot_axes[k]);
            ASSERT_EQ(plot["series"].size(), plots[k]->series.size());
            for (std::size_t n = 0; n < plots[k]->series.size(); ++n) {
                const auto& s = plots[k]->series[n];
                const json& gs = plot["series"][n];
                const std::uint32_t offset = k > 0 && s.index < offset_base ? offset_base : 0;
                EXPECT_EQ(gs["idx"], s.index + offset);
                EXPECT_EQ(gs["order"], s.order + offset);
                EXPECT_EQ(gs["tx"], std::get<ch::Literal>(*s.text).text);
                const bool xy = plots[k]->kind == ch::ChartKind::Scatter || plots[k]->kind == ch::ChartKind::Bubble;
                expect_ref(gs[xy ? "yVal" : "val"], want_num(s.values, s.value_cache), "values");
                expect_ref(gs[xy ? "xVal" : "cat"], want_ref(xy ? s.x_values : s.categories, xy ? s.x_cache : s.category_cache),
                           "categories");
                if (plots[k]->kind == ch::ChartKind::Bubble)
                    expect_ref(gs["bubbleSize"], want_num(s.bubble_sizes, s.bubble_size_cache), "bubble sizes");
            }
        }
        ASSERT_EQ(g["axes"].size(), c.axes.size()) << g["axes"].dump();
        for (std::size_t k = 0; k < c.axes.size(); ++k) {
            EXPECT_EQ(g["axes"][k]["tag"], std::get<0>(c.axes[k]));
            EXPECT_EQ(g["axes"][k]["axId"], std::get<1>(c.axes[k]));
            EXPECT_EQ(g["axes"][k]["crossAx"], std::get<2>(c.axes[k]));
        }
    }
}
