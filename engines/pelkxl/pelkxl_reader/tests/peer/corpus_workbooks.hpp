#pragma once
// The corpus workbooks the peer tests compare, and a peer script run over
// their paths.
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/corpus.hpp"
#include "test_support/peer.hpp"

namespace corpus_workbooks {

inline const std::filesystem::path kCorpus = PELK_SOURCE_ROOT "/../shared/corpus";

// The xlsx files of xlsx-excel and the xlsx and xlsm files of spreadsheets-mixed.
inline std::vector<std::filesystem::path> workbooks() {
    std::vector<std::filesystem::path> out = test_support::corpus::files_with(kCorpus / "xlsx-excel", {".xlsx"});
    for (const auto& p : test_support::corpus::files_with(kCorpus / "spreadsheets-mixed", {".xlsx", ".xlsm"}))
        out.push_back(p);
    return out;
}

// The Python script of this folder run with the absolute paths of `files` on
// its standard input, one a line.
inline test_support::peer::Run run_script(const std::vector<std::filesystem::path>& files,
                                                const std::string& script) {
    test_support::peer::TempDir dir;
    std::string list;
    for (const auto& f : files) list += std::filesystem::absolute(f).string() + "\n";
    test_support::peer::write_file(dir.path() / "files.txt", list);
    return test_support::peer::run("/usr/bin/python3 " PELK_SOURCE_ROOT "/engines/pelkxl/pelkxl_reader/tests/peer/" +
                                   script + " < " + (dir.path() / "files.txt").string());
}

// A peer script's output by section: "== key" opens a section, "!! …" (a
// workbook the peer could not read) ends it without one; each other line
// goes to the open section through `line_of`.
template <class LineOf>
std::map<std::string, std::vector<std::string>> sections(const std::string& out, LineOf line_of) {
    std::map<std::string, std::vector<std::string>> by_key;
    std::istringstream in(out);
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.starts_with("== ")) {
            current = line.substr(3);
            by_key[current];
        } else if (line.starts_with("!! ")) {
            current.clear();
        } else if (!current.empty()) {
            by_key[current].push_back(line_of(line));
        }
    }
    return by_key;
}
inline std::map<std::string, std::vector<std::string>> sections(const std::string& out) {
    return sections(out, [](const std::string& line) { return line; });
}

}  // namespace corpus_workbooks
