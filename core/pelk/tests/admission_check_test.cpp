#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cfb.hpp"
#include "base/zip.hpp"
#include "pelk/admission.hpp"
#include "test_support/zip_bomb.hpp"

namespace {

namespace zip = base::zip;
using pelk::admission::check;

base::Bytes text(std::string_view t) { return base::Bytes(t.begin(), t.end()); }

base::Bytes package(const std::vector<std::pair<std::string, std::string>>& members, bool zip64 = false,
                    zip::Method method = zip::Method::Deflated) {
    zip::Writer writer({.force_zip64 = zip64});
    for (const auto& [name, content] : members)
        EXPECT_TRUE(writer.add({.name = name, .method = name == "mimetype" ? zip::Method::Stored : method},
                               base::as_bytes(std::string_view(content))).has_value())
            << name;
    EXPECT_TRUE(writer.finish().has_value());
    return writer.take_bytes();
}

const std::pair<std::string, std::string> kTypes{"[Content_Types].xml", "<Types/>"};

// Position of the first central-directory header.
std::size_t central(const base::Bytes& b) {
    for (std::size_t i = 0; i + 4 <= b.size(); ++i)
        if (zip::get32(b.data() + i) == zip::kCentralHeaderSignature) return i;
    ADD_FAILURE() << "no central header";
    return 0;
}

void put32_at(base::Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<base::Byte>(v >> (8 * i));
}

// One entry of 1,000 stored bytes in a deflate stream (995 bytes of content in
// one stored block) whose local and directory records declare `declared`
// bytes, so that the entry still opens.
base::Bytes declared_size(std::uint32_t declared) {
    zip::Writer writer;
    EXPECT_TRUE(writer.add({.name = "[Content_Types].xml"}, base::as_bytes(std::string_view("<Types/>"))));
    EXPECT_TRUE(writer.add({.name = "a.xml", .level = 0}, base::as_bytes(std::string_view(std::string(995, 'a')))));
    EXPECT_TRUE(writer.finish());
    base::Bytes b = writer.take_bytes();
    auto archive = zip::Archive::open(base::ByteView(b));
    EXPECT_EQ(archive->entry(1).compressed_size, 1000u);
    put32_at(b, archive->entry(1).local_header_offset + 22, declared);
    std::size_t c = central(b);
    c += 46 + zip::get16(b.data() + c + 28) + zip::get16(b.data() + c + 30) + zip::get16(b.data() + c + 32);
    put32_at(b, c + 24, declared);
    return b;
}

// A package whose second entry carries an Info-ZIP Unicode path field naming `unicode`.
base::Bytes with_unicode_path(std::string_view name, std::string_view unicode) {
    base::Bytes extra;
    zip::put16(extra, 0x7075);
    zip::put16(extra, static_cast<std::uint16_t>(5 + unicode.size()));
    extra.push_back(1);
    zip::put32(extra, zip::crc32(base::as_bytes(name)));
    extra.insert(extra.end(), unicode.begin(), unicode.end());
    // Rebuild the directory by hand: local header, data, central header, end record.
    base::Bytes out;
    zip::put32(out, zip::kLocalHeaderSignature);
    for (int i = 0; i < 13; ++i) zip::put16(out, 0);  // version..extra length all zero
    out.resize(30);
    out[26] = static_cast<base::Byte>(name.size());
    out.insert(out.end(), name.begin(), name.end());
    const std::size_t dir = out.size();
    zip::put32(out, zip::kCentralHeaderSignature);
    out.resize(dir + 46, 0);
    out[dir + 28] = static_cast<base::Byte>(name.size());
    out[dir + 30] = static_cast<base::Byte>(extra.size());
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), extra.begin(), extra.end());
    const std::size_t size = out.size() - dir;
    zip::put32(out, zip::kEndRecordSignature);
    zip::put16(out, 0), zip::put16(out, 0), zip::put16(out, 1), zip::put16(out, 1);
    zip::put32(out, static_cast<std::uint32_t>(size)), zip::put32(out, static_cast<std::uint32_t>(dir));
    zip::put16(out, 0);
    return out;
}

