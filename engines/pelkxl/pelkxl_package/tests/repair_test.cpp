#include "pelkxl_package/repair.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/zip.hpp"
#include "raw_zip.hpp"

namespace pelkxl_package::repair {
std::ostream& operator<<(std::ostream& os, const RepairEntry& e) {
    return os << e.part << " | " << e.detail << " | " << e.code << " | " << static_cast<int>(e.action);
}
}  // namespace pelkxl_package::repair

namespace {

using namespace pelkxl_package;
using raw_zip::RawEntry;
using raw_zip::RawZip;
using repair::RepairAction;
using repair::RepairEntry;
namespace zip = base::zip;

const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string rels(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           body + "</Relationships>";
}
std::string rel(const std::string& id, const std::string& type, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + kRel + type + "\" Target=\"" + target + "\"/>";
}

// A small sound workbook package.
std::vector<RawEntry> workbook(const std::string& workbook_rels_body = "") {
    return {
        {"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"_rels/.rels", rels(rel("rId1", "officeDocument", "xl/workbook.xml"))},
        {"xl/workbook.xml", "<workbook/>"},
        {"xl/_rels/workbook.xml.rels", rels(rel("rId1", "worksheet", "worksheets/sheet1.xml") + workbook_rels_body)},
        {"xl/worksheets/sheet1.xml", "<worksheet/>"},
    };
}

base::Bytes pack(std::vector<RawEntry> entries) {
    RawZip z;
    z.entries = std::move(entries);
    return z.bytes();
}

std::string outcome(const std::expected<repair::RepairOutcome, PackageError>& r) {
    if (r) return "";
    if (auto code = r.error().code()) return "code:" + std::string(*code);
    if (auto verdict = r.error().verdict()) return "verdict:" + std::string(verdict->code());
    return "other:" + r.error().to_string();
}

struct Member {
    std::string name;
    std::string content;
    friend bool operator==(const Member&, const Member&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Member& m) { return os << m.name << ": " << m.content; }
};

std::vector<Member> members(base::ByteView bytes) {
    std::vector<Member> out;
    auto archive = zip::Archive::open(bytes);
    EXPECT_TRUE(archive);
    if (!archive) return out;
    for (std::size_t i = 0; i < archive->size(); ++i) {
        auto data = archive->read(i);
        EXPECT_TRUE(data);
        out.push_back({archive->entry(i).name, data ? base::to_string(*data) : ""});
    }
    return out;
}

TEST(Repair, SoundPackageComesBackAsACopy) {
    auto entries = workbook();
    entries.insert(entries.begin() + 2, {"xl/", ""});
    entries.push_back({"docProps\\", ""});
    const base::Bytes bytes = pack(entries);
    auto r = repair::repair_xlsx_bytes(bytes, {});
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_FALSE(r->repaired);
    EXPECT_TRUE(r->repairs.empty());
    EXPECT_EQ(r->bytes, bytes);
}

TEST(Repair, EntryRepairsWithTheirDetailsInOrder) {
    auto entries = workbook();
    entries[4] = {"xl\\worksheets\\sheet1.xml", std::string("<worksheet>\f\x7f\t\n\r") + std::string(2, '\0') + "</worksheet>"};
    entries.push_back({"XL/Workbook.xml", "<workbook>second</workbook>"});
    entries.push_back({"xl/data.xmlx", std::string("a\0b", 3)});
    entries.push_back({"xl/Data.XML", std::string("<d>\x01</d>")});
    auto r = repair::repair_xlsx_bytes(pack(entries), {});
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_TRUE(r->repaired);
    const std::vector<RepairEntry> expected = {
        {"xl/worksheets/sheet1.xml", "normalized backslash separator in ZIP entry xl\\worksheets\\sheet1.xml",
         "backslash_part_name", RepairAction::Normalized},
        {"xl/worksheets/sheet1.xml", "stripped 3 illegal XML 1.0 control byte(s)", "invalid_xml_control_chars",
         RepairAction::Stripped},
        {"XL/Workbook.xml", "dropped superseded duplicate ZIP central-directory entry", "duplicate_zip_entry",
         RepairAction::Dropped},
        {"xl/Data.XML", "stripped 1 illegal XML 1.0 control byte(s)", "invalid_xml_control_chars",
         RepairAction::Stripped},
    };
    EXPECT_EQ(r->repairs, expected);
    const std::vector<Member> got = members(r->bytes);
    const std::vector<Member> want = {
        {"[Content_Types].xml", base::to_string(base::as_bytes(workbook()[0].data))},
        {"_rels/.rels", workbook()[1].data},
        {"XL/Workbook.xml", "<workbook>second</workbook>"},
        {"xl/_rels/workbook.xml.rels", workbook()[3].data},
        {"xl/worksheets/sheet1.xml", "<worksheet>\x7f\t\n\r</worksheet>"},
        {"xl/data.xmlx", std::string("a\0b", 3)},
        {"xl/Data.XML", "<d></d>"},
    };
    EXPECT_EQ(got, want);
    auto archive = zip::Archive::open(r->bytes);
    ASSERT_TRUE(archive);
    for (const auto& e : archive->entries()) {
        EXPECT_EQ(e.method(), zip::Method::Deflated) << e.name;
        EXPECT_EQ(e.modified(), zip::DosDateTime::epoch()) << e.name;
    }
}

// Control bytes at word edges and among white space are all counted.
TEST(Repair, ControlBytesAnywhere) {
    std::string content(100, 'a');
    for (std::size_t at : {10u, 17u, 30u, 41u}) content[at] = "\t\n\r "[at % 4];
    for (std::size_t at : {0u, 7u, 8u, 15u, 63u, 64u, 99u}) content[at] = static_cast<char>(at % 0x1F == 9 ? 1 : 0x1F);
    std::string kept;
    for (char c : content) {
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') kept.push_back(c);
    }
    auto entries = workbook();
    entries.push_back({"xl/c.xml", content});
    auto r = repair::repair_xlsx_bytes(pack(entries), {});
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->repairs.size(), 1u);
    EXPECT_EQ(r->repairs[0].detail, "stripped 7 illegal XML 1.0 control byte(s)");
    EXPECT_EQ(members(r->bytes).back(), (Member{"xl/c.xml", kept}));
}

TEST(Repair, ThreeDuplicatesKeepTheLast) {
    auto entries = workbook();
    entries.push_back({"xl/a.bin", "1"});
    entries.push_back({"xl/A.bin", "2"});
    entries.push_back({"xl/a.bin", "3"});
    auto r = repair::repair_xlsx_bytes(pack(entries), {});
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->repairs.size(), 2u);
    EXPECT_EQ(r->repairs[0].part, "xl/A.bin");
    EXPECT_EQ(r->repairs[1].part, "xl/a.bin");
    const auto got = members(r->bytes);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[5], (Member{"xl/a.bin", "3"}));
}

