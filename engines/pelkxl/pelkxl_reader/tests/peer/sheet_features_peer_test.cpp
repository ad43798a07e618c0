// Every worksheet of the corpus workbooks walked with the pull reader, the
// sheet-level element readers called at their elements: views with panes and
// selections, columns, rows, margins, breaks, data validations, conditional
// formats, hyperlinks and protection equal what openpyxl reads from the same
// sheets, but for the differences listed in sheet_features_differences.txt
// (one line per workbook and record kind, with the reason).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../feature_walk.hpp"
#include "../listed_files.hpp"
#include "corpus_workbooks.hpp"
#include "base/numtext.hpp"
#include "base/zip.hpp"
#include "pelkxl_rels/rels.hpp"
#include "test_support/corpus.hpp"
#include "test_support/peer.hpp"

namespace {

namespace fs = std::filesystem;
namespace peer = test_support::peer;
namespace m = pelkxl_reader::xlsx::models;

using corpus_workbooks::workbooks;

std::string num(double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15g", v);
    return buffer;
}
template <class T>
std::string opt(const std::optional<T>& v) {
    if (!v) return "-";
    if constexpr (std::is_same_v<T, bool>) return *v ? "True" : "False";
    else if constexpr (std::is_same_v<T, double>) return num(*v);
    else if constexpr (std::is_same_v<T, std::string>) return *v;
    else return std::to_string(*v);
}
std::string b(bool v) { return v ? "1" : "0"; }
// A threshold value as openpyxl holds it: a number when the text reads as one.
std::string value_text(const std::optional<std::string>& v) {
    if (!v) return "-";
    if (auto d = base::numtext::parse_f64(*v, base::numtext::kPlainFloat)) return num(*d);
    return *v;
}
std::string ranges(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> parts;
    std::string p;
    while (in >> p) parts.push_back(p);
    std::sort(parts.begin(), parts.end());
    std::string out;
    for (const auto& s : parts) out += (out.empty() ? "" : " ") + s;
    return out;
}
std::string cfvos(const std::vector<m::CfvoInfo>& items) {
    std::string out;
    for (const auto& c : items) out += (out.empty() ? "" : ",") + (c.type.empty() ? "-" : c.type) + ":" + value_text(c.value);
    return out;
}

std::vector<std::string> our_lines(const feature_walk::Walked& walked) {
    const m::WorksheetData& ws = walked.sheet;
    std::vector<std::string> out;
    if (!ws.sheet_views.empty()) {
        const m::SheetViewInfo& v = ws.sheet_views.front();
        out.push_back("view zoom=" + std::to_string(v.zoom_scale) + " tab=" + opt(v.tab_selected) +
                      " grid=" + opt(v.show_grid_lines) + " rtl=" + opt(v.right_to_left) +
                      " topLeft=" + opt(v.top_left_cell));
        if (v.pane) {
            // activePane's schema default.
            out.push_back("pane x=" + opt(v.pane->x_split) + " y=" + opt(v.pane->y_split) +
                          " topLeft=" + opt(v.pane->top_left_cell) +
                          " active=" + v.pane->active_pane.value_or("topLeft") + (v.pane->split ? " split" : " frozen"));
        }
        // openpyxl gives a view without selections one default selection.
        std::vector<m::SelectionInfo> selections = v.selections;
        if (selections.empty()) selections.emplace_back();
        for (const m::SelectionInfo& s : selections)
            out.push_back("sel pane=" + opt(s.pane) + " active=" + s.active_cell.value_or("A1") +
                          " sqref=" + s.sqref.value_or("A1"));
    }
    for (const m::ColumnWidth& c : ws.column_widths)
        out.push_back("col " + std::to_string(c.first_column) + "-" + std::to_string(c.last_column) +
                      " width=" + opt(c.width) + " hidden=" + b(c.hidden) +
                      " level=" + std::to_string(c.outline_level) + " best=" + b(c.best_fit) +
                      " collapsed=" + b(c.collapsed));
    std::set<std::uint32_t> rows;
    for (const auto& [r, h] : ws.row_heights) rows.insert(r);
    for (const auto& [r, hidden] : ws.hidden_rows)
        if (hidden) rows.insert(r);
    for (const auto& [r, l] : ws.row_outline_levels) rows.insert(r);
    for (const auto& [r, e] : ws.row_thick_edges) rows.insert(r);
    for (std::uint32_t r : rows) {
        const auto h = ws.row_heights.find(r);
        const auto hidden = ws.hidden_rows.find(r);
        const auto level = ws.row_outline_levels.find(r);
        const auto edges = ws.row_thick_edges.find(r);
        out.push_back("row " + std::to_string(r) + " ht=" + (h == ws.row_heights.end() ? "-" : num(h->second.first)) +
                      " hidden=" + b(hidden != ws.hidden_rows.end() && hidden->second) +
                      " level=" + std::to_string(level == ws.row_outline_levels.end() ? 0 : level->second) +
                      " thick=" + b(edges != ws.row_thick_edges.end() && edges->second.thick_top) +
                      b(edges != ws.row_thick_edges.end() && edges->second.thick_bottom));
    }
    if (ws.page_margins) {
        const m::PageMarginsInfo& g = *ws.page_margins;
        out.push_back("margins " + num(g.left) + " " + num(g.right) + " " + num(g.top) + " " + num(g.bottom) + " " +
                      num(g.header) + " " + num(g.footer));
    } else {
        out.push_back("margins -");
    }
    for (const auto& [kind, list] : {std::pair{"rowbrk", &ws.row_breaks}, std::pair{"colbrk", &ws.column_breaks}}) {
        if (!*list) continue;
        // min and max print their schema default 0 when absent.
        for (const m::BreakInfo& k : **list)
            out.push_back(std::string(kind) + " id=" + std::to_string(k.id) + " min=" + std::to_string(k.min.value_or(0)) +
                          " max=" + std::to_string(k.max.value_or(0)) + " man=" + b(k.manual) + " pt=" + b(k.pivot_created));
    }
    for (std::size_t i = 0; i < ws.data_validations.size(); ++i) {
        if (walked.validation_in_extension[i]) continue;  // openpyxl reads the main list only
        const m::DataValidation& v = ws.data_validations[i];
        out.push_back("dv sqref=" + ranges(v.range) + " type=" + (v.type.empty() ? "-" : v.type) +
                      " op=" + opt(v.operator_name) + " f1=" + opt(v.formula1) + " f2=" + opt(v.formula2) +
                      " blank=" + b(v.allow_blank) + " dd=" + b(v.show_drop_down) + " im=" + b(v.show_input_message) +
                      " em=" + b(v.show_error_message) + " style=" + opt(v.error_style) + " ime=" + opt(v.ime_mode));
    }
    for (const m::ConditionalFormatRule& r : ws.conditional_formats) {
        if (r.extension) continue;  // openpyxl reads the main rules only
        std::string formulas = r.formula1.value_or("");
        if (r.formula2) formulas += "|" + *r.formula2;
        const std::string rank = r.top_rank ? std::to_string(r.top_rank->rank) + "," + b(r.top_rank->bottom) + "," +
                                                  b(r.top_rank->percent)
                                            : "-";
        out.push_back("cf sqref=" + ranges(r.range) + " type=" + (r.type.empty() ? "-" : r.type) +
                      " pri=" + opt(r.priority) + " op=" + opt(r.operator_name) + " text=" + opt(r.text) +
                      " f=" + formulas + " dxf=" + opt(r.dxf_id) + " rank=" + rank +
                      " std=" + std::to_string(r.std_dev) + " above=" + b(r.above_average) +
                      " equal=" + (r.type == "aboveAverage" ? b(r.equal_average.value_or(false)) : "-") +
                      " stop=" + opt(r.stop_if_true) + " period=" + opt(r.time_period));
        if (r.color_scale) {
            std::string colors;
            for (const auto& c : r.color_scale->colors) colors += (colors.empty() ? "" : ",") + c;
            out.push_back("  scale " + cfvos(r.color_scale->thresholds) + " colors=" + colors);
        }
        if (r.data_bar) {
            const m::DataBarInfo& d = *r.data_bar;
            // The plain element's own values, kept when an x14 bar merged in.
            const auto min = d.extended ? d.base_min_length : d.min_length;
            const auto max = d.extended ? d.base_max_length : d.max_length;
            const auto show = d.extended ? d.base_show_value : d.show_value;
            const std::string color = d.fill_color ? d.fill_color->substr(1) : "-";
            out.push_back("  bar " + cfvos(d.thresholds) + " color=" + color + " min=" + opt(min) + " max=" + opt(max) +
                          " show=" + opt(show));
        }
        if (r.icon_set) {
            const m::IconSetInfo& i = *r.icon_set;
            out.push_back("  icons " + i.icon_set + " " + cfvos(i.thresholds) + " show=" + opt(i.show_value) +
                          " percent=" + opt(i.percent) + " reverse=" + opt(i.reverse));
        }
    }
    std::set<std::string> links;
    for (const m::Hyperlink& h : ws.hyperlinks)
        links.insert("link ref=" + h.reference + " target=" + (h.internal ? "-" : h.target) +
                     " location=" + opt(h.location) + " display=" + h.display + " tooltip=" + opt(h.tooltip));
    out.insert(out.end(), links.begin(), links.end());
    const m::SheetProtectionInfo p = ws.sheet_protection.value_or(m::SheetProtectionInfo{});
    out.push_back("protection " + b(p.sheet) + b(p.objects) + b(p.scenarios) + b(p.format_cells) +
                  b(p.format_columns) + b(p.format_rows) + b(p.insert_columns) + b(p.insert_rows) +
                  b(p.insert_hyperlinks) + b(p.delete_columns) + b(p.delete_rows) + b(p.select_locked_cells) +
                  b(p.sort) + b(p.auto_filter) + b(p.pivot_tables) + b(p.select_unlocked_cells) +
                  " spin=" + opt(p.spin_count) + " alg=" + opt(p.algorithm_name));
    std::sort(out.begin(), out.end());
    return out;
}

std::string kind_of(const std::string& line) {
    const std::size_t start = line.find_first_not_of(' ');
    return line.substr(start, line.find(' ', start) - start);
}

TEST(SheetFeaturesPeer, RecordsMatchOpenpyxl) {
    if (!peer::python_has("openpyxl")) GTEST_SKIP() << "no openpyxl";
    const auto files = workbooks();
    if (files.empty()) GTEST_SKIP() << "no corpus at ../shared/corpus";
    const auto run = corpus_workbooks::run_script(files, "sheet_features_peer.py");
    ASSERT_EQ(run.status, 0);
    // By "path|part".
    auto theirs = corpus_workbooks::sections(run.out);
    const auto known = listed_files::read(PELK_SOURCE_ROOT
                                          "/engines/pelkxl/pelkxl_reader/tests/peer/sheet_features_differences.txt");
    std::set<std::string> differing;
    std::size_t sheets = 0, lines = 0;
    for (const auto& [key, want] : theirs) {
        const std::size_t bar = key.find('|');
        const fs::path path = key.substr(0, bar);
        const std::string part = key.substr(bar + 1);
        auto archive = base::zip::Archive::open(base::share(test_support::corpus::read_bytes(path)));
        ASSERT_TRUE(archive) << key;
        const auto index = archive->find(part);
        ASSERT_TRUE(index) << key;
        auto bytes = archive->read(*index, 256u << 20);
        ASSERT_TRUE(bytes) << key;
        std::optional<pelkxl_rels::RelsGraph> rels;
        if (const auto rels_name = pelkxl_rels::rels_path_for(part)) {
            if (const auto ri = archive->find(*rels_name)) {
                if (auto rb = archive->read(*ri, 64u << 20)) {
                    if (auto graph = pelkxl_rels::RelsGraph::parse(base::to_string(*rb))) rels = std::move(*graph);
                }
            }
        }
        std::optional<std::span<const pelkxl_rels::Relationship>> relationships;
        if (rels) relationships = std::span<const pelkxl_rels::Relationship>(rels->rels());
        const auto walked = feature_walk::walk(base::to_string(*bytes), relationships);
        EXPECT_FALSE(walked.error) << key << ": " << walked.error.value_or("");
        const std::vector<std::string> ours = our_lines(walked);
        ++sheets;
        lines += want.size();
        std::vector<std::string> only_ours, only_theirs;
        std::set_difference(ours.begin(), ours.end(), want.begin(), want.end(), std::back_inserter(only_ours));
        std::set_difference(want.begin(), want.end(), ours.begin(), ours.end(), std::back_inserter(only_theirs));
        const std::string file = path.parent_path().filename().string() + "/" + path.filename().string();
        std::map<std::string, std::pair<std::string, std::string>> kinds;  // first line of each side per kind
        for (const auto& l : only_ours) kinds[kind_of(l)].first = l;
        for (const auto& l : only_theirs) kinds[kind_of(l)].second = l;
        for (const auto& [kind, example] : kinds) {
            const std::string entry = file + " " + kind;
            differing.insert(entry);
            if (known.contains(entry)) continue;
            ADD_FAILURE() << entry << " (" << part << ")\n  ours:     " << example.first
                          << "\n  openpyxl: " << example.second;
        }
    }
    for (const auto& [entry, why] : known) EXPECT_TRUE(differing.contains(entry)) << "no longer differs: " << entry;
    std::printf("worksheets: %zu, openpyxl records: %zu, differing workbook kinds: %zu\n", sheets, lines,
                differing.size());
}

}  // namespace
