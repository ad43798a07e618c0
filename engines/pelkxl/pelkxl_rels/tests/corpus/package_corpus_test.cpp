// The guard and both content-types readings over real packages, and the image
// formats resolved for media parts against `file --mime-type` on their bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/zip.hpp"
#include "pelkxl_rels/content_types.hpp"
#include "pelkxl_rels/opc_compliance.hpp"
#include "pelkxl_rels/package_guard.hpp"
#include "packages.hpp"
#include "test_support/corpus.hpp"
#include "test_support/peer.hpp"

namespace {

using corpus_packages::Package;
using test_support::corpus::read_bytes;
using test_support::peer::run;

namespace fs = std::filesystem;
namespace pg = pelkxl_rels::package_guard;
namespace ct = pelkxl_rels::content_types;
namespace oc = pelkxl_rels::opc_compliance;

std::vector<Package> packages(const fs::path& root) {
    return corpus_packages::packages(root, {
        {"xlsx-excel", {".xlsx"}, true},
        {"spreadsheets-mixed", {".xlsx", ".xlsm"}, false},
        {"docx", {".docx"}, false},
        {"pptx", {".pptx"}, false},
    });
}

// MIME types `file` reports for each image format name.
bool file_agrees(std::string_view format, std::string_view mime) {
    static const std::map<std::string_view, std::vector<std::string_view>> kMimes{
        {"png", {"image/png"}},
        {"jpeg", {"image/jpeg"}},
        {"gif", {"image/gif"}},
        {"bmp", {"image/bmp", "image/x-ms-bmp"}},
        {"svg", {"image/svg+xml"}},
        {"emf", {"image/emf", "image/x-emf"}},
        {"wmf", {"image/wmf", "image/x-wmf"}},
        {"tiff", {"image/tiff"}},
    };
    auto it = kMimes.find(format);
    return it != kMimes.end() && std::find(it->second.begin(), it->second.end(), mime) != it->second.end();
}

struct Media {
    std::string where;  // package and part
    std::string format;
    fs::path file;
};

}  // namespace

