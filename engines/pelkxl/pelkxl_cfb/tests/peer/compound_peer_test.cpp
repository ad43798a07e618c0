// Compound files read, written, edited and rebuilt here, checked against
// python3-olefile and libgsf's `gsf list` / `gsf dump`, and a rebuilt xls
// against LibreOffice's csv export.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/cfb.hpp"
#include "base/sha256.hpp"
#include "base/zip.hpp"
#include "pelkxl_cfb/compound.hpp"
#include "pelkxl_cfb/vba/io.hpp"
#include "test_support/peer.hpp"

namespace fs = std::filesystem;
namespace cfb = base::cfb;
namespace compound = pelkxl_cfb::compound;
using base::Byte;
using base::Bytes;

namespace {

using test_support::peer::run;
using test_support::peer::TempDir;

const fs::path kCorpus = fs::path(PELK_SOURCE_ROOT) / ".." / "shared" / "corpus" / "spreadsheets-mixed";
const fs::path kOracle = fs::absolute("tests/peer/cfb_oracle.py");

// path -> "size sha256"
using Listing = std::map<std::string, std::string>;

std::string hex(std::string_view s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string digest(const Bytes& b) {
    base::Sha256 h;
    h.update(b);
    auto d = h.finish();
    return hex(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

bool have(const std::string& program) { return run("command -v " + program + " >/dev/null 2>&1").status == 0; }

// Our own listing: every stream's size and content digest ("unreadable" for a
// stream whose read fails), or the error text of the listing.
std::string ours(const Bytes& bytes, Listing& out) {
    auto list = compound::list_streams(bytes);
    if (!list) return list.error().message;
    for (const auto& s : *list) {
        auto data = compound::read_stream(bytes, s.path);
        if (!data) {
            EXPECT_EQ(data.error().kind, cfb::ErrorKind::Invalid) << data.error().message;
        }
        out[hex(s.path)] = std::to_string(s.size) + " " + (data ? digest(*data) : "unreadable");
    }
    return "";
}

bool all_readable(const Listing& l) {
    return std::none_of(l.begin(), l.end(), [](const auto& kv) { return kv.second.ends_with("unreadable"); });
}

// The oracle's listings of many files in one run; a refusal is kept as "error ...".
std::map<std::string, Listing> oracle(const std::string& mode, const std::vector<fs::path>& files) {
    std::string cmd = "/usr/bin/python3 '" + kOracle.string() + "' " + mode;
    for (const auto& f : files) cmd += " '" + f.string() + "'";
    auto [status, text] = run(cmd + " 2>&1");
    EXPECT_EQ(status, 0) << text;
    std::map<std::string, Listing> out;
    std::istringstream in(text);
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.rfind("file ", 0) == 0) {
            current = line.substr(5);
            out[current];
        } else if (line.rfind("error ", 0) == 0) {
            out[current]["error"] = line;
        } else {
            auto sp = line.find(' ');
            out[current][line.substr(0, sp)] = line.substr(sp + 1);
        }
    }
    return out;
}

Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

bool is_compound(const Bytes& b) {
    static const Byte sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    return b.size() >= 8 && std::equal(sig, sig + 8, b.begin());
}

// Every compound file of the corpus: the files themselves and the VBA projects
// inside the macro-enabled workbooks, by name.
std::map<std::string, Bytes> corpus_files() {
    std::map<std::string, Bytes> out;
    if (!fs::is_directory(kCorpus)) return out;
    for (const auto& e : fs::directory_iterator(kCorpus)) {
        Bytes b = read_file(e.path());
        std::string name = e.path().filename().string();
        if (is_compound(b)) {
            out[name] = std::move(b);
        } else if (e.path().extension() == ".xlsm") {
            auto archive = base::zip::Archive::open(base::share(std::move(b)));
            if (!archive) continue;
            if (auto i = archive->find("xl/vbaProject.bin"))
                if (auto data = archive->read(*i)) out[name + ".vbaProject.bin"] = std::move(*data);
        }
    }
    return out;
}

Bytes pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<Byte>((i * 29 + seed * 13 + (i >> 9)) & 0xFF);
    return b;
}

// Checks each file against both oracles, expecting `want` for it.
void expect_oracles_agree(const TempDir& dir, const std::map<std::string, Listing>& want) {
    std::vector<fs::path> files;
    for (const auto& [name, listing] : want) files.push_back(dir.path() / name);
    for (const char* mode : {"olefile", "gsf"}) {
        auto seen = oracle(mode, files);
        for (const auto& [name, listing] : want)
            EXPECT_EQ(seen[(dir.path() / name).string()], listing) << mode << " " << name;
    }
}

}  // namespace

