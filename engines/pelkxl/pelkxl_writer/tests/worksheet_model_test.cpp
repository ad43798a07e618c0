#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>
#include <set>

#include "model_test_support.hpp"
#include "pelkxl_writer/emit/sheet_data.hpp"
#include "pelkxl_writer/model/worksheet.hpp"

using namespace model_test;
using pelkxl_writer::model::chart::Chart;
using pelkxl_writer::model::chart::ChartKind;
using pelkxl_writer::model::image::OneCellAnchor;

namespace {

constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

struct ViewCase {
    const char* name;
    std::vector<ws::DenseRun> runs;
    std::vector<std::tuple<std::uint32_t, std::uint32_t, double>> sparse;
    std::vector<Triple> expected;
};

std::vector<ViewCase> view_cases() {
    return {
        {"dense with a sparse collision",
         {run(3, 2, {1, 2, 3})},
         {{3, 3, 9}},
         {{3, 2, 1}, {3, 3, 9}, {3, 4, 3}}},
        {"sparse row then dense row without record",
         {run(5, 1, {7})},
         {{2, 1, 1}, {2, 4, 2}},
         {{2, 1, 1}, {2, 4, 2}, {5, 1, 7}}},
        {"two runs with sparse cells between and after",
         {run(7, 1, {1, 2}), run(7, 5, {5, 6})},
         {{7, 3, 3}, {7, 8, 8}},
         {{7, 1, 1}, {7, 2, 2}, {7, 3, 3}, {7, 5, 5}, {7, 6, 6}, {7, 8, 8}}},
        {"sparse cells before the first dense cell",
         {run(1, 10, {10, 11})},
         {{1, 1, 1}, {1, 10, 100}, {1, 12, 12}},
         {{1, 1, 1}, {1, 10, 100}, {1, 11, 11}, {1, 12, 12}}},
        {"sparse only", {}, {{4, 2, 1}, {1, 1, 0}}, {{1, 1, 0}, {4, 2, 1}}},
        {"dense only across rows",
         {run(1, 1, {1}), run(2, 3, {2, 3})},
         {},
         {{1, 1, 1}, {2, 3, 2}, {2, 4, 3}}},
        {"rows and columns 0 and the largest number",
         {run(0, 0, {1, 2}), run(kMax, kMax - 1, {3, 4})},
         {{0, 0, 9}, {kMax, kMax, 8}},
         {{0, 0, 9}, {0, 1, 2}, {kMax, kMax - 1, 3}, {kMax, kMax, 8}}},
        {"a run that passes the last column stops there",
         {run(1, kMax, {1, 2, 3})},
         {},
         {{1, kMax, 1}}},
        {"an empty run", {run(2, 1, {})}, {{2, 5, 5}}, {{2, 5, 5}}},
    };
}

ws::Worksheet sheet_of(const ViewCase& c) {
    ws::Worksheet s("S");
    s.dense_rows = c.runs;
    for (auto [r, col, v] : c.sparse) s.set_cell(r, col, num(v));
    return s;
}

}  // namespace

TEST(WorksheetModel, MergedViewAndMaterialisedRowsAgreeOnEveryCase) {
    for (const auto& c : view_cases()) {
        SCOPED_TRACE(c.name);
        ws::Worksheet s = sheet_of(c);
        EXPECT_EQ(merged(s), c.expected);
        EXPECT_EQ(merged_by_next(s), c.expected);
        s.materialize_dense_rows();
        EXPECT_TRUE(s.dense_rows.empty());
        EXPECT_EQ(merged(s), c.expected);
        std::vector<Triple> sparse;
        for (const auto& [r, row] : s.rows)
            for (const auto& [col, cell] : row.cells) sparse.emplace_back(r, col, std::get<cl::Number>(cell.value).value);
        EXPECT_EQ(sparse, c.expected);
    }
}

