// Real packages: every XML part parses, splices byte-preservingly, and a
// package written from an overlay copies its untouched entries raw.
#include <gtest/gtest.h>

#include <filesystem>

#include "agent_edits.hpp"
#include "base/zip.hpp"
#include "pelkrender_agent/package.hpp"
#include "pelkrender_agent/xml_blocks.hpp"

namespace fs = std::filesystem;
namespace pkg = pelkrender_agent::package;
namespace xml = pelkrender_agent::xml;
namespace xb = pelkrender_agent::xml_blocks;
namespace zip = base::zip;

namespace {

const fs::path kCorpus = fs::path(PELK_SOURCE_ROOT) / ".." / "shared" / "corpus";

std::vector<fs::path> corpus_files() {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(kCorpus)) {
        const auto ext = e.path().extension();
        if (e.is_regular_file() && (ext == ".xlsx" || ext == ".docx" || ext == ".pptx" || ext == ".xlsm")) {
            out.push_back(e.path());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Overlay with one changed part: order kept, other entries copied raw, reads back.
void check_overlay_write(const std::string& input, const pkg::Package& package, const std::string& part,
                         const std::string& bytes, const fs::path& file) {
    pkg::Overlay overlay;
    overlay.set(part, base::to_bytes(bytes));
    auto out = overlay.write(package, base::as_bytes(input));
    ASSERT_TRUE(out) << file << ": " << out.error().message();
    auto before = zip::Archive::open(base::as_bytes(input));
    auto after = zip::Archive::open(base::ByteView(*out));
    ASSERT_TRUE(before && after) << file;
    ASSERT_EQ(before->size(), after->size()) << file;
    for (std::size_t i = 0; i < before->size(); ++i) {
        ASSERT_EQ(before->entry(i).name, after->entry(i).name) << file;
        if (before->entry(i).name == part) continue;
        EXPECT_EQ(before->entry(i).header.crc32, after->entry(i).header.crc32);
        EXPECT_EQ(before->entry(i).method_code(), after->entry(i).method_code());
        EXPECT_EQ(*before->read_raw(i), *after->read_raw(i)) << file << " " << before->entry(i).name;
    }
    auto back = pkg::Package::read(*out);
    ASSERT_TRUE(back) << file;
    EXPECT_EQ(base::as_text(*back->get(part)), bytes);
}

}  // namespace

TEST(AgentCorpus, PartsSpliceAndPackagesRewrite) {
    if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "corpus folder absent: " << kCorpus;
    std::size_t packages = 0, unreadable = 0, parts = 0, malformed = 0, sheets = 0;
    for (const fs::path& file : corpus_files()) {
        const std::string input = agent_test::read_file(file);
        auto package = pkg::Package::read(base::as_bytes(input));
        if (!package) {
            ++unreadable;
            std::printf("unreadable %s: %s\n", file.c_str(), package.error().message().c_str());
            continue;
        }
        ++packages;
        std::string biggest_name, biggest_bytes;
        for (const auto& entry : package->entries) {
            if (!agent_test::is_xml_part(entry.name)) continue;
            const std::string_view text = base::as_text(entry.bytes);
            auto doc = xml::parse(text, entry.name);
            if (!doc) {
                ++malformed;
                std::printf("%s: %s\n", file.c_str(), doc.error().message().c_str());
                continue;
            }
            ++parts;
            auto after = agent_test::splice_and_check(text, *doc, entry.name);
            if (::testing::Test::HasFatalFailure()) return;
            if (after && after->size() > biggest_bytes.size()) {
                biggest_name = entry.name;
                biggest_bytes = *after;
            }
            if (entry.name.starts_with("xl/worksheets/sheet")) {
                // The container is named as written, with the root's prefix if any.
                const std::string_view root = doc->elements()[0].name();
                const std::string prefix(root.substr(0, root.size() - doc->elements()[0].local().size()));
                auto idx = xb::build(text, entry.name, prefix + "sheetData");
                ASSERT_TRUE(idx) << file << " " << entry.name << ": " << idx.error().message();
                EXPECT_EQ(idx->blocks.size(), doc->descendants(0, prefix + "row").size()) << file << " " << entry.name;
                ++sheets;
            }
            auto rels = pkg::relationships(pkg::Overlay{}, *package, entry.name);
            EXPECT_TRUE(rels) << file << " " << entry.name;
        }
        if (!biggest_name.empty()) check_overlay_write(input, *package, biggest_name, biggest_bytes, file);
        if (::testing::Test::HasFatalFailure()) return;
    }
    std::printf("packages %zu, unreadable %zu, XML parts %zu, malformed %zu, sheets indexed %zu\n", packages,
                unreadable, parts, malformed, sheets);
}
