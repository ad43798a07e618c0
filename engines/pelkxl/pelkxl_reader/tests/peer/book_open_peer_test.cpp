// Every corpus workbook opened as a book, against openpyxl's
// load_workbook(read_only=True): sheet names and states, defined names with
// scope and formula, print areas and titles, the 1904 flag, calculation
// properties and core document properties. Known differences and refused
// files are listed in book_open_differences.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../listed_files.hpp"
#include "corpus_workbooks.hpp"
#include "pelkxl_reader/xlsx/book.hpp"
#include "test_support/corpus.hpp"
#include "test_support/peer.hpp"

namespace {

namespace fs = std::filesystem;
namespace peer = test_support::peer;
using pelkxl_reader::xlsx::NativeXlsxBook;
using pelkxl_reader::xlsx::models::SheetState;

std::string esc(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}

std::vector<std::string> our_lines(const NativeXlsxBook& book) {
    std::vector<std::string> out;
    for (const auto& s : book.sheets) {
        const char* state = s.state == SheetState::Hidden ? "hidden" : s.state == SheetState::VeryHidden ? "veryHidden" : "visible";
        out.push_back("S " + esc(s.name) + "\t" + state);
        if (auto area = book.print_area(s.name)) {
            // openpyxl keeps the ranges without their sheet.
            std::string ranges;
            std::string_view rest = *area;
            for (;;) {
                const std::size_t comma = rest.find(',');
                std::string_view piece = rest.substr(0, comma);
                if (auto bang = piece.rfind('!'); bang != std::string_view::npos) piece.remove_prefix(bang + 1);
                ranges += (ranges.empty() ? "" : ",") + std::string(piece);
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
            out.push_back("A " + esc(s.name) + "\t" + ranges);
        }
        if (const auto* titles = book.print_titles(s.name))
            out.push_back("T " + esc(s.name) + "\t" + titles->rows.value_or("") + "\t" + titles->cols.value_or(""));
    }
    for (const auto& n : book.named_ranges) out.push_back("N " + esc(n.name) + "\t" + n.scope + "\t" + esc(n.formula));
    out.push_back(std::string("D ") + (book.date1904 ? "1" : "0"));
    const auto& calc = book.calc_properties;
    out.push_back("K " + std::to_string(calc && calc->calc_id ? *calc->calc_id : 124519) + "\t" +
                  (calc ? calc->calc_mode.value_or("") : "") + "\t" +
                  ((calc && calc->full_calc_on_load) ? (*calc->full_calc_on_load ? "1" : "0") : "1"));
    for (const auto& [key, value] : book.document_properties) {
        if (key == "application" || key == "company" || key == "manager") continue;
        std::string v = value;
        if ((key == "created" || key == "modified" || key == "lastPrinted") && v.ends_with('Z')) v.pop_back();
        out.push_back("P " + key + "\t" + esc(v));
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(BookOpenPeer, WorkbookSettingsMatchOpenpyxl) {
    if (!peer::python_has("openpyxl")) GTEST_SKIP() << "no openpyxl";
    const auto files = corpus_workbooks::workbooks();
    if (files.empty()) GTEST_SKIP() << "no corpus at ../shared/corpus";
    const auto run = corpus_workbooks::run_script(files, "book_open_peer.py");
    ASSERT_EQ(run.status, 0);
    // By absolute path; none: openpyxl failed.
    auto theirs = corpus_workbooks::sections(run.out);
    const auto known =
        listed_files::read(PELK_SOURCE_ROOT "/engines/pelkxl/pelkxl_reader/tests/peer/book_open_differences.txt");
    std::set<std::string> differing;
    std::size_t opened = 0, compared = 0;
    for (const fs::path& path : files) {
        const std::string file = path.parent_path().filename().string() + "/" + path.filename().string();
        auto book = NativeXlsxBook::open_source_permissive(
            pelkxl_reader::workbook_bytes::BookSource::from_bytes(base::share(test_support::corpus::read_bytes(path))));
        if (!book) {
            const std::string entry = file + " open";
            differing.insert(entry);
            auto it = known.find(entry);
            if (it == known.end()) ADD_FAILURE() << file << " does not open: " << book.error().to_string();
            else EXPECT_NE(it->second.find(book.error().to_string()), std::string::npos)
                << file << " fails otherwise: " << book.error().to_string();
            continue;
        }
        ++opened;
        auto it = theirs.find(fs::absolute(path).string());
        if (it == theirs.end()) continue;  // openpyxl cannot read it
        ++compared;
        auto want = it->second;
        std::sort(want.begin(), want.end());
        const auto ours = our_lines(*book);
        std::vector<std::string> only_ours, only_theirs;
        std::set_difference(ours.begin(), ours.end(), want.begin(), want.end(), std::back_inserter(only_ours));
        std::set_difference(want.begin(), want.end(), ours.begin(), ours.end(), std::back_inserter(only_theirs));
        std::map<std::string, std::pair<std::string, std::string>> kinds;
        for (const auto& l : only_ours) kinds[l.substr(0, 1)].first = l;
        for (const auto& l : only_theirs) kinds[l.substr(0, 1)].second = l;
        for (const auto& [kind, example] : kinds) {
            const std::string entry = file + " " + kind;
            differing.insert(entry);
            if (known.contains(entry)) continue;
            ADD_FAILURE() << entry << "\n  ours:     " << example.first << "\n  openpyxl: " << example.second;
        }
    }
    for (const auto& [entry, why] : known) EXPECT_TRUE(differing.contains(entry)) << "no longer differs: " << entry;
    std::printf("workbooks: %zu, opened: %zu, compared with openpyxl: %zu, listed differences: %zu\n", files.size(),
                opened, compared, differing.size());
}

}  // namespace