TEST(PackageCorpus, GuardContentTypesAndMediaFormats) {
    const fs::path root = fs::path(PELK_SOURCE_ROOT "/../shared/corpus");
    if (!fs::is_directory(root)) GTEST_SKIP() << "no outside corpus at " << root;
    const auto list = packages(root);
    ASSERT_FALSE(list.empty());

    const fs::path media_dir = fs::temp_directory_path() / ("pelkxl-rels-media-" + std::to_string(getpid()));
    fs::create_directories(media_dir);
    std::vector<Media> media;
    std::size_t refusals = 0, checked = 0;

    for (const auto& pkg : list) {
        const std::string label = pkg.path.parent_path().filename().string() + "/" + pkg.path.filename().string();
        auto bytes = base::share(read_bytes(pkg.path));
        auto archive = base::zip::Archive::open(bytes);
        if (!archive) {
            std::printf("refused %s: not a readable archive: %s\n", label.c_str(), archive.error().message.c_str());
            EXPECT_FALSE(pkg.office_saved) << label;
            ++refusals;
            continue;
        }
        ++checked;
        // Names as the readers hand them to the guard: backslashes made slashes.
        std::vector<pelkxl_rels::MaybeBorrowed> names;
        for (const auto& e : archive->entries()) names.push_back(pg::zip_entry_part_name(e.name));
        std::vector<pg::ZipEntryMetadata> entries;
        for (const auto& e : archive->entries()) {
            entries.push_back({names[e.index].view(), e.uncompressed_size, e.compressed_size});
        }
        const auto verdict = pg::guard_parts_with_limits(entries, pg::PackageLimits{});
        if (!verdict.is_safe()) {
            std::printf("refused %s: guard: %s\n", label.c_str(), std::string(verdict.code()).c_str());
            EXPECT_FALSE(pkg.office_saved) << label << ": " << verdict.code();
            ++refusals;
        }

        auto ct_index = archive->find("[Content_Types].xml");
        if (!ct_index) {
            std::printf("refused %s: no [Content_Types].xml\n", label.c_str());
            EXPECT_FALSE(pkg.office_saved) << label;
            ++refusals;
            continue;
        }
        auto ct_bytes = archive->read(*ct_index);
        ASSERT_TRUE(ct_bytes.has_value()) << label;

        auto strict = oc::parse_content_types(*ct_bytes);
        std::optional<oc::ContentTypeIndex> strict_index;
        if (strict) {
            auto idx = oc::ContentTypeIndex::create(*strict);
            if (idx) strict_index = std::move(*idx);
            else strict = std::unexpected(idx.error());
        }
        if (!strict) {
            std::printf("refused %s: content types: %s\n", label.c_str(), std::string(strict.error().code()).c_str());
            EXPECT_FALSE(pkg.office_saved) << label << ": " << strict.error().code();
            ++refusals;
        }

        auto lenient = ct::ContentTypesDeclarations::parse(*ct_bytes);
        if (!lenient) {
            std::printf("refused %s: [Content_Types].xml parse error: %s\n", label.c_str(),
                        lenient.error().message.c_str());
            EXPECT_FALSE(pkg.office_saved) << label;
            continue;
        }
        const auto index = ct::ContentTypesIndex::from_declarations(std::move(*lenient));

        for (const auto& e : archive->entries()) {
            if (e.is_directory()) continue;
            const std::string_view name = names[e.index].view();
            // Both readings agree on every part of a compliant package.
            if (strict_index && verdict.is_safe()) {
                auto a = index.resolve_content_type(name);
                auto b = strict_index->content_type(name);
                EXPECT_EQ(a, b) << label << " " << name;
            }
            if (name.find("/media/") == std::string::npos) continue;
            auto resolution = index.resolve_image_format(name);
            if (auto* known = std::get_if<ct::KnownImage>(&resolution)) {
                auto data = archive->read(e.index);
                if (!data) continue;
                fs::path out = media_dir / std::to_string(media.size());
                std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(data->data()),
                                                           static_cast<std::streamsize>(data->size()));
                media.push_back({label + " " + std::string(name), std::string(known->format), out});
            } else if (auto* bad = std::get_if<ct::IncompatibleImage>(&resolution)) {
                std::printf("media %s %s: declared %s\n", label.c_str(), e.name.c_str(),
                            std::string(bad->content_type).c_str());
            } else {
                std::printf("media %s %s: undeclared\n", label.c_str(), e.name.c_str());
            }
        }
    }
    std::printf("%zu packages read, %zu refusals listed, %zu media parts with an image format\n", checked, refusals,
                media.size());

    if (!media.empty() && fs::exists("/usr/bin/file")) {
        const fs::path list_file = media_dir / "list";
        {
            std::ofstream l(list_file);
            for (const auto& m : media) l << m.file.string() << "\n";
        }
        const std::string out = run("/usr/bin/file --mime-type -b -f " + list_file.string()).out;
        std::vector<std::string> mimes;
        for (std::size_t at = 0; at < out.size();) {
            std::size_t nl = out.find('\n', at);
            if (nl == std::string::npos) nl = out.size();
            mimes.push_back(out.substr(at, nl - at));
            at = nl + 1;
        }
        ASSERT_EQ(mimes.size(), media.size());
        std::size_t differences = 0;
        for (std::size_t i = 0; i < media.size(); ++i) {
            if (file_agrees(media[i].format, mimes[i])) continue;
            ++differences;
            // `file` names no MIME type for the metafile formats.
            if (media[i].format != "emf" && media[i].format != "wmf") ADD_FAILURE() << media[i].where;
            std::printf("differs %s: declared %s, file says %s\n", media[i].where.c_str(), media[i].format.c_str(),
                        mimes[i].c_str());
        }
        std::printf("%zu of %zu media formats differ from file --mime-type\n", differences, media.size());
    }
    fs::remove_all(media_dir);
}
