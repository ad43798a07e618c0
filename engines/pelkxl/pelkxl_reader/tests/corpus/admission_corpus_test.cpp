// Every workbook of the shared corpus through the admission: every file of
// xlsx-excel and every ZIP-based file of spreadsheets-mixed passes the raw
// directory scan; xlsx and xlsm files are also opened as books and their XML
// preflighted. The files that are refused are listed in refusals.txt with
// the text they are refused with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "pelkxl_reader/package_admission.hpp"
#include "pelkxl_reader/xlsx/archive.hpp"
#include "test_support/corpus.hpp"
#include "../listed_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pelkxl_reader;

const fs::path kCorpus = PELK_SOURCE_ROOT "/../shared/corpus";

bool is_zip(const base::Bytes& b) { return b.size() >= 4 && b[0] == 'P' && b[1] == 'K'; }

std::string outcome(const base::Bytes& bytes, bool book) {
    if (auto r = package_admission::preflight_zip_directory(bytes); !r) {
        if (r.error().is_unreadable()) return "preflight: no readable central directory";
        return "preflight: " + std::string(r.error().verdict->code());
    }
    if (!book) return "ok";
    auto archive = xlsx::archive::open_book_archive(workbook_bytes::BookSource::from_bytes(base::share(bytes)));
    if (!archive) return "open: " + archive.error().to_string();
    if (auto r = xlsx::archive::preflight_package_xml(*archive, {}); !r) return "xml: " + r.error().to_string();
    return "ok";
}

TEST(AdmissionCorpus, EveryWorkbookIsAdmittedOrListed) {
    std::map<std::string, std::string> got;
    std::size_t seen = 0;
    for (const char* folder : {"xlsx-excel", "spreadsheets-mixed"}) {
        for (const fs::path& p : test_support::corpus::files_with(kCorpus / folder, {".xlsx", ".xlsm", ".xlsb", ".ods"})) {
            const base::Bytes bytes = test_support::corpus::read_bytes(p);
            const std::string ext = p.extension().string();
            if (!is_zip(bytes) && std::string(folder) == "spreadsheets-mixed") continue;
            ++seen;
            const std::string o = outcome(bytes, ext == ".xlsx" || ext == ".xlsm");
            if (o != "ok") got[std::string(folder) + "/" + p.filename().string()] = o;
        }
    }
    if (seen == 0) GTEST_SKIP() << "no corpus at ../shared/corpus";
    const auto want = listed_files::read(PELK_SOURCE_ROOT "/engines/pelkxl/pelkxl_reader/tests/corpus/refusals.txt");
    for (const auto& [file, text] : got) {
        auto it = want.find(file);
        EXPECT_TRUE(it != want.end() && it->second == text) << file << "\t" << text;
    }
    for (const auto& [file, text] : want) EXPECT_TRUE(got.contains(file)) << "now admitted: " << file;
}

}  // namespace