TEST(CompoundPeer, CorpusListsTheSameStreamsAsOlefile) {
    auto files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "corpus not found at " << kCorpus;
    TempDir dir("cfb_peer");
    std::map<std::string, Listing> want;
    for (const auto& [name, bytes] : files) {
        write_file(dir.path() / name, bytes);
        std::string error = ours(bytes, want[name]);
        EXPECT_EQ(error, "") << name;
    }
    auto seen = oracle("olefile", [&] {
        std::vector<fs::path> v;
        for (const auto& [name, b] : files) v.push_back(dir.path() / name);
        return v;
    }());
    for (const auto& [name, listing] : want) EXPECT_EQ(seen[(dir.path() / name).string()], listing) << name;
}

TEST(CompoundPeer, CorpusFilesEditedAndRebuiltReadBackInOlefileAndGsf) {
    auto files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "corpus not found at " << kCorpus;
    if (!have("gsf")) GTEST_SKIP() << "gsf (libgsf-bin) not installed";
    TempDir dir("cfb_peer");
    std::map<std::string, Listing> want;
    for (const auto& [name, bytes] : files) {
        Listing original;
        ASSERT_EQ(ours(bytes, original), "") << name;

        // A stream that cannot be read whole stops the rebuild.
        auto rebuilt = pelkxl_cfb::vba::io::rebuild_compound_file(bytes);
        ASSERT_EQ(rebuilt.has_value(), all_readable(original)) << name;
        if (rebuilt) {
            write_file(dir.path() / (name + ".rebuilt"), *rebuilt);
            want[name + ".rebuilt"] = original;
        }

        // A damaged file is not edited further.
        if (!rebuilt) continue;
        // Edit in place: the largest stream changes size across the mini
        // stream cutoff, one stream is added and one removed.
        auto list = *compound::list_streams(bytes);
        auto largest = *std::max_element(list.begin(), list.end(), [](auto& a, auto& b) { return a.size < b.size; });
        // The smallest stream at the root is removed (gsf lists a storage left
        // empty as a stream, so none is emptied).
        compound::CfbStream smallest = largest;
        for (const auto& s : list)
            if (s.path.find('/', 1) == std::string::npos && s.size < smallest.size) smallest = s;
        auto file = cfb::File::open(bytes);
        ASSERT_TRUE(file) << name;
        Bytes replaced = pattern(largest.size >= 4096 ? 1000 : 6000, 1);
        ASSERT_TRUE(compound::write_compound_stream(*file, largest.path, replaced)) << name;
        ASSERT_TRUE(compound::create_compound_stream(*file, "/Added stream", pattern(5000, 2))) << name;
        Listing edited = original;
        edited[hex(largest.path)] = std::to_string(replaced.size()) + " " + digest(replaced);
        edited[hex("/Added stream")] = "5000 " + digest(pattern(5000, 2));
        if (smallest.path != largest.path) {
            ASSERT_TRUE(file->remove_stream(smallest.path)) << name;
            edited.erase(hex(smallest.path));
        }
        Bytes out = file->take_bytes();
        Listing check;
        ASSERT_EQ(ours(out, check), "") << name;
        EXPECT_EQ(check, edited) << name;
        write_file(dir.path() / (name + ".edited"), out);
        want[name + ".edited"] = edited;
    }
    expect_oracles_agree(dir, want);
}