TEST(Repair, RelationshipRepairs) {
    auto entries = workbook(rel("rId1", "styles", "styles.xml") + rel("rId2", "calcChain", "calcChain.xml") +
                            rel("rId3", "theme", "theme\\theme1.xml"));
    entries.push_back({"xl/styles.xml", "<styleSheet/>"});
    entries.push_back({"xl/theme/theme1.xml", "<theme/>"});
    entries.push_back({"xl/drawings/drawing1.xml", "<drawing/>"});
    entries.push_back({"xl/media/image1.png", "png"});
    entries.push_back({"xl/drawings/_rels/drawing1.xml.rels", rels(rel("rId1", "image", "..\\media\\image1.png"))});
    auto r = repair::repair_xlsx_bytes(pack(entries), {});
    ASSERT_TRUE(r) << r.error().to_string();
    const std::vector<RepairEntry> expected = {
        {"xl/_rels/workbook.xml.rels", "dropped duplicate relationship Id rId1", "rels_duplicate_id",
         RepairAction::Dropped},
        {"xl/_rels/workbook.xml.rels", "dropped dangling auxiliary relationship rId2 (calcChain.xml)",
         "rels_dangling_auxiliary_target", RepairAction::Dropped},
        {"xl/_rels/workbook.xml.rels", "normalized backslash separators in relationship rId3 target",
         "rels_backslash_target", RepairAction::Normalized},
        {"xl/drawings/_rels/drawing1.xml.rels", "normalized backslash separators in relationship rId1 target",
         "rels_backslash_target", RepairAction::Normalized},
    };
    EXPECT_EQ(r->repairs, expected);
    for (const Member& m : members(r->bytes)) {
        if (m.name == "xl/_rels/workbook.xml.rels") {
            EXPECT_NE(m.content.find("Target=\"worksheets/sheet1.xml\""), std::string::npos);
            EXPECT_NE(m.content.find("Target=\"theme/theme1.xml\""), std::string::npos);
            EXPECT_EQ(m.content.find("styles.xml"), std::string::npos);
            EXPECT_EQ(m.content.find("calcChain"), std::string::npos);
        }
        if (m.name == "xl/drawings/_rels/drawing1.xml.rels") {
            EXPECT_NE(m.content.find("Target=\"../media/image1.png\""), std::string::npos);
        }
    }
}

