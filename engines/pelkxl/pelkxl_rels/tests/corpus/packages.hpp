#pragma once
// The packages of the outside corpus that the corpus tests read.
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "test_support/corpus.hpp"

namespace corpus_packages {

struct Package {
    std::filesystem::path path;
    bool office_saved;  // saved by the Office application itself
};

struct Folder {
    std::string name;
    std::vector<std::string_view> extensions;
    bool office_saved;
};

// The packages of the given folders under `root`, sorted by path.
inline std::vector<Package> packages(const std::filesystem::path& root, const std::vector<Folder>& folders) {
    std::vector<Package> out;
    for (const auto& f : folders) {
        for (auto& p : test_support::corpus::files_with(root / f.name, f.extensions)) {
            out.push_back({std::move(p), f.office_saved});
        }
    }
    std::sort(out.begin(), out.end(), [](const Package& a, const Package& b) { return a.path < b.path; });
    return out;
}

}  // namespace corpus_packages