TEST(WorksheetModel, RowWalkGivesRecordsAndDenseGroups) {
    ws::Worksheet s("S");
    s.dense_rows = {run(2, 1, {1}), run(2, 4, {4}), run(5, 1, {5})};
    s.rows[2].height = 20;
    s.rows[3].hidden = true;  // a record without cells
    ws::MergedCellView view(s);
    ws::MergedRow row;
    std::vector<std::tuple<std::uint32_t, bool, std::ptrdiff_t>> rows;
    while (view.next_row(row)) rows.emplace_back(row.row, row.record != nullptr, row.dense_end - row.dense_begin);
    EXPECT_EQ(rows, (std::vector<std::tuple<std::uint32_t, bool, std::ptrdiff_t>>{{2, true, 2}, {3, true, 0}, {5, false, 1}}));
}

TEST(WorksheetModel, MaterialisingGivesNewRowsDefaultRecords) {
    ws::Worksheet s("S");
    s.dense_rows = {run(5, 1, {1})};
    s.rows[2].cells[1] = num(0);
    s.rows[2].height = 12;
    s.materialize_dense_rows();
    const ws::SparseRow& r5 = s.rows.at(5);
    EXPECT_FALSE(r5.height || r5.style || r5.hidden || r5.collapsed || r5.thick_bottom || r5.thick_top);
    EXPECT_EQ(r5.outline_level, 0);
    EXPECT_EQ(s.rows.at(2).height, 12);
}

TEST(WorksheetModel, SetCellReplacesTheWholeCell) {
    ws::Worksheet s("S");
    s.set_cell(2, 2, cl::WriteCell{.value = cl::Number{1}, .style = 7, .checkbox_index = 3, .flags = 2});
    s.set_cell(2, 2, text("b"));
    const cl::WriteCell& c = s.rows.at(2).cells.at(2);
    EXPECT_TRUE(same_cell(c, text("b")));
    EXPECT_EQ(c.style, cl::kNoStyle);
    EXPECT_EQ(c.checkbox_index, 0u);
}

TEST(WorksheetModel, SetCellLeavesTheDenseCellHidden) {
    ws::Worksheet s("S");
    s.dense_rows = {run(1, 1, {1, 2})};
    s.set_cell(1, 2, num(20));
    EXPECT_EQ(s.dense_rows[0].cells.size(), 2u);
    EXPECT_EQ(merged(s), (std::vector<Triple>{{1, 1, 1}, {1, 2, 20}}));
}

TEST(WorksheetModel, OverlappingAndUnsortedRunsNeverFail) {
    ws::Worksheet s("S");
    s.dense_rows = {run(5, 1, {1, 2, 3}), run(5, 2, {20, 30}), run(3, 1, {9}), run(5, 1, {100})};
    s.set_cell(4, 1, num(4));
    const auto view = merged(s);
    std::size_t dense_cells = 0;
    for (const auto& r : s.dense_rows) dense_cells += r.cells.size();
    EXPECT_EQ(view.size(), dense_cells + 1);  // every stored cell once, hidden ones aside
    s.materialize_dense_rows();
    // The first run to claim a position keeps it.
    EXPECT_EQ(merged(s), (std::vector<Triple>{{3, 1, 9}, {4, 1, 4}, {5, 1, 1}, {5, 2, 2}, {5, 3, 3}}));
}

