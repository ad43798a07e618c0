// The Unicode conformance files of Debian's unicode-data package: bidi levels
// and display order, line-break positions and grapheme clusters (lines with
// surrogate code points, which UTF-8 cannot carry, are left out).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "pelkrender_text/bidi.hpp"
#include "pelkrender_text/linebreak.hpp"
#include "pelkrender_text/paragraph.hpp"
#include "pelkrender_fonts/set.hpp"

namespace pelkrender_text {
namespace {

constexpr const char* kUnicode = "/usr/share/unicode";
constexpr int kShards = 8;

std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    std::istringstream in{std::string(s)};
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return std::string(s);
}

// Levels per character (of the first byte) and display order of the characters
// whose expected level is not "x".
struct Outcome {
    std::vector<int> levels;
    std::vector<int> order;
};

Outcome analyse(const std::string& text, const std::vector<std::size_t>& starts, bidi::BaseDirection dir,
                const std::vector<int>& expected_levels, int* para_level) {
    bidi::BidiText b(text, dir);
    Outcome o;
    if (para_level) *para_level = b.paragraphs().empty() ? -1 : b.paragraphs()[0].level;
    auto lv = b.line_levels(0, text.size());
    auto runs = b.visual_runs(0, text.size());
    if (!lv || !runs) return o;
    for (std::size_t i = 0; i < starts.size(); ++i) o.levels.push_back(expected_levels[i] < 0 ? -1 : (*lv)[starts[i]]);
    // Character index of each byte that starts a character.
    std::vector<int> index_of(text.size(), -1);
    for (std::size_t i = 0; i < starts.size(); ++i) index_of[starts[i]] = static_cast<int>(i);
    for (const auto& r : *runs) {
        std::vector<int> chars;
        for (std::size_t at = r.start; at < r.end; ++at) {
            const int i = index_of[at];
            if (i >= 0 && expected_levels[static_cast<std::size_t>(i)] >= 0) chars.push_back(i);
        }
        if (r.level % 2 == 1) std::reverse(chars.begin(), chars.end());
        o.order.insert(o.order.end(), chars.begin(), chars.end());
    }
    return o;
}

std::string join(const std::vector<int>& v) {
    std::string out;
    for (int x : v) out += (out.empty() ? "" : " ") + (x < 0 ? std::string("x") : std::to_string(x));
    return out;
}

std::vector<int> expected_levels_of(const std::vector<std::string>& levels) {
    std::vector<int> out;
    for (const auto& l : levels) out.push_back(l == "x" ? -1 : std::stoi(l));
    return out;
}

std::vector<int> ints(const std::vector<std::string>& ws) {
    std::vector<int> out;
    for (const auto& w : ws) out.push_back(std::stoi(w));
    return out;
}

const std::map<std::string, char32_t>& representatives() {
    static const std::map<std::string, char32_t> m{
        {"L", 0x61},     {"R", 0x5D0},    {"AL", 0x627},   {"EN", 0x30},    {"ES", 0x2B},    {"ET", 0x24},
        {"AN", 0x660},   {"CS", 0x2C},    {"NSM", 0x300},  {"BN", 0xAD},    {"B", 0x2029},   {"S", 0x09},
        {"WS", 0x20},    {"ON", 0x21},    {"LRE", 0x202A}, {"LRO", 0x202D}, {"RLE", 0x202B}, {"RLO", 0x202E},
        {"PDF", 0x202C}, {"LRI", 0x2066}, {"RLI", 0x2067}, {"FSI", 0x2068}, {"PDI", 0x2069},
    };
    return m;
}

class BidiTestFile : public ::testing::TestWithParam<int> {};

TEST_P(BidiTestFile, LevelsAndOrder) {
    const std::string path = std::string(kUnicode) + "/BidiTest.txt";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " not installed";
    const auto lines = read_lines(path);
    std::vector<int> levels, reorder;
    std::size_t checked = 0, failed = 0;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        if (line.starts_with("@Levels:")) {
            levels = expected_levels_of(words(line.substr(8)));
            continue;
        }
        if (line.starts_with("@Reorder:")) {
            reorder = ints(words(line.substr(9)));
            continue;
        }
        if (line.empty() || line[0] == '#' || line[0] == '@') continue;
        if (static_cast<int>(n % kShards) != GetParam()) continue;
        const auto semi = line.find(';');
        const auto classes = words(line.substr(0, semi));
        const int bits = std::stoi(trim(line.substr(semi + 1)), nullptr, 16);
        std::string text;
        std::vector<std::size_t> starts;
        for (const auto& c : classes) {
            starts.push_back(text.size());
            base::utf8::append(text, representatives().at(c));
        }
        for (auto [bit, dir] : {std::pair{1, bidi::BaseDirection::Auto}, std::pair{2, bidi::BaseDirection::LeftToRight},
                                std::pair{4, bidi::BaseDirection::RightToLeft}}) {
            if (!(bits & bit)) continue;
            ++checked;
            const Outcome o = analyse(text, starts, dir, levels, nullptr);
            if (o.levels != levels || o.order != reorder) {
                if (++failed <= 10) ADD_FAILURE() << "line " << n + 1 << " (" << line << ") direction bit " << bit << ": levels "
                                         << join(o.levels) << ", order " << join(o.order);
            }
        }
    }
    EXPECT_EQ(failed, 0u) << "of " << checked;
    EXPECT_GT(checked, 0u);
}

