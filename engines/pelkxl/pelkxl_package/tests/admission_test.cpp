#include "pelkxl_package/admission.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/zip.hpp"
#include "raw_zip.hpp"

namespace {

using namespace pelkxl_package;
using admission::PackageLimits;
using admission::PackagePart;
using raw_zip::RawEntry;
using raw_zip::RawZip;
namespace zip = base::zip;

// "" for an admitted package, else the refusal: "code:<text>" for a fixed
// code, "verdict:<text>" for a guard verdict.
std::string outcome(const std::expected<admission::AdmittedBytes, PackageError>& r) {
    if (r) return "";
    if (auto code = r.error().code()) return "code:" + std::string(*code);
    if (auto verdict = r.error().verdict()) return "verdict:" + std::string(verdict->code());
    return "other:" + r.error().to_string();
}

RawZip two_entries() {
    RawZip z;
    z.entries = {{"[Content_Types].xml", "<Types/>"}, {"xl/workbook.xml", "<workbook/>"}};
    return z;
}

base::Bytes end_record_bytes(std::uint16_t disk) {
    zip::EndRecord end;
    end.disk = disk;
    base::Bytes out;
    zip::append_end_record(out, end);
    return out;
}

struct WalkCase {
    const char* what;
    std::function<void(RawZip&)> edit;
    std::string expected;
};

TEST(Admission, DirectoryWalkTable) {
    const std::string fake_end = base::to_string(end_record_bytes(1));
    const std::string code = "code:invalid_zip_directory";
    const std::vector<WalkCase> cases = {
        {"plain archive", [](RawZip&) {}, ""},
        {"no entries at all", [](RawZip& z) { z.entries.clear(); }, ""},
        {"comment to the last byte, an earlier record inside it",
         [&](RawZip& z) { z.comment = fake_end + "tail"; }, ""},
        {"comment length promising more than present", [](RawZip& z) { z.comment_length = 5; }, code},
        {"65,535 bytes after the record", [](RawZip& z) { z.trailing.assign(65535, 'x'); }, ""},
        {"65,536 bytes after the record", [](RawZip& z) { z.trailing.assign(65536, 'x'); }, code},
        {"prefixed archive", [](RawZip& z) { z.prefix.assign(1000, 'p'); }, ""},
        {"prefixed ZIP64 archive",
         [](RawZip& z) {
             z.prefix.assign(300, 'p');
             z.zip64 = true;
         },
         ""},
        {"disk number not 0", [](RawZip& z) { z.disk = 1; }, code},
        {"directory disk not 0", [](RawZip& z) { z.directory_disk = 1; }, code},
        {"entries on disk differ from total", [](RawZip& z) { z.entries_on_disk = 1; }, code},
        {"directory larger than the bytes before it", [](RawZip& z) { z.directory_size = 100000; }, code},
        {"directory offset past its place", [](RawZip& z) { z.directory_offset = 100000; }, code},
        {"more headers than recorded", [](RawZip& z) { z.total_entries = 1; }, code},
        {"fewer headers than recorded", [](RawZip& z) { z.total_entries = 3; }, code},
        {"count above the entry limit", [](RawZip& z) { z.total_entries = 9; }, "verdict:part_limit_exceeded"},
        {"duplicate names",
         [](RawZip& z) { z.entries.push_back({"xl/workbook.xml", "again"}); },
         "verdict:duplicate_part_name"},
        {"duplicate names, then a bad header",
         [](RawZip& z) {
             z.entries.push_back({"xl/workbook.xml", "again"});
             z.after_directory = "PK\x01\x03";
             z.after_directory.append(42, '\0');
             z.total_entries = 4;
         },
         "verdict:duplicate_part_name"},
        {"duplicate names, then garbage after the directory",
         [](RawZip& z) {
             z.entries.push_back({"xl/workbook.xml", "again"});
             z.after_directory = "garbage";
         },
         "verdict:duplicate_part_name"},
        {"names differing in case only", [](RawZip& z) { z.entries.push_back({"XL/Workbook.xml", "x"}); }, ""},
        {"signature record after the directory",
         [](RawZip& z) { z.after_directory = std::string("PK\x05\x05\x03\0abc", 9); },
         ""},
        {"signature record with a wrong length",
         [](RawZip& z) { z.after_directory = std::string("PK\x05\x05\x04\0abc", 9); }, code},
        {"garbage after the directory", [](RawZip& z) { z.after_directory = "garbage"; }, code},
        {"a bad header signature",
         [](RawZip& z) {
             z.after_directory = "PK\x01\x03";
             z.after_directory.append(42, '\0');
             z.total_entries = 3;
         },
         code},
        {"ZIP64", [](RawZip& z) { z.zip64 = true; }, ""},
        {"ZIP64 with extensible data", [](RawZip& z) {
             z.zip64 = true;
             z.zip64_record_size = 60;
         }, ""},
        {"ZIP64 locator on disk 1",
         [](RawZip& z) {
             z.zip64 = true;
             z.locator_disk = 1;
         },
         code},
        {"ZIP64 locator with two disks",
         [](RawZip& z) {
             z.zip64 = true;
             z.total_disks = 2;
         },
         code},
        {"ZIP64 record offset wrong, record before the locator",
         [](RawZip& z) {
             z.zip64 = true;
             z.zip64_record_offset = 3;
         },
         ""},
        {"ZIP64 record offset past the input",
         [](RawZip& z) {
             z.zip64 = true;
             z.zip64_record_offset = 1u << 30;
         },
         code},
        {"ZIP64 record size below 44",
         [](RawZip& z) {
             z.zip64 = true;
             z.zip64_size_field = 40;
         },
         code},
        {"ZIP64 record not ending at the locator",
         [](RawZip& z) {
             z.zip64 = true;
             z.zip64_size_field = 52;
         },
         code},
        {"ZIP64 record size overflowing",
         [](RawZip& z) {
             z.zip64 = true;
             z.zip64_size_field = ~std::uint64_t{0} - 4;
         },
         code},
        {"ZIP64 record on disk 1",
         [](RawZip& z) {
             z.zip64 = true;
             z.zip64_disk = 1;
         },
         code},
        {"ZIP64 directory disk 1",
         [](RawZip& z) {
             z.zip64 = true;
             z.zip64_directory_disk = 1;
         },
         code},
        {"ZIP64 entry counts that disagree",
         [](RawZip& z) {
             z.zip64 = true;
             z.zip64_entries_on_disk = 1;
         },
         code},
        {"ZIP64 count above the entry limit",
         [](RawZip& z) {
             z.zip64 = true;
             z.total_entries = 1ull << 40;
         },
         "verdict:part_limit_exceeded"},
    };
    PackageLimits limits;
    limits.max_entries = 8;
    for (const WalkCase& c : cases) {
        RawZip z = two_entries();
        c.edit(z);
        const base::Bytes bytes = z.bytes();
        auto r = admission::with_part_entry_names(bytes, limits);
        EXPECT_EQ(outcome(r), c.expected) << c.what;
        if (r) {
            EXPECT_TRUE(r->is_borrowed()) << c.what;
            EXPECT_EQ(r->bytes().data(), bytes.data()) << c.what;
        }
    }
}

// Many names, with a duplicate at places near and far from its first
// spelling.
TEST(Admission, DuplicateFoundAmongManyNames) {
    auto package = [](std::size_t count, std::size_t first, std::size_t again) {
        RawZip z;
        for (std::size_t i = 0; i < count; ++i) z.entries.push_back({"xl/p" + std::to_string(i) + ".xml", "x"});
        if (first != again) z.entries[again].name = z.entries[first].name;
        return z.bytes();
    };
    const struct {
        std::size_t count, first, again;
        const char* expected;
    } cases[] = {
        {300, 0, 0, ""},
        {300, 0, 299, "verdict:duplicate_part_name"},
        {300, 150, 151, "verdict:duplicate_part_name"},
        {300, 10, 30, "verdict:duplicate_part_name"},
        {300, 298, 299, "verdict:duplicate_part_name"},
        {17, 0, 16, "verdict:duplicate_part_name"},
    };
    for (const auto& c : cases) {
        const base::Bytes bytes = package(c.count, c.first, c.again);
        EXPECT_EQ(outcome(admission::with_part_entry_names(bytes, {})), c.expected)
            << c.count << " " << c.first << " " << c.again;
    }
}

TEST(Admission, ShortInputsAreRefused) {
    for (std::size_t n : {0u, 1u, 21u}) {
        base::Bytes bytes(n, 0);
        EXPECT_EQ(outcome(admission::with_part_entry_names(bytes, {})), "code:invalid_zip_directory") << n;
    }
    const base::Bytes empty = zip::empty_archive();
    ASSERT_EQ(empty.size(), 22u);
    auto r = admission::with_part_entry_names(empty, {});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->is_borrowed());
}

