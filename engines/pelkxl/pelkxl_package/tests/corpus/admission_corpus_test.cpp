// Admission over every ZIP package of the shared corpus: each passes and comes
// back as the very input; with backslashes put into its names each is rebuilt
// into an archive of the same entries under the original names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/zip.hpp"
#include "pelkxl_package/admission.hpp"

namespace {

namespace fs = std::filesystem;
namespace zip = base::zip;
using namespace pelkxl_package;

std::vector<fs::path> packages() {
    const fs::path root = PELK_SOURCE_ROOT "/../shared/corpus";
    std::vector<fs::path> out;
    if (!fs::is_directory(root)) return out;
    const std::vector<std::string> exts = {".xlsx", ".xlsm", ".docx", ".pptx", ".ods"};
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file() && std::ranges::find(exts, e.path().extension().string()) != exts.end())
            out.push_back(e.path());
    }
    std::ranges::sort(out);
    return out;
}

base::Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return base::Bytes(std::istreambuf_iterator<char>(in), {});
}

// The archive with every '/' of its entry names turned into '\'.
base::Bytes with_backslashes(const zip::Archive& archive) {
    zip::Writer w;
    for (std::size_t i = 0; i < archive.size(); ++i) {
        std::string name = archive.entry(i).name;
        std::ranges::replace(name, '/', '\\');
        EXPECT_TRUE(w.copy_raw(archive, i, name));
    }
    EXPECT_TRUE(w.finish());
    return w.take_bytes();
}

// The packages that do not come back unchanged, with the outcome and why.
const std::map<std::string, std::string> kExceptions = {
    // Its entry names use '\' as folder separator: rebuilt under part names.
    {"issue_530.xlsx", "rebuilt"},
    // An encrypted package (a compound file, no ZIP archive at all).
    {"pass_protected.xlsx", "unsafe OOXML package: invalid_zip_directory"},
};

TEST(AdmissionCorpus, EveryPackageComesBackUnchanged) {
    const auto files = packages();
    if (files.empty()) GTEST_SKIP() << "no corpus at ../shared/corpus";
    for (const fs::path& p : files) {
        const base::Bytes bytes = read_file(p);
        auto r = admission::with_part_entry_names(bytes, {});
        if (auto it = kExceptions.find(p.filename().string()); it != kExceptions.end()) {
            EXPECT_EQ(r ? (r->is_borrowed() ? "unchanged" : "rebuilt") : r.error().to_string(), it->second) << p;
            continue;
        }
        ASSERT_TRUE(r) << p << ": " << r.error().to_string();
        EXPECT_TRUE(r->is_borrowed()) << p;
        EXPECT_EQ(r->bytes().data(), bytes.data()) << p;
        EXPECT_EQ(r->bytes().size(), bytes.size()) << p;
    }
}

TEST(AdmissionCorpus, BackslashNamesAreRebuilt) {
    const auto files = packages();
    if (files.empty()) GTEST_SKIP() << "no corpus at ../shared/corpus";
    for (const fs::path& p : files) {
        const base::Bytes bytes = read_file(p);
        auto original = zip::Archive::open(bytes);
        if (!original) continue;  // not a ZIP archive (listed above)
        if (std::ranges::none_of(original->entries(),
                                 [](const zip::Entry& e) { return e.name.find('/') != std::string::npos; }))
            continue;
        const base::Bytes damaged = with_backslashes(*original);
        auto r = admission::with_part_entry_names(damaged, {});
        ASSERT_TRUE(r) << p << ": " << r.error().to_string();
        ASSERT_FALSE(r->is_borrowed()) << p;
        auto rebuilt = zip::Archive::open(r->bytes());
        ASSERT_TRUE(rebuilt) << p;
        ASSERT_EQ(rebuilt->size(), original->size()) << p;
        for (std::size_t i = 0; i < original->size(); ++i) {
            EXPECT_EQ(rebuilt->entry(i).name, original->entry(i).name) << p;
            auto a = rebuilt->read_raw(i);
            auto b = original->read_raw(i);
            ASSERT_TRUE(a && b) << p << " " << original->entry(i).name;
            EXPECT_EQ(*a, *b) << p << " " << original->entry(i).name;
            EXPECT_EQ(rebuilt->entry(i).crc32(), original->entry(i).crc32()) << p;
        }
    }
}

}  // namespace
