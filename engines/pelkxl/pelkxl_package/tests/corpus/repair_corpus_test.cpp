// Repair over every xlsx and xlsm of the shared corpus: each comes back
// unrepaired, as a copy of its input, unless listed below with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "pelkxl_package/repair.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pelkxl_package;

std::vector<fs::path> workbooks() {
    const fs::path root = PELK_SOURCE_ROOT "/../shared/corpus";
    std::vector<fs::path> out;
    if (!fs::is_directory(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".xlsx" || ext == ".xlsm")) out.push_back(e.path());
    }
    std::ranges::sort(out);
    return out;
}

base::Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return base::Bytes(std::istreambuf_iterator<char>(in), {});
}

// The workbooks that do not come back unrepaired: the repair codes made, or
// the refusal.
const std::map<std::string, std::string> kExceptions = {
    // An entry whose content does not match its recorded CRC-32 (unzip -t agrees).
    {"issue252.xlsx", "unsafe OOXML package: invalid_zip_directory"},
    // Entry names written with backslashes as folder separators.
    {"issue_530.xlsx", "backslash_part_name"},
    // An encrypted package: a compound file.
    {"pass_protected.xlsx", "unsafe OOXML package: encrypted_package_presented_as_plain"},
};

TEST(RepairCorpus, EveryWorkbookComesBackUnrepaired) {
    const auto files = workbooks();
    if (files.empty()) GTEST_SKIP() << "no corpus at ../shared/corpus";
    for (const fs::path& p : files) {
        const base::Bytes bytes = read_file(p);
        auto r = repair::repair_xlsx_bytes(bytes, {});
        std::string got;
        if (!r) {
            got = r.error().to_string();
        } else if (r->repaired) {
            for (const auto& e : r->repairs) {
                if (got.find(e.code) == std::string::npos) got += std::string(got.empty() ? "" : " ") + std::string(e.code);
            }
        } else {
            EXPECT_EQ(r->bytes, bytes) << p;
        }
        auto it = kExceptions.find(p.filename().string());
        EXPECT_EQ(got, it == kExceptions.end() ? "" : it->second) << p;
    }
}

}  // namespace
