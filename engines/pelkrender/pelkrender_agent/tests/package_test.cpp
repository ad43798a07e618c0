#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>

#include "base/zip.hpp"
#include "pelkrender_agent/package.hpp"
#include "pelkrender_agent/store/archive.hpp"
#include "test_support/zip_bomb.hpp"

namespace pkg = pelkrender_agent::package;
namespace ar = pelkrender_agent::store::archive;
namespace zip = base::zip;
using pelkrender_contract::engine::EngineError;
using test_support::raw_archive;
using test_support::zero_bomb;

namespace {

struct Spec {
    std::string name;
    std::string content;
    zip::Method method = zip::Method::Deflated;
    zip::DosDateTime time = zip::DosDateTime::epoch();
    std::uint32_t mode = 0100644;
};

base::Bytes make_zip(const std::vector<Spec>& specs, std::string_view comment = "") {
    zip::Writer w;
    for (const auto& s : specs) {
        zip::NewEntry e;
        e.name = s.name;
        e.method = s.method;
        e.modified = s.time;
        e.unix_mode = s.mode;
        EXPECT_TRUE(w.add(e, base::as_bytes(s.content)));
    }
    if (!comment.empty()) {
        EXPECT_TRUE(w.set_comment(base::as_bytes(comment)));
    }
    EXPECT_TRUE(w.finish());
    return w.take_bytes();
}

std::string text(base::ByteView b) { return std::string(base::as_text(b)); }

const zip::DosDateTime kTime = *zip::DosDateTime::from_fields(2021, 6, 15, 10, 30, 20);

std::vector<Spec> sample() {
    return {
        {"[Content_Types].xml", "<Types/>", zip::Method::Deflated, kTime, 0100600},
        {"xl/workbook.xml", "<workbook>" + std::string(300, 'w') + "</workbook>", zip::Method::Deflated, kTime},
        {"xl/worksheets/sheet1.xml", "<worksheet>one</worksheet>", zip::Method::Stored, kTime, 0100640},
        {"xl/styles.xml", "<styleSheet/>", zip::Method::Deflated, kTime},
    };
}

zip::EntryRecord stored(std::string_view name, std::string_view content, const base::Bytes& extra = {}) {
    zip::EntryRecord r;
    r.name = base::to_bytes(name);
    r.crc32 = static_cast<std::uint32_t>(crc32_z(0, base::as_bytes(content).data(), content.size()));
    r.compressed_size = r.uncompressed_size = content.size();
    r.local_extra = r.central_extra = extra;
    return r;
}

}  // namespace

TEST(PackageRead, EntriesInOrder) {
    const auto bytes = make_zip(sample());
    auto p = pkg::Package::read(bytes);
    ASSERT_TRUE(p) << p.error().message();
    ASSERT_EQ(p->entries.size(), 4u);
    EXPECT_EQ(p->entries[2].name, "xl/worksheets/sheet1.xml");
    EXPECT_EQ(text(p->entries[2].bytes), "<worksheet>one</worksheet>");
    EXPECT_EQ(text(*p->get("xl/styles.xml")), "<styleSheet/>");
    EXPECT_FALSE(p->get("/xl/styles.xml"));
}

TEST(PackageRead, EmptyDirectoryAndCp437) {
    auto p = pkg::Package::read(zip::empty_archive());
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->entries.empty());
    EXPECT_FALSE(p->get("x"));

    p = pkg::Package::read(make_zip({{"xl/", ""}, {"\x81", "u"}, {"caf\xc3\xa9", "e"}}));
    ASSERT_TRUE(p) << p.error().message();
    ASSERT_EQ(p->entries.size(), 3u);
    EXPECT_EQ(p->entries[0].name, "xl/");
    EXPECT_TRUE(p->entries[0].bytes.empty());
    EXPECT_EQ(p->entries[1].name, "\xc3\xbc");  // CP437 0x81 is u with diaeresis
    EXPECT_EQ(p->entries[2].name, "caf\xc3\xa9");
}

