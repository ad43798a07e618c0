#pragma once
// Checked-in lists of corpus files with a text each ("folder/file<TAB>text";
// lines starting with '#' are comments), read by the corpus and peer tests.
#include <fstream>
#include <map>
#include <string>

namespace listed_files {

inline std::map<std::string, std::string> read(const std::string& path) {
    std::map<std::string, std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto tab = line.find('\t');
        out[line.substr(0, tab)] = tab == std::string::npos ? std::string() : line.substr(tab + 1);
    }
    return out;
}

}  // namespace listed_files
