// Every worksheet of the corpus workbooks parsed directly, with its book's
// shared strings part, against openpyxl: cell positions, kinds, values,
// formula texts (shared followers as openpyxl translates them), merged ranges
// and the auto-filter range; known differences in worksheet_parse_differences.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "../listed_files.hpp"
#include "base/zip.hpp"
#include "corpus_workbooks.hpp"
#include "pelkxl_reader/xlsx/shared_strings.hpp"
#include "pelkxl_reader/xlsx/worksheet_parse.hpp"
#include "test_support/corpus.hpp"
#include "test_support/peer.hpp"

namespace {

namespace fs = std::filesystem;
namespace m = pelkxl_reader::xlsx::models;
namespace peer = test_support::peer;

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

std::string number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Their number lines in our number form.
std::string normalise(const std::string& line) {
    const auto kind = line.find(' ', 2);
    if (kind == std::string::npos || line.compare(kind, 3, " n ") != 0) return line;
    return line.substr(0, kind + 3) + number(std::strtod(line.c_str() + kind + 3, nullptr));
}

std::vector<std::string> our_lines(const m::WorksheetData& ws, const std::set<std::string>& dates,
                                   const std::set<std::string>& tables) {
    std::vector<std::string> out;
    for (const m::Cell& c : ws.cells) {
        const std::string at = "C " + c.reference + " ";
        if (tables.contains(c.reference)) {
            out.push_back(at + "t");
            continue;
        }
        if (c.formula) {
            out.push_back(at + "f " + esc(*c.formula));
            continue;
        }
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, m::TextValue>) out.push_back(at + "s " + esc(v.text));
                else if constexpr (std::is_same_v<T, m::SharedTextValue>) out.push_back(at + "s " + esc(*v.text));
                else if constexpr (std::is_same_v<T, m::NumberValue>)
                    out.push_back(dates.contains(c.reference) ? at + "d" : at + "n " + number(v.value));
                else if constexpr (std::is_same_v<T, m::LogicalValue>) out.push_back(at + "b " + (v.value ? "1" : "0"));
                else if constexpr (std::is_same_v<T, m::ErrorValue>) out.push_back(at + "e " + esc(v.text));
            },
            c.value);
    }
    for (const auto& r : ws.merged_ranges) out.push_back("M " + r);
    if (ws.auto_filter && ws.auto_filter->range) out.push_back("A " + *ws.auto_filter->range);
    std::sort(out.begin(), out.end());
    return out;
}

std::string kind_of(const std::string& line) { return line.substr(0, line.starts_with("C ") ? line.find(' ', line.find(' ', 2) + 1) : 1); }

TEST(WorksheetParsePeer, CellsMergesAndFiltersMatchOpenpyxl) {
    if (!peer::python_has("openpyxl")) GTEST_SKIP() << "no openpyxl";
    const auto files = corpus_workbooks::workbooks();
    if (files.empty()) GTEST_SKIP() << "no corpus at ../shared/corpus";
    const auto run = corpus_workbooks::run_script(files, "worksheet_parse_peer.py");
    ASSERT_EQ(run.status, 0);
    // By "path|part".
    auto theirs = corpus_workbooks::sections(run.out, normalise);
    const auto known = listed_files::read(PELK_SOURCE_ROOT
                                          "/engines/pelkxl/pelkxl_reader/tests/peer/worksheet_parse_differences.txt");
    std::set<std::string> differing;
    std::size_t sheets = 0, lines = 0;
    for (auto& [key, want] : theirs) {
        std::sort(want.begin(), want.end());
        const std::size_t bar = key.find('|');
        const fs::path path = key.substr(0, bar);
        const std::string part = key.substr(bar + 1);
        const std::string file = path.parent_path().filename().string() + "/" + path.filename().string();
        auto archive = base::zip::Archive::open(base::share(test_support::corpus::read_bytes(path)));
        ASSERT_TRUE(archive) << key;
        m::SharedStrings strings;
        for (std::size_t i = 0; i < archive->size(); ++i) {
            std::string name(archive->entry(i).name);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            if (!name.ends_with("sharedstrings.xml")) continue;
            auto bytes = archive->read(i, 256u << 20);
            ASSERT_TRUE(bytes) << key;
            auto parsed = pelkxl_reader::xlsx::shared_strings::parse_shared_strings(base::to_string(*bytes));
            ASSERT_TRUE(parsed) << key << ": " << parsed.error().message;
            strings = std::move(parsed->table);
        }
        const auto index = archive->find(part);
        ASSERT_TRUE(index) << key;
        auto bytes = archive->read(*index, 256u << 20);
        ASSERT_TRUE(bytes) << key;
        auto ws = pelkxl_reader::xlsx::worksheet_parse::parse_worksheet(base::to_string(*bytes), strings);
        if (!ws) {
            differing.insert(file + " parse");
            if (!known.contains(file + " parse")) ADD_FAILURE() << key << ": " << ws.error().message;
            continue;
        }
        std::set<std::string> dates, tables;
        for (const auto& l : want) {
            if (l.starts_with("C ") && (l.ends_with(" d") || l.ends_with(" t"))) {
                const std::string ref = l.substr(2, l.size() - 4);
                (l.back() == 'd' ? dates : tables).insert(ref);
            }
        }
        const std::vector<std::string> ours = our_lines(*ws, dates, tables);
        ++sheets;
        lines += want.size();
        std::vector<std::string> only_ours, only_theirs;
        std::set_difference(ours.begin(), ours.end(), want.begin(), want.end(), std::back_inserter(only_ours));
        std::set_difference(want.begin(), want.end(), ours.begin(), ours.end(), std::back_inserter(only_theirs));
        std::map<std::string, std::pair<std::string, std::string>> kinds;
        for (const auto& l : only_ours) kinds[kind_of(l).substr(0, 1) + (l.starts_with("C ") ? " cell" : "")].first = l;
        for (const auto& l : only_theirs) kinds[kind_of(l).substr(0, 1) + (l.starts_with("C ") ? " cell" : "")].second = l;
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