INSTANTIATE_TEST_SUITE_P(Shards, BidiTestFile, ::testing::Range(0, kShards));

class BidiCharacterTestFile : public ::testing::TestWithParam<int> {};

TEST_P(BidiCharacterTestFile, LevelsAndOrder) {
    const std::string path = std::string(kUnicode) + "/BidiCharacterTest.txt";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " not installed";
    const auto lines = read_lines(path);
    std::size_t checked = 0, failed = 0;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        if (line.empty() || line[0] == '#') continue;
        if (static_cast<int>(n % kShards) != GetParam()) continue;
        std::vector<std::string> field;
        std::size_t from = 0;
        for (std::size_t semi; (semi = line.find(';', from)) != std::string::npos; from = semi + 1)
            field.push_back(line.substr(from, semi - from));
        field.push_back(line.substr(from));
        ASSERT_EQ(field.size(), 5u) << line;
        std::string text;
        std::vector<std::size_t> starts;
        for (const auto& cp : words(field[0])) {
            starts.push_back(text.size());
            base::utf8::append(text, static_cast<char32_t>(std::stoul(cp, nullptr, 16)));
        }
        const int d = std::stoi(field[1]);
        const auto dir = d == 0 ? bidi::BaseDirection::LeftToRight
                                : d == 1 ? bidi::BaseDirection::RightToLeft : bidi::BaseDirection::Auto;
        const auto levels = expected_levels_of(words(field[3]));
        int para = -1;
        const Outcome o = analyse(text, starts, dir, levels, &para);
        ++checked;
        if (para != std::stoi(field[2]) || o.levels != levels || o.order != ints(words(field[4]))) {
            if (++failed <= 10)
                ADD_FAILURE() << "line " << n + 1 << ": " << line << ": paragraph " << para << ", levels "
                              << join(o.levels) << ", order " << join(o.order);
        }
    }
    EXPECT_EQ(failed, 0u) << "of " << checked;
    EXPECT_GT(checked, 0u);
}

INSTANTIATE_TEST_SUITE_P(Shards, BidiCharacterTestFile, ::testing::Range(0, kShards));

// The text of one line of a break test file and its break offsets; an empty
// text for comment lines.
struct BreakCase {
    std::string text;
    std::vector<std::uint64_t> breaks;
    bool surrogate = false;  // holds a surrogate code point, which UTF-8 cannot carry
};

BreakCase break_case(std::string line) {
    if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    BreakCase c;
    for (const auto& t : words(line)) {
        if (t == "\xC3\xB7") {  // division sign: a break
            if (!c.text.empty()) c.breaks.push_back(c.text.size());
        } else if (t != "\xC3\x97") {  // multiplication sign: no break
            const auto cp = static_cast<char32_t>(std::stoul(t, nullptr, 16));
            if (cp >= 0xD800 && cp <= 0xDFFF) c.surrogate = true;
            base::utf8::append(c.text, cp);
        }
    }
    return c;
}

TEST(LineBreakTestFile, BreakPositions) {
    const std::string path = std::string(kUnicode) + "/auxiliary/LineBreakTest.txt";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " not installed";
    const auto lines = read_lines(path);
    std::size_t checked = 0, failed = 0;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const BreakCase c = break_case(lines[n]);
        if (c.text.empty()) continue;
        const std::string& text = c.text;
        const std::vector<std::uint64_t>& want = c.breaks;
        std::vector<std::uint64_t> got;
        for (const auto& b : linebreak::break_opportunities(text)) got.push_back(b.offset);
        ++checked;
        if (got != want && ++failed <= 40) ADD_FAILURE() << "line " << n + 1 << ": " << lines[n];
    }
    EXPECT_EQ(failed, 0u) << "of " << checked;
    EXPECT_GT(checked, 0u);
}

// Grapheme clusters as the paragraph's face assignment splits them.
TEST(GraphemeBreakTestFile, ClusterBoundaries) {
    const std::string path = std::string(kUnicode) + "/auxiliary/GraphemeBreakTest.txt";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " not installed";
    const auto* face = pelkrender_fonts::set::bundled_set().face("Liberation Sans", pelkrender_fonts::FontStyle::Regular);
    ASSERT_NE(face, nullptr);
    const auto lines = read_lines(path);
    std::size_t checked = 0, failed = 0;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const BreakCase c = break_case(lines[n]);
        if (c.text.empty() || c.surrogate) continue;
        paragraph::ShapedParagraph p(c.text, bidi::BaseDirection::LeftToRight);
        const std::size_t candidates[] = {p.intern(*face)};
        std::vector<std::uint64_t> got;
        for (const auto& g : p.assign_faces(0, c.text.size(), candidates)) got.push_back(g.end);
        ++checked;
        if (got != c.breaks && ++failed <= 40) ADD_FAILURE() << "line " << n + 1 << ": " << lines[n];
    }
    EXPECT_EQ(failed, 0u) << "of " << checked;
    EXPECT_GT(checked, 500u);
}

}  // namespace
}  // namespace pelkrender_text