base::Bytes encrypted() {
    auto file = base::cfb::File::create(3);
    EXPECT_TRUE(file->create_stream("/EncryptedPackage", base::cfb::CreateMode::FailIfExists).has_value());
    file->flush();
    return file->take_bytes();
}

std::string outcome(base::ByteView b) {
    auto r = check(b);
    return r ? "admitted" : r.error().code();
}

TEST(AdmissionCheck, Table) {
    const std::string odt = "application/vnd.oasis.opendocument.text";
    const base::Bytes good = package({kTypes, {"word/document.xml", "<w/>"}});
    base::Bytes cut(good.begin(), good.end() - 22);
    base::Bytes cut_not_local = cut;
    cut_not_local[2] = 'x';
    base::Bytes trailing = good;
    trailing.insert(trailing.end(), 100, 'z');
    base::Bytes long_tail = good;
    long_tail.insert(long_tail.end(), 70000, 'z');
    base::Bytes tail_65535 = good;
    tail_65535.insert(tail_65535.end(), 65535, 'z');
    base::Bytes prefixed = text(std::string(1000, '\x7f'));
    prefixed.insert(prefixed.end(), good.begin(), good.end());
    base::Bytes twice;
    {
        auto from = zip::Archive::open(base::ByteView(good));
        zip::Writer w;
        EXPECT_TRUE(w.copy_raw(*from, 0) && w.copy_raw(*from, 1) && w.copy_raw(*from, 1) && w.finish());
        twice = w.take_bytes();
    }
    const std::vector<std::pair<std::string, std::pair<base::Bytes, std::string>>> cases = {
        {"plain text", {text("hello, world\n"), "admitted"}},
        {"pdf", {text("%PDF-1.7\n%%EOF\n"), "admitted"}},
        {"empty", {{}, "admitted"}},
        {"P alone", {text("P"), "admitted"}},
        {"encrypted", {encrypted(), "invalid-input"}},
        {"package", {good, "admitted"}},
        {"zip64 package", {package({kTypes, {"a.xml", "<a/>"}}, true), "admitted"}},
        {"cut before the end record", {cut, "package-truncated-zip"}},
        {"cut, no local header", {cut_not_local, "package-invalid-zip-directory"}},
        {"PK and nothing", {text("PK"), "package-invalid-zip-directory"}},
        {"local header alone", {text("PK\x03\x04"), "package-truncated-zip"}},
        {"100 trailing bytes", {trailing, "admitted"}},
        {"65,535 trailing bytes", {tail_65535, "admitted"}},
        {"70,000 trailing bytes", {long_tail, "package-invalid-zip-directory"}},
        {"self-extracting prefix", {prefixed, "admitted"}},
        {"name not UTF-8", {package({kTypes, {"a\xff.xml", "x"}}), "package-ambiguous-part-name"}},
        {"Unicode path field agrees", {with_unicode_path("a.xml", "a.xml"), "admitted"}},
        {"Unicode path field differs", {with_unicode_path("a.xml", "b.xml"), "package-ambiguous-part-name"}},
        {"ratio 999.999", {declared_size(999999), "admitted"}},
        {"ratio 1,000", {declared_size(1000000), "package-compression-ratio-limit-exceeded"}},
        {"over the entry size", {declared_size(536870913), "package-part-size-limit-exceeded"}},
        {"ratio bomb", {test_support::zero_bomb(1, 1, 100u << 20), "package-compression-ratio-limit-exceeded"}},
        {"a//", {package({kTypes, {"a//", ""}}), "package-unsafe-part-path"}},
        {"directory a/", {package({kTypes, {"a/", ""}, {"a/b.xml", "<b/>"}}), "admitted"}},
        {"duplicate names", {twice, "package-duplicate-part-name"}},
        {"case-colliding names", {package({kTypes, {"a.xml", "1"}, {"A.xml", "2"}}), "package-case-colliding-part-name"}},
        {"ODF names outside the grammar", {package({{"mimetype", odt}, {"dir/a.", "x"}}), "admitted"}},
        {"OOXML names outside the grammar", {package({kTypes, {"dir/a.", "x"}}), "package-opc-part-name"}},
    };
    for (const auto& [label, c] : cases) EXPECT_EQ(outcome(c.first), c.second) << label;
}

}  // namespace
