// Detection over every file of the shared corpus, checked against what `file`
// says of it through a table of its descriptions. Where `file` only says
// "Microsoft OOXML" or "Zip archive data", the file's extension names the kind.
// Differences: `file` calls binary-part workbooks "Microsoft Excel 2007+";
// detection gives xlsb for them. A package whose entry names use '\' as the
// separator gives no content evidence (entry names are compared exactly), so
// it stays unrecognised with its extension's format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/zip.hpp"
#include "pelk/detect.hpp"
#include "test_support/corpus.hpp"

namespace {

namespace fs = std::filesystem;
using pelk::detect::Detection;
using pelk::detect::Format;

std::vector<fs::path> corpus_files() {
    const fs::path root = PELK_SOURCE_ROOT "/../shared/corpus";
    std::vector<fs::path> out;
    if (!fs::is_directory(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() != ".md") out.push_back(e.path());
    std::ranges::sort(out);
    return out;
}

// `file -b` of each path, in order (one run over a list of names).
std::vector<std::string> file_descriptions(const std::vector<fs::path>& paths) {
    const fs::path list = fs::temp_directory_path() / ("pelk_detect_corpus_" + std::to_string(::getpid()));
    {
        std::ofstream out(list);
        for (const auto& p : paths) out << p.string() << "\n";
    }
    std::vector<std::string> lines;
    if (FILE* pipe = ::popen(("file -b -f '" + list.string() + "' 2>/dev/null").c_str(), "r")) {
        std::string line;
        for (int c; (c = std::fgetc(pipe)) != EOF;) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line.push_back(static_cast<char>(c));
            }
        }
        ::pclose(pipe);
    }
    fs::remove(list);
    return lines;
}

bool backslash_names(const std::vector<std::uint8_t>& bytes) {
    auto archive = base::zip::Archive::open(base::ByteView(bytes));
    return archive && std::ranges::any_of(archive->entries(), [](const base::zip::Entry& e) {
               return e.name.find('\\') != std::string::npos;
           });
}

TEST(DetectCorpus, AgreesWithFile) {
    const auto paths = corpus_files();
    if (paths.empty()) GTEST_SKIP() << "no corpus";
    const auto descriptions = file_descriptions(paths);
    if (descriptions.size() != paths.size()) GTEST_SKIP() << "file(1) unavailable";
    std::map<std::string, int> seen;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string path = paths[i].string();
        const std::string kind = descriptions[i].substr(0, descriptions[i].find(','));
        const auto bytes = test_support::corpus::read_bytes(paths[i]);
        const Detection got = pelk::detect::detect(path, bytes, std::nullopt);
        const std::optional<Format> ext = pelk::detect::format_from_extension(path);
        std::vector<Detection> want;
        if (kind == "Microsoft Word 2007+") want = {Detection::detected(Format::Docx)};
        else if (kind == "Microsoft Excel 2007+")
            want = {Detection::detected(Format::Xlsx), Detection::detected(Format::Xlsb)};
        else if (kind == "Microsoft PowerPoint 2007+") want = {Detection::detected(Format::Pptx)};
        else if (kind == "OpenDocument Spreadsheet") want = {Detection::detected(Format::Ods)};
        else if (kind == "Composite Document File V2 Document" || kind == "CDFV2 Microsoft Excel")
            want = {Detection::detected(*ext)};
        else if (kind == "CDFV2 Encrypted") want = {Detection::encrypted()};
        else if (kind == "Microsoft OOXML" || kind == "Zip archive data")
            want = {backslash_names(bytes) ? Detection::unrecognised(ext) : Detection::detected(*ext)};
        else if (kind == "ASCII text") want = {Detection::unrecognised(ext)};
        else ADD_FAILURE() << path << ": no table row for \"" << kind << "\"";
        ++seen[kind];
        EXPECT_TRUE(std::ranges::find(want, got) != want.end())
            << path << ": file says \"" << kind << "\", detection " << pelk::detect::debug_text(got);
        if (kind == "Microsoft Excel 2007+" && got == Detection::detected(Format::Xlsb)) {
            EXPECT_EQ(ext, Format::Xlsb) << path;
        }
    }
    EXPECT_GT(seen["Microsoft Excel 2007+"], 0);
    EXPECT_GT(seen["CDFV2 Encrypted"], 0);
}

}  // namespace
