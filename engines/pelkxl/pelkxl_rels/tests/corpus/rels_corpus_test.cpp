// Every relationships part of real packages parsed and guarded, written back
// (well-formed for xmllint, reading back as the same graph), and the escape
// decoding compared with openpyxl's over every shared and inline string.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/zip.hpp"
#include "pelkxl_rels/package_guard.hpp"
#include "pelkxl_rels/rels.hpp"
#include "pelkxl_rels/xstring.hpp"
#include "packages.hpp"
#include "test_support/corpus.hpp"
#include "test_support/peer.hpp"

namespace {

using corpus_packages::Package;
using test_support::corpus::read_bytes;
using test_support::peer::run;

namespace fs = std::filesystem;
namespace pg = pelkxl_rels::package_guard;

std::vector<Package> packages(const fs::path& root) {
    return corpus_packages::packages(root, {
        {"xlsx-excel", {".xlsx"}, true},
        {"xlsx-excel-formulas", {".xlsx"}, true},
        {"spreadsheets-mixed", {".xlsx", ".xlsm"}, false},
        {"docx", {".docx"}, false},
        {"pptx", {".pptx"}, false},
    });
}

// The source part of a relationships part: "a/_rels/b.rels" -> "a/b"; none
// for "_rels/.rels".
std::optional<std::string> source_of(std::string_view rels_name) {
    const std::size_t r = rels_name.rfind("_rels/");
    std::string folder(rels_name.substr(0, r));
    std::string file(rels_name.substr(r + 6, rels_name.size() - r - 6 - 5));
    if (folder.empty() && file.empty()) return std::nullopt;
    return folder + file;
}

std::string unhex(std::string_view h) {
    std::string out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
    return out;
}

}  // namespace

TEST(RelsCorpus, ParseGuardWriteBack) {
    const fs::path root = fs::path(PELK_SOURCE_ROOT "/../shared/corpus");
    if (!fs::is_directory(root)) GTEST_SKIP() << "no outside corpus at " << root;
    const auto list = packages(root);
    ASSERT_FALSE(list.empty());
    const fs::path out_dir = fs::temp_directory_path() / ("pelkxl-rels-written-" + std::to_string(getpid()));
    fs::create_directories(out_dir);
    std::vector<fs::path> written;
    std::size_t parts = 0, refused = 0;

    for (const auto& pkg : list) {
        const std::string label = pkg.path.parent_path().filename().string() + "/" + pkg.path.filename().string();
        auto bytes = base::share(read_bytes(pkg.path));
        auto archive = base::zip::Archive::open(bytes);
        if (!archive) {
            EXPECT_FALSE(pkg.office_saved) << label;
            continue;
        }
        std::vector<pg::ZipEntryMetadata> entries;
        std::vector<pelkxl_rels::MaybeBorrowed> names;
        for (const auto& e : archive->entries()) names.push_back(pg::zip_entry_part_name(e.name));
        for (const auto& e : archive->entries()) {
            entries.push_back({names[e.index].view(), e.uncompressed_size, e.compressed_size});
        }
        const auto known = pg::known_part_names(entries);
        for (const auto& e : archive->entries()) {
            const std::string_view name = names[e.index].view();
            if (e.is_directory() || !name.ends_with(".rels") || name.find("_rels/") == std::string_view::npos) continue;
            auto data = archive->read(e.index);
            if (!data) continue;
            const std::string_view xml(reinterpret_cast<const char*>(data->data()), data->size());
            ++parts;
            auto graph = pelkxl_rels::RelsGraph::parse(xml);
            if (!graph) {
                std::printf("unparsed %s %s: %s\n", label.c_str(), e.name.c_str(), graph.error().c_str());
                EXPECT_FALSE(pkg.office_saved) << label << " " << name;
                continue;
            }
            const auto source = source_of(name);
            std::optional<std::string_view> src;
            if (source) src = *source;
            auto guarded = pg::parse_guarded_relationships(xml, src, known);
            if (!guarded) {
                ++refused;
                std::printf("refused %s %s: %s\n", label.c_str(), e.name.c_str(),
                            std::string(guarded.error().code()).c_str());
                EXPECT_FALSE(pkg.office_saved) << label << " " << name << ": " << guarded.error().code();
            } else {
                EXPECT_EQ(*guarded, *graph) << label << " " << name;
            }
            auto again = graph->serialize();
            ASSERT_TRUE(again.has_value()) << label << " " << name << ": " << again.error();
            auto reread = pelkxl_rels::RelsGraph::parse(*again);
            ASSERT_TRUE(reread.has_value()) << label << " " << name;
            EXPECT_EQ(reread->rels(), graph->rels()) << label << " " << name;
            const fs::path file = out_dir / (std::to_string(written.size()) + ".rels");
            std::ofstream(file, std::ios::binary) << *again;
            written.push_back(file);
        }
    }
    std::printf("%zu relationships parts read, %zu refused by the guard\n", parts, refused);

    if (!written.empty() && fs::exists("/usr/bin/xmllint")) {
        // The names go through a list file: on one command line they can pass
        // the length the shell accepts, and the check would not run.
        const fs::path list_file = out_dir / "list";
        {
            std::ofstream l(list_file);
            for (const auto& f : written) l << f.string() << "\n";
        }
        const auto [status, out] = run("xargs /usr/bin/xmllint --noout < '" + list_file.string() + "' 2>&1");
        EXPECT_EQ(status, 0) << out.substr(0, 2000);
    }
    fs::remove_all(out_dir);
}

