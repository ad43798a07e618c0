// Retained text bodies and picture fills cut from workbooks and presentations
// that Excel and PowerPoint wrote (with the namespace declarations of their
// part's root added) validate and bind; each bound fragment is well-formed for
// xmllint and turns back into its source when the old ids are bound again.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/xml_pull.hpp"
#include "base/zip.hpp"
#include "pelkxl_writer/emit/drawingml_fragment.hpp"
#include "pelkxl_writer/emit/retained_text_body.hpp"
#include "test_support/corpus.hpp"
#include "test_support/peer.hpp"

namespace fs = std::filesystem;
namespace tb = pelkxl_writer::emit::drawings::text_body;
namespace xp = base::xml_pull;

namespace {

struct Fragment {
    std::string local;  // txBody or blipFill
    std::string xml;
    std::string where;
};

// Every txBody and blipFill element of a part, with the root's namespace
// declarations added to the fragment's own start tag.
std::vector<Fragment> fragments(const std::string& part, const std::string& where) {
    std::vector<Fragment> out;
    xp::Reader reader(part);
    std::string declarations;
    std::size_t open_at = xp::npos, open_depth = 0;
    std::string open_local;
    while (true) {
        auto ev = reader.next();
        if (!ev) return ADD_FAILURE() << where << ": " << ev.error().message, out;
        if (ev->kind == xp::EventKind::Eof) return out;
        if (!ev->is_tag()) continue;
        if (ev->is_start() && reader.depth() == 1) {
            for (auto a : ev->attributes())
                if (a && (a->name.starts_with("xmlns:") || a->name == "xmlns"))
                    declarations += " " + std::string(a->name) + "=\"" + std::string(a->raw_value) + "\"";
            continue;
        }
        const auto local = ev->local_name();
        if (open_at == xp::npos && (local == "txBody" || local == "blipFill")) {
            const std::size_t name_end = ev->content_pos + ev->name_len;
            if (ev->is_empty()) {
                std::string xml(part.substr(ev->start, ev->end - ev->start));
                xml.insert(name_end - ev->start, declarations);
                out.push_back({std::string(local), xml, where});
                continue;
            }
            open_at = ev->start;
            open_depth = reader.depth();
            open_local = std::string(local);
            continue;
        }
        if (ev->is_end() && open_at != xp::npos && reader.depth() + 1 == open_depth && local == open_local) {
            std::string xml(part.substr(open_at, ev->end - open_at));
            const std::size_t name_end = xml.find_first_of(" />");
            xml.insert(name_end, declarations);
            out.push_back({open_local, xml, where});
            open_at = xp::npos;
        }
    }
}

std::vector<Fragment> corpus_fragments() {
    const fs::path root = fs::path(PELK_SOURCE_ROOT) / "../shared/corpus";
    std::vector<fs::path> files;
    for (const auto& f : test_support::corpus::files_with(root / "xlsx-excel", {".xlsx"})) {
        const auto name = f.filename().string();
        if (name.starts_with("textbox") || name.starts_with("image")) files.push_back(f);
    }
    for (const auto& f : test_support::corpus::files_with(root / "pptx", {".pptx"})) files.push_back(f);
    std::vector<Fragment> out;
    for (const auto& f : files) {
        auto archive = base::zip::Archive::open(base::share(test_support::corpus::read_bytes(f)));
        if (!archive) continue;
        for (std::size_t i = 0; i < archive->size(); ++i) {
            const auto& name = archive->entry(i).name;
            const bool drawing = name.starts_with("xl/drawings/drawing") || name.starts_with("ppt/slides/slide");
            if (!drawing || !name.ends_with(".xml")) continue;
            auto bytes = archive->read(i, 64u << 20);
            if (!bytes) continue;
            auto found = fragments(std::string(bytes->begin(), bytes->end()), f.filename().string() + ":" + name);
            out.insert(out.end(), found.begin(), found.end());
        }
    }
    return out;
}

}  // namespace

TEST(ShapeTextCorpus, RetainedFragmentsValidateAndBind) {
    const auto all = corpus_fragments();
    if (all.empty()) GTEST_SKIP() << "corpus not present";
    std::string bound_document = "<all>";
    std::size_t bodies = 0, fills = 0, pictures = 0;
    for (const auto& f : all) {
        if (f.local == "txBody") {
            const auto refs = tb::validate_retained_text_body(f.xml);
            ASSERT_TRUE(refs) << f.where << ": " << refs.error();
            ++bodies;
            std::map<std::string, std::string> ids, back;
            for (std::size_t i = 0; i < refs->size(); ++i) {
                ids[(*refs)[i]] = "rIdNew" + std::to_string(i + 1);
                back["rIdNew" + std::to_string(i + 1)] = (*refs)[i];
            }
            const auto bound = tb::bind_retained_text_body(f.xml, ids);
            ASSERT_TRUE(bound) << f.where << ": " << bound.error();
            pictures += refs->size();
            EXPECT_EQ(tb::bind_retained_text_body(*bound, back).value(), f.xml) << f.where;
            bound_document += *bound;
        } else {
            // Fills of charts and other parts may hold no picture.
            if (f.xml.find("embed=") == std::string::npos) continue;
            const auto bound = pelkxl_writer::emit::drawingml_fragment::bind_blip_embed(f.xml, "rIdNew1");
            ASSERT_TRUE(bound) << f.where << ": " << bound.error();
            ++fills;
            const auto at = f.xml.find("embed=\"") + 7;
            const auto old = f.xml.substr(at, f.xml.find('"', at) - at);
            EXPECT_EQ(pelkxl_writer::emit::drawingml_fragment::bind_blip_embed(*bound, old).value(), f.xml) << f.where;
            bound_document += *bound;
        }
    }
    bound_document += "</all>";
    EXPECT_GT(bodies, 0u);
    EXPECT_GT(fills, 0u);
    const test_support::peer::TempDir dir;
    const fs::path p = dir.path() / "bound.xml";
    test_support::peer::write_file(p, bound_document);
    const auto r = test_support::peer::run("xmllint --noout '" + p.string() + "' 2>&1");
    if (r.status == 127) GTEST_SKIP() << "xmllint not present";
    EXPECT_EQ(r.status, 0) << r.out;
    std::printf("%zu text bodies (%zu pictures), %zu picture fills\n", bodies, pictures, fills);
}