// A package with no backslash comes back unchanged even when its names
// break the grammar or the size limits: no guard runs on that path.
TEST(Admission, NoBackslashMeansNoGuard) {
    RawZip z;
    z.entries = {{"bad name.", "x"}, {"big", "y", 0, 4000000000u}};
    const base::Bytes bytes = z.bytes();
    auto r = admission::with_part_entry_names(bytes, {});
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_TRUE(r->is_borrowed());
}

TEST(Admission, BackslashNamesAreRebuiltAsPartNames) {
    RawZip z;
    z.prefix = "prefix";
    z.entries = {{"[Content_Types].xml", "<Types/>"}, {"xl\\workbook.xml", "<workbook/>"},
                 {"xl\\worksheets\\sheet1.xml", "<worksheet/>"}};
    const base::Bytes bytes = z.bytes();
    auto r = admission::with_part_entry_names(bytes, {});
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_FALSE(r->is_borrowed());
    auto archive = zip::Archive::open(r->bytes());
    ASSERT_TRUE(archive);
    std::vector<std::string> names;
    for (const auto& e : archive->entries()) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "xl/workbook.xml", "xl/worksheets/sheet1.xml"}));
    auto sheet = archive->read(2);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(base::as_text(*sheet), "<worksheet/>");
    // The rebuilt archive passes the walk itself and comes back as it is.
    auto again = admission::with_part_entry_names(r->bytes(), {});
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->is_borrowed());
}

