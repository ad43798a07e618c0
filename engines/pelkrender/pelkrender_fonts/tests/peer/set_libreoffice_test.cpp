// LibreOffice converts corpus documents to PDF; the substitutes that pdffonts
// shows for Calibri, Cambria, Arial, Times New Roman and Courier New are the
// faces resolve_with_generic picks for the families the documents ask for.
#include <gtest/gtest.h>

#include "test_support/peer.hpp"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pelkrender_fonts/set.hpp"

namespace pelkrender_fonts::set {
namespace {

namespace fs = std::filesystem;

std::string run(const std::string& command) { return test_support::peer::run(command).out; }

std::string without_spaces(std::string s) {
    std::erase(s, ' ');
    return s;
}

const std::vector<std::string> kFamilies{"Calibri", "Cambria", "Arial", "Times New Roman", "Courier New"};

TEST(FontSetLibreOffice, PdfSubstitutesMatchResolution) {
    const fs::path corpus = fs::path(PELK_SOURCE_ROOT) / ".." / "shared" / "corpus";
    if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus";
    if (run("command -v soffice").empty() || run("command -v pdffonts").empty())
        GTEST_SKIP() << "LibreOffice or pdffonts is not installed";
    const std::vector<std::string> documents{
        "docx/comments-rich-para.docx", "docx/txt-font-props.docx",  "docx/blk-paras-and-tables.docx",
        "docx/blk-inner-content.docx",  "docx/default.docx",         "pptx/txt-font-typeface.pptx",
        "pptx/cht-axis-props.pptx",     "pptx/cht-chart-props.pptx",
    };
    const fs::path work = fs::temp_directory_path() / ("fontset-lo-" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work / "out");
    std::string command = "cd " + work.string() + " && soffice -env:UserInstallation=file://" +
                          (work / "profile").string() + " --headless --convert-to pdf --outdir out";
    for (const auto& d : documents) command += " " + fs::absolute(corpus / d).string();
    run(command + " >/dev/null 2>&1");

    // Our substitute (spaces removed, as in PostScript names) of each family.
    const FontSet& set = bundled_set();
    std::map<std::string, std::string> ours;
    for (const auto& f : kFamilies)
        ours[f] = without_spaces(set.resolve_with_generic(f, FontStyle::Regular, GenericFamily::SansSerif).face->family);

    std::set<std::string> confirmed;
    std::size_t pdfs = 0;
    for (const auto& d : documents) {
        const fs::path pdf = work / "out" / (fs::path(d).stem().string() + ".pdf");
        if (!fs::exists(pdf)) continue;
        ++pdfs;
        // The families the document names anywhere in its parts.
        const std::string xml = run("unzip -p " + fs::absolute(corpus / d).string() + " '*.xml' 2>/dev/null");
        std::vector<std::string> requested;
        for (const auto& f : kFamilies)
            if (xml.find("\"" + f + "\"") != std::string::npos) requested.push_back(f);

        std::istringstream lines(run("pdffonts " + pdf.string() + " 2>/dev/null"));
        std::string line;
        std::getline(lines, line);
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            std::string name = line.substr(0, line.find(' '));
            if (auto plus = name.find('+'); plus != std::string::npos) name = name.substr(plus + 1);
            const std::string base = name.substr(0, name.find('-'));
            bool substitute = false;
            for (const auto& [family, face] : ours) substitute = substitute || face == base;
            if (!substitute) continue;
            bool explained = false;
            for (const auto& f : requested) {
                if (ours[f] != base) continue;
                explained = true;
                confirmed.insert(f);
            }
            EXPECT_TRUE(explained) << d << ": " << name << " is no pick of ours for the families it names";
        }
    }
    fs::remove_all(work);
    if (pdfs == 0) GTEST_SKIP() << "LibreOffice produced no PDF";
    for (const auto& f : kFamilies)
        std::cout << f << " -> " << ours[f] << (confirmed.count(f) ? " (seen in the PDFs)" : " (not drawn in these documents)")
                  << "\n";
    EXPECT_TRUE(confirmed.count("Calibri"));
    EXPECT_TRUE(confirmed.count("Arial"));
}

}  // namespace
}  // namespace pelkrender_fonts::set