TEST(PackageRead, Errors) {
    auto p = pkg::Package::read(base::as_bytes("not a zip at all"));
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().kind(), EngineError::Kind::InvalidInput);
    EXPECT_EQ(p.error().message().rfind("invalid OOXML ZIP: ", 0), 0u) << p.error().message();

    // A stored entry whose content no longer matches its CRC-32.
    auto bytes = make_zip({{"a.xml", "<a/>", zip::Method::Stored}, {"b.xml", "<b>payload</b>", zip::Method::Stored}});
    auto archive = zip::Archive::open(base::ByteView(bytes));
    ASSERT_TRUE(archive);
    auto range = archive->data_range(1);
    ASSERT_TRUE(range);
    bytes[range->start + 3] ^= 0x20;
    p = pkg::Package::read(bytes);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().kind(), EngineError::Kind::InvalidInput);
    EXPECT_EQ(p.error().message().rfind("corrupt ZIP entry b.xml: ", 0), 0u) << p.error().message();

    // A local header that disagrees with the directory.
    bytes = make_zip({{"a.xml", "<a/>", zip::Method::Stored}});
    bytes[0] = 'X';
    p = pkg::Package::read(bytes);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message().rfind("unreadable ZIP entry: ", 0), 0u) << p.error().message();

    // Truncated archives never crash.
    const auto whole = make_zip(sample());
    for (std::size_t cut = 0; cut < whole.size(); cut += 7) {
        auto r = pkg::Package::read(base::ByteView(whole.data(), cut));
        EXPECT_FALSE(r);
    }
}

// Archives that inflate far beyond their size are refused from their declared
// sizes before anything is inflated; an entry that lies about its size stops
// at the first byte past it.
TEST(PackageRead, DecompressionBudget) {
    const pkg::ReadBudget small{2 << 20, 3 << 20};
    struct Case {
        const char* what;
        std::size_t count;
        std::uint64_t mib;
        std::uint64_t declared;
        pkg::ReadBudget budget;
        std::string error;  // empty: the read succeeds
    };
    const std::vector<Case> cases = {
        {"10 entries of 1 GiB", 10, 1024, 0, {},
         "invalid OOXML ZIP: decompressed total 10737418240 exceeds limit 2147483648"},
        {"1,000 entries of 10 MiB", 1000, 10, 0, {},
         "invalid OOXML ZIP: decompressed total 10485760000 exceeds limit 2147483648"},
        {"one entry of 2 GiB", 1, 2048, 0, {}, "unreadable ZIP entry: decompressed size 2147483648 exceeds limit 1073741824"},
        {"1 GiB declared as 1 MiB", 1, 1024, 1 << 20, {},
         "corrupt ZIP entry xl/media/zeros0.bin: File is larger than its declared uncompressed size"},
        {"at the total budget", 3, 1, 0, small, ""},
        {"past the total budget", 4, 1, 0, small, "invalid OOXML ZIP: decompressed total 4194304 exceeds limit 3145728"},
        {"past the entry budget", 1, 3, 0, small, "unreadable ZIP entry: decompressed size 3145728 exceeds limit 2097152"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const base::Bytes bytes = zero_bomb(c.count, c.mib, c.declared);
        auto p = pkg::Package::read(bytes, c.budget);
        if (c.error.empty()) {
            ASSERT_TRUE(p) << p.error().message();
            ASSERT_EQ(p->entries.size(), c.count);
            for (const auto& e : p->entries) {
                EXPECT_EQ(e.bytes.size(), c.mib << 20);
                EXPECT_TRUE(std::ranges::all_of(e.bytes, [](base::Byte b) { return b == 0; }));
            }
            continue;
        }
        ASSERT_FALSE(p);
        EXPECT_EQ(p.error().kind(), EngineError::Kind::InvalidInput);
        EXPECT_EQ(p.error().message(), c.error);
    }
    // The store's reader of one whole entry keeps the same entry budget.
    const base::Bytes big = zero_bomb(1, 2048);
    auto entry = ar::read_entry(*zip::Archive::open(base::ByteView(big)), 0);
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error().message(), "unreadable ZIP entry 0: decompressed size 2147483648 exceeds limit 1073741824");
}

