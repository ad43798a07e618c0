// Archives rebuilt by admission and repaired by repair, made from corpus
// workbooks with backslash names, a duplicated entry and control bytes put
// in, are checked by unzip, 7z and Python's zipfile; repaired workbooks open
// in openpyxl and convert with LibreOffice to the same text as the originals.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/zip.hpp"
#include "pelkxl_package/admission.hpp"
#include "pelkxl_package/repair.hpp"

namespace {

namespace fs = std::filesystem;
namespace zip = base::zip;
using namespace pelkxl_package;

const fs::path kCorpus = PELK_SOURCE_ROOT "/../shared/corpus/xlsx-excel";

base::Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return base::Bytes(std::istreambuf_iterator<char>(in), {});
}
void write_file(const fs::path& p, base::ByteView b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::pair<int, std::string> run(const std::string& command) {
    std::string out;
    FILE* f = popen((command + " 2>&1").c_str(), "r");
    if (!f) return {-1, ""};
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    const int status = pclose(f);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}
bool have(const std::string& tool) { return run("command -v " + tool).first == 0; }

struct TempDir {
    fs::path path;
    TempDir() {
        std::string t = (fs::temp_directory_path() / "pelk_package_peer_XXXXXX").string();
        path = mkdtemp(t.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

// The workbook with '\' for '/' in every name, its workbook part twice and a
// control byte after the end of every worksheet.
base::Bytes damaged(const zip::Archive& a) {
    zip::Writer w;
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::string name = a.entry(i).name;
        std::ranges::replace(name, '/', '\\');
        if (a.entry(i).name.starts_with("xl/worksheets/sheet")) {
            auto content = a.read(i);
            EXPECT_TRUE(content);
            content->push_back(0x01);
            EXPECT_TRUE(w.add({.name = name}, *content));
        } else {
            EXPECT_TRUE(w.copy_raw(a, i, name));
        }
        if (a.entry(i).name == "xl/workbook.xml") {
            EXPECT_TRUE(w.copy_raw(a, i, "xl/workbook.xml"));
        }
    }
    EXPECT_TRUE(w.finish());
    return w.take_bytes();
}

std::vector<fs::path> sample() {
    std::vector<fs::path> out;
    if (!fs::is_directory(kCorpus)) return out;
    for (const auto& e : fs::directory_iterator(kCorpus)) {
        if (e.path().extension() == ".xlsx") out.push_back(e.path());
    }
    std::ranges::sort(out);
    if (out.size() > 6) out.resize(6);
    return out;
}

TEST(PackagePeer, RebuiltAndRepairedArchivesPassTheTools) {
    const auto files = sample();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << kCorpus;
    if (!have("unzip") || !have("7z") || !have("python3")) GTEST_SKIP() << "unzip, 7z or python3 missing";
    TempDir dir;
    std::vector<std::string> repaired;
    for (const fs::path& p : files) {
        const base::Bytes original = read_file(p);
        auto archive = zip::Archive::open(original);
        ASSERT_TRUE(archive) << p;
        const base::Bytes bad = damaged(*archive);
        const std::string stem = p.stem().string();

        auto r = repair::repair_xlsx_bytes(bad, {});
        ASSERT_TRUE(r) << p << ": " << r.error().to_string();
        ASSERT_TRUE(r->repaired) << p;
        const fs::path out = dir.path / (stem + ".repaired.xlsx");
        write_file(out, r->bytes);
        repaired.push_back(out.string());

        // Admission's rebuild of the renamed archive (the duplicate is refused
        // by the guard there, so it is left out).
        zip::Writer w;
        for (std::size_t i = 0; i < archive->size(); ++i) {
            std::string name = archive->entry(i).name;
            std::ranges::replace(name, '/', '\\');
            ASSERT_TRUE(w.copy_raw(*archive, i, name));
        }
        ASSERT_TRUE(w.finish());
        const base::Bytes renamed = w.take_bytes();
        auto rebuilt = admission::with_part_entry_names(renamed, {});
        ASSERT_TRUE(rebuilt) << p << ": " << rebuilt.error().to_string();
        write_file(dir.path / (stem + ".rebuilt.xlsx"), rebuilt->bytes());
    }
    for (const auto& e : fs::directory_iterator(dir.path)) {
        const std::string f = e.path().string();
        auto [u, ulog] = run("unzip -tqq '" + f + "'");
        EXPECT_EQ(u, 0) << f << ulog;
        auto [s, slog] = run("7z t '" + f + "'");
        EXPECT_EQ(s, 0) << f << slog;
        auto [z, zlog] = run("python3 -c \"import sys,zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)\" '" + f + "'");
        EXPECT_EQ(z, 0) << f << zlog;
    }
    if (run("python3 -c 'import openpyxl'").first == 0) {
        for (const std::string& f : repaired) {
            auto [o, olog] = run("python3 -c \"import sys,openpyxl; openpyxl.load_workbook(sys.argv[1])\" '" + f + "'");
            EXPECT_EQ(o, 0) << f << olog;
        }
    }
}

TEST(PackagePeer, RepairedWorkbooksConvertLikeTheOriginals) {
    const auto files = sample();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << kCorpus;
    if (!have("soffice")) GTEST_SKIP() << "LibreOffice not installed";
    TempDir dir;
    fs::create_directories(dir.path / "a");
    fs::create_directories(dir.path / "b");
    std::vector<std::string> stems;
    for (std::size_t k = 0; k < std::min<std::size_t>(files.size(), 2); ++k) {
        const base::Bytes original = read_file(files[k]);
        auto archive = zip::Archive::open(original);
        ASSERT_TRUE(archive);
        auto r = repair::repair_xlsx_bytes(damaged(*archive), {});
        ASSERT_TRUE(r) << r.error().to_string();
        const std::string name = files[k].filename().string();
        write_file(dir.path / "a" / name, original);
        write_file(dir.path / "b" / name, r->bytes);
        stems.push_back(files[k].stem().string());
    }
    const std::string profile = "-env:UserInstallation=file://" + (dir.path / "profile").string();
    for (const char* side : {"a", "b"}) {
        auto [status, log] = run("cd '" + (dir.path / side).string() + "' && timeout 180 soffice " + profile +
                                 " --headless --norestore --convert-to csv --outdir out *.xlsx");
        ASSERT_EQ(status, 0) << log;
    }
    for (const std::string& stem : stems) {
        const base::Bytes a = read_file(dir.path / "a" / "out" / (stem + ".csv"));
        const base::Bytes b = read_file(dir.path / "b" / "out" / (stem + ".csv"));
        EXPECT_FALSE(a.empty()) << stem;
        EXPECT_EQ(a, b) << stem;
    }
}

}  // namespace
