#pragma once
// The corpus workbooks the peer tests compare, and a peer script run over
// their paths.
#include <filesystem>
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

}  // namespace corpus_workbooks