// Whatever opens can be saved: an entry name at the 65,535-byte limit of its
// length field, alone and with extra fields that take its local header past
// 64 KiB, survives an overlay write unchanged.
TEST(Overlay, WriteKeepsEntriesAtTheHeaderLimits) {
    const std::string long_name = "xl/" + std::string(65535 - 7, 'n') + ".xml";
    ASSERT_EQ(long_name.size(), 65535u);
    base::Bytes extra;
    for (std::uint16_t tag : {0xCAFE, 0xBEEF}) {
        zip::put16(extra, tag);
        zip::put16(extra, 32000);
        extra.insert(extra.end(), 32000, static_cast<base::Byte>(tag & 0xFF));
    }
    for (bool with_extra : {false, true}) {
        SCOPED_TRACE(with_extra ? "name and extra fields" : "name");
        const std::string content = "<long/>";
        const zip::EntryRecord r = stored(long_name, content, with_extra ? extra : base::Bytes{});
        const base::Bytes archive =
            raw_archive({{stored("a.xml", "<a/>"), base::as_bytes("<a/>")}, {r, base::as_bytes(content)}});
        auto first = *zip::Archive::open(base::ByteView(archive));
        ASSERT_EQ(first.local_header(1)->record_size(), 30 + long_name.size() + (with_extra ? extra.size() : 0));

        auto p = pkg::Package::read(archive);
        ASSERT_TRUE(p) << p.error().message();
        ASSERT_EQ(p->entries.size(), 2u);
        EXPECT_EQ(p->entries[1].name, long_name);
        pkg::Overlay o;
        o.set("a.xml", base::to_bytes("<changed/>"));
        auto out = o.write(*p, archive);
        ASSERT_TRUE(out) << out.error().message();
        auto back = pkg::Package::read(*out);
        ASSERT_TRUE(back) << back.error().message();
        ASSERT_EQ(back->entries.size(), 2u);
        EXPECT_EQ(text(back->entries[0].bytes), "<changed/>");
        EXPECT_EQ(back->entries[1].name, long_name);
        EXPECT_EQ(text(back->entries[1].bytes), content);
        auto after = *zip::Archive::open(base::ByteView(*out));
        EXPECT_EQ(after.entry(1).header.extra, with_extra ? extra : base::Bytes{});
        EXPECT_EQ(after.local_header(1)->extra, with_extra ? extra : base::Bytes{});

        // Changing the long entry itself writes it under the same name.
        o.set(long_name, base::to_bytes("<new/>"));
        out = o.write(*p, archive);
        ASSERT_TRUE(out) << out.error().message();
        back = pkg::Package::read(*out);
        ASSERT_TRUE(back) << back.error().message();
        EXPECT_EQ(text(*back->get(long_name)), "<new/>");
    }
}

TEST(Overlay, GetSetNamesWritten) {
    const auto bytes = make_zip(sample());
    auto p = *pkg::Package::read(bytes);
    pkg::Overlay o;
    EXPECT_EQ(text(*o.get(p, "xl/styles.xml")), "<styleSheet/>");

    // Same bytes as the package: nothing written, the input comes back, normalize drops it.
    o.set("xl/styles.xml", base::to_bytes("<styleSheet/>"));
    o.parts["xl/missing.xml"] = std::nullopt;
    EXPECT_TRUE(o.written(p).empty());
    EXPECT_EQ(o.names(p), (std::vector<std::string>{"[Content_Types].xml", "xl/workbook.xml",
                                                    "xl/worksheets/sheet1.xml", "xl/styles.xml"}));
    auto out = o.write(p, bytes);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, bytes);
    o.normalize(p);
    EXPECT_TRUE(o.parts.empty());

    // Deleted, then set again.
    o.parts["xl/styles.xml"] = std::nullopt;
    EXPECT_FALSE(o.get(p, "xl/styles.xml"));
    EXPECT_EQ(o.written(p), std::vector<std::string>{"xl/styles.xml"});
    o.set("xl/styles.xml", base::to_bytes("<new/>"));
    EXPECT_EQ(text(*o.get(p, "xl/styles.xml")), "<new/>");

    // Added parts follow the package's, in name order whatever the set order.
    o.set("zz.xml", base::to_bytes("z"));
    o.set("aa.xml", base::to_bytes("a"));
    o.parts["xl/workbook.xml"] = std::nullopt;
    EXPECT_EQ(o.names(p), (std::vector<std::string>{"[Content_Types].xml", "xl/worksheets/sheet1.xml",
                                                    "xl/styles.xml", "aa.xml", "zz.xml"}));
    EXPECT_EQ(o.written(p), (std::vector<std::string>{"aa.xml", "xl/styles.xml", "xl/workbook.xml", "zz.xml"}));

    pkg::OverlayView view(p, o);
    const pelkrender_agent::PartSource& src = view;
    EXPECT_EQ(*src.names(), o.names(p));
    EXPECT_EQ(text(**src.part("aa.xml")), "a");
    EXPECT_FALSE(*src.part("xl/workbook.xml"));
    EXPECT_EQ(**src.content_id("aa.xml"), pelkrender_agent::ContentId::of(std::string_view("a")));
    EXPECT_FALSE(*src.content_id("nope"));
}

