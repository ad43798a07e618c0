// The styles part of every xlsx of the shared corpus read by read_styles_part
// beside openpyxl's stylesheet of the same part: cell formats with their
// resolved number format codes, number formats, fonts, fills, borders and
// differential formats print the same canonical lines, except for the files
// listed in styles_peer_differences.txt with their reasons. The theme colour
// slots agree with the clrScheme values xmllint extracts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "base/numtext.hpp"
#include "base/zip.hpp"
#include "pelkxl_reader/xlsx/styles.hpp"
#include "test_support/corpus.hpp"
#include "test_support/peer.hpp"
#include "../listed_files.hpp"
#include "corpus_workbooks.hpp"

namespace {

namespace fs = std::filesystem;
namespace peer = test_support::peer;
using namespace pelkxl_reader::xlsx::styles;

using corpus_workbooks::workbooks;

std::optional<std::string> member(const fs::path& p, std::string_view name) {
    auto archive = base::zip::Archive::open(base::share(test_support::corpus::read_bytes(p)));
    if (!archive) return std::nullopt;
    auto index = archive->find(name);
    if (!index) return std::nullopt;
    auto bytes = archive->read(*index, 64u << 20);
    if (!bytes) return std::nullopt;
    return base::to_string(*bytes);
}

template <class C>
std::string colour(const C& c) {
    if (!c) return "";
    if (c->theme) return "theme:" + std::to_string(*c->theme);
    if (c->indexed) return "indexed:" + std::to_string(*c->indexed);
    if (c->rgb) {
        std::string v = c->rgb->substr(1);
        if (v == "00000000" || v.empty()) return "";
        return "rgb:" + v.substr(v.size() >= 6 ? v.size() - 6 : 0);
    }
    if (c->auto_color) return "auto";
    return "";
}

std::string font_colour(const FontInfo& f) {
    return colour(std::optional<FillColorInfo>(
        FillColorInfo{f.color_rgb, f.color_tint, f.color_theme, f.color_indexed, f.color_auto}));
}

std::string num(std::optional<double> v) {
    if (!v) return "";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", *v);  // the same form Python's %g gives
    return buf;
}

const char* flag(bool v) { return v ? "1" : "0"; }

std::string our_lines(const std::string& part) {
    auto t = read_styles_part(base::as_bytes(part));
    if (!t) return "error\n";
    std::ostringstream out;
    std::map<std::uint32_t, std::string> codes(t->num_fmts.begin(), t->num_fmts.end());
    for (const auto& [id, code] : codes) out << "numfmt " << id << " " << code << "\n";
    for (std::size_t i = 0; i < t->cell_xfs.size(); ++i) {
        const XfEntry& x = t->cell_xfs[i];
        const auto code = t->number_format_code(x);
        out << "xf " << i << " " << x.num_fmt_id << "/" << x.font_id << "/" << x.fill_id << "/" << x.border_id << "/"
            << x.xf_id << " al=" << (x.alignment ? x.alignment->horizontal.value_or("") : "") << "|"
            << (x.alignment ? x.alignment->vertical.value_or("") : "") << "|"
            << flag(x.alignment && x.alignment->wrap_text) << " pr=" << flag(!x.protection || x.protection->locked)
            << "|" << flag(x.protection && x.protection->hidden) << " code=" << (code ? std::string(*code) : "None")
            << "\n";
    }
    for (std::size_t i = 0; i < t->fonts.size(); ++i) {
        const FontInfo& f = t->fonts[i];
        out << "font " << i << " " << f.name.value_or("") << "|" << num(f.size) << "|" << flag(f.bold) << "|"
            << flag(f.italic) << "|" << f.underline.value_or("") << "|" << font_colour(f) << "\n";
    }
    for (std::size_t i = 0; i < t->fills.size(); ++i) {
        const FillInfo& f = t->fills[i];
        if (f.gradient) {
            out << "fill " << i << " gradient " << f.gradient->gradient_type << " " << f.gradient->stops.size() << "\n";
        } else {
            // openpyxl reads "none" as no pattern.
            const std::string pattern = f.pattern_type == "none" ? "" : f.pattern_type.value_or("");
            out << "fill " << i << " " << pattern << "|" << colour(f.fg_color) << "|"
                << colour(f.bg_color) << "\n";
        }
    }
    for (std::size_t i = 0; i < t->borders.size(); ++i) {
        const BorderInfo& b = t->borders[i];
        out << "border " << i << " ";
        const BorderSide sides[] = {BorderSide::Left, BorderSide::Right, BorderSide::Top, BorderSide::Bottom,
                                    BorderSide::Diagonal};
        for (std::size_t k = 0; k < 5; ++k) out << (k ? "|" : "") << (b.side(sides[k]) ? b.side(sides[k])->style : "");
        out << "\n";
    }
    for (std::size_t i = 0; i < t->dxfs.size(); ++i) {
        const DifferentialStyle& d = t->dxfs[i];
        out << "dxf " << i << " " << (d.font && d.font->bold ? flag(*d.font->bold) : "") << "|" << d.num_fmt.value_or("")
            << "|" << (d.fill ? colour(d.fill->bg_color) : "") << "\n";
    }
    return out.str();
}

TEST(StylesPeer, TablesMatchOpenpyxl) {
    if (!peer::python_has("openpyxl")) GTEST_SKIP() << "no openpyxl";
    const auto files = workbooks();
    if (files.empty()) GTEST_SKIP() << "no corpus at ../shared/corpus";
    const auto run = corpus_workbooks::run_script(files, "styles_peer.py");
    ASSERT_EQ(run.status, 0);
    std::map<std::string, std::string> theirs;
    {
        std::istringstream in(run.out);
        std::string line, current;
        while (std::getline(in, line)) {
            if (line.starts_with("== ")) current = line.substr(3);
            else theirs[current] += line + "\n";
        }
    }
    const auto known = listed_files::read(PELK_SOURCE_ROOT "/engines/pelkxl/pelkxl_reader/tests/peer/styles_peer_differences.txt");
    std::set<std::string> differing;
    for (const auto& f : files) {
        const auto part = member(f, "xl/styles.xml");
        if (!part) continue;
        const std::string key = f.parent_path().filename().string() + "/" + f.filename().string();
        const std::string ours = our_lines(*part);
        const std::string& want = theirs[fs::absolute(f).string()];
        if (ours == want) continue;
        differing.insert(key);
        if (known.contains(key)) continue;
        // The first differing line, for the failure message.
        std::istringstream a(ours), b(want);
        std::string la, lb;
        while (std::getline(a, la) && std::getline(b, lb) && la == lb) {}
        ADD_FAILURE() << key << "\n  ours:     " << la << "\n  openpyxl: " << lb;
    }
    for (const auto& [key, why] : known) EXPECT_TRUE(differing.contains(key)) << "no longer differs: " << key;
}

TEST(StylesPeer, ThemeSlotsMatchXmllint) {
    if (!peer::executable("/usr/bin/xmllint")) GTEST_SKIP() << "no xmllint";
    const auto files = workbooks();
    if (files.empty()) GTEST_SKIP() << "no corpus at ../shared/corpus";
    static constexpr const char* kSlots[] = {"lt1", "dk1", "lt2", "dk2", "accent1", "accent2",
                                             "accent3", "accent4", "accent5", "accent6", "hlink", "folHlink"};
    // One XPath for the twelve slots: each slot's first srgbClr val or sysClr lastClr, joined by ",".
    std::string xpath = "concat(";
    for (std::size_t s = 0; s < 12; ++s) {
        const std::string slot = std::string("(//*[local-name()='clrScheme'])[1]/*[local-name()='") + kSlots[s] + "']";
        xpath += std::string(s ? ",','," : "") + "string(" + slot + "/*[local-name()='srgbClr']/@val | " + slot +
                 "/*[local-name()='sysClr']/@lastClr)";
    }
    xpath += ")";
    // All themes to one xmllint run, which prints one line per file.
    peer::TempDir dir;
    std::vector<std::pair<fs::path, std::string>> mine;
    std::string args;
    for (const fs::path& f : files) {
        const auto theme = member(f, "xl/theme/theme1.xml");
        if (!theme) continue;
        const fs::path file = dir.path() / ("theme" + std::to_string(mine.size()) + ".xml");
        peer::write_file(file, *theme);
        const ThemeColors ours = read_theme_color_scheme(*theme);
        std::string line;
        for (std::size_t s = 0; s < 12; ++s) line += (s ? "," : "") + ours[s].value_or("");
        mine.emplace_back(f, line);
        args += " " + file.string();
    }
    auto r = peer::run("/usr/bin/xmllint --xpath \"" + xpath + "\"" + args + " 2>/dev/null");
    std::istringstream lines(r.out);
    int checked = 0;
    for (const auto& [f, line] : mine) {
        std::string want;
        ASSERT_TRUE(std::getline(lines, want)) << f;
        for (char& c : want) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(line, want) << f;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