TEST(CompoundPeer, WrittenFilesReadBackInOlefileAndGsf) {
    if (!have("gsf")) GTEST_SKIP() << "gsf (libgsf-bin) not installed";
    TempDir dir("cfb_peer");
    std::map<std::string, Listing> want;
    for (int version : {3, 4}) {
        auto file = cfb::File::create(version);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->create_storage("/VBA"));
        ASSERT_TRUE(file->create_storage("/VBA/Deep"));
        std::vector<std::pair<std::string, Bytes>> streams;
        const std::size_t sizes[] = {0, 1, 64, 4095, 4096, 4097, 100000};
        for (std::size_t i = 0; i < std::size(sizes); ++i) {
            const char* dirs[] = {"/", "/VBA/", "/VBA/Deep/"};
            streams.push_back({dirs[i % 3] + std::string("s") + std::to_string(sizes[i]), pattern(sizes[i], i)});
        }
        for (int i = 0; i < 60; ++i) streams.push_back({"/VBA/m" + std::to_string(i), pattern(static_cast<std::size_t>(i * 17), i)});
        for (const auto& [path, data] : streams) ASSERT_TRUE(compound::create_compound_stream(*file, path, data)) << path;
        Bytes written = file->take_bytes();
        Listing listing;
        ASSERT_EQ(ours(written, listing), "");
        EXPECT_EQ(listing.size(), streams.size());
        std::string name = "written-v" + std::to_string(version);
        write_file(dir.path() / name, written);
        want[name] = listing;

        // Shrink and grow in place, remove some, then compact.
        auto edit = cfb::File::open(written);
        ASSERT_TRUE(edit);
        ASSERT_TRUE(compound::write_compound_stream(*edit, "/VBA/Deep/s100000", pattern(100, 9)));
        ASSERT_TRUE(compound::write_compound_stream(*edit, "/VBA/m3", pattern(20000, 9)));
        for (int i = 10; i < 60; i += 2) ASSERT_TRUE(edit->remove_stream("/VBA/m" + std::to_string(i)));
        Bytes edited = edit->take_bytes();
        Listing edited_listing;
        ASSERT_EQ(ours(edited, edited_listing), "");
        write_file(dir.path() / (name + "-edited"), edited);
        want[name + "-edited"] = edited_listing;
        auto rebuilt = pelkxl_cfb::vba::io::rebuild_compound_file(edited);
        ASSERT_TRUE(rebuilt);
        EXPECT_LT(rebuilt->size(), edited.size());
        write_file(dir.path() / (name + "-rebuilt"), *rebuilt);
        want[name + "-rebuilt"] = edited_listing;
    }
    expect_oracles_agree(dir, want);
}

TEST(CompoundPeer, RebuiltXlsConvertsToTheSameCsv) {
    auto files = corpus_files();
    if (files.empty()) GTEST_SKIP() << "corpus not found at " << kCorpus;
    if (!have("soffice")) GTEST_SKIP() << "LibreOffice not installed";
    TempDir dir("cfb_peer");
    std::string inputs;
    for (const char* name : {"any_sheets.xls", "date.xls", "sst_continue.xls"}) {
        ASSERT_TRUE(files.count(name)) << name;
        auto rebuilt = pelkxl_cfb::vba::io::rebuild_compound_file(files[name]);
        ASSERT_TRUE(rebuilt) << name;
        fs::create_directories(dir.path() / "a");
        fs::create_directories(dir.path() / "b");
        write_file(dir.path() / "a" / name, files[name]);
        write_file(dir.path() / "b" / name, *rebuilt);
    }
    const std::string profile = "-env:UserInstallation=file://" + (dir.path() / "profile").string();
    for (const char* side : {"a", "b"}) {
        auto [status, log] = run("cd '" + (dir.path() / side).string() + "' && timeout 180 soffice " + profile +
                                 " --headless --norestore --convert-to csv --outdir out *.xls 2>&1");
        ASSERT_EQ(status, 0) << log;
    }
    for (const char* name : {"any_sheets", "date", "sst_continue"}) {
        std::string csv = std::string(name) + ".csv";
        Bytes a = read_file(dir.path() / "a" / "out" / csv);
        Bytes b = read_file(dir.path() / "b" / "out" / csv);
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_EQ(a, b) << name;
    }
}
