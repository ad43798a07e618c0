// Every number value text and every header/footer text of the corpus
// worksheets: value texts read as the same double as Python's float, and
// header/footer texts split into the same three sections as openpyxl's
// splitter, except where openpyxl gives up on text before the first section
// code.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/numtext.hpp"
#include "base/utf8.hpp"
#include "base/zip.hpp"
#include "pelkxl_reader/xlsx/attributes.hpp"
#include "pelkxl_reader/xlsx/models.hpp"
#include "test_support/corpus.hpp"
#include "test_support/peer.hpp"

namespace {

namespace fs = std::filesystem;
namespace xml = base::xml_pull;
namespace peer = test_support::peer;

const fs::path kCorpus = PELK_SOURCE_ROOT "/../shared/corpus";

struct Texts {
    std::vector<std::string> numbers;
    std::vector<std::string> headers;
};

bool header_element(std::string_view n) {
    return n == "oddHeader" || n == "oddFooter" || n == "evenHeader" || n == "evenFooter" || n == "firstHeader" ||
           n == "firstFooter";
}

void collect(std::string_view part, Texts& out) {
    xml::Reader reader(part);
    bool number_cell = false;
    bool in_value = false;
    bool in_header = false;
    std::string text;
    for (;;) {
        auto e = reader.next();
        if (!e || e->kind == xml::EventKind::Eof) return;
        switch (e->kind) {
            case xml::EventKind::Start:
            case xml::EventKind::Empty: {
                const std::string_view name = e->name();
                if (name == "c") {
                    auto t = pelkxl_reader::xlsx::attributes::attribute_value(*e, "t");
                    number_cell = !t || *t == "n";
                } else if (name == "v" && e->is_start() && number_cell) {
                    in_value = true;
                    text.clear();
                } else if (header_element(name) && e->is_start()) {
                    in_header = true;
                    text.clear();
                }
                break;
            }
            case xml::EventKind::End:
                if (in_value && e->name() == "v") {
                    out.numbers.push_back(text);
                    in_value = false;
                } else if (in_header && header_element(e->name())) {
                    out.headers.push_back(text);
                    in_header = false;
                }
                break;
            case xml::EventKind::Text:
            case xml::EventKind::CData:
                if (in_value || in_header) text += e->content;
                break;
            case xml::EventKind::GeneralRef:
                if (in_value || in_header) {
                    std::array<char, 4> scratch{};
                    if (auto r = pelkxl_reader::xlsx::attributes::resolve_xml_entity(e->content, scratch)) text += *r;
                }
                break;
            default: break;
        }
    }
}

std::string escape(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

std::string show(const std::optional<std::string>& s) { return s ? "[" + escape(*s) + "]" : "-"; }

TEST(CellsPeer, NumberTextsAndHeaderFooterSections) {
    if (!fs::exists(kCorpus)) GTEST_SKIP() << "no corpus";
    if (!peer::python_has("openpyxl")) GTEST_SKIP() << "no openpyxl";
    Texts texts;
    std::vector<fs::path> files = test_support::corpus::files_with(kCorpus / "xlsx-excel", {".xlsx"});
    for (const auto& p : test_support::corpus::files_with(kCorpus / "spreadsheets-mixed", {".xlsx", ".xlsm"}))
        files.push_back(p);
    for (const fs::path& p : files) {
        auto archive = base::zip::Archive::open(base::share(test_support::corpus::read_bytes(p)));
        if (!archive) continue;
        for (std::size_t i = 0; i < archive->size(); ++i) {
            const std::string name(archive->entry(i).name);
            if (!name.starts_with("xl/worksheets/") || !name.ends_with(".xml")) continue;
            auto bytes = archive->read(i, 256u << 20);
            if (!bytes) continue;
            collect(base::to_string(*bytes), texts);
        }
    }
    std::string input;
    for (const auto& n : texts.numbers) input += "N\t" + escape(n) + "\n";
    for (const auto& h : texts.headers) input += "H\t" + escape(h) + "\n";
    peer::TempDir dir;
    peer::write_file(dir.path() / "in.txt", input);
    const auto run = peer::run("/usr/bin/python3 " PELK_SOURCE_ROOT
                               "/engines/pelkxl/pelkxl_reader/tests/peer/cells_peer.py < " +
                               (dir.path() / "in.txt").string());
    ASSERT_EQ(run.status, 0);
    std::istringstream lines(run.out);
    std::string line;
    std::size_t number_differences = 0;
    for (const auto& n : texts.numbers) {
        ASSERT_TRUE(std::getline(lines, line));
        auto v = base::numtext::parse_f64(base::utf8::trim_white_space(n));
        bool same = false;
        if (line == "ERR") same = !v;
        else if (v) {
            const double py = std::strtod(line.c_str(), nullptr);
            same = (std::isnan(py) && std::isnan(*v)) || (py == *v && std::signbit(py) == std::signbit(*v));
        }
        if (!same) {
            ++number_differences;
            ADD_FAILURE() << "number text [" << n << "]: Python " << line;
        }
    }
    std::size_t header_differences = 0;
    std::size_t header_agreements = 0;
    for (const auto& h : texts.headers) {
        ASSERT_TRUE(std::getline(lines, line));
        const auto item = pelkxl_reader::xlsx::models::HeaderFooterItemInfo::from_text(h);
        const std::string ours = show(item.left) + " " + show(item.center) + " " + show(item.right);
        if (ours == line) {
            ++header_agreements;
        } else {
            // openpyxl's splitter needs a section code first and gives up on
            // text before one ("Page &P"), which belongs to the centre.
            ++header_differences;
            std::printf("header/footer [%s]: ours %s, openpyxl %s\n", escape(h).c_str(), ours.c_str(), line.c_str());
            EXPECT_EQ(line, "- - -") << h;
            EXPECT_FALSE(h.starts_with("&L") || h.starts_with("&C") || h.starts_with("&R")) << h;
            EXPECT_TRUE(item.center && !item.left && !item.right) << h;
        }
    }
    std::printf("number texts: %zu, differences %zu; header/footer texts: %zu, same sections %zu, different %zu\n",
                texts.numbers.size(), number_differences, texts.headers.size(), header_agreements, header_differences);
}

}  // namespace
