// The admission against Python's zipfile and Info-ZIP zip: every ZIP-based
// workbook of the shared corpus lists the entry names and sizes zipfile
// lists, and archives those programs write (ZIP64, comments, prepended
// stubs, repeated and code page 437 names) fare as they should.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/zip.hpp"
#include "pelkxl_reader/package_admission.hpp"
#include "pelkxl_reader/xlsx/archive.hpp"
#include "test_support/corpus.hpp"
#include "test_support/peer.hpp"

namespace {

namespace fs = std::filesystem;
namespace peer = test_support::peer;
using namespace pelkxl_reader;

const fs::path kCorpus = PELK_SOURCE_ROOT "/../shared/corpus";

// One listing line per entry: "name<TAB>size<TAB>compressed size".
std::string our_listing(const base::Bytes& bytes) {
    auto archive = package_admission::open_zip_bytes(bytes);
    if (!archive) return "error: " + archive.error().message;
    auto entries = package_admission::list_zip_entries(*archive);
    if (!entries) return "error: " + std::string(entries.error().code());
    std::string out;
    for (const auto& e : *entries)
        out += e.name + "\t" + std::to_string(e.uncompressed_size) + "\t" + std::to_string(e.compressed_size) + "\n";
    return out;
}

// zipfile's listings of `files`, in the same form, each after a line "== path".
std::map<std::string, std::string> python_listings(const std::vector<fs::path>& files, const fs::path& dir) {
    std::string list;
    for (const auto& f : files) list += fs::absolute(f).string() + "\n";
    peer::write_file(dir / "files.txt", list);
    peer::write_file(dir / "list.py", R"(import sys, zipfile
for path in open(sys.argv[1]).read().split('\n'):
    if not path: continue
    print('== ' + path)
    with zipfile.ZipFile(path) as z:
        for i in z.infolist():
            print('%s\t%d\t%d' % (i.filename, i.file_size, i.compress_size))
)");
    const auto run = peer::run("/usr/bin/python3 " + (dir / "list.py").string() + " " + (dir / "files.txt").string());
    EXPECT_EQ(run.status, 0);
    std::map<std::string, std::string> out;
    std::istringstream in(run.out);
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.starts_with("== ")) {
            current = line.substr(3);
            out[current];
        } else {
            out[current] += line + "\n";
        }
    }
    return out;
}

TEST(AdmissionPeer, CorpusListingsMatchZipfile) {
    if (!peer::executable("/usr/bin/python3")) GTEST_SKIP() << "no python3";
    std::vector<fs::path> files;
    for (const char* folder : {"xlsx-excel", "spreadsheets-mixed"}) {
        for (const fs::path& p :
             test_support::corpus::files_with(kCorpus / folder, {".xlsx", ".xlsm", ".xlsb", ".ods"})) {
            const auto bytes = test_support::corpus::read_bytes(p);
            if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == 'K') files.push_back(p);
        }
    }
    if (files.empty()) GTEST_SKIP() << "no corpus at ../shared/corpus";
    peer::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const auto theirs = python_listings(files, dir.path());
    for (const fs::path& p : files) {
        const base::Bytes bytes = test_support::corpus::read_bytes(p);
        EXPECT_TRUE(package_admission::preflight_zip_directory(bytes)) << p;
        auto it = theirs.find(fs::absolute(p).string());
        ASSERT_NE(it, theirs.end()) << p;
        EXPECT_EQ(our_listing(bytes), it->second) << p;
    }
}

std::string preflight(const base::Bytes& bytes) {
    auto r = package_admission::preflight_zip_directory(bytes);
    if (r) return "none";
    if (r.error().is_unreadable()) return "unreadable";
    return std::string(r.error().verdict->code());
}

std::string open_book(const base::Bytes& bytes) {
    auto a = xlsx::archive::open_book_archive(workbook_bytes::BookSource::from_bytes(base::share(bytes)));
    if (!a) return a.error().to_string();
    if (auto r = xlsx::archive::preflight_package_xml(*a, {}); !r) return r.error().to_string();
    return "ok";
}