TEST(Admission, RebuildRefusals) {
    struct Case {
        const char* what;
        std::vector<RawEntry> entries;
        std::string expected;
    };
    const std::string big(3000, 'z');
    const std::string half(2000, 'y');
    const std::vector<Case> cases = {
        {"backslash and slash spelling one part", {{"xl\\a.xml", "1"}, {"xl/a.xml", "2"}}, "verdict:duplicate_part_name"},
        {"a size above the entry limit", {{"xl\\a.xml", big}}, "verdict:part_size_limit_exceeded"},
        {"sizes above the total limit", {{"xl\\a.xml", half}, {"xl\\b.xml", half}},
         "verdict:total_size_limit_exceeded"},
        {"a grammar fault", {{"xl\\a.xml.", "1"}}, "verdict:part_name_segment_ends_with_dot"},
        {"an encrypted entry", {{"xl\\a.xml", "1", zip::kFlagEncrypted}}, "code:invalid_zip_directory"},
        {"a stored entry that lies about its size", {{"xl\\a.xml", "1", 0, 600000000u}},
         "code:invalid_zip_directory"},
    };
    PackageLimits limits;
    limits.max_entry_bytes = 2048;
    limits.max_total_bytes = 3000;
    for (const Case& c : cases) {
        RawZip z;
        z.entries = c.entries;
        EXPECT_EQ(outcome(admission::with_part_entry_names(z.bytes(), limits)), c.expected) << c.what;
    }
}

