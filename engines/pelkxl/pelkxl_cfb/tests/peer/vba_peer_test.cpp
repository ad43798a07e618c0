// VBA projects read here against libgsf's `gsf-vba-dump`: the projects of the
// corpus workbooks, and a project written here with its dir-stream writer and
// compressor. Projects seeded and edited here go into corpus workbooks, which
// gsf-vba-dump lists and LibreOffice imports into Basic.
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
#include "pelkxl_cfb/vba/modules.hpp"
#include "pelkxl_cfb/vba/seed.hpp"
#include "../vba_fixture.hpp"

namespace fs = std::filesystem;
namespace io = pelkxl_cfb::vba::io;
namespace modules = pelkxl_cfb::vba::modules;
namespace seed = pelkxl_cfb::vba::seed;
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

// The modules as the listing of a project gives them.
std::vector<DumpedModule> inspected(const Bytes& project) {
    std::vector<DumpedModule> out;
    auto listed = modules::inspect_bounded_vba_project(project, 1048832, 8912896);
    EXPECT_TRUE(listed) << listed.error().to_string();
    if (!listed) return out;
    for (const auto& m : listed->modules) out.push_back({m.name, m.source.value_or("")});
    return out;
}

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
            const auto theirs = gsf_modules(e.path());
            expect_same(our_modules(project), theirs, e.path().filename().string());
            expect_same(inspected(project), theirs, "listing " + e.path().filename().string());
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

