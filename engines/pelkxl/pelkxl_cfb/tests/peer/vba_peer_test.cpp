// VBA projects read here against libgsf's `gsf-vba-dump`: the projects of the
// corpus workbooks, and a project written here with its dir-stream writer and
// compressor.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/zip.hpp"
#include "pelkxl_cfb/vba/io.hpp"
#include "../vba_fixture.hpp"

namespace fs = std::filesystem;
namespace io = pelkxl_cfb::vba::io;
using base::Bytes;

namespace {

const fs::path kShared = fs::path(PELK_SOURCE_ROOT) / ".." / "shared" / "corpus";

Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    pclose(pipe);
    return out;
}

struct DumpedModule {
    std::string name;
    std::string source;
};

// The modules `gsf-vba-dump` prints for a package.
std::vector<DumpedModule> gsf_modules(const fs::path& package) {
    const std::string out = run("gsf-vba-dump '" + package.string() + "' 2>/dev/null");
    std::vector<DumpedModule> modules;
    const std::string open = "<module name=\"", cdata = "\">\n<![CDATA[", close = "]]>\n</module>";
    for (std::size_t at = out.find(open); at != std::string::npos; at = out.find(open, at)) {
        const std::size_t name_end = out.find(cdata, at);
        const std::size_t body_end = out.find(close, name_end);
        if (name_end == std::string::npos || body_end == std::string::npos) break;
        modules.push_back({out.substr(at + open.size(), name_end - at - open.size()),
                           out.substr(name_end + cdata.size(), body_end - name_end - cdata.size())});
        at = body_end;
    }
    return modules;
}

std::vector<DumpedModule> our_modules(const Bytes& project) {
    std::vector<DumpedModule> out;
    auto opened = io::open_bounded_vba_project(project);
    EXPECT_TRUE(opened) << opened.error().to_string();
    if (!opened) return out;
    auto count = pelkxl_cfb::vba::model::locate_module_count(opened->dir);
    EXPECT_TRUE(count);
    auto records = io::check_module_identities(opened->dir, count->count);
    EXPECT_TRUE(records) << records.error().to_string();
    if (!records) return out;
    for (const auto& r : *records) {
        auto source = io::read_bounded_module_source(opened->file, r, opened->code_page, 1 << 20);
        EXPECT_TRUE(source) << r.name << ": " << source.error().to_string();
        out.push_back({r.name, source ? *source : std::string()});
    }
    return out;
}

// gsf prints the modules in an order of its own, and may print bytes after a
// module's source: ours must be where it starts.
void expect_same(std::vector<DumpedModule> ours, std::vector<DumpedModule> theirs, const std::string& what) {
    auto by_name = [](const DumpedModule& a, const DumpedModule& b) { return a.name < b.name; };
    std::sort(ours.begin(), ours.end(), by_name);
    std::sort(theirs.begin(), theirs.end(), by_name);
    ASSERT_EQ(ours.size(), theirs.size()) << what;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].name, theirs[i].name) << what;
        EXPECT_FALSE(ours[i].source.empty()) << what << " " << ours[i].name;
        EXPECT_TRUE(theirs[i].source.starts_with(ours[i].source)) << what << " " << ours[i].name;
    }
}

bool have_gsf() { return run("command -v gsf-vba-dump").size() > 0; }

}  // namespace

TEST(VbaPeer, CorpusProjectsMatchGsf) {
    if (!fs::is_directory(kShared)) GTEST_SKIP() << "corpus not found";
    if (!have_gsf()) GTEST_SKIP() << "gsf-vba-dump not installed";
    int projects = 0;
    for (const char* dir : {"spreadsheets-mixed", "xlsx-excel"}) {
        if (!fs::is_directory(kShared / dir)) continue;
        for (const auto& e : fs::directory_iterator(kShared / dir)) {
            if (e.path().extension() != ".xlsm") continue;
            auto archive = base::zip::Archive::open(base::share(read_file(e.path())));
            ASSERT_TRUE(archive) << e.path();
            auto index = archive->find("xl/vbaProject.bin");
            if (!index) continue;
            Bytes project = *archive->read(*index);
            expect_same(our_modules(project), gsf_modules(e.path()), e.path().filename().string());
            ++projects;
        }
    }
    EXPECT_GT(projects, 0);
}

TEST(VbaPeer, WrittenProjectReadsBackInGsf) {
    const fs::path base_package = kShared / "spreadsheets-mixed" / "vba.xlsm";
    if (!fs::exists(base_package)) GTEST_SKIP() << "corpus not found";
    if (!have_gsf()) GTEST_SKIP() << "gsf-vba-dump not installed";
    // Source of several chunks. gsf-vba-dump reads module streams of up to
    // 4,096 compressed bytes right; in longer ones (such as 9 KB of varied
    // lines) it stops near the 4,096th stream byte, although the stream bytes
    // it reads are the ones written and decode in full here.
    std::string long_source = "Attribute VB_Name = \"Module1\"\r\nSub Count()\r\n";
    for (int i = 0; i < 600; ++i) long_source += "    Total = Total + " + std::to_string(i % 10) + "\r\n";
    long_source += "End Sub\r\n";
    vba_fixture::ProjectSpec spec;
    spec.sources[1] = long_source;
    Bytes project = vba_fixture::project(spec);

    const fs::path dir = fs::temp_directory_path() / ("vba_peer_" + std::to_string(getpid()));
    fs::create_directories(dir / "xl");
    fs::copy_file(base_package, dir / "pkg.xlsm", fs::copy_options::overwrite_existing);
    {
        std::ofstream out(dir / "xl" / "vbaProject.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(project.data()), static_cast<std::streamsize>(project.size()));
    }
    run("cd '" + dir.string() + "' && zip -q pkg.xlsm xl/vbaProject.bin");
    auto theirs = gsf_modules(dir / "pkg.xlsm");
    fs::remove_all(dir);
    expect_same({{"ThisWorkbook", spec.sources[0]}, {"Module1", long_source}}, theirs, "written project");
    ASSERT_GT(long_source.size(), 2 * pelkxl_cfb::ovba::kChunkSize);
    EXPECT_EQ(our_modules(project)[1].source, long_source);
}
