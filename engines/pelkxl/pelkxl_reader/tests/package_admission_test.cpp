#include <gtest/gtest.h>

#include "pelkxl_reader/package_admission.hpp"
#include "zip_fixtures.hpp"

namespace {

using namespace pelkxl_reader::package_admission;
using fixtures::EnvVar;
using fixtures::Raw;
using fixtures::stored;

std::string preflight(const base::Bytes& bytes) {
    auto r = preflight_zip_directory(bytes);
    if (r) return "none";
    if (r.error().is_unreadable()) return std::string(kNoReadableCentralDirectory);
    return std::string(r.error().verdict->code());
}

Raw two(std::string a, std::string b) {
    Raw r;
    r.entries = {{stored(a, "<a/>"), "<a/>"}, {stored(b, "<b/>"), "<b/>"}};
    return r;
}

TEST(PreflightZipDirectory, EndRecordSearchAndDirectoryWalk) {
    EnvVar unset("PELKXL_MAX_ZIP_ENTRIES", nullptr);
    Raw comment = two("a.xml", "b.xml");
    comment.comment = std::string(40000, 'c');
    Raw trailing_far = two("a.xml", "b.xml");
    trailing_far.comment = "x";
    trailing_far.trailing = std::string(70000, 't');
    Raw trailing_near = two("a.xml", "b.xml");
    trailing_near.trailing = std::string(100, 't');
    Raw stub = two("a.xml", "b.xml");
    stub.prefix = "MZ" + std::string(5000, '\x90');
    Raw disk = two("a.xml", "b.xml");
    disk.disk = 1;
    Raw zip64 = two("a.xml", "b.xml");
    zip64.zip64 = true;
    Raw zip64_stub = zip64;
    zip64_stub.prefix = std::string(300, 'p');
    Raw signature = two("a.xml", "b.xml");
    signature.after_directory = std::string("PK\x05\x05\x02\x00", 6) + "ss";
    Raw junk = two("a.xml", "b.xml");
    junk.after_directory = "junkjunk";
    const struct {
        const char* what;
        base::Bytes bytes;
        const char* outcome;
    } cases[] = {
        {"empty archive", base::zip::empty_archive(), "none"},
        {"40,000-byte comment", comment.bytes(), "none"},
        {"70,000 bytes after the comment", trailing_far.bytes(), "no readable central directory"},
        {"100 bytes after the end record", trailing_near.bytes(), "none"},
        {"duplicate names", two("content.xml", "content.xml").bytes(), "duplicate_part_name"},
        {"names differing in case", two("content.xml", "Content.xml").bytes(), "none"},
        {"self-extractor stub", stub.bytes(), "none"},
        {"multi-disk", disk.bytes(), "no readable central directory"},
        {"ZIP64 records", zip64.bytes(), "none"},
        {"ZIP64 records after a prefix", zip64_stub.bytes(), "none"},
        {"digital signature record", signature.bytes(), "none"},
        {"other bytes after the directory", junk.bytes(), "no readable central directory"},
        {"200,001 entries declared", fixtures::declaring_entries(200001), "part_limit_exceeded"},
        {"200,000 entries declared, none there", fixtures::declaring_entries(200000), "no readable central directory"},
        {"not an archive", base::to_bytes("hello"), "no readable central directory"},
    };
    for (const auto& c : cases) EXPECT_EQ(preflight(c.bytes), c.outcome) << c.what;
    EXPECT_EQ(base::zip::empty_archive().size(), 22u);
    EnvVar low("PELKXL_MAX_ZIP_ENTRIES", "1");
    EXPECT_EQ(preflight(two("a.xml", "b.xml").bytes()), "part_limit_exceeded");
}

TEST(ListZipEntries, NamesSizesAndRefusals) {
    Raw r;
    r.entries = {{stored("a\x81.xml", "12345"), "12345"}};
    auto archive = base::zip::Archive::open(base::share(r.bytes()));
    ASSERT_TRUE(archive);
    auto listed = list_zip_entries(*archive);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, "a\xC3\xBC.xml");  // code page 437
    EXPECT_EQ((*listed)[0].uncompressed_size, 5u);
    EXPECT_EQ((*listed)[0].compressed_size, 5u);

    Raw encrypted;
    auto record = stored("xl/a.xml", "x");
    record.flags = 1;
    encrypted.entries = {{stored("xl/b.xml", "y"), "y"}, {record, "x"}};
    auto enc = base::zip::Archive::open(base::share(encrypted.bytes()));
    ASSERT_TRUE(enc);
    EXPECT_EQ(list_zip_entries(*enc).error().code(), "unsafe_part_path");
    EXPECT_EQ(guard_xlsb_entries(*enc).error().code(), "unsafe_part_path");
}

TEST(GuardXlsbEntries, LimitsAndNames) {
    const base::Bytes ok = fixtures::zip_of({{"xl/workbook.bin", std::string(1000, 'w')}});
    auto archive = base::zip::Archive::open(base::share(ok));
    ASSERT_TRUE(archive);
    EXPECT_TRUE(guard_xlsb_entries(*archive));
    {
        EnvVar small("PELKXL_MAX_ZIP_ENTRY_BYTES", "999");
        EXPECT_EQ(guard_xlsb_entries(*archive).error().code(), "part_size_limit_exceeded");
    }
    const base::Bytes colliding = fixtures::zip_of({{"xl/a.bin", "a"}, {"XL/A.bin", "b"}});
    auto c = base::zip::Archive::open(base::share(colliding));
    EXPECT_EQ(guard_xlsb_entries(*c).error().code(), "case_colliding_part_name");
}

TEST(OpenZipBytes, TrustedOffsetAndFallback) {
    Raw plain = two("a.xml", "b.xml");
    Raw stub = plain;
    stub.prefix = std::string(777, 's');
    Raw zip64 = plain;
    zip64.zip64 = true;
    Raw commented = plain;
    commented.comment = "note";
    for (const Raw* r : {&plain, &stub, &zip64, &commented}) {
        const base::Bytes bytes = r->bytes();
        auto archive = open_zip_bytes(bytes);
        ASSERT_TRUE(archive) << archive.error().message;
        ASSERT_EQ(archive->size(), 2u);
        EXPECT_EQ(base::to_string(*archive->read(1)), "<b/>");
    }
    EXPECT_FALSE(open_zip_bytes(base::to_bytes("not an archive")));
    // Prepended bytes that hold a header signature where the end record's
    // offset points: the trusted open fails and the search takes over.
    Raw decoy = plain;
    decoy.prefix = std::string(200, 'd');
    const std::uint64_t offset = plain.bytes().size() - 22 - 2 * (46 + 5);
    decoy.prefix.replace(offset, 4, std::string("PK\x01\x02", 4));
    auto reopened = open_zip_bytes(decoy.bytes());
    ASSERT_TRUE(reopened) << reopened.error().message;
    EXPECT_EQ(reopened->size(), 2u);
    EXPECT_EQ(reopened->central_directory_start(), 200 + offset);
}

}  // namespace
