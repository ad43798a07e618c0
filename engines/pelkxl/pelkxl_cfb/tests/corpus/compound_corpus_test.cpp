// The compound files of the spreadsheet corpus: strict opening, the workbook
// stream of every xls, and the VBA projects of the macro-enabled workbooks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "base/cfb.hpp"
#include "base/zip.hpp"
#include "pelkxl_cfb/compound.hpp"
#include "pelkxl_cfb/vba/io.hpp"

namespace fs = std::filesystem;
namespace cfb = base::cfb;
namespace compound = pelkxl_cfb::compound;
using base::Bytes;

namespace {

const fs::path kCorpus = fs::path(PELK_SOURCE_ROOT) / ".." / "shared" / "corpus" / "spreadsheets-mixed";

Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(CompoundCorpus, XlsWorkbookStreamsAndVbaProjects) {
    if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "corpus not found at " << kCorpus;
    int xls = 0, projects = 0;
    for (const auto& e : fs::directory_iterator(kCorpus)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() == ".xls") {
            Bytes bytes = read_file(e.path());
            auto workbook = compound::read_workbook_stream(bytes);
            // Files that are no compound file, and a deliberately damaged one
            // whose workbook chain ends early: reported, never returned in part.
            const bool compound_file = bytes.size() >= 8 && bytes[0] == 0xD0 && bytes[1] == 0xCF;
            if (!compound_file || name.starts_with("OOM_alloc3")) {
                // The "/Book" attempt's error is the one reported.
                ASSERT_FALSE(workbook) << name;
                EXPECT_EQ(workbook.error().kind, compound_file ? cfb::ErrorKind::NotFound : cfb::ErrorKind::Invalid) << name;
                continue;
            }
            ASSERT_TRUE(workbook) << name << ": " << workbook.error().message;
            // A BIFF workbook stream starts with a BOF record.
            ASSERT_GE(workbook->size(), 4u) << name;
            EXPECT_EQ((*workbook)[0], 0x09) << name;
            ++xls;
        } else if (e.path().extension() == ".xlsm") {
            auto archive = base::zip::Archive::open(base::share(read_file(e.path())));
            ASSERT_TRUE(archive) << name;
            auto index = archive->find("xl/vbaProject.bin");
            if (!index) continue;
            Bytes project = *archive->read(*index);
            // Every edit opens the project strictly, and ends with a rebuild.
            auto strict = cfb::File::open(project, {cfb::Validation::Strict, {}});
            ASSERT_TRUE(strict) << name << ": " << strict.error().message;
            EXPECT_TRUE(strict->exists("/VBA/dir")) << name;
            EXPECT_TRUE(strict->exists("/PROJECT")) << name;
            auto rebuilt = pelkxl_cfb::vba::io::rebuild_compound_file(strict->take_bytes());
            ASSERT_TRUE(rebuilt) << name << ": " << rebuilt.error().message;
            auto dir = compound::read_stream(*rebuilt, "/VBA/dir");
            ASSERT_TRUE(dir) << name;
            EXPECT_EQ(*dir, *compound::read_stream(project, "/VBA/dir")) << name;
            ++projects;
        }
    }
    EXPECT_GT(xls, 0);
    EXPECT_GT(projects, 0);
}