namespace {

void write_file(const fs::path& p, const Bytes& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One Basic module as LibreOffice stores it in an ods package.
struct BasicModule {
    std::string name;
    std::string type;  // script:moduleType
    std::string body;
};

std::string attribute(const std::string& xml, const std::string& name) {
    const std::size_t at = xml.find(name + "=\"");
    if (at == std::string::npos) return {};
    const std::size_t start = at + name.size() + 2;
    return xml.substr(start, xml.find('"', start) - start);
}

std::vector<BasicModule> basic_modules(const fs::path& ods) {
    std::vector<BasicModule> out;
    auto archive = base::zip::Archive::open(base::share(read_file(ods)));
    EXPECT_TRUE(archive) << ods;
    if (!archive) return out;
    const std::string prefix = "Basic/VBAProject/";
    for (const auto& e : archive->entries()) {
        if (!e.name.starts_with(prefix) || e.name.ends_with("script-lb.xml")) continue;
        const std::string xml = base::to_string(*archive->read(e.index));
        const std::size_t open = xml.find('>', xml.find("<script:module"));
        const std::size_t close = xml.rfind("</script:module>");
        out.push_back({attribute(xml, "script:name"), attribute(xml, "script:moduleType"),
                       open == std::string::npos || close == std::string::npos ? std::string()
                                                                               : xml.substr(open + 1, close - open - 1)});
    }
    std::sort(out.begin(), out.end(), [](const BasicModule& a, const BasicModule& b) { return a.name < b.name; });
    return out;
}

// The code lines of a source: without attribute lines, line breaks as LF.
std::vector<std::string> code_lines(const std::string& source) {
    std::vector<std::string> out;
    std::string line;
    for (std::size_t i = 0; i <= source.size(); ++i) {
        if (i == source.size() || source[i] == '\n' || source[i] == '\r') {
            if (!line.empty() && !line.starts_with("Attribute ")) out.push_back(line);
            line.clear();
            continue;
        }
        line += source[i];
    }
    return out;
}

Bytes edited_project() {
    const std::vector<seed::VbaHostModule> hosts = {{"ThisWorkbook", seed::VbaHostKind::Workbook},
                                                    {"Sheet1", seed::VbaHostKind::Worksheet},
                                                    {"Sheet2", seed::VbaHostKind::Worksheet},
                                                    {"Chart1", seed::VbaHostKind::Chart}};
    auto p = seed::create_source_only_vba_project("{5A4F3C2B-1D0E-4F6A-8B9C-0D1E2F3A4B5C}", hosts);
    EXPECT_TRUE(p) << p.error().to_string();
    auto a = modules::add_vba_standard_module(*p, "Module1", "Sub Hello()\r\n    MsgBox \"first\"\r\nEnd Sub\r\n");
    EXPECT_TRUE(a) << a.error().to_string();
    auto b = modules::add_vba_standard_module(*a, "Helpers",
                                              "Function Twice(x)\r\n    Twice = 2 * x\r\nEnd Function\r\n");
    EXPECT_TRUE(b) << b.error().to_string();
    auto c = modules::replace_vba_module_source(*b, "Module1",
                                                "Attribute VB_Name = \"Module1\"\r\nSub Hello()\r\n    MsgBox "
                                                "\"replaced \" & Twice(21)\r\nEnd Sub\r\n");
    EXPECT_TRUE(c) << c.error().to_string();
    auto d = modules::remove_vba_worksheet_module(*c, "Sheet2");
    EXPECT_TRUE(d) << d.error().to_string();
    return d ? *d : Bytes();
}

}  // namespace

TEST(VbaPeer, EditedProjectsInCorpusWorkbooks) {
    if (!fs::is_directory(kShared)) GTEST_SKIP() << "corpus not found";
    if (!have_gsf()) GTEST_SKIP() << "gsf-vba-dump not installed";
    const bool have_office = run("command -v soffice").size() > 0;
    const Bytes project = edited_project();
    const std::vector<DumpedModule> ours = inspected(project);
    std::vector<std::string> names;
    for (const auto& m : ours) names.push_back(m.name);
    ASSERT_EQ(names, (std::vector<std::string>{"Helpers", "Module1", "ThisWorkbook", "Sheet1", "Chart1"}));
    EXPECT_NE(ours[1].source.find("replaced"), std::string::npos);

    const fs::path dir = fs::temp_directory_path() / ("vba_ops_peer_" + std::to_string(getpid()));
    fs::create_directories(dir);
    write_file(dir / "vbaProject.bin", project);
    int books = 0;
    for (const char* book : {"any_sheets.xlsx", "date.xlsx", "errors.xlsx"}) {
        const fs::path source = kShared / "spreadsheets-mixed" / book;
        if (!fs::exists(source)) continue;
        const std::string stem = fs::path(book).stem().string();
        const fs::path package = dir / (stem + ".xlsm");
        run("/usr/bin/python3 tests/peer/xlsm_harness.py '" + source.string() + "' '" + (dir / "vbaProject.bin").string() +
            "' '" + package.string() + "' 2>&1");
        ASSERT_TRUE(fs::exists(package)) << book;
        ++books;
        expect_same(ours, gsf_modules(package), book);
        if (!have_office) continue;
        run("timeout 300 soffice -env:UserInstallation=file://" + (dir / "profile").string() +
            " --headless --convert-to ods --outdir '" + (dir / "ods").string() + "' '" + package.string() +
            "' >/dev/null 2>&1");
        const std::vector<BasicModule> basic = basic_modules(dir / "ods" / (stem + ".ods"));
        ASSERT_EQ(basic.size(), ours.size()) << book;
        for (const auto& b : basic) {
            auto m = std::find_if(ours.begin(), ours.end(), [&](const DumpedModule& d) { return d.name == b.name; });
            ASSERT_NE(m, ours.end()) << book << " " << b.name;
            const bool standard = b.name == "Helpers" || b.name == "Module1";
            EXPECT_EQ(b.type, standard ? "normal" : "document") << book << " " << b.name;
            std::string body = b.body;
            for (const auto& [from, to] : {std::pair{"&quot;", "\""}, {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}})
                for (std::size_t at; (at = body.find(from)) != std::string::npos;)
                    body.replace(at, std::string_view(from).size(), to);
            for (const auto& line : code_lines(m->source))
                EXPECT_NE(body.find(line), std::string::npos) << book << " " << b.name << ": " << line;
        }
    }
    fs::remove_all(dir);
    EXPECT_GT(books, 0);
}
