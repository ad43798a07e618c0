// The styles part reader over the styles parts of real workbooks, checked
// against a tree read of the same bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <pugixml.hpp>

#include "base/zip.hpp"
#include "pelkxl_core/format.hpp"
#include "pelkxl_core/styles.hpp"
#include "test_support/corpus.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pelkxl_core;

std::string_view local(std::string_view n) {
    const auto c = n.find(':');
    return c == std::string_view::npos ? n : n.substr(c + 1);
}

std::uint32_t id_of(const pugi::xml_node& n, const char* name) {
    auto v = styles::parse_id(n.attribute(name).value());
    return n.attribute(name) ? v.value_or(0) : 0;
}

// The tree's view of cellXfs and numFmts (first cellXfs list kept open, like
// the stream reader does for well-formed parts; markup-compatibility blocks
// read through their first Fallback).
void tree_read(const pugi::xml_node& node, bool in_xfs, bool in_fmts, std::vector<styles::XfEntry>& xfs,
               std::unordered_map<std::uint32_t, std::string>& fmts, int depth) {
    if (depth > 64) return;
    for (auto child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        const auto name = local(child.name());
        if (name == "AlternateContent") {
            // Markup compatibility: the first Fallback's content only.
            for (auto branch : child.children()) {
                if (branch.type() == pugi::node_element && local(branch.name()) == "Fallback") {
                    tree_read(branch, in_xfs, in_fmts, xfs, fmts, depth + 1);
                    break;
                }
            }
            continue;
        }
        if (in_xfs && name == "xf") {
            xfs.push_back({id_of(child, "numFmtId"), id_of(child, "fontId"), id_of(child, "fillId"),
                           id_of(child, "borderId")});
        }
        if (in_fmts && name == "numFmt" && child.attribute("numFmtId") && child.attribute("formatCode")) {
            if (auto id = styles::parse_id(child.attribute("numFmtId").value())) {
                fmts[*id] = child.attribute("formatCode").value();
            }
        }
        const bool open_xfs = in_xfs || (name == "cellXfs" && child.first_child());
        const bool open_fmts = in_fmts || (name == "numFmts" && child.first_child());
        tree_read(child, open_xfs, open_fmts, xfs, fmts, depth + 1);
    }
}

TEST(StylesCorpus, MatchesTreeRead) {
    const fs::path root = fs::path(PELK_SOURCE_ROOT "/../shared/corpus");
    if (!fs::is_directory(root)) GTEST_SKIP() << "no outside corpus at " << root;
    int books = 0, parts = 0, formats = 0, xfs_total = 0;
    for (const char* sub : {"xlsx-excel", "spreadsheets-mixed"}) {
        for (const auto& file : test_support::corpus::files_with(root / sub, {".xlsx", ".xlsm"})) {
            base::Bytes bytes = test_support::corpus::read_bytes(file);
            ++books;
            auto archive = base::zip::Archive::open(base::share(std::move(bytes)));
            if (!archive) continue;  // damaged packages are the reader's business
            auto index = archive->find("xl/styles.xml");
            if (!index) continue;
            auto part = archive->read(*index, 64u << 20);
            if (!part) continue;
            ++parts;
            const base::ByteView view(*part);
            const auto xfs = styles::parse_cellxfs(view);
            const auto fmts = styles::parse_num_fmts(view);

            pugi::xml_document doc;
            const auto ok = doc.load_buffer(part->data(), part->size(), pugi::parse_default, pugi::encoding_utf8);
            if (!ok) {
                EXPECT_FALSE(fmts.has_value()) << file << ": tree parse failed, stream parse did not";
                continue;
            }
            ASSERT_TRUE(fmts.has_value()) << file << ": " << fmts.error();
            std::vector<styles::XfEntry> want_xfs;
            std::unordered_map<std::uint32_t, std::string> want_fmts;
            tree_read(doc, false, false, want_xfs, want_fmts, 0);
            EXPECT_EQ(xfs, want_xfs) << file;
            EXPECT_EQ(*fmts, want_fmts) << file;
            xfs_total += static_cast<int>(xfs.size());
            // Every cell format resolves and classifies without fault.
            for (const auto& xf : xfs) {
                auto it = fmts->find(xf.num_fmt_id);
                std::optional<std::string_view> code =
                    it != fmts->end() ? std::optional<std::string_view>(it->second) : styles::builtin_num_fmt(xf.num_fmt_id);
                if (code) {
                    cell::Cell c{std::string(*code), cell::Float{-1234.5678}};
                    (void)format::format_cell(c);
                    ++formats;
                }
            }
        }
    }
    std::printf("styles parts read: %d of %d books, %d cell formats, %d resolved codes\n", parts, books, xfs_total,
                formats);
    EXPECT_GT(parts, 0);
}

}  // namespace