TEST(Overlay, WriteCopiesUntouchedEntriesRaw) {
    const auto input = make_zip(sample(), "archive comment");
    auto p = *pkg::Package::read(input);
    pkg::Overlay o;
    o.set("xl/worksheets/sheet1.xml", base::to_bytes("<worksheet>two</worksheet>"));
    o.set("xl/workbook.xml", base::to_bytes("<workbook>changed</workbook>"));
    o.set("xl/added.xml", base::to_bytes("<added/>"));
    o.parts["xl/styles.xml"] = std::nullopt;
    auto out = o.write(p, input);
    ASSERT_TRUE(out) << out.error().message();

    auto before = *zip::Archive::open(base::ByteView(input));
    auto after = *zip::Archive::open(base::ByteView(*out));
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after.entry(0).name, "[Content_Types].xml");
    EXPECT_EQ(after.entry(1).name, "xl/workbook.xml");
    EXPECT_EQ(after.entry(2).name, "xl/worksheets/sheet1.xml");
    EXPECT_EQ(after.entry(3).name, "xl/added.xml");
    EXPECT_EQ(base::to_string(after.comment()), "archive comment");

    // Untouched: the same stored bytes, sizes, CRC, method, time and attributes.
    EXPECT_EQ(*after.read_raw(0), *before.read_raw(0));
    EXPECT_EQ(after.entry(0).header.crc32, before.entry(0).header.crc32);
    EXPECT_EQ(after.entry(0).compressed_size, before.entry(0).compressed_size);
    EXPECT_EQ(after.entry(0).method(), before.entry(0).method());
    EXPECT_EQ(after.entry(0).modified(), kTime);
    EXPECT_EQ(after.entry(0).unix_mode(), before.entry(0).unix_mode());

    // Replaced: new content, same method, time and permissions.
    EXPECT_EQ(text(*after.read(2)), "<worksheet>two</worksheet>");
    EXPECT_EQ(after.entry(2).method(), zip::Method::Stored);
    EXPECT_EQ(after.entry(2).modified(), kTime);
    EXPECT_EQ(after.entry(2).unix_mode().value_or(0) & 07777, 0640u);
    EXPECT_EQ(after.entry(1).method(), zip::Method::Deflated);
    // Added: deflated at the end with the DOS epoch.
    EXPECT_EQ(after.entry(3).method(), zip::Method::Deflated);
    EXPECT_EQ(after.entry(3).modified(), zip::DosDateTime::epoch());
    EXPECT_EQ(text(*after.read(3)), "<added/>");

    auto back = pkg::Package::read(*out);
    ASSERT_TRUE(back);
    EXPECT_EQ(text(*back->get("xl/workbook.xml")), "<workbook>changed</workbook>");
    EXPECT_FALSE(back->get("xl/styles.xml"));
}

TEST(Overlay, WriteNewPackageOverEmptyArchive) {
    // A new package: an empty package over the 22-byte archive of an end record alone.
    const base::Bytes empty = zip::empty_archive();
    ASSERT_EQ(empty.size(), 22u);
    const pkg::Package p = *pkg::Package::read(empty);
    pkg::Overlay o;
    EXPECT_EQ(*o.write(p, empty), empty);
    o.set("xl/workbook.xml", base::to_bytes("<workbook/>"));
    o.set("[Content_Types].xml", base::to_bytes("<Types/>"));
    auto out = o.write(p, empty);
    ASSERT_TRUE(out) << out.error().message();
    auto back = pkg::Package::read(*out);
    ASSERT_TRUE(back) << back.error().message();
    ASSERT_EQ(back->entries.size(), 2u);
    EXPECT_EQ(back->entries[0].name, "[Content_Types].xml");
    EXPECT_EQ(text(back->entries[1].bytes), "<workbook/>");
}

TEST(Overlay, InvalidTimeOfReplacedEntryBecomesEpoch) {
    zip::DosDateTime bad;
    bad.date = 0;  // month 0 and day 0
    bad.time = 0;
    const auto input = make_zip({{"a.xml", "<a/>", zip::Method::Deflated, bad}});
    auto p = *pkg::Package::read(input);
    pkg::Overlay o;
    o.set("a.xml", base::to_bytes("<b/>"));
    auto out = o.write(p, input);
    ASSERT_TRUE(out);
    auto after = *zip::Archive::open(base::ByteView(*out));
    EXPECT_EQ(after.entry(0).modified(), zip::DosDateTime::epoch());
}