TEST(WorksheetModel, NewSheetHasOnlyItsName) {
    for (std::string name : {"Sheet", ""}) {
        ws::Worksheet s(name);
        EXPECT_EQ(s.name, name);
        EXPECT_EQ(s.state, ws::SheetState::Visible);
        EXPECT_TRUE(s.rows.empty() && s.dense_rows.empty() && s.phonetics.empty() && s.columns.empty() &&
                    s.merges.empty() && s.hyperlinks.empty() && s.comments.empty() && s.threaded_comments.empty() &&
                    s.conditional_formats.empty() && s.data_validations.empty() && s.sparkline_groups.empty() &&
                    s.tables.empty() && s.images.empty() && s.charts.empty() && s.shapes.empty() &&
                    s.form_controls.empty() && s.retained_anchors.empty() && s.header_footer_images.empty() &&
                    s.conditional_data_bars.empty() && s.conditional_icons.empty());
        EXPECT_FALSE(s.print_area || s.print_titles || s.retained_xml_1 || s.retained_xml_2 || s.retained_xml_3 ||
                     s.sheet_properties || s.sheet_views || s.sheet_format || s.split_pane || s.freeze_pane ||
                     s.protection || s.page_margins || s.page_setup || s.header_footer || s.print_options ||
                     s.row_breaks || s.col_breaks || s.streaming || s.data_validations_disable_prompts ||
                     s.data_validations_x_window || s.data_validations_y_window);
    }
}

TEST(WorksheetModel, RenderCopyIsDeepAndHoldsEveryCellInRows) {
    ws::Worksheet s("S");
    s.dense_rows = {run(3, 2, {1, 2, 3})};
    s.set_cell(3, 3, num(9));
    cl::RichValueImage img{.bytes = {1, 2, 3}, .extension = "png"};
    s.set_cell(1, 1, cl::WriteCell{.value = cl::Box<cl::RichValueImage>(img)});
    s.set_cell(1, 2, cl::WriteCell{.value = cl::Box<cl::FormulaCell>(cl::FormulaCell{"A1+1", 2.0})});
    Chart chart(ChartKind::Line, OneCellAnchor{});
    chart.combined.emplace_back(ChartKind::Bar, OneCellAnchor{});
    s.charts.push_back(chart);
    s.header_footer_images.push_back({.data = base::share({7}), .width = 1, .height = 2, .position = 17});

    auto copy = s.clone_for_render();
    ASSERT_TRUE(copy.has_value());
    EXPECT_TRUE(copy->dense_rows.empty());
    EXPECT_EQ(s.dense_rows.size(), 1u);  // the sheet keeps its runs
    EXPECT_EQ(merged(*copy), merged(s));
    EXPECT_EQ(copy->charts, s.charts);
    EXPECT_EQ(copy->header_footer_images, s.header_footer_images);  // bytes shared

    // Changing the copy's boxed payloads and charts leaves the sheet alone.
    std::get<cl::Box<cl::RichValueImage>>(copy->rows.at(1).cells.at(1).value)->bytes[0] = 99;
    std::get<cl::Box<cl::FormulaCell>>(copy->rows.at(1).cells.at(2).value)->formula = "B1";
    copy->charts[0].combined[0].gap_width = 1;
    EXPECT_EQ(std::get<cl::Box<cl::RichValueImage>>(s.rows.at(1).cells.at(1).value)->bytes[0], 1);
    EXPECT_EQ(std::get<cl::Box<cl::FormulaCell>>(s.rows.at(1).cells.at(2).value)->formula, "A1+1");
    EXPECT_EQ(s.charts[0].combined[0].gap_width, 150u);
}

TEST(WorksheetModel, RenderCopyOfAStreamingSheetFails) {
    ws::Worksheet s("S");
    s.streaming.emplace();
    auto copy = s.clone_for_render();
    ASSERT_FALSE(copy.has_value());
    EXPECT_EQ(copy.error(), "streaming worksheet must be finalized before rendering");
}

