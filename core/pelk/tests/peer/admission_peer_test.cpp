// Odd and hostile archives made by Info-ZIP zip and Python's zipfile, each
// checked by admission and compared with what `unzip -t` and zipfile say of
// it. Admission is stricter than both on duplicate names and zip bombs, and
// than unzip on archives with more than 65,535 bytes after the end record
// (zipfile refuses those too); it admits a self-extracting prefix, which unzip
// only warns about. 7-Zip archives (deflated, stored, Deflate64, bzip2) are
// admitted; an AES-encrypted one is refused by the budget step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pelk/admission.hpp"
#include "test_support/peer.hpp"

namespace {

namespace peer = test_support::peer;

constexpr const char* kMake = R"PY(
import sys, os, zipfile, warnings
warnings.simplefilter("ignore")
d = sys.argv[1]
ct = "<Types/>"
def z(name, members, **kw):
    with zipfile.ZipFile(os.path.join(d, name), "w", zipfile.ZIP_DEFLATED, **kw) as f:
        for n, c in members:
            f.writestr(n, c)
z("plain.zip", [("[Content_Types].xml", ct), ("a.xml", "<a/>")])
with zipfile.ZipFile(os.path.join(d, "zip64.zip"), "w", zipfile.ZIP_DEFLATED) as f:
    f.writestr("[Content_Types].xml", ct)
    with f.open("a.xml", "w", force_zip64=True) as g:
        g.write(b"<a/>")
z("duplicate.zip", [("[Content_Types].xml", ct), ("a.xml", "1"), ("a.xml", "2")])
z("bomb.zip", [("[Content_Types].xml", ct), ("zeros.xml", "\0" * (20 << 20))])
data = open(os.path.join(d, "plain.zip"), "rb").read()
open(os.path.join(d, "prefixed.zip"), "wb").write(b"#!/bin/sh\nexit 0\n" + b"\x7f" * 4000 + data)
open(os.path.join(d, "truncated.zip"), "wb").write(data[: len(data) - 30])
open(os.path.join(d, "tail.zip"), "wb").write(data + b"z" * 70000)
)PY";

struct Case {
    std::string file;
    std::string admission;  // "admitted" or the refusal code
    bool unzip_ok;
    bool zipfile_ok;
};

TEST(AdmissionPeer, OutsideArchives) {
    if (!peer::executable("/usr/bin/unzip") || !peer::executable("/usr/bin/zip")) GTEST_SKIP() << "no Info-ZIP";
    peer::TempDir dir("pelk_admission");
    ASSERT_TRUE(dir.ok());
    peer::write_file(dir.path() / "make.py", kMake);
    ASSERT_EQ(peer::run("python3 '" + (dir.path() / "make.py").string() + "' '" + dir.path().string() + "'").status, 0);
    // Info-ZIP zip: an OPC package with a directory entry, made from files.
    ASSERT_EQ(peer::run("cd '" + dir.path().string() + "' && mkdir -p pkg/word && echo '<Types/>' > 'pkg/[Content_Types].xml' && "
                        "echo '<w/>' > pkg/word/document.xml && cd pkg && zip -qr ../infozip.zip . && cd .. && "
                        "cd pkg && zip -q -fz -r ../infozip64.zip .")
                  .status,
              0);
    // 7-Zip: deflated, stored, Deflate64, bzip2 and AES-encrypted ZIP archives of the same files.
    const bool seven = peer::executable("/usr/bin/7z");
    if (seven) {
        ASSERT_EQ(peer::run("cd '" + dir.path().string() + "/pkg' && 7z a -tzip ../7z.zip . >/dev/null && "
                            "7z a -tzip -mm=Copy ../7z_stored.zip . >/dev/null && 7z a -tzip -mm=Deflate64 ../7z_deflate64.zip . "
                            ">/dev/null && 7z a -tzip -mm=BZip2 ../7z_bzip2.zip . >/dev/null && "
                            "7z a -tzip -pSecret ../7z_encrypted.zip . >/dev/null")
                      .status,
                  0);
    }
    std::vector<Case> cases = {
        {"plain.zip", "admitted", true, true},
        {"zip64.zip", "admitted", true, true},
        {"infozip.zip", "admitted", true, true},
        {"infozip64.zip", "admitted", true, true},
        // unzip warns of the extra bytes in front (exit status 1) and reads on.
        {"prefixed.zip", "admitted", false, true},
        {"duplicate.zip", "package-duplicate-part-name", true, true},
        {"bomb.zip", "package-compression-ratio-limit-exceeded", true, true},
        {"truncated.zip", "package-truncated-zip", false, false},
        {"tail.zip", "package-invalid-zip-directory", true, false},
    };
    if (seven) {
        cases.push_back({"7z.zip", "admitted", true, true});
        cases.push_back({"7z_stored.zip", "admitted", true, true});
        // Methods the archive reader cannot inflate pass admission (the tiny
        // entries here come out stored); an encrypted entry cannot be opened
        // for the budget's header look and is refused there.
        cases.push_back({"7z_deflate64.zip", "admitted", true, true});
        cases.push_back({"7z_bzip2.zip", "admitted", true, true});
        cases.push_back({"7z_encrypted.zip", "image-header-invalid", false, false});
    }
    for (const Case& c : cases) {
        const auto path = dir.path() / c.file;
        auto bytes = pelk::admission::read_input(path.string());
        ASSERT_TRUE(bytes.has_value()) << c.file;
        auto checked = pelk::admission::check(*bytes);
        EXPECT_EQ(checked ? std::string("admitted") : checked.error().code(), c.admission) << c.file;
        const bool unzip_ok = peer::run("unzip -tqq '" + path.string() + "' >/dev/null 2>&1").status == 0;
        const bool zipfile_ok =
            peer::run("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); sys.exit(z.testzip() is not None)\" '" +
                      path.string() + "' >/dev/null 2>&1")
                .status == 0;
        EXPECT_EQ(unzip_ok, c.unzip_ok) << c.file;
        EXPECT_EQ(zipfile_ok, c.zipfile_ok) << c.file;
    }
}

}  // namespace