TEST(Repair, Refusals) {
    struct Case {
        const char* what;
        std::function<void(std::vector<RawEntry>&)> edit;
        std::string expected;
    };
    const auto add = [](std::string name, std::string data) {
        return [=](std::vector<RawEntry>& e) { e.push_back({name, data}); };
    };
    const auto workbook_rels = [](std::string body) {
        return [=](std::vector<RawEntry>& e) { e[3].data = rels(rel("rId1", "worksheet", "worksheets/sheet1.xml") + body); };
    };
    const std::vector<Case> cases = {
        {"name not UTF-8", add("xl/\xff.bin", "x"), "verdict:unsafe_part_path"},
        {"absolute name", add("/xl/a.bin", "x"), "verdict:unsafe_part_path"},
        {"drive name", add("c:/a.bin", "x"), "verdict:unsafe_part_path"},
        {"dot-dot segment", add("xl/../a.bin", "x"), "verdict:unsafe_part_path"},
        {"dot segment", add("xl/./a.bin", "x"), "verdict:unsafe_part_path"},
        {"empty segment", add("xl//a.bin", "x"), "verdict:unsafe_part_path"},
        {"backslash dot-dot", add("xl\\..\\a.bin", "x"), "verdict:unsafe_part_path"},
        {"folder entry with data", add("xl/media/", "x"), "verdict:unsafe_part_path"},
        {"doctype in a comment", add("xl/a.xml", "<a><!-- <!DocType x> --></a>"), "verdict:opc_m1_18_dtd_prohibited"},
        {"doctype at the start", add("xl/a.xml", "<!DOCTYPE a><a/>"), "verdict:opc_m1_18_dtd_prohibited"},
        {"declaration-like text", add("xl/a.xml", "<a>!<! doctype <!-x-></a>"), ""},
        {"entity in a rels part", add("xl/worksheets/_rels/sheet1.xml.rels", "<!ENTITY"),
         "verdict:opc_m1_18_dtd_prohibited"},
        {"grammar fault", add("xl/a.bin.", "x"), "verdict:part_name_segment_ends_with_dot"},
        {"rels part outside any _rels folder", add("xl/a.rels", rels("")), "verdict:invalid_relationship"},
        {"rels part with a short file", add("xl/_rels/.RELS", rels("")), "verdict:invalid_relationship"},
        {"root rels part without a suffix", add("_rels/a.xml.rel", rels("")), ""},
        {"unparsable rels part", add("xl/worksheets/_rels/sheet1.xml.rels", "<Relationships><"),
         "verdict:invalid_relationship"},
        {"empty id", workbook_rels(rel("", "styles", "styles.xml")), "verdict:invalid_relationship"},
        {"drive target", workbook_rels(rel("rId2", "image", "C:\\x.png")), "verdict:unsafe_relationship_target"},
        {"UNC target", workbook_rels(rel("rId2", "image", "\\\\server\\x.png")), "verdict:unsafe_relationship_target"},
        {"URI target with backslash", workbook_rels(rel("rId2", "image", "http://a\\b")),
         "verdict:unsafe_relationship_target"},
        {"missing worksheet", workbook_rels(rel("rId2", "worksheet", "worksheets/sheet9.xml")),
         "verdict:missing_relationship_target"},
        {"a rewrite that cannot be written", workbook_rels(rel("rId2", "styles", "a&#1;b") + rel("rId2", "theme", "x")),
         "verdict:invalid_relationship"},
    };
    for (const Case& c : cases) {
        auto entries = workbook();
        c.edit(entries);
        EXPECT_EQ(outcome(repair::repair_xlsx_bytes(pack(entries), {})), c.expected) << c.what;
    }
}