TEST(Overlay, WriteOfUnreadableInputFails) {
    const auto input = make_zip(sample());
    auto p = *pkg::Package::read(input);
    pkg::Overlay o;
    o.set("xl/styles.xml", base::to_bytes("<x/>"));
    auto out = o.write(p, base::as_bytes("garbage"));
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message().rfind("zip: ", 0), 0u) << out.error().message();
}

TEST(Rels, Names) {
    EXPECT_EQ(pkg::rels_name("xl/workbook.xml"), "xl/_rels/workbook.xml.rels");
    EXPECT_EQ(pkg::rels_name("doc.xml"), "_rels/doc.xml.rels");
    EXPECT_EQ(pkg::rels_name(""), "_rels/.rels");
    const std::vector<std::string> parts{"a/b.xml", "c.xml"};
    EXPECT_EQ(pkg::rels_names(parts), (std::vector<std::string>{"a/_rels/b.xml.rels", "_rels/c.xml.rels"}));
}

TEST(Rels, ResolveTarget) {
    struct Case {
        const char* source;
        const char* target;
        const char* out;
    } cases[] = {
        {"xl/workbook.xml", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
        {"xl/workbook.xml", "/xl/styles.xml", "xl/styles.xml"},
        {"word/document.xml", "//odd", "/odd"},
        {"xl/drawings/drawing1.xml", "../media/image1.png", "xl/media/image1.png"},
        {"word/document.xml", "../../x.png", "x.png"},
        {"xl/workbook.xml", "./a//b/./c.xml", "xl/a/b/c.xml"},
        {"workbook.xml", "a.xml", "a.xml"},
        {"xl/workbook.xml", "a%20b.xml#frag", "xl/a%20b.xml#frag"},
        {"xl/../workbook.xml", "a.xml", "xl/../a.xml"},
    };
    for (const auto& c : cases) EXPECT_EQ(pkg::resolve_target(c.source, c.target), c.out) << c.target;
}

TEST(Rels, Relationships) {
    const std::string rels =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://x/officeDocument/2006/relationships/worksheet\" "
        "Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://x/hyperlink\" Target=\"https://example.invalid/\" "
        "TargetMode=\"External\"/>"
        "<Relationship Id=\"rId3\" Type=\"styles\" Target=\"/xl/styles.xml\" TargetMode=\"Internal\"/>"
        "<Relationship Id=\"rId4\" Target=\"no-type.xml\"/>"
        "<r:Relationship Id=\"rId5\" Type=\"a/image\" Target=\"../media/i.png\"/>"
        "<Other Id=\"rId6\" Type=\"a/b\" Target=\"c\"/>"
        "</Relationships>";
    const auto input = make_zip({{"xl/workbook.xml", "<workbook/>"}, {"xl/_rels/workbook.xml.rels", rels}});
    auto p = *pkg::Package::read(input);
    pkg::Overlay o;
    auto r = pkg::relationships(o, p, "xl/workbook.xml");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, (std::vector<pkg::Relationship>{
                      {"rId1", "worksheet", "xl/worksheets/sheet1.xml"},
                      {"rId3", "styles", "xl/styles.xml"},
                      {"rId5", "image", "media/i.png"},
                  }));

    EXPECT_TRUE(pkg::relationships(o, p, "xl/styles.xml")->empty());
    o.parts["xl/_rels/workbook.xml.rels"] = std::nullopt;
    EXPECT_TRUE(pkg::relationships(o, p, "xl/workbook.xml")->empty());
    o.set("xl/_rels/workbook.xml.rels", base::to_bytes("<Relationships><Relationship"));
    auto bad = pkg::relationships(o, p, "xl/workbook.xml");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), EngineError::Kind::InvalidInput);
    EXPECT_EQ(bad.error().message(), "xl/_rels/workbook.xml.rels: malformed XML (unterminated start tag)");
}