TEST(RelsCorpus, EscapeDecodingAgreesWithOpenpyxl) {
    const fs::path root = fs::path(PELK_SOURCE_ROOT "/../shared/corpus");
    if (!fs::is_directory(root)) GTEST_SKIP() << "no outside corpus at " << root;
    if (run("/usr/bin/python3 -c 'import openpyxl' 2>&1").out != "") GTEST_SKIP() << "openpyxl not installed";
    std::string args;
    for (const auto& pkg : packages(root)) {
        const auto ext = pkg.path.extension();
        if (ext == ".xlsx" || ext == ".xlsm") args += " '" + pkg.path.string() + "'";
    }
    const std::string script = PELK_SOURCE_ROOT "/engines/pelkxl/pelkxl_rels/tests/corpus/xstring_unescape.py";
    const std::string out = run("/usr/bin/python3 " + script + args).out;
    std::size_t compared = 0, differences = 0;
    bool ended = false;
    for (std::size_t at = 0; at < out.size();) {
        std::size_t nl = out.find('\n', at);
        if (nl == std::string::npos) nl = out.size();
        const std::string_view line(out.data() + at, nl - at);
        at = nl + 1;
        if (line.starts_with("total\t")) {
            std::printf("%s strings in all, %zu with \"_x\" compared, %zu differ\n",
                        std::string(line.substr(6)).c_str(), compared, differences);
            ended = true;
            continue;
        }
        const std::size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
        const std::string raw = unhex(line.substr(0, t1));
        const std::string theirs = unhex(line.substr(t1 + 1, t2 - t1 - 1));
        ++compared;
        const auto ours = pelkxl_rels::xstring::decode(raw);
        if (ours.view() == theirs) continue;
        ++differences;
        // openpyxl turns lone surrogate escapes into lone surrogates (not
        // UTF-8) and decodes pairs as two; ours leaves lone ones literal.
        const bool surrogate = raw.find("_xD") != std::string::npos || raw.find("_xd") != std::string::npos;
        if (!surrogate) ADD_FAILURE() << "differs in " << line.substr(t2 + 1) << ": " << raw;
        std::printf("differs %s: %s -> ours %s\n", std::string(line.substr(t2 + 1)).c_str(), raw.c_str(),
                    std::string(ours.view()).c_str());
    }
    EXPECT_TRUE(ended) << "the openpyxl helper did not finish";
}
