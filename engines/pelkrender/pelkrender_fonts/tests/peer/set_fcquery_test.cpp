// Faces loaded from folders of Debian fonts carry the family and style that
// fc-query reports for the same files; the differences are listed.
#include <gtest/gtest.h>

#include "test_support/peer.hpp"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pelkrender_fonts/set.hpp"

namespace pelkrender_fonts::set {
namespace {

namespace fs = std::filesystem;

std::string run(const std::string& command) { return test_support::peer::run(command).out; }

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

struct FcFace {
    std::vector<std::string> families;
    int weight = 0;
    int slant = 0;
};

// fc-query's family list: values joined by ",", a literal comma escaped.
std::vector<std::string> split_families(const std::string& s) {
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            out.back() += s[++i];
        } else if (s[i] == ',') {
            out.emplace_back();
        } else {
            out.back() += s[i];
        }
    }
    return out;
}

TEST(FontSetPeer, LoadedFacesMatchFcQuery) {
    const char* folders[] = {"/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/crosextra",
                             "/usr/share/fonts/truetype/dejavu",      "/usr/share/fonts/truetype/open-sans",
                             "/usr/share/fonts/truetype/freefont",    "/usr/share/fonts/opentype/urw-base35",
                             "/usr/share/fonts/opentype/lateef",      "/usr/share/fonts/opentype/linux-libertine",
                             "/usr/share/fonts/opentype/stix"};
    if (run("command -v fc-query").empty()) GTEST_SKIP() << "fc-query is not installed";
    FontSet set = FontSet::bundled();
    FontLoadReport report;
    std::vector<fs::path> files;
    for (const char* dir : folders) {
        if (fs::exists(dir)) {
            ASSERT_TRUE(collect_font_files(dir, files, report)) << dir;
        }
    }
    if (files.empty()) GTEST_SKIP() << "no Debian font folders";
    std::string command = "fc-query --format '%{file}|%{index}|%{family}|%{weight}|%{slant}\\n'";
    for (const auto& f : files) {
        command += " " + quoted(f.string());
        set.load_font_file(f, report);
    }
    EXPECT_TRUE(report.skipped.empty());
    std::map<std::pair<std::string, std::uint32_t>, FcFace> fc;
    std::istringstream lines(run(command + " 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> parts;
        std::istringstream fields(line);
        for (std::string p; std::getline(fields, p, '|');) parts.push_back(p);
        if (parts.size() != 5) continue;
        fc[{parts[0], static_cast<std::uint32_t>(std::stoul(parts[1]))}] =
            FcFace{split_families(parts[2]), std::stoi(parts[3]), std::stoi(parts[4])};
    }
    ASSERT_GE(set.loaded_faces.size(), 50u);
    std::size_t family_differences = 0, style_differences = 0, weight_only = 0;
    for (const FontFace& face : set.loaded_faces) {
        const std::string& path = std::get<face::File>(face.source).path;
        auto it = fc.find({path, face.index});
        ASSERT_NE(it, fc.end()) << path << " #" << face.index;
        const FcFace& want = it->second;
        const bool family_known =
            std::find(want.families.begin(), want.families.end(), face.family) != want.families.end();
        if (!family_known) {
            ++family_differences;
            std::cout << "family: " << path << " #" << face.index << " ours \"" << face.family << "\", fc-query \""
                      << want.families[0] << "\"\n";
        }
        const bool bold = (static_cast<unsigned>(face.style) & 1) != 0;
        const bool italic = (static_cast<unsigned>(face.style) & 2) != 0;
        const bool fc_bold = want.weight >= 200;  // FC_WEIGHT_BOLD
        const bool fc_italic = want.slant != 0;   // italic or oblique
        if (bold != fc_bold || italic != fc_italic) {
            // Our bold is the OS/2 bold bit, fontconfig's the weight class: extra-bold and
            // semibold faces, and faces whose bit and class disagree, differ there.
            const bool weight = italic == fc_italic;
            if (weight) ++weight_only;
            else ++style_differences;
            std::cout << "style: " << path << " #" << face.index << " ours " << style::debug_name(face.style)
                      << ", fc-query weight " << want.weight << " slant " << want.slant << "\n";
        }
    }
    std::cout << set.loaded_faces.size() << " faces; " << family_differences << " family and "
              << style_differences + weight_only << " style differences (" << weight_only
              << " between the bold bit and the weight class)\n";
    EXPECT_EQ(family_differences, 0u);
    EXPECT_EQ(style_differences, 0u);
}

}  // namespace
}  // namespace pelkrender_fonts::set