TEST(StoreArchive, EntryHelpers) {
    const auto bytes = make_zip(sample());
    auto a = *zip::Archive::open(base::ByteView(bytes));
    auto at = ar::entry_at(a, 2);
    ASSERT_TRUE(at) << at.error().message();
    EXPECT_EQ(at->meta.name, "xl/worksheets/sheet1.xml");
    EXPECT_EQ(at->meta.method, ar::CompressionMethod{ar::Stored{}});
    EXPECT_EQ(at->meta.uncompressed_size, 26u);
    EXPECT_EQ(at->data_end - at->data_start, 26u);
    EXPECT_EQ(text(base::ByteView(bytes).subspan(at->data_start, 26)), "<worksheet>one</worksheet>");
    EXPECT_EQ(ar::entry_at(a, 1)->meta.method, ar::CompressionMethod{ar::Deflated{}});

    EXPECT_EQ(text(*ar::read_entry(a, 0)), "<Types/>");
    auto w = ar::check_written(a, 2, "xl/worksheets/sheet1.xml", base::as_bytes("<worksheet>one</worksheet>"));
    ASSERT_TRUE(w);
    EXPECT_EQ(*w, at->meta);
    auto wrong_name = ar::check_written(a, 2, "xl/other.xml", base::as_bytes("x"));
    ASSERT_FALSE(wrong_name);
    EXPECT_EQ(wrong_name.error().message(), "entry 2 is xl/worksheets/sheet1.xml, expected xl/other.xml");
    EXPECT_EQ(wrong_name.error().kind(), EngineError::Kind::Internal);
    auto wrong_bytes = ar::check_written(a, 2, "xl/worksheets/sheet1.xml", base::as_bytes("<worksheet>two</worksheet>"));
    ASSERT_FALSE(wrong_bytes);
    EXPECT_EQ(wrong_bytes.error().message(),
              "written entry xl/worksheets/sheet1.xml does not inflate to its delta bytes");

    std::vector<ar::EntryMeta> metas;
    for (std::size_t i = 0; i < a.size(); ++i) metas.push_back(ar::entry_at(a, i)->meta);
    std::vector<std::string> names{"[Content_Types].xml", "xl/workbook.xml", "xl/worksheets/sheet1.xml",
                                   "xl/styles.xml"};
    EXPECT_TRUE(ar::check_names(metas, names));
    names.pop_back();
    EXPECT_EQ(ar::check_names(metas, names).error().message(), "the entry list differs from the revision's names");

    // A corrupted stored stream.
    auto broken = bytes;
    broken[at->data_start] ^= 1;
    auto b = *zip::Archive::open(base::ByteView(broken));
    auto r = ar::read_entry(b, 2);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message().rfind("corrupt ZIP entry xl/worksheets/sheet1.xml: ", 0), 0u) << r.error().message();
    // A broken local header.
    broken = bytes;
    broken[0] = 'X';
    auto c = *zip::Archive::open(base::ByteView(broken));
    EXPECT_EQ(ar::entry_at(c, 0).error().message().rfind("entry 0: ", 0), 0u);
    EXPECT_EQ(ar::read_entry(c, 0).error().message().rfind("unreadable ZIP entry 0: ", 0), 0u);
}

TEST(StoreArchive, RewriteUnchangedAndDecisions) {
    const auto bytes = make_zip(sample(), "c");
    const std::vector<std::string> names{"[Content_Types].xml", "xl/workbook.xml", "xl/worksheets/sheet1.xml",
                                         "xl/styles.xml"};
    auto keep_all = [](std::string_view) -> ar::Decision { return ar::Keep{}; };
    auto r = ar::rewrite(bytes, names, keep_all, {});
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);

    const std::string repl = "<workbook>new</workbook>";
    auto decide = [&](std::string_view n) -> ar::Decision {
        if (n == "xl/styles.xml") return ar::Delete{};
        if (n == "xl/workbook.xml") return ar::Replace{base::as_bytes(repl)};
        return ar::Keep{};
    };
    const ar::Addition add[] = {{"z.xml", base::as_bytes("<z/>")}, {"a.xml", base::as_bytes("<a/>")}};
    r = ar::rewrite(bytes, names, decide, add);
    ASSERT_TRUE(r && *r);
    auto out = *pkg::Package::read(**r);
    std::vector<std::string> got;
    for (const auto& e : out.entries) got.push_back(e.name);
    EXPECT_EQ(got, (std::vector<std::string>{"[Content_Types].xml", "xl/workbook.xml", "xl/worksheets/sheet1.xml",
                                             "z.xml", "a.xml"}));
    EXPECT_EQ(text(*out.get("xl/workbook.xml")), repl);
    auto a = *zip::Archive::open(base::ByteView(**r));
    EXPECT_EQ(a.entry(4).unix_mode().value_or(0), 0100644u);
    EXPECT_EQ(base::to_string(a.comment()), "c");

    auto mismatch = ar::rewrite(bytes, std::span(names).first(3), decide, {});
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().message().rfind("zip: ", 0), 0u);
    // Additions whose name already exists are refused by the writer, not written twice.
    const ar::Addition dup[] = {{"xl/styles.xml", base::as_bytes("<s/>")}};
    auto twice = ar::rewrite(bytes, names, keep_all, dup);
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().kind(), EngineError::Kind::Internal);
}