// A ratio bomb on the rebuild path is refused by the guard before any entry
// is inflated.
TEST(Admission, RatioBombIsRefusedOnRebuild) {
    zip::Writer w;
    const std::string zeros(4 << 20, '\0');
    ASSERT_TRUE(w.add({.name = "xl\\bomb.xml", .level = 9}, base::as_bytes(zeros)));
    ASSERT_TRUE(w.finish());
    EXPECT_EQ(outcome(admission::with_part_entry_names(w.take_bytes(), {})), "verdict:compression_ratio_limit_exceeded");
}

// An ODF package is exempt from the part-name grammar: a stored "mimetype" of
// one of the six types, and no content-types part.
TEST(Admission, OpenDocumentPackagesSkipTheGrammar) {
    struct Case {
        const char* what;
        std::string mimetype;
        zip::Method method;
        bool content_types;
        std::string expected;
    };
    const std::string grammar = "verdict:part_name_segment_ends_with_dot";
    std::vector<Case> cases;
    for (std::string t : {"text", "spreadsheet", "presentation", "text-template", "spreadsheet-template",
                          "presentation-template"}) {
        std::string type = "application/vnd.oasis.opendocument." + t;
        cases.push_back({"stored", type, zip::Method::Stored, false, ""});
        cases.push_back({"deflated", type, zip::Method::Deflated, false, grammar});
        cases.push_back({"with a content-types part", type, zip::Method::Stored, true, grammar});
        cases.push_back({"one byte short", type.substr(0, type.size() - 1), zip::Method::Stored, false, grammar});
        cases.push_back({"one byte more", type + " ", zip::Method::Stored, false, grammar});
    }
    cases.push_back({"same length, other text", "application/vnd.oasis.opendocument.textX", zip::Method::Stored,
                     false, grammar});
    for (const Case& c : cases) {
        zip::Writer w;
        ASSERT_TRUE(w.add({.name = "mimetype", .method = c.method}, base::as_bytes(c.mimetype)));
        if (c.content_types) {
            ASSERT_TRUE(w.add({.name = "[content_types].XML"}, base::as_bytes("<Types/>")));
        }
        ASSERT_TRUE(w.add({.name = "Pictures\\a.png."}, base::as_bytes("png")));
        ASSERT_TRUE(w.finish());
        const base::Bytes bytes = w.take_bytes();
        EXPECT_EQ(outcome(admission::with_part_entry_names(bytes, {})), c.expected) << c.what << " " << c.mimetype;
    }
}

TEST(Admission, GuardPartsAndMetadata) {
    const std::vector<PackagePart> good = {{"[Content_Types].xml", 10, 5}, {"xl/workbook.xml", 100, 40}};
    EXPECT_TRUE(admission::guard_parts(good, {}));
    auto metadata = admission::borrowed_metadata(good);
    ASSERT_EQ(metadata.size(), 2u);
    EXPECT_EQ(metadata[1].name.data(), good[1].name.data());
    EXPECT_EQ(metadata[1].uncompressed_size, 100u);
    EXPECT_EQ(metadata[1].compressed_size, 40u);
    EXPECT_TRUE(admission::known_part_names(good).contains("xl/workbook.xml"));

    struct Case {
        std::vector<PackagePart> parts;
        std::string code;
    };
    const std::vector<Case> cases = {
        {{{"a.xml", 1, 1}, {"a.xml", 1, 1}}, "duplicate_part_name"},
        {{{"a.xml", 1u << 30, 1u << 29}}, "part_size_limit_exceeded"},
        {{{"a.xml", 2000000, 1}}, "compression_ratio_limit_exceeded"},
        {{{"a.xml.", 1, 1}}, "part_name_segment_ends_with_dot"},
    };
    for (const Case& c : cases) {
        auto r = admission::guard_parts(c.parts, {});
        ASSERT_FALSE(r) << c.code;
        ASSERT_TRUE(r.error().verdict()) << c.code;
        EXPECT_EQ(r.error().verdict()->code(), c.code);
        EXPECT_EQ(r.error().to_string(), "unsafe OOXML package: " + c.code);
    }
}

}  // namespace
