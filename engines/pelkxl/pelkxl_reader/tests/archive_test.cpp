#include <gtest/gtest.h>

#include "pelkxl_reader/xlsx/archive.hpp"
#include "test_support/zip_bomb.hpp"
#include "zip_fixtures.hpp"

namespace {

using namespace pelkxl_reader::xlsx::archive;
using pelkxl_reader::workbook_bytes::BookSource;
using pelkxl_reader::workbook_bytes::SharedWorkbookBytes;
using fixtures::EnvVar;
using fixtures::Member;
using fixtures::Raw;
using fixtures::stored;

constexpr const char* kRelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kOfficeRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string rels(std::initializer_list<std::pair<std::string, std::string>> type_target) {
    std::string s = std::string("<Relationships xmlns=\"") + kRelsNs + "\">";
    int id = 1;
    for (const auto& [type, target] : type_target) {
        s += "<Relationship Id=\"rId" + std::to_string(id++) + "\" Type=\"" + kOfficeRels + type + "\" Target=\"" +
             target + "\"/>";
    }
    return s + "</Relationships>";
}

std::string open_error(const base::Bytes& bytes) {
    auto a = open_book_archive(BookSource::from_bytes(base::share(bytes)));
    return a ? "ok" : a.error().to_string();
}

BookArchive must_open(const base::Bytes& bytes) {
    auto a = open_book_archive(BookSource::from_bytes(base::share(bytes)));
    EXPECT_TRUE(a) << a.error().to_string();
    return *a;
}

// The archive without admission (for packages the admission refuses).
BookArchive adopted(const base::Bytes& bytes) {
    auto z = base::zip::Archive::open(base::share(bytes));
    EXPECT_TRUE(z);
    return BookArchive::adopt(std::move(*z));
}

TEST(OpenBookArchive, AdmissionOutcomes) {
    EnvVar entries("PELKXL_MAX_ZIP_ENTRIES", nullptr);
    Raw duplicate;
    duplicate.entries = {{stored("xl/workbook.xml", "<a/>"), "<a/>"}, {stored("xl/workbook.xml", "<a/>"), "<a/>"}};
    Raw disk;
    disk.entries = {{stored("a.xml", "<a/>"), "<a/>"}};
    disk.disk = 1;
    Raw junk;
    junk.entries = {{stored("a.xml", "<a/>"), "<a/>"}};
    junk.after_directory = "junk!!";
    Raw encrypted;
    auto record = stored("xl/a.xml", "x");
    record.flags = 1;
    encrypted.entries = {{record, "x"}};
    const struct {
        const char* what;
        base::Bytes bytes;
        std::string outcome;
    } cases[] = {
        {"plain", fixtures::zip_of({{"xl/workbook.xml", "<workbook/>"}}), "ok"},
        {"200,001 entries", fixtures::declaring_entries(200001), "unsafe OOXML package: part_limit_exceeded"},
        {"repeated name", duplicate.bytes(), "unsafe OOXML package: duplicate_part_name"},
        {"names differing in case", fixtures::zip_of({{"xl/workbook.xml", "a"}, {"XL/workbook.xml", "b"}}),
         "unsafe OOXML package: case_colliding_part_name"},
        {"multi-disk", disk.bytes(), "invalid Zip archive: no readable central directory"},
        {"bytes after the directory", junk.bytes(), "invalid Zip archive: no readable central directory"},
        {"encrypted entry", encrypted.bytes(), "unsafe OOXML package: unsafe_part_path"},
        {"compression bomb", test_support::zero_bomb(1, 8), "unsafe OOXML package: compression_ratio_limit_exceeded"},
        {"bad part name", fixtures::zip_of({{"xl/a%2.xml", "a"}}), "unsafe OOXML package: "},
        {"not a zip", base::to_bytes("PK\x03\x04 nothing else"), "invalid Zip archive: no readable central directory"},
    };
    for (const auto& c : cases) EXPECT_TRUE(open_error(c.bytes).starts_with(c.outcome)) << c.what << ": " << open_error(c.bytes);
    EnvVar size("PELKXL_MAX_ZIP_ENTRY_BYTES", "10");
    EXPECT_EQ(open_error(fixtures::zip_of({{"xl/a.xml", std::string(11, 'a')}})),
              "unsafe OOXML package: part_size_limit_exceeded");
}

TEST(OpenBookArchive, EntryNamesOverBothSourceKinds) {
    Raw r;
    r.entries = {{stored("xl/a.xml", "<a/>"), "<a/>"}, {stored("docProps/\x81.xml", "<b/>"), "<b/>"}};
    const base::SharedBytes bytes = base::share(r.bytes());
    for (const BookSource& source :
         {BookSource::from_bytes(bytes), BookSource::from_shared(std::make_shared<SharedWorkbookBytes>(bytes))}) {
        auto a = open_book_archive(source);
        ASSERT_TRUE(a) << a.error().to_string();
        EXPECT_EQ(entry_names(*a), (std::vector<std::string>{"xl/a.xml", "docProps/\xC3\xBC.xml"}));
        EXPECT_EQ(require_guarded_text(*a, "xl/a.xml"), "<a/>");
    }
}

// The outcome of a read as one text: the value, "absent" or the error.
template <class T>
std::string outcome(const std::expected<std::optional<T>, ReaderError>& r) {
    if (!r) return "error: " + r.error().to_string();
    if (!*r) return "absent";
    return std::string((*r)->begin(), (*r)->end());
}

TEST(GuardedReads, LookupSizesAndText) {
    std::string big(20u << 20, 'x');
    std::uint32_t seed = 1;
    for (char& c : big) c = static_cast<char>('a' + ((seed = seed * 1103515245u + 12345u) >> 16) % 26);
    const std::string utf16("\xFF\xFE<\0a\0/\0>\0", 10);
    BookArchive a = must_open(fixtures::zip_of({
        {"XL/Workbook.xml", "<workbook/>"},
        {"xl/empty.xml", ""},
        {"xl/media/big.bin", big},
        {"xl/utf16.xml", utf16},
        {"xl/stray.xml", "<a>\xFF</a>"},
    }));
    EXPECT_EQ(find_stored_part_name(a, "xl/workbook.xml"), "XL/Workbook.xml");
    EXPECT_EQ(find_stored_part_name(a, "xl/workbook.xm"), std::nullopt);
    EXPECT_EQ(outcome(open_guarded_member(a, "xl/workbook.xml")), "<workbook/>");
    EXPECT_EQ(outcome(open_guarded_member(a, "xl/empty.xml")), "");
    EXPECT_EQ(outcome(read_guarded_member(a, "xl/empty.xml")), "");
    EXPECT_EQ(outcome(open_guarded_member(a, "xl/absent.xml")), "absent");
    EXPECT_EQ(require_guarded_text(a, "xl/absent.xml").error().to_string(), "missing workbook part: xl/absent.xml");
    EXPECT_EQ(require_guarded_member(a, "xl/absent.xml").error().to_string(), "missing workbook part: xl/absent.xml");
    auto whole = read_guarded_member(a, "xl/media/big.bin");
    ASSERT_TRUE(whole && *whole);
    EXPECT_EQ((*whole)->size(), big.size());
    EXPECT_EQ(open_guarded_member(a, "xl/media/big.bin")->value().size(), big.size());
    EXPECT_EQ(open_guarded_member(a, "xl/utf16.xml").error().to_string(),
              "unsafe OOXML package: member_read_rejected");
    EXPECT_EQ(read_guarded_member(a, "xl/utf16.xml")->value().size(), utf16.size());
    EXPECT_EQ(open_guarded_member(a, "xl/stray.xml").error().to_string(), "unsafe OOXML package: member_read_rejected");
    EnvVar small("PELKXL_MAX_ZIP_ENTRY_BYTES", "100");
    EXPECT_EQ(read_guarded_member(a, "xl/media/big.bin").error().to_string(),
              "unsafe OOXML package: part_size_limit_exceeded");
}

TEST(GuardedReads, LyingEntries) {
    const std::string text(5000, 'a');
    auto [fewer, stream] = fixtures::deflated("xl/fewer.bin", text);
    fewer.uncompressed_size = text.size() + 7;
    auto [more, stream2] = fixtures::deflated("xl/more.bin", text);
    more.uncompressed_size = text.size() - 7;
    auto [crc, stream3] = fixtures::deflated("xl/crc.bin", text);
    crc.crc32 ^= 1;
    Raw r;
    r.entries = {{fewer, base::to_string(stream)}, {more, base::to_string(stream2)}, {crc, base::to_string(stream3)}};
    BookArchive a = must_open(r.bytes());
    EXPECT_EQ(read_guarded_member(a, "xl/fewer.bin").error().to_string(), "unsafe OOXML package: member_size_mismatch");
    EXPECT_EQ(read_guarded_member(a, "xl/more.bin").error().to_string(), "unsafe OOXML package: member_size_mismatch");
    EXPECT_EQ(read_guarded_member(a, "xl/crc.bin").error().to_string(), "unsafe OOXML package: member_read_rejected");
    // A bomb that declares a small size is stopped there, never inflated whole.
    const base::Bytes bomb = test_support::zero_bomb(1, 64, 1000);
    BookArchive b = adopted(bomb);
    EXPECT_EQ(read_guarded_member(b, "xl/media/zeros0.bin").error().to_string(),
              "unsafe OOXML package: member_size_mismatch");
    EXPECT_TRUE(preflight_package_xml(b, {}));
}

TEST(GuardedRelationships, TargetsAndLimits) {
    EnvVar entries("PELKXL_MAX_ZIP_ENTRIES", nullptr);
    const std::string sheet_rels = rels({{"drawing", "../drawings/drawing9.xml"}, {"table", "../tables/table9.xml"}});
    BookArchive a = must_open(fixtures::zip_of({
        {"xl/workbook.xml", "<workbook/>"},
        {"xl/_rels/workbook.xml.rels", rels({{"worksheet", "worksheets/sheet1.xml"}, {"sharedStrings", "sharedStrings.xml"}})},
        {"xl/worksheets/sheet1.xml", "<worksheet/>"},
        {"xl/worksheets/_rels/sheet1.xml.rels", sheet_rels},
        {"xl/dialogsheets/sheet1.xml", "<dialogsheet/>"},
        {"xl/dialogsheets/_rels/sheet1.xml.rels", sheet_rels},
    }));
    auto workbook = read_part_relationships(a, "xl/workbook.xml");
    ASSERT_TRUE(workbook) << workbook.error().to_string();
    ASSERT_TRUE(*workbook);
    EXPECT_EQ((*workbook)->rels().size(), 2u);
    auto sheet = read_part_relationships(a, "xl/worksheets/sheet1.xml");
    // The guard lets a worksheet's drawing be missing (its reader reports it); a table may not.
    ASSERT_FALSE(sheet);
    EXPECT_EQ(sheet.error().to_string(),
              "unsafe OOXML package: missing_relationship_target: target xl/tables/table9.xml from "
              "xl/worksheets/sheet1.xml");
    auto dialog = read_part_relationships(a, "xl/dialogsheets/sheet1.xml");
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(*dialog);
    EXPECT_FALSE(read_part_relationships(a, "")->has_value());
    EXPECT_FALSE(read_part_relationships(a, "xl/styles.xml")->has_value());
    EXPECT_EQ(parse_guarded_part_relationships(a, sheet_rels, "xl/worksheets/sheet1.xml").error().code(),
              "missing_relationship_target");
    EXPECT_EQ(parse_part_relationships(a, "<oops", "xl/worksheets/sheet1.xml").error().to_string(),
              "unsafe OOXML package: invalid_relationship");
    // The limits are read on every call.
    {
        EnvVar low("PELKXL_MAX_ZIP_ENTRIES", "3");
        EXPECT_EQ(read_part_relationships(a, "xl/workbook.xml").error().to_string(),
                  "unsafe OOXML package: part_limit_exceeded");
    }
    EXPECT_TRUE(read_part_relationships(a, "xl/workbook.xml"));
    // An entry that cannot be opened anywhere in the archive fails every read.
    Raw encrypted;
    auto record = stored("xl/secret.bin", "x");
    record.flags = 1;
    const std::string wb_rels = rels({});
    encrypted.entries = {{stored("xl/_rels/workbook.xml.rels", wb_rels), wb_rels}, {record, "x"}};
    BookArchive e = adopted(encrypted.bytes());
    EXPECT_EQ(parse_guarded_part_relationships(e, wb_rels, "xl/workbook.xml").error().code(), "unsafe_part_path");
}

std::string preflight(const std::vector<Member>& members, const std::unordered_set<std::string>& deferred = {}) {
    auto r = preflight_package_xml(adopted(fixtures::zip_of(members)), deferred);
    return r ? "ok" : r.error().to_string();
}

TEST(PreflightPackageXml, MembersAndMessages) {
    EnvVar depth("PELKXL_MAX_XML_DEPTH", nullptr);
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "<a>";
    for (int i = 0; i < 300; ++i) deep += "</a>";
    std::string big_bad = "<root>";
    while (big_bad.size() < (3u << 20)) big_bad += "<row r=\"1\"><c><v>1</v></c></row>";
    std::string big_good = big_bad + "</root>";
    big_bad += "</wrong>";
    std::string big_deep = deep + "<pad>" + std::string(2u << 20, ' ') + "</pad>";
    const std::string utf16_ok("\xFF\xFE<\0a\0/\0>\0", 10);
    const struct {
        const char* what;
        std::vector<Member> members;
        std::string outcome;
    } cases[] = {
        {"fine", {{"a.xml", "<a/>"}, {"_rels/.rels", "<r/>"}, {"img.png", "\x89PNG"}}, "ok"},
        {"two roots", {{"xl/x.xml", "<a/><b/>"}}, "in part xl/x.xml: multiple XML document roots"},
        {"too deep", {{"xl/x.xml", deep}}, "unsafe OOXML package: xml_depth_limit_exceeded"},
        {"empty member", {{"xl/x.rels", ""}}, "in part xl/x.rels: incomplete XML document"},
        {"syntax", {{"xl/x.xml", "<a></b>"}}, "in part xl/x.xml: failed to preflight XML: "},
        {"upper-case extension", {{"xl/styles.XML", "<a/><b/>"}}, "in part xl/styles.XML: multiple XML document roots"},
        {"not XML by name", {{"xl/x.bin", "<a/><b/>"}}, "ok"},
        {"workbook and shared strings skipped",
         {{"xl/workbook.xml", "<a/><b/>"}, {"xl/sharedStrings.xml", "<a/><b/>"}},
         "ok"},
        {"UTF-16 member", {{"xl/u.xml", utf16_ok}}, "ok"},
        {"UTF-16 member, odd", {{"xl/u.xml", utf16_ok + "x"}}, "in part xl/u.xml: truncated UTF-16 XML part"},
        {"large member", {{"xl/big.xml", big_good}}, "ok"},
        {"large member, bad end", {{"xl/big.xml", big_bad}}, "in part xl/big.xml: failed to preflight XML: "},
        {"large member, too deep", {{"xl/big.xml", big_deep}}, "unsafe OOXML package: xml_depth_limit_exceeded"},
    };
    for (const auto& c : cases) {
        const std::string got = preflight(c.members);
        EXPECT_TRUE(got.starts_with(c.outcome)) << c.what << ": " << got;
    }
    EXPECT_EQ(preflight({{"xl/worksheets/sheet1.xml", "<a/><b/>"}}, {"xl/worksheets/sheet1.xml"}), "ok");
    // An entry that cannot be opened fails with the archive's error, XML or not.
    Raw encrypted;
    auto record = stored("xl/secret.bin", "x");
    record.flags = 1;
    encrypted.entries = {{record, "x"}};
    auto r = preflight_package_xml(adopted(encrypted.bytes()), {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ReaderError::Kind::Zip);
}

TEST(GuardUtf16Worksheet, Outcomes) {
    EXPECT_TRUE(guard_utf16_worksheet(base::as_bytes("<a/>")));
    EXPECT_TRUE(guard_utf16_worksheet(base::as_bytes("<")));
    const std::string ok("<\0?\0x\0m\0l\0 \0?\0>\0<\0a\0/\0>\0", 24);
    EXPECT_EQ(guard_utf16_worksheet(base::as_bytes(ok)).error().to_string(),
              "unsafe OOXML package: member_read_rejected");
    const std::string two_roots("\xFE\xFF\0<\0a\0/\0>\0<\0b\0/\0>", 18);
    EXPECT_EQ(guard_utf16_worksheet(base::as_bytes(two_roots)).error().to_string(), "multiple XML document roots");
    EXPECT_EQ(guard_utf16_worksheet(base::as_bytes(std::string("\xFF\xFE<", 3))).error().to_string(),
              "truncated UTF-16 XML part");
}

}  // namespace