TEST(AdmissionPeer, ArchivesOfZipAndZipfile) {
    if (!peer::executable("/usr/bin/python3") || !peer::executable("/usr/bin/zip")) GTEST_SKIP() << "no python3 or zip";
    peer::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const fs::path d = dir.path();
    fs::create_directories(d / "src" / "xl");
    peer::write_file(d / "src" / "[Content_Types].xml", "<Types/>");
    peer::write_file(d / "src" / "xl" / "workbook.xml", "<workbook>" + std::string(5000, ' ') + "</workbook>");
    peer::write_file(d / "src" / "xl" / "styles.xml", "<styleSheet/>");
    peer::write_file(d / "stub.bin", "MZ" + std::string(4000, '\x90'));
    peer::write_file(d / "comment.txt", "a comment written by zip\n");
    peer::write_file(d / "make.py", R"(import sys, zipfile
out = sys.argv[1]
def write(name, entries, comment=b'', zip64=False):
    with zipfile.ZipFile(out + '/' + name, 'w', zipfile.ZIP_DEFLATED) as z:
        for n, data in entries:
            with z.open(zipfile.ZipInfo(n), 'w', force_zip64=zip64) as f:
                f.write(data)
        z.comment = comment
base = [('[Content_Types].xml', b'<Types/>'), ('xl/workbook.xml', b'<workbook/>')]
write('py_plain.zip', base)
write('py_zip64.zip', base, zip64=True)
write('py_comment.zip', base, comment=b'c' * 40000)
import warnings
warnings.simplefilter('ignore')
write('py_duplicate.zip', base + [('xl/workbook.xml', b'<workbook/>')])
write('py_case.zip', base + [('XL/Workbook.xml', b'<workbook/>')])
write('py_two_roots.zip', base + [('xl/bad.xml', b'<a/><b/>')])
)");
    const std::string cd = "cd " + d.string() + "/src && ";
    const std::vector<std::string> commands = {
        "/usr/bin/python3 " + (d / "make.py").string() + " " + d.string(),
        cd + "zip -qrX ../zip_plain.zip '[Content_Types].xml' xl",
        cd + "zip -qrX -fz ../zip_zip64.zip '[Content_Types].xml' xl",
        cd + "zip -qrX -z ../zip_comment.zip '[Content_Types].xml' xl < ../comment.txt",
        "cat " + (d / "stub.bin").string() + " " + (d / "zip_plain.zip").string() + " > " + (d / "zip_sfx.zip").string(),
        "cp " + (d / "zip_sfx.zip").string() + " " + (d / "zip_sfx_adjusted.zip").string() + " && zip -qA " +
            (d / "zip_sfx_adjusted.zip").string(),
        // A name in code page 437 (0x81 is u with diaeresis), written as raw bytes by zip.
        cd + "printf '<a/>' > \"$(printf 'xl/\\201.xml')\" && zip -qrX ../zip_cp437.zip xl",
    };
    for (const std::string& c : commands) ASSERT_EQ(peer::run(c + " 2>&1").status, 0) << c;
    const struct {
        const char* file;
        const char* preflight;
        const char* open;
    } cases[] = {
        {"py_plain.zip", "none", "ok"},
        {"py_zip64.zip", "none", "ok"},
        {"py_comment.zip", "none", "ok"},
        {"py_duplicate.zip", "duplicate_part_name", "unsafe OOXML package: duplicate_part_name"},
        {"py_case.zip", "none", "unsafe OOXML package: case_colliding_part_name"},
        {"py_two_roots.zip", "none", "in part xl/bad.xml: multiple XML document roots"},
        {"zip_plain.zip", "none", "ok"},
        {"zip_zip64.zip", "none", "ok"},
        {"zip_comment.zip", "none", "ok"},
        {"zip_sfx.zip", "none", "ok"},
        {"zip_sfx_adjusted.zip", "none", "ok"},
        {"zip_cp437.zip", "none", "ok"},
    };
    std::vector<fs::path> files;
    for (const auto& c : cases) files.push_back(d / c.file);
    const auto theirs = python_listings(files, d);
    for (const auto& c : cases) {
        const auto bytes = test_support::corpus::read_bytes(d / c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        EXPECT_EQ(preflight(bytes), c.preflight) << c.file;
        EXPECT_EQ(open_book(bytes), c.open) << c.file;
        EXPECT_EQ(our_listing(bytes), theirs.at(fs::absolute(d / c.file).string())) << c.file;
    }
    auto cp437 = xlsx::archive::open_book_archive(
        workbook_bytes::BookSource::from_bytes(base::share(test_support::corpus::read_bytes(d / "zip_cp437.zip"))));
    ASSERT_TRUE(cp437);
    EXPECT_EQ(xlsx::archive::entry_names(*cp437).back(), "xl/\xC3\xBC.xml");
}

}  // namespace
