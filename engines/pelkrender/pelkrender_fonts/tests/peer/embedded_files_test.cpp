// Outside checks of the built-in fonts as the program hands them out:
// ots-sanitize and fontTools read every file, the CJK subsets keep every
// character-map entry and advance of their source, the manifest's digests are
// those of sha256sum and json.tool accepts the manifest.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pelkrender_fonts/embedded.hpp"
#include "pelkrender_fonts/manifest.hpp"
#include "test_support/peer.hpp"

namespace pelkrender_fonts {
namespace {

namespace fs = std::filesystem;

namespace peer = test_support::peer;

std::string run(const std::string& command) { return peer::run(command).out; }

void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Dump {
    peer::TempDir tmp{"pelk_fonts"};
    fs::path dir = tmp.path();
    std::vector<std::string> fonts;  // names as written, compressed ones without ".br"
    Dump() {
        std::string_view text = embedded::manifest_text();
        peer::write_file(dir / "manifest.json", std::string(text));
        for (std::size_t i = 0; i < embedded::file_count(); ++i) {
            std::string name(embedded::file_name(i));
            write_file(dir / name, *embedded::embedded_font_file(name));
            fonts.push_back(name);
        }
        for (std::size_t i = 0; i < embedded::compressed_count(); ++i) {
            std::string name(embedded::compressed_name(i));
            write_file(dir / name, embedded::compressed_bytes(i));
            std::string plain = name.substr(0, name.size() - 3);
            write_file(dir / plain, *embedded::embedded_font_file(name));
            fonts.push_back(plain);
        }
    }
};

bool have(const char* tool) { return run(std::string("command -v ") + tool + " >/dev/null && echo ok") == "ok\n"; }

TEST(EmbeddedFilesPeer, OtsSanitizeAcceptsEveryFile) {
    if (!have("ots-sanitize")) GTEST_SKIP() << "ots-sanitize is not installed";
    Dump d;
    std::string command = "cd '" + d.dir.string() + "' && for f in";
    for (const auto& f : d.fonts) command += " '" + f + "'";
    command += "; do ots-sanitize \"$f\" /dev/null >/dev/null 2>&1 || echo \"rejected $f\"; done";
    EXPECT_EQ(run(command), "");
}

TEST(EmbeddedFilesPeer, FontToolsReadsEveryFileAndCjkSubsetsKeepTheirSource) {
    if (!peer::python_has("fontTools")) GTEST_SKIP() << "fontTools is not installed";
    Dump d;
    std::string out = run("/usr/bin/python3 tests/peer/embedded_oracle.py '" + d.dir.string() + "'");
    auto m = manifest::font_manifest();
    ASSERT_TRUE(m);
    const auto& fm = m->get();
    std::size_t records = fm.faces.size() + fm.approximate_faces.size() + fm.script_faces.size() +
                          fm.encoding_faces.size() + fm.math_faces.size();
    EXPECT_EQ(out, "checked " + std::to_string(records) + "\n");
}

TEST(EmbeddedFilesPeer, ManifestDigestsAreThoseOfSha256sum) {
    Dump d;
    auto m = manifest::font_manifest();
    ASSERT_TRUE(m) << m.error().to_string();
    std::map<std::string, std::string> want;  // file as dumped -> digest
    auto plain = [](const std::string& f) { return f.ends_with(".br") ? f.substr(0, f.size() - 3) : f; };
    for (const auto& f : m->get().faces) want[f.file] = f.sha256;
    for (const auto& f : m->get().approximate_faces) want[f.file] = f.sha256;
    for (const auto& f : m->get().script_faces) {
        want[plain(f.file)] = f.sha256;
        if (f.stored_sha256) want[f.file] = *f.stored_sha256;
    }
    for (const auto& f : m->get().encoding_faces) want[f.file] = f.sha256;
    for (const auto& f : m->get().math_faces) want[f.file] = f.sha256;
    std::string command = "cd '" + d.dir.string() + "' && sha256sum";
    for (const auto& [file, digest] : want) command += " '" + file + "'";
    std::istringstream out(run(command));
    std::map<std::string, std::string> got;
    std::string digest, file;
    while (out >> digest >> file) got[file] = digest;
    EXPECT_EQ(got, want);
    EXPECT_EQ(run("/usr/bin/python3 -m json.tool '" + (d.dir / "manifest.json").string() + "' >/dev/null && echo ok"),
              "ok\n");
}

}  // namespace
}  // namespace pelkrender_fonts
