#pragma once
// Helpers for tests that walk the outside corpus of real files.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

namespace test_support::corpus {

// The files directly inside `folder` whose extension is one of `extensions`
// (".xlsx" and the like), sorted by path; none when the folder is absent.
inline std::vector<std::filesystem::path> files_with(const std::filesystem::path& folder,
                                                     const std::vector<std::string_view>& extensions) {
    std::vector<std::filesystem::path> out;
    if (!std::filesystem::is_directory(folder)) return out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const auto ext = e.path().extension().string();
        if (std::find(extensions.begin(), extensions.end(), ext) != extensions.end()) out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A file's bytes; empty when it cannot be read.
inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace test_support::corpus