TEST(WorksheetModel, RelationshipIdRule) {
    struct Case {
        const char* name;
        std::uint32_t comments, controls, tables, external, internal;
        bool drawing, threaded;
        // comments, vml, controls..., tables..., hyperlinks..., drawing, threaded (0 when absent)
        std::vector<std::uint32_t> ids;
    };
    const std::vector<Case> cases = {
        {"everything", 1, 2, 1, 1, 1, true, false, {1, 2, 3, 4, 5, 6, 7, 0}},
        {"threaded comments only", 0, 0, 0, 0, 0, false, true, {0, 0, 0, 0, 1}},
        {"threaded comments and a drawing", 0, 0, 0, 0, 0, true, true, {0, 0, 1, 2}},
        {"one form control", 0, 1, 0, 0, 0, false, false, {0, 1, 2, 3, 0}},
        {"hyperlinks and a table", 0, 0, 1, 2, 3, false, false, {0, 0, 1, 2, 3, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ws::Worksheet s("S");
        for (std::uint32_t i = 0; i < c.comments; ++i) s.comments["A" + std::to_string(i + 1)] = {};
        for (std::uint32_t i = 0; i < c.controls; ++i) s.form_controls.push_back({});
        for (std::uint32_t i = 0; i < c.tables; ++i) s.tables.push_back({});
        for (std::uint32_t i = 0; i < c.external; ++i) s.hyperlinks["E" + std::to_string(i + 1)] = {.target = "x"};
        for (std::uint32_t i = 0; i < c.internal; ++i)
            s.hyperlinks["I" + std::to_string(i + 1)] = {.target = "S!A1", .internal = true};
        if (c.drawing && c.controls == 0) s.retained_anchors.push_back("<xdr:absoluteAnchor/>");
        if (c.threaded) s.threaded_comments.push_back({});
        const auto p = ws::SheetRelCounts::of(s);
        EXPECT_EQ(p.external_hyperlinks, c.external);
        EXPECT_EQ(p.has_drawing, c.drawing || c.controls > 0);
        std::vector<std::uint32_t> ids;
        ids.push_back(p.has_comments ? p.comments_id() : 0);
        ids.push_back(p.has_comments || p.form_controls ? p.vml_drawing_id() : 0);
        for (std::uint32_t k = 0; k < p.form_controls; ++k) ids.push_back(p.control_id(k));
        for (std::uint32_t k = 0; k < p.tables; ++k) ids.push_back(p.table_id(k));
        for (std::uint32_t k = 0; k < p.external_hyperlinks; ++k) ids.push_back(p.hyperlink_id(k));
        ids.push_back(p.has_drawing ? p.drawing_id() : 0);
        ids.push_back(p.has_threaded_comments ? p.threaded_comments_id() : 0);
        std::erase(ids, 0u);
        auto want = c.ids;
        std::erase(want, 0u);
        EXPECT_EQ(ids, want);
    }
}

// ---- properties over random sheets ----

namespace {

struct RandomSheet {
    ws::Worksheet sheet{"R"};
    // The reference table: for each position the value the writer shows.
    std::map<std::pair<std::uint32_t, std::uint32_t>, const cl::WriteCell*> table;
};

// Well-formed dense runs (rows ascending, runs of a row ascending and apart)
// and random sparse cells on top.
ws::Worksheet random_sheet(std::mt19937& rng, bool strings) {
    ws::Worksheet s("R");
    std::uniform_int_distribution<int> d(0, 99);
    std::uint32_t row = 1;
    for (int i = 0, n = d(rng) % 12; i < n; ++i) {
        row += std::uint32_t(d(rng) % 3);
        std::uint32_t col = 1 + std::uint32_t(d(rng) % 4);
        for (int k = 0, m = 1 + d(rng) % 3; k < m; ++k) {
            ws::DenseRun r;
            r.row = row;
            r.first_column = col;
            for (int j = 0, len = d(rng) % 5; j < len; ++j)
                r.cells.push_back(strings ? text("s" + std::to_string(d(rng) % 10), d(rng) < 10 ? cl::kFlagDateText : 0)
                                          : num(d(rng)));
            col += std::uint32_t(r.cells.size() + 1 + d(rng) % 3);
            s.dense_rows.push_back(std::move(r));
        }
        ++row;
    }
    for (int i = 0, n = d(rng) % 15; i < n; ++i) {
        const std::uint32_t r = 1 + std::uint32_t(d(rng) % (row + 2)), c = 1 + std::uint32_t(d(rng) % 16);
        s.set_cell(r, c, strings ? text("t" + std::to_string(d(rng) % 10)) : num(1000 + d(rng)));
        if (strings && d(rng) < 15) s.phonetics[{r, c}] = {};
    }
    return s;
}

// The cells a row-by-row writer shows, built independently of the view.
std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, const cl::WriteCell*>> reference_cells(
    const ws::Worksheet& s) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, const cl::WriteCell*> t;
    for (const auto& r : s.dense_rows)
        for (std::size_t k = 0; k < r.cells.size(); ++k) t.try_emplace({r.row, r.first_column + std::uint32_t(k)}, &r.cells[k]);
    for (const auto& [rn, row] : s.rows)
        for (const auto& [c, cell] : row.cells) t[{rn, c}] = &cell;
    return {t.begin(), t.end()};
}

}  // namespace

TEST(WorksheetModel, RandomSheetsMergedViewEqualsReferenceAndMaterialisedRows) {
    std::mt19937 rng(64);
    for (int iter = 0; iter < 400; ++iter) {
        ws::Worksheet s = random_sheet(rng, false);
        std::vector<Triple> want;
        for (const auto& [pos, cell] : reference_cells(s))
            want.emplace_back(pos.first, pos.second, std::get<cl::Number>(cell->value).value);
        ASSERT_EQ(merged(s), want) << iter;
        ASSERT_EQ(merged_by_next(s), want) << iter;
        auto copy = s.clone_for_render();
        ASSERT_TRUE(copy);
        s.materialize_dense_rows();
        ASSERT_EQ(merged(s), want) << iter;
        ASSERT_EQ(merged(*copy), want) << iter;
    }
}

TEST(WorksheetModel, RandomSheetsPreinterningMatchesRowByRowInterning) {
    std::mt19937 rng(4);
    namespace sd = pelkxl_writer::emit::sheet_data;
    for (int iter = 0; iter < 300; ++iter) {
        ws::Worksheet s = random_sheet(rng, true);
        pelkxl_writer::model::shared_strings::SstBuilder pre, rowwise;
        sd::preintern_strings(s, pre);
        for (const auto& [pos, cell] : reference_cells(s)) {
            const auto* str = std::get_if<cl::String>(&cell->value);
            if (str && !(cell->flags & cl::kFlagDateText) && !s.phonetics.contains(pos)) rowwise.intern(str->text);
        }
        ASSERT_EQ(pre.strings(), rowwise.strings()) << iter;
        ASSERT_EQ(pre.reference_count, rowwise.reference_count) << iter;
    }
}

// Runs in any order, overlapping each other and sparse cells: the flat walk
// and the cell-by-cell walk give the same cells.
TEST(WorksheetModel, RandomUnsortedRunsWalkAlikeFlatAndCellByCell) {
    std::mt19937 rng(640);
    std::uniform_int_distribution<int> d(0, 99);
    for (int iter = 0; iter < 400; ++iter) {
        ws::Worksheet s("U");
        for (int i = 0, n = d(rng) % 10; i < n; ++i) {
            ws::DenseRun r;
            r.row = 1 + std::uint32_t(d(rng) % 5);
            r.first_column = d(rng) < 5 ? 0xFFFFFFFEu : 1 + std::uint32_t(d(rng) % 8);
            for (int j = 0, len = d(rng) % 6; j < len; ++j) r.cells.push_back(num(d(rng)));
            s.dense_rows.push_back(std::move(r));
        }
        for (int i = 0, n = d(rng) % 10; i < n; ++i)
            s.set_cell(1 + std::uint32_t(d(rng) % 6), 1 + std::uint32_t(d(rng) % 12), num(1000 + d(rng)));
        ASSERT_EQ(merged(s), merged_by_next(s)) << iter;
    }
}
