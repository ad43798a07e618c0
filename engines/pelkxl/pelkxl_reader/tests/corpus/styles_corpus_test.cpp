// The styles part of every workbook of the shared corpus read by
// read_styles_part beside the spreadsheet core's streaming readers of cell
// formats and number formats: ids and codes agree, except where
// styles_differences.txt lists a file with its reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "base/zip.hpp"
#include "pelkxl_core/styles.hpp"
#include "pelkxl_reader/xlsx/styles.hpp"
#include "test_support/corpus.hpp"
#include "../listed_files.hpp"

namespace {

namespace fs = std::filesystem;
namespace rs = pelkxl_reader::xlsx::styles;

// The ids the core reads (it leaves xfId at 0).
std::string ids(const rs::XfEntry& x) {
    return std::to_string(x.num_fmt_id) + "/" + std::to_string(x.font_id) + "/" + std::to_string(x.fill_id) + "/" +
           std::to_string(x.border_id);
}

// The first difference between the two readings, or "".
std::string difference(base::ByteView part) {
    auto ours = rs::read_styles_part(part);
    const auto xfs = pelkxl_core::styles::parse_cellxfs(part);
    const auto fmts = pelkxl_core::styles::parse_num_fmts(part);
    if (!ours || !fmts) return !ours ? "ours failed: " + ours.error().to_string() : "core failed";
    if (ours->cell_xfs.size() != xfs.size())
        return "cell formats: " + std::to_string(ours->cell_xfs.size()) + " vs " + std::to_string(xfs.size());
    for (std::size_t i = 0; i < xfs.size(); ++i) {
        if (ids(ours->cell_xfs[i]) != ids(xfs[i])) return "cell format " + std::to_string(i);
    }
    if (ours->num_fmts != *fmts) return "number formats";
    return "";
}

TEST(StylesCorpus, ReaderAndCoreAgree) {
    const fs::path root = PELK_SOURCE_ROOT "/../shared/corpus";
    std::map<std::string, std::string> got;
    int parts = 0;
    for (const char* folder : {"xlsx-excel", "spreadsheets-mixed"}) {
        for (const fs::path& p : test_support::corpus::files_with(root / folder, {".xlsx", ".xlsm"})) {
            auto archive = base::zip::Archive::open(base::share(test_support::corpus::read_bytes(p)));
            if (!archive) continue;
            auto index = archive->find("xl/styles.xml");
            if (!index) continue;
            auto part = archive->read(*index, 64u << 20);
            if (!part) continue;
            ++parts;
            if (auto d = difference(*part); !d.empty()) got[std::string(folder) + "/" + p.filename().string()] = d;
        }
    }
    if (parts == 0) GTEST_SKIP() << "no corpus at ../shared/corpus";
    const auto want = listed_files::read(PELK_SOURCE_ROOT "/engines/pelkxl/pelkxl_reader/tests/corpus/styles_differences.txt");
    for (const auto& [file, d] : got) EXPECT_TRUE(want.contains(file)) << file << "\t" << d;
    for (const auto& [file, why] : want) EXPECT_TRUE(got.contains(file)) << "no longer differs: " << file;
}

}  // namespace
