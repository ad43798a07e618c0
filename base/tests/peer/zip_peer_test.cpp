// Archives written here are checked by Info-ZIP unzip and Python's zipfile;
// archives written by Python's zipfile are read here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/zip.hpp"

namespace zip = base::zip;
using base::Byte;
using base::Bytes;
using base::ByteView;

namespace {

struct Outcome {
    int status = -1;
    std::string out;
};

Outcome run(const std::string& command) {
    Outcome r;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    r.status = ::pclose(p);
    return r;
}

class ZipPeer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/unzip") || !std::filesystem::exists("/usr/bin/python3"))
            GTEST_SKIP() << "unzip or /usr/bin/python3 is not installed";
        dir_ = std::filesystem::temp_directory_path() / ("zip_peer_" + std::to_string(::getpid()) + "_" +
                                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    std::string save(const std::string& name, const Bytes& bytes) {
        auto path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }
    Bytes load(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::string script(const std::string& name, const std::string& text) {
        auto path = (dir_ / name).string();
        std::ofstream(path) << text;
        return path;
    }
    std::filesystem::path dir_;
};

std::string hex(ByteView b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (Byte c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

// Python lists every entry as "hex(name bytes as decoded)\thex(content)" and
// the comment, after testzip() found nothing wrong.
const char* kPythonCheck = R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    if bad is not None:
        print('BAD', bad); sys.exit(1)
    for i in z.infolist():
        print(i.filename.encode('utf-8').hex() + '\t' + z.read(i).hex())
    print('comment\t' + z.comment.hex())
)";

std::string expected_listing(const zip::Archive& a) {
    std::string s;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto data = a.read(i);
        EXPECT_TRUE(data) << data.error().message;
        s += hex(base::as_bytes(a.entry(i).name)) + "\t" + hex(*data) + "\n";
    }
    s += "comment\t" + hex(a.comment()) + "\n";
    return s;
}

Bytes sample(zip::WriterOptions options, const std::string& comment) {
    zip::Writer w(options);
    Bytes text;
    for (int i = 0; i < 2000; ++i) {
        std::string line = "<row r=\"" + std::to_string(i) + "\"><c>value</c></row>\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    EXPECT_TRUE(w.add({.name = "xl/"}, {}));
    EXPECT_TRUE(w.add({.name = "xl/sheet.xml"}, text));
    EXPECT_TRUE(w.add({.name = "stored.bin", .method = zip::Method::Stored}, base::as_bytes("stored bytes")));
    EXPECT_TRUE(w.add({.name = "empty.txt"}, {}));
    EXPECT_TRUE(w.add({.name = "caf\xC3\xA9.xml", .level = 9}, base::as_bytes("<x/>")));
    EXPECT_TRUE(w.add({.name = "fast.txt", .level = 1, .modified = *zip::DosDateTime::from_fields(2020, 5, 17, 8, 30, 0)},
                      text));
    EXPECT_TRUE(w.set_comment(base::as_bytes(comment)));
    EXPECT_TRUE(w.finish());
    return w.take_bytes();
}

}  // namespace

TEST_F(ZipPeer, ArchivesWePassUnzipAndPython) {
    std::vector<std::pair<std::string, Bytes>> archives = {
        {"plain.zip", sample({}, "")},
        {"comment.zip", sample({}, "a comment for the archive")},
        {"zip64.zip", sample({.force_zip64 = true}, "zip64")},
    };
    // A rewrite: raw copies, one replaced entry, one added, the comment kept.
    {
        auto a = zip::Archive::open(ByteView(archives[1].second));
        EXPECT_TRUE(a);
        zip::Writer w;
        for (std::size_t i = 0; i < a->size(); ++i) {
            if (a->entry(i).name == "stored.bin")
                EXPECT_TRUE(w.add({.name = "stored.bin", .method = zip::Method::Stored}, base::as_bytes("replaced")));
            else
                EXPECT_TRUE(w.copy_raw(*a, i));
        }
        EXPECT_TRUE(w.add({.name = "added.xml"}, base::as_bytes("<added/>")));
        EXPECT_TRUE(w.set_comment(a->comment()));
        EXPECT_TRUE(w.finish());
        archives.emplace_back("rewrite.zip", w.take_bytes());
    }
    // A name that is not UTF-8 (CP437 0x81), patched into both headers.
    {
        zip::Writer w;
        EXPECT_TRUE(w.add({.name = "Q.txt"}, base::as_bytes("umlaut")));
        EXPECT_TRUE(w.finish());
        Bytes b = w.take_bytes();
        for (std::size_t i = 0; i + 5 <= b.size(); ++i)
            if (std::string_view(reinterpret_cast<const char*>(&b[i]), 5) == "Q.txt") b[i] = 0x81;
        archives.emplace_back("cp437.zip", b);
    }
    const std::string check = script("check.py", kPythonCheck);
    for (const auto& [name, bytes] : archives) {
        const std::string path = save(name, bytes);
        Outcome u = run("/usr/bin/unzip -t -q '" + path + "'");
        EXPECT_EQ(u.status, 0) << name << ": " << u.out;
        Outcome p = run("/usr/bin/python3 '" + check + "' '" + path + "'");
        ASSERT_EQ(p.status, 0) << name << ": " << p.out;
        auto a = zip::Archive::open(ByteView(bytes));
        ASSERT_TRUE(a) << a.error().message;
        EXPECT_EQ(p.out, expected_listing(*a)) << name;
    }
}

TEST_F(ZipPeer, ArchivesPythonWritesReadHere) {
    const char* kWrite = R"(import io, sys, zipfile
out = sys.argv[1]
def content(name):
    return (name * 40).encode('utf-8')
with zipfile.ZipFile(out + '/stored.zip', 'w', zipfile.ZIP_STORED) as z:
    z.writestr('a.txt', content('a.txt'))
    z.writestr('dir/', b'')
with zipfile.ZipFile(out + '/deflated.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    for n in ['x.xml', 'y/z.xml', 'caf\u00e9.txt']:
        z.writestr(n, content(n))
with zipfile.ZipFile(out + '/zip64.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    for n in ['one.bin', 'two.bin']:
        with z.open(n, 'w', force_zip64=True) as f:
            f.write(content(n))
with zipfile.ZipFile(out + '/comment.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('c.txt', content('c.txt'))
    z.comment = b'python comment'
# A data descriptor after each entry: written to a stream that cannot seek.
class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
with open(out + '/descriptor.zip', 'wb') as raw:
    with zipfile.ZipFile(Unseekable(raw), 'w', zipfile.ZIP_DEFLATED) as z:
        for n in ['d1.txt', 'd2.txt']:
            with z.open(n, 'w') as f:
                f.write(content(n))
# Code page 437 names: write ASCII placeholders, then patch the bytes.
buf = io.BytesIO()
with zipfile.ZipFile(buf, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('@@.txt', content('\u00fc\u00e9.txt'))
data = buf.getvalue().replace(b'@@.txt', b'\x81\x82.txt')
open(out + '/cp437.zip', 'wb').write(data)
)";
    const std::string writer = script("write.py", kWrite);
    Outcome w = run("/usr/bin/python3 '" + writer + "' '" + dir_.string() + "'");
    ASSERT_EQ(w.status, 0) << w.out;
    auto content = [](const std::string& name) {
        std::string s;
        for (int i = 0; i < 40; ++i) s += name;
        return s;
    };
    struct Expect {
        const char* file;
        std::vector<std::string> names;
        bool zip64;
        const char* comment;
    };
    std::vector<Expect> expects = {
        {"stored.zip", {"a.txt", "dir/"}, false, ""},
        {"deflated.zip", {"x.xml", "y/z.xml", "caf\xC3\xA9.txt"}, false, ""},
        {"zip64.zip", {"one.bin", "two.bin"}, true, ""},
        {"comment.zip", {"c.txt"}, false, "python comment"},
        {"descriptor.zip", {"d1.txt", "d2.txt"}, false, ""},
        {"cp437.zip", {"\xC3\xBC\xC3\xA9.txt"}, false, ""},
    };
    const std::string check = script("check.py", kPythonCheck);
    for (const auto& ex : expects) {
        Bytes bytes = load((dir_ / ex.file).string());
        auto a = zip::Archive::open(ByteView(bytes));
        ASSERT_TRUE(a) << ex.file << ": " << a.error().message;
        ASSERT_EQ(a->size(), ex.names.size()) << ex.file;
        EXPECT_EQ(base::to_string(a->comment()), ex.comment);
        for (std::size_t i = 0; i < a->size(); ++i) {
            EXPECT_EQ(a->entry(i).name, ex.names[i]) << ex.file;
            EXPECT_EQ(a->entry(i).zip64 || a->local_header(i)->extra.size() > 0, ex.zip64) << ex.file;
            auto data = a->read(i);
            ASSERT_TRUE(data) << ex.file << ": " << data.error().message;
            const std::string want = a->entry(i).is_directory() ? "" : content(ex.names[i]);
            EXPECT_EQ(base::to_string(*data), want) << ex.file << " " << ex.names[i];
        }
        // Raw copies of Python's entries stay valid for both peers.
        zip::Writer copy;
        for (std::size_t i = 0; i < a->size(); ++i) ASSERT_TRUE(copy.copy_raw(*a, i));
        ASSERT_TRUE(copy.set_comment(a->comment()));
        ASSERT_TRUE(copy.finish());
        Bytes out = copy.take_bytes();
        auto b = zip::Archive::open(ByteView(out));
        ASSERT_TRUE(b);
        for (std::size_t i = 0; i < a->size(); ++i) EXPECT_EQ(*a->read_raw(i), *b->read_raw(i));
        const std::string path = save(std::string("copy-") + ex.file, out);
        Outcome u = run("/usr/bin/unzip -t -q '" + path + "'");
        EXPECT_EQ(u.status, 0) << ex.file << ": " << u.out;
        Outcome p = run("/usr/bin/python3 '" + check + "' '" + path + "'");
        EXPECT_EQ(p.status, 0) << ex.file << ": " << p.out;
        EXPECT_EQ(p.out, expected_listing(*b)) << ex.file;
    }
}
