// Spliced parts are well-formed for xmllint; packages written from an overlay
// open in Python's zipfile and in LibreOffice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../corpus/agent_edits.hpp"
#include "base/zip.hpp"
#include "pelkrender_agent/package.hpp"

namespace fs = std::filesystem;
namespace pkg = pelkrender_agent::package;
namespace xml = pelkrender_agent::xml;
namespace zip = base::zip;

namespace {

const fs::path kData = fs::path(PELK_TEST_DATA) / "agent";
const fs::path kCorpus = fs::path(PELK_SOURCE_ROOT) / ".." / "shared" / "corpus";

struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("pelk_agent_peer_" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

void write_file(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs a shell command; returns its exit status and standard output.
std::pair<int, std::string> run(const std::string& command) {
    std::string out;
    FILE* f = ::popen(command.c_str(), "r");
    if (!f) return {-1, out};
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    const int status = ::pclose(f);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// "tiny.xlsx" -> "edited-xlsx.xlsx": distinct stems, so the PDFs do not collide.
std::string edited_name(std::string_view file) {
    const std::string ext(file.substr(file.rfind('.') + 1));
    return "edited-" + ext + "." + ext;
}

bool have(const char* program) { return run(std::string("command -v ") + program + " >/dev/null 2>&1").first == 0; }

// Splices every XML part of a package into files under `dir`; returns how many.
std::size_t splice_parts(const fs::path& file, const fs::path& dir) {
    const std::string input = agent_test::read_file(file);
    auto package = pkg::Package::read(base::as_bytes(input));
    if (!package) return 0;
    std::size_t count = 0;
    for (const auto& entry : package->entries) {
        if (!agent_test::is_xml_part(entry.name) || entry.name.ends_with(".vml")) continue;
        const std::string_view text = base::as_text(entry.bytes);
        auto doc = xml::parse(text, entry.name);
        if (!doc) continue;
        auto after = agent_test::splice_and_check(text, *doc, entry.name);
        if (!after) continue;
        write_file(dir / file.stem() / (std::to_string(count) + ".xml"), *after);
        ++count;
    }
    return count;
}

// Replaces the content of the first element named `name` (with `attr`="value" when given).
std::string edit_text(std::string_view part, std::string_view name, std::string_view text,
                      std::pair<std::string_view, std::string_view> attr = {}) {
    auto doc = xml::parse(part, "part");
    EXPECT_TRUE(doc);
    for (const xml::Element e : doc->elements()) {
        if (e.name() != name) continue;
        if (!attr.first.empty()) {
            if (!e.parent() || doc->element(*e.parent()).attr(attr.first) != attr.second) continue;
        }
        auto out = xml::splice(part, {xml::Edit{e.open_end(), e.close_start(), base::to_bytes(xml::escape(text))}});
        EXPECT_TRUE(out);
        return std::string(base::as_text(*out));
    }
    ADD_FAILURE() << "no element " << name;
    return std::string(part);
}

}  // namespace

TEST(AgentPeer, SplicedPartsAreWellFormedForXmllint) {
    if (!have("xmllint")) GTEST_SKIP() << "xmllint not installed";
    TempDir tmp;
    std::size_t files = 0;
    for (const char* name : {"tiny.xlsx", "tiny.docx", "tiny.pptx"}) {
        const std::size_t n = splice_parts(kData / name, tmp.path);
        EXPECT_GT(n, 3u) << name;
        files += n;
    }
    if (fs::is_directory(kCorpus)) {
        // Every 25th corpus package as well.
        std::vector<fs::path> all;
        for (const auto& e : fs::recursive_directory_iterator(kCorpus)) {
            const auto ext = e.path().extension();
            if (e.is_regular_file() && (ext == ".xlsx" || ext == ".docx" || ext == ".pptx")) all.push_back(e.path());
        }
        std::sort(all.begin(), all.end());
        for (std::size_t i = 0; i < all.size(); i += 25) files += splice_parts(all[i], tmp.path / "corpus" / std::to_string(i));
    }
    ASSERT_FALSE(::testing::Test::HasFailure());
    const auto [status, out] =
        run("find '" + tmp.path.string() + "' -name '*.xml' -print0 | xargs -0 xmllint --noout 2>&1");
    EXPECT_EQ(status, 0) << out;
    std::printf("xmllint checked %zu spliced parts\n", files);
}

TEST(AgentPeer, OverlayPackagesOpenInZipfileAndLibreOffice) {
    TempDir tmp;
    struct Case {
        const char* file;
        const char* part;
        const char* element;
        const char* text;
        std::pair<std::string_view, std::string_view> parent_attr;
    } cases[] = {
        {"tiny.xlsx", "xl/worksheets/sheet1.xml", "v", "4242", {"r", "B2"}},
        {"tiny.docx", "word/document.xml", "w:t", "Edited & <text>", {}},
        {"tiny.pptx", "ppt/slides/slide1.xml", "a:t", "Edited \"slide\"", {}},
    };
    for (const auto& c : cases) {
        const std::string input = agent_test::read_file(kData / c.file);
        auto package = pkg::Package::read(base::as_bytes(input));
        ASSERT_TRUE(package) << c.file;
        pkg::Overlay overlay;
        overlay.set(c.part, base::to_bytes(edit_text(base::as_text(*package->get(c.part)), c.element, c.text,
                                                     c.parent_attr)));
        overlay.set("customXml/pelk-added.xml", base::to_bytes("<added/>"));
        auto out = overlay.write(*package, base::as_bytes(input));
        ASSERT_TRUE(out) << out.error().message();
        // Order kept, untouched entries byte-identical as stored, the added part last.
        auto before = *zip::Archive::open(base::as_bytes(input));
        auto after = *zip::Archive::open(base::ByteView(*out));
        ASSERT_EQ(after.size(), before.size() + 1);
        for (std::size_t i = 0; i < before.size(); ++i) {
            ASSERT_EQ(after.entry(i).name, before.entry(i).name);
            if (before.entry(i).name != c.part) {
                EXPECT_EQ(*after.read_raw(i), *before.read_raw(i));
            }
        }
        EXPECT_EQ(after.entry(before.size()).name, "customXml/pelk-added.xml");
        write_file(tmp.path / edited_name(c.file), base::as_text(*out));
    }

    if (!have("/usr/bin/python3")) GTEST_SKIP() << "python3 not installed";
    const std::string script =
        "import sys, zipfile\n"
        "for p in sys.argv[1:]:\n"
        "    z = zipfile.ZipFile(p)\n"
        "    bad = z.testzip()\n"
        "    assert bad is None, (p, bad)\n"
        "    print(p.rsplit('/', 1)[1], '|'.join(z.namelist()))\n";
    write_file(tmp.path / "check.py", script);
    std::string files;
    for (const char* name : {"edited-xlsx.xlsx", "edited-docx.docx", "edited-pptx.pptx"}) {
        files += " '" + (tmp.path / name).string() + "'";
    }
    const auto [py_status, py_out] = run("/usr/bin/python3 '" + (tmp.path / "check.py").string() + "' " + files + " 2>&1");
    ASSERT_EQ(py_status, 0) << py_out;
    for (const char* name : {"edited-xlsx.xlsx", "edited-docx.docx", "edited-pptx.pptx"}) {
        auto archive = *zip::Archive::open(base::as_bytes(agent_test::read_file(tmp.path / name)));
        std::string names;
        for (const auto& e : archive.entries()) names += (names.empty() ? "" : "|") + e.name;
        EXPECT_NE(py_out.find(std::string(name) + " " + names + "\n"), std::string::npos) << py_out;
    }

    if (!have("soffice")) GTEST_SKIP() << "LibreOffice not installed";
    const std::string profile = "-env:UserInstallation=file://" + (tmp.path / "lo-profile").string();
    const std::string outdir = (tmp.path / "out").string();
    const auto [pdf_status, pdf_log] =
        run("timeout 180 soffice " + profile + " --headless --convert-to pdf --outdir '" + outdir + "' " + files + " 2>&1");
    EXPECT_EQ(pdf_status, 0) << pdf_log;
    EXPECT_EQ(pdf_log.find("Error"), std::string::npos) << pdf_log;
    for (const char* pdf_name : {"edited-xlsx.pdf", "edited-docx.pdf", "edited-pptx.pdf"}) {
        const std::string pdf = agent_test::read_file(tmp.path / "out" / pdf_name);
        EXPECT_TRUE(pdf.starts_with("%PDF-")) << pdf_name << "\n" << pdf_log;
    }

    // The edited cell value reaches LibreOffice.
    const auto [csv_status, csv_log] = run("timeout 180 soffice " + profile + " --headless --convert-to csv --outdir '" +
                                           outdir + "' '" + (tmp.path / "edited-xlsx.xlsx").string() + "' 2>&1");
    ASSERT_EQ(csv_status, 0) << csv_log;
    const std::string csv = agent_test::read_file(tmp.path / "out" / "edited-xlsx.csv");
    EXPECT_NE(csv.find("Apple,4242,1.25"), std::string::npos) << csv;
}
