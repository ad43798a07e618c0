// Text written by the PDF back end read by outside programs: qpdf checks the
// file, pdffonts lists the embedded subsets, pdftotext extracts the texts,
// and the font programs taken out with mutool pass fontTools and OTS.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "../font_test_util.hpp"
#include "pelkrender_pdf/pdf.hpp"
#include "test_support/peer.hpp"

namespace {

namespace ir = pelkrender_ir;
namespace fs = std::filesystem;
using namespace pelkrender_pdf;
using namespace pdf_font_test;
using test_support::peer::executable;

std::string run(const std::string& cmd, int* status = nullptr) {
    const auto r = test_support::peer::run(cmd + " 2>&1");
    if (status) *status = r.status;
    return r.out;
}

struct Sample {
    std::string name;
    std::string text;
};

// One line per sample, each in its own face; the CJK line is a named face of
// the font set, the others embed their bytes.
ir::document::Document samples_document(const std::vector<Sample>& samples) {
    ir::document::Document doc;
    doc.fonts = {embedded(font_file("LiberationSans-Regular.ttf")),
                 embedded(font_file("NotoSansArabic-ExtraCondensed.ttf")),
                 embedded(font_file("NotoSansDevanagari-Regular.ttf")), named("NotoSerifCJKjp-Regular", "Noto Serif CJK JP")};
    ir::document::Page page{{400, 300}, std::nullopt, {}, {}};
    for (std::size_t i = 0; i < samples.size(); ++i)
        page.ops.push_back(pending(static_cast<std::uint32_t>(i), samples[i].text, 18, {20, 40 + 50.0 * i}));
    doc.pages.push_back(std::move(page));
    return doc;
}

class FontCheck : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* t : {"/usr/bin/qpdf", "/usr/bin/pdffonts", "/usr/bin/pdftotext", "/usr/bin/mutool",
                              "/usr/bin/ots-sanitize"})
            if (!executable(t)) GTEST_SKIP() << t << " is not installed";
        if (!test_support::peer::python_has("fontTools")) GTEST_SKIP() << "fontTools is not installed";
        ASSERT_TRUE(tmp_.ok());
        dir_ = tmp_.path();
    }
    test_support::peer::TempDir tmp_{"pelk_pdf_font_peer"};
    fs::path dir_;
};

TEST_F(FontCheck, SubsetsAreListedExtractedAndSane) {
    const std::vector<Sample> samples = {
        {"latin", "Hello, world"},
        {"arabic", "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"},
        {"devanagari", "\u0928\u092E\u0938\u094D\u0924\u0947"},
        {"cjk", "\u65E5\u672C\u8A9E\u306E\u6587\u7AE0"},
    };
    const auto doc = samples_document(samples);
    auto out = PdfBackend::paint(PdfBackend{}, doc);
    ASSERT_TRUE(out) << out.error().to_string();
    for (const auto& o : out->omissions) ADD_FAILURE() << o.locator << " " << o.reason;
    const fs::path f = dir_ / "text.pdf";
    test_support::peer::write_file(f, base::to_string(std::get<ir::backend::WholeFile>(out->parts.at(0)).bytes));

    int st = 0;
    const std::string q = run("qpdf --check " + f.string(), &st);
    EXPECT_EQ(st, 0) << q;
    EXPECT_NE(q.find("No syntax or stream encoding errors found"), std::string::npos) << q;

    // name type encoding emb sub uni object ID
    const std::string fonts = run("pdffonts " + f.string(), &st);
    ASSERT_EQ(st, 0) << fonts;
    const std::regex row("^([A-Z]{6}\\+\\S+)\\s+(CID TrueType|CID Type 0C(?: \\(OT\\))?)\\s+Identity-H\\s+yes\\s+yes\\s+yes",
                         std::regex::multiline);
    std::size_t rows = 0;
    for (auto it = std::sregex_iterator(fonts.begin(), fonts.end(), row); it != std::sregex_iterator(); ++it) ++rows;
    EXPECT_EQ(rows, samples.size()) << fonts;

    const std::string text = run("pdftotext -layout " + f.string() + " -", &st);
    ASSERT_EQ(st, 0) << text;
    std::size_t at = 0;
    for (const auto& s : samples) {
        // Compare without spaces: layout mode may widen them.
        std::string want, got;
        for (char c : s.text)
            if (c != ' ') want += c;
        for (char c : text.substr(at))
            if (c != ' ') got += c;
        const auto found = got.find(want);
        EXPECT_NE(found, std::string::npos) << s.name << "\n" << text;
        const auto line_end = text.find('\n', at);
        at = line_end == std::string::npos ? text.size() : line_end + 1;
    }

    // Font programs taken out and read back.
    const std::string extracted = run("cd " + dir_.string() + " && mutool extract " + f.string(), &st);
    ASSERT_EQ(st, 0) << extracted;
    std::size_t programs = 0;
    for (const auto& e : fs::directory_iterator(dir_)) {
        const auto ext = e.path().extension().string();
        if (ext != ".ttf" && ext != ".cff" && ext != ".otf") continue;
        ++programs;
        const std::string py = run("/usr/bin/python3 -c \"import sys; from fontTools.ttLib import TTFont; "
                                   "t=TTFont(sys.argv[1]); print(t['maxp'].numGlyphs)\" " +
                                       e.path().string(),
                                   &st);
        EXPECT_EQ(st, 0) << e.path() << "\n" << py;
        const std::string ots = run("ots-sanitize " + e.path().string(), &st);
        EXPECT_EQ(st, 0) << e.path() << "\n" << ots;
    }
    EXPECT_EQ(programs, samples.size());
}

}  // namespace