TEST(Repair, FormatRefusals) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), "code:encrypted_package_presented_as_plain"},
        {"", "code:wrong_file_format"},
        {"P", "code:wrong_file_format"},
        {"PDF-1.7", "code:wrong_file_format"},
        {"PK\x03\x04 and nothing more", "code:invalid_zip_directory"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(outcome(repair::repair_xlsx_bytes(base::as_bytes(input), {})), expected) << input;

    repair::PackageLimits limits;
    limits.max_entries = 4;
    EXPECT_EQ(outcome(repair::repair_xlsx_bytes(pack(workbook()), limits)), "verdict:part_limit_exceeded");
    auto encrypted = workbook();
    encrypted[2].flags = zip::kFlagEncrypted;
    EXPECT_EQ(outcome(repair::repair_xlsx_bytes(pack(encrypted), {})), "code:invalid_zip_directory");
}

// Declared sizes are judged before anything is read; a stream that inflates
// past its declared size stops at that size and refuses.
TEST(Repair, SizeLimits) {
    zip::Writer w;
    const std::string zeros(8000, '\0');
    ASSERT_TRUE(w.add({.name = "z", .level = 9}, base::as_bytes(zeros)));
    ASSERT_TRUE(w.finish());
    const base::Bytes packed = w.take_bytes();
    auto source = zip::Archive::open(packed);
    ASSERT_TRUE(source);
    const std::string deflated = base::to_string(*source->read_raw(0));
    const std::uint64_t ratio = zeros.size() / deflated.size();
    const std::uint32_t crc = source->entry(0).crc32();

    struct Case {
        const char* what;
        RawEntry entry;
        repair::PackageLimits limits;
        std::string expected;
    };
    const RawEntry bomb{"xl/bomb.bin", deflated, 0, 8000, 8, crc};
    const RawEntry liar{"xl/liar.bin", deflated, 0, 100, 8, crc};
    const std::vector<Case> cases = {
        {"ratio below the limit", bomb, {.max_compression_ratio = ratio + 1}, ""},
        {"ratio above the limit", bomb, {.max_compression_ratio = ratio - 1}, "verdict:compression_ratio_limit_exceeded"},
        {"entry above the size limit", bomb, {.max_entry_bytes = 7999}, "verdict:part_size_limit_exceeded"},
        {"total above the limit", bomb, {.max_total_bytes = 8100}, "verdict:total_size_limit_exceeded"},
        {"stream longer than declared", liar, {}, "code:invalid_zip_directory"},
    };
    for (const Case& c : cases) {
        auto entries = workbook();
        entries.push_back(c.entry);
        entries.push_back({"xl/a.bin", "x"});
        entries.push_back({"xl/A.bin", "y"});  // so that a sound result is repacked
        auto r = repair::repair_xlsx_bytes(pack(entries), c.limits);
        EXPECT_EQ(outcome(r), c.expected) << c.what;
    }
}

}  // namespace
