// The table parts and chart sheets of the corpus workbooks read here equal
// what openpyxl reads from the same files, and the header/footer pictures
// placed here have the pixel sizes that the peer script computes from the
// `style` of their VML shapes; differences are listed in
// companion_parts_differences.txt (one line per workbook and record kind,
// with the reason).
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

#include "../listed_files.hpp"
#include "base/zip.hpp"
#include "corpus_workbooks.hpp"
#include "pelkxl_reader/xlsx/chartsheet.hpp"
#include "pelkxl_reader/xlsx/header_footer_pictures.hpp"
#include "pelkxl_reader/xlsx/table_part.hpp"
#include "pelkxl_reader/xlsx/worksheet_parse.hpp"
#include "pelkxl_rels/rels.hpp"
#include "test_support/corpus.hpp"
#include "test_support/peer.hpp"

namespace {

namespace fs = std::filesystem;
namespace peer = test_support::peer;
namespace m = pelkxl_reader::xlsx::models;
namespace wp = pelkxl_reader::xlsx::worksheet_parse;

// Line ends written as "\\n", so that a record stays on its line.
std::string escaped(std::string text) {
    for (std::size_t i = 0; (i = text.find('\n', i)) != std::string::npos; i += 2) text.replace(i, 1, "\\n");
    return text;
}
std::string opt(const std::optional<std::string>& v) { return v ? escaped(*v) : "-"; }

std::string num(double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

std::string trimmed(const std::optional<m::TableFormulaInfo>& f) { return f && f->formula ? *f->formula : "-"; }

std::string table_line(const m::Table& t) {
    std::string cols;
    for (const auto& c : t.columns) {
        cols += (cols.empty() ? "" : ",") + std::to_string(c.id) + ":" + opt(c.name) + ":" + opt(c.totals_row_function) +
                ":" + opt(c.totals_row_label) + ":" + trimmed(c.calculated_column_formula) + ":" +
                trimmed(c.totals_row_formula);
    }
    return "table name=" + t.name + " display=" + opt(t.display_name) + " ref=" + t.range +
           " header=" + (t.has_header_row ? "1" : "0") + " totals=" + (t.has_totals_row ? "1" : "0") +
           " style=" + opt(t.style_name) + " filter=" + opt(t.filter_range) + " cols=" + cols;
}

std::string sections(const m::HeaderFooterItemInfo& item) {
    return opt(item.left) + "|" + opt(item.center) + "|" + opt(item.right);
}

std::string chartsheet_line(const m::WorksheetData& ws) {
    std::string margins = "-";
    if (const auto& p = ws.page_margins)
        margins = num(p->left) + "," + num(p->right) + "," + num(p->top) + "," + num(p->bottom) + "," + num(p->header) +
                  "," + num(p->footer);
    std::string tab = "-";
    if (!ws.sheet_views.empty())
        tab = ws.sheet_views[0].tab_selected ? (*ws.sheet_views[0].tab_selected ? "True" : "False") : "-";
    // openpyxl gives every chart sheet a header/footer record.
    const m::HeaderFooterInfo header_footer = ws.header_footer.value_or(m::HeaderFooterInfo{});
    const std::string hf = sections(header_footer.items[0]) + " " + sections(header_footer.items[1]);
    return "chartsheet margins=" + margins + " orientation=" + opt(ws.page_setup ? ws.page_setup->orientation : std::nullopt) +
           " tab=" + tab + " hf=" + hf;
}

struct Package {
    std::optional<base::zip::Archive> archive;
    std::optional<std::string> read(const std::string& name) const {
        const auto index = archive->find(name);
        if (!index) return std::nullopt;
        auto bytes = archive->read(*index, 256u << 20);
        if (!bytes) return std::nullopt;
        return base::to_string(*bytes);
    }
    std::optional<pelkxl_rels::RelsGraph> rels(const std::string& part) const {
        const auto name = pelkxl_rels::rels_path_for(part);
        if (!name) return std::nullopt;
        const auto text = read(*name);
        if (!text) return std::nullopt;
        auto graph = pelkxl_rels::RelsGraph::parse(*text);
        if (!graph) return std::nullopt;
        return std::move(*graph);
    }
};

std::string folder_of(const std::string& part) {
    const auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash);
}

// The header/footer pictures of one sheet part, as "pic <code> w=.. h=..".
void picture_lines(const Package& pkg, const std::string& sheet, std::vector<std::string>& out) {
    const auto text = pkg.read(sheet);
    const auto rels = pkg.rels(sheet);
    if (!text || !rels || text->find("legacyDrawingHF") == std::string::npos) return;
    // The sheet's header/footer record, read by the chart sheet parser from
    // the sheet's own `headerFooter` element.
    std::optional<m::HeaderFooterInfo> header_footer;
    const auto start = wp::find_start_tag(*text, 0, "<headerFooter");
    if (start.found) {
        const auto end = text->find("</headerFooter>", start.offset);
        const std::string element = end == std::string::npos ? text->substr(start.offset, text->find('>', start.offset) + 1 - start.offset)
                                                             : text->substr(start.offset, end + 15 - start.offset);
        if (auto parsed = wp::chartsheet::parse_chartsheet("<chartsheet>" + element + "</chartsheet>"))
            header_footer = parsed->header_footer;
    }
    for (const auto& r : rels->rels()) {
        if (!r.rel_type.ends_with("/vmlDrawing")) continue;
        const std::string vml_name = pelkxl_rels::resolve_target(folder_of(sheet), r.target);
        const auto vml = pkg.read(vml_name);
        if (!vml) continue;
        wp::header_footer::ImagesByRelationship images;
        if (const auto vml_rels = pkg.rels(vml_name)) {
            for (const auto& ir : vml_rels->rels()) {
                if (!ir.rel_type.ends_with("/image")) continue;
                if (auto bytes = pkg.read(pelkxl_rels::resolve_target(folder_of(vml_name), ir.target)))
                    images[ir.id.text()] = std::make_shared<const base::Bytes>(bytes->begin(), bytes->end());
            }
        }
        auto pictures = wp::header_footer::read_header_footer_pictures(*vml, header_footer, images);
        if (!pictures) {
            out.push_back("error " + pictures.error().message);
            continue;
        }
        std::set<std::string> lines;
        static constexpr const char* kCodes[] = {"LH", "CH", "RH", "LF", "CF", "RF"};
        for (const auto& p : *pictures)
            lines.insert(std::string("pic ") + kCodes[p.slot % 6] + " w=" + std::to_string(p.width) +
                         " h=" + std::to_string(p.height));
        out.insert(out.end(), lines.begin(), lines.end());
    }
}

std::vector<std::string> our_lines(const fs::path& path) {
    Package pkg;
    auto archive = base::zip::Archive::open(base::share(test_support::corpus::read_bytes(path)));
    if (!archive) return {"error zip"};
    pkg.archive = std::move(*archive);
    std::vector<std::string> out;
    for (const auto& entry : pkg.archive->entries()) {
        const std::string& part = entry.name;
        const bool table = part.starts_with("xl/tables/") && part.ends_with(".xml") && part.find('/', 10) == std::string::npos;
        const bool chart = part.starts_with("xl/chartsheets/") && part.ends_with(".xml") &&
                           part.find('/', 15) == std::string::npos;
        const bool sheet = part.starts_with("xl/worksheets/") && part.ends_with(".xml") &&
                           part.find('/', 14) == std::string::npos;
        if (table) {
            auto t = wp::parse_table_part(*pkg.read(part));
            out.push_back(t ? table_line(*t) : "error " + t.error().message);
        }
        if (chart) {
            auto ws = wp::chartsheet::parse_chartsheet(*pkg.read(part));
            out.push_back(ws ? chartsheet_line(*ws) : "error " + ws.error().message);
        }
        if (chart || sheet) picture_lines(pkg, part, out);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string kind_of(const std::string& line) { return line.substr(0, line.find(' ')); }

TEST(CompanionPartsPeer, TablesChartSheetsAndPictures) {
    if (!peer::python_has("openpyxl")) GTEST_SKIP() << "no openpyxl";
    const auto files = corpus_workbooks::workbooks();
    if (files.empty()) GTEST_SKIP() << "no corpus at ../shared/corpus";
    const auto run = corpus_workbooks::run_script(files, "companion_parts_peer.py");
    ASSERT_EQ(run.status, 0);
    auto theirs = corpus_workbooks::sections(run.out);
    const auto known = listed_files::read(PELK_SOURCE_ROOT
                                          "/engines/pelkxl/pelkxl_reader/tests/peer/companion_parts_differences.txt");
    std::set<std::string> differing;
    std::map<std::string, std::size_t> counts;
    for (auto& [key, want] : theirs) {
        const fs::path path = key;
        const auto ours = our_lines(path);
        std::sort(want.begin(), want.end());
        for (const auto& l : ours) ++counts[kind_of(l)];
        std::vector<std::string> only_ours, only_theirs;
        std::set_difference(ours.begin(), ours.end(), want.begin(), want.end(), std::back_inserter(only_ours));
        std::set_difference(want.begin(), want.end(), ours.begin(), ours.end(), std::back_inserter(only_theirs));
        const std::string file = path.parent_path().filename().string() + "/" + path.filename().string();
        std::map<std::string, std::pair<std::string, std::string>> kinds;
        for (const auto& l : only_ours) kinds[kind_of(l)].first = l;
        for (const auto& l : only_theirs) kinds[kind_of(l)].second = l;
        for (const auto& [kind, example] : kinds) {
            const std::string entry = file + " " + kind;
            differing.insert(entry);
            if (known.contains(entry)) continue;
            ADD_FAILURE() << entry << "\n  ours:     " << example.first << "\n  openpyxl: " << example.second;
        }
    }
    for (const auto& [entry, why] : known) EXPECT_TRUE(differing.contains(entry)) << "no longer differs: " << entry;
    std::printf("workbooks: %zu, tables: %zu, chart sheets: %zu, pictures: %zu, differing workbook kinds: %zu\n",
                theirs.size(), counts["table"], counts["chartsheet"], counts["pic"], differing.size());
}

}  // namespace
