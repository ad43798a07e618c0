#include "pelkrender_agent/store.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "base/zip.hpp"
#include "pelkrender_agent/digest.hpp"
#include "pelkrender_agent/store/test_peer.hpp"

namespace pelkrender_agent::store {
namespace {

namespace zip = base::zip;
using Kind = EngineError::Kind;
using Revision = StoreTestPeer::Revision;

struct Item {
    std::string name;
    std::string content;
    zip::Method method = zip::Method::Deflated;
};

base::SharedBytes make_zip(const std::vector<Item>& items, std::string_view comment = {}) {
    zip::Writer w;
    for (const Item& it : items) {
        zip::NewEntry e;
        e.name = it.name;
        e.method = it.method;
        e.modified = {0x6000, 0x5821};  // a valid DOS time
        EXPECT_TRUE(w.add(e, base::as_bytes(it.content)));
    }
    if (!comment.empty()) {
        EXPECT_TRUE(w.set_comment(base::as_bytes(comment)));
    }
    EXPECT_TRUE(w.finish());
    return base::share(w.take_bytes());
}

std::vector<Item> sample() {
    return {{"[Content_Types].xml", "<Types/>"},
            {"xl/workbook.xml", std::string(3000, 'w')},
            {"xl/worksheets/sheet1.xml", "<sheet>one</sheet>", zip::Method::Stored},
            {"xl/styles.xml", std::string(500, 's')}};
}

PackageStore open_ok(base::SharedBytes bytes, std::uint64_t budget = zip::kNoBudget) {
    auto s = PackageStore::open(std::move(bytes), budget);
    EXPECT_TRUE(s) << (s ? "" : s.error().message());
    return std::move(*s);
}

package::Overlay overlay(std::initializer_list<std::pair<std::string, std::optional<std::string>>> parts) {
    package::Overlay o;
    for (const auto& [name, value] : parts) {
        if (value) o.set(name, base::to_bytes(*value));
        else o.parts[name] = std::nullopt;
    }
    return o;
}

std::string text_of(const base::SharedBytes& b) { return b ? base::to_string(*b) : std::string("<absent>"); }

std::string part_text(const PackageStore& s, RevisionId id, std::string_view name) {
    auto p = s.part(id, name);
    EXPECT_TRUE(p) << (p ? "" : p.error().message());
    return p ? text_of(*p) : "<error>";
}

std::vector<std::pair<std::string, std::string>> read_zip(const base::Bytes& bytes) {
    auto pkg = package::Package::read(bytes);
    EXPECT_TRUE(pkg) << (pkg ? "" : pkg.error().message());
    std::vector<std::pair<std::string, std::string>> out;
    if (pkg) {
        for (auto& e : pkg->entries) out.emplace_back(e.name, base::to_string(e.bytes));
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> as_pairs(const package::Package& pkg) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& e : pkg.entries) out.emplace_back(e.name, base::to_string(e.bytes));
    return out;
}

// The writer refuses duplicate names: write "x", "y", "w" and rename "w".
base::SharedBytes dup_zip() {
    base::Bytes b = *make_zip({{"x", "first"}, {"y", "why"}, {"w", "second"}});
    std::size_t renamed = 0;
    for (std::size_t i = 0; i + 4 <= b.size(); ++i) {
        const bool local = std::memcmp(&b[i], "PK\x03\x04", 4) == 0, central = std::memcmp(&b[i], "PK\x01\x02", 4) == 0;
        const std::size_t at = i + (local ? 30 : 46);
        if ((local || central) && at < b.size() && b[at] == 'w') {
            b[at] = 'x';
            ++renamed;
        }
    }
    EXPECT_EQ(renamed, 2u);
    return base::share(std::move(b));
}

// ---- opening ----

TEST(StoreOpen, RevisionZeroListsEntriesAndReadsParts) {
    auto store = open_ok(make_zip(sample()));
    EXPECT_EQ(store.revision_count(), 1u);
    EXPECT_EQ(store.names(0), (std::vector<std::string>{"[Content_Types].xml", "xl/workbook.xml",
                                                        "xl/worksheets/sheet1.xml", "xl/styles.xml"}));
    EXPECT_FALSE(store.parent(0));
    EXPECT_TRUE(store.delta(0).empty());
    RevisionView view(store, 0);
    auto got = view.part("xl/worksheets/sheet1.xml");
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(base::as_text(**got), "<sheet>one</sheet>");
    auto missing = view.part("/xl/workbook.xml");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    auto id = view.content_id("xl/styles.xml");
    ASSERT_TRUE(id && *id);
    EXPECT_EQ(**id, ContentId::of(std::string(500, 's')));
    EXPECT_EQ(store.stats().entries_loaded, 0u);  // all loaded eagerly
}

TEST(StoreOpen, EagerBudgetDecidesWhatStaysLoaded) {
    auto bytes = make_zip({{"a", std::string(100, 'a')}, {"empty", ""}, {"b", std::string(200, 'b')},
                           {"c", std::string(50, 'c')}});
    struct Case {
        std::uint64_t budget;
        std::vector<bool> loaded;
    } cases[] = {{0, {false, true, false, false}},
                 {100, {true, true, false, false}},
                 {150, {true, true, false, true}},
                 {350, {true, true, true, true}}};
    for (const Case& c : cases) {
        auto store = open_ok(bytes, c.budget);
        for (std::size_t i = 0; i < c.loaded.size(); ++i) {
            EXPECT_EQ(StoreTestPeer::slot_loaded(store, i), c.loaded[i]) << "budget " << c.budget << " entry " << i;
        }
        // Unloaded parts load on demand, once.
        EXPECT_EQ(part_text(store, 0, "b"), std::string(200, 'b'));
        EXPECT_EQ(part_text(store, 0, "b"), std::string(200, 'b'));
        const std::uint64_t loads = c.loaded[2] ? 0 : 1;
        EXPECT_EQ(store.stats().entries_loaded, loads);
        EXPECT_EQ(store.stats().bytes_loaded, loads * 200);
    }
}

TEST(StoreOpen, DuplicateNamesKeepArchiveOrder) {
    auto store = open_ok(dup_zip(), 0);
    EXPECT_EQ(store.names(0), (std::vector<std::string>{"x", "y", "x"}));
    EXPECT_EQ(part_text(store, 0, "x"), "first");
    EXPECT_EQ(StoreTestPeer::find_entry(store, "x", 1), std::optional<std::size_t>(2));
    EXPECT_FALSE(StoreTestPeer::find_entry(store, "x", 2));
    auto pkg = store.to_package(0);
    ASSERT_TRUE(pkg);
    EXPECT_EQ(as_pairs(*pkg), (std::vector<std::pair<std::string, std::string>>{
                                  {"x", "first"}, {"y", "why"}, {"x", "second"}}));
}

// Byte offsets of the records that describe entry 0 of a one-entry archive.
struct Offsets {
    std::size_t local = 0, central = 0;
};
Offsets offsets(const base::Bytes& b) {
    Offsets o;
    for (std::size_t i = 0; i + 4 <= b.size(); ++i) {
        if (std::memcmp(&b[i], "PK\x01\x02", 4) == 0) o.central = i;
    }
    return o;  // the local header of entry 0 is at 0
}
void put32(base::Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<base::Byte>(v >> (8 * i));
}
std::uint32_t get32(const base::Bytes& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + i];
    return v;
}

// Entries that lie about their CRC or sizes, in both records so that only
// reading the content can tell.
TEST(StoreOpen, LyingEntriesAreRefused) {
    const std::string big(4 << 20, 'z');  // deflates to a few KiB
    auto base_zip = [&](zip::Method m, const std::string& content) { return *make_zip({{"a.xml", content, m}}); };
    struct Case {
        const char* what;
        base::Bytes bytes;
        std::string detail;  // part of the reader's message
    };
    std::vector<Case> cases;
    {
        auto b = base_zip(zip::Method::Stored, "hello world");
        auto o = offsets(b);
        put32(b, 14, get32(b, 14) ^ 1);
        put32(b, o.central + 16, get32(b, o.central + 16) ^ 1);
        cases.push_back({"CRC", std::move(b), "Invalid checksum"});
    }
    {
        auto b = base_zip(zip::Method::Deflated, big);
        auto o = offsets(b);
        put32(b, 22, 100);
        put32(b, o.central + 24, 100);
        cases.push_back({"declared too small", std::move(b), "larger than its declared uncompressed size"});
    }
    {
        auto b = base_zip(zip::Method::Deflated, "short content");
        auto o = offsets(b);
        put32(b, 22, 1000);
        put32(b, o.central + 24, 1000);
        cases.push_back({"declared too large", std::move(b), "declares 1000"});
    }
    for (const Case& c : cases) {
        for (std::uint64_t budget : {std::uint64_t{0}, std::uint64_t{1} << 30}) {
            auto store = PackageStore::open(base::share(c.bytes), budget);
            ASSERT_FALSE(store) << c.what;
            EXPECT_EQ(store.error().kind(), Kind::InvalidInput);
            EXPECT_TRUE(store.error().message().starts_with("corrupt ZIP entry a.xml: ")) << store.error().message();
            EXPECT_NE(store.error().message().find(c.detail), std::string::npos) << store.error().message();
        }
    }
}

TEST(StoreOpen, UnreadableInputs) {
    auto not_zip = PackageStore::open(base::share(base::to_bytes("not a zip at all")), 0);
    ASSERT_FALSE(not_zip);
    EXPECT_EQ(not_zip.error().kind(), Kind::InvalidInput);
    EXPECT_TRUE(not_zip.error().message().starts_with("invalid OOXML ZIP: ")) << not_zip.error().message();

    // An unsupported compression method cannot be opened for reading.
    auto b = *make_zip({{"a.xml", "content", zip::Method::Stored}});
    auto o = offsets(b);
    b[8] = 12;  // bzip2, local header
    b[o.central + 10] = 12;
    auto odd = PackageStore::open(base::share(std::move(b)), 0);
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error().kind(), Kind::InvalidInput);
    EXPECT_TRUE(odd.error().message().starts_with("unreadable ZIP entry: ")) << odd.error().message();
}

// An entry too large for the eager budget is checked through the scratch
// buffer and left unloaded.
TEST(StoreOpen, LargeEntryOverBudgetStaysUnloaded) {
    auto store = open_ok(make_zip({{"big", std::string(8 << 20, 'q')}, {"small", "s"}}), 1 << 20);
    EXPECT_FALSE(StoreTestPeer::slot_loaded(store, 0));
    EXPECT_TRUE(StoreTestPeer::slot_loaded(store, 1));
    EXPECT_EQ(store.held().derived_bytes, 1u);
}

// Large entries to keep are inflated together once every entry is opened;
// the failure reported is still the first one in entry order, whatever kind
// the later ones are.
TEST(StoreOpen, FirstFailureInEntryOrderIsReported) {
    const std::string big(2u << 20, 'b');
    auto with_flips = [](base::SharedBytes zip, std::vector<std::size_t> flipped, std::optional<std::size_t> odd_method) {
        base::Bytes b = *zip;
        auto a = zip::Archive::open(*zip);
        for (std::size_t i : flipped) b[a->data_range(i)->start + 100] ^= 0x01;
        if (odd_method) {
            const zip::Entry& e = a->entry(*odd_method);
            b[e.local_header_offset + 8] = 12;
            for (std::size_t i = 0; i + 4 <= b.size(); ++i) {
                if (std::memcmp(&b[i], "PK\x01\x02", 4) == 0 && get32(b, i + 42) == e.local_header_offset) b[i + 10] = 12;
            }
        }
        return base::share(std::move(b));
    };
    auto four = make_zip({{"one", big, zip::Method::Stored},
                          {"two", big, zip::Method::Stored},
                          {"three", "small", zip::Method::Stored},
                          {"four", big, zip::Method::Stored}});
    struct Case {
        const char* what;
        base::SharedBytes bytes;
        std::string message;
    } cases[] = {
        {"two large ones corrupt", with_flips(four, {1, 3}, std::nullopt), "corrupt ZIP entry two: Invalid checksum"},
        {"a large one, then a small one", with_flips(four, {3, 0}, std::nullopt), "corrupt ZIP entry one: Invalid checksum"},
        {"a large one, then an unreadable one", with_flips(four, {1}, std::size_t{2}),
         "corrupt ZIP entry two: Invalid checksum"},
        {"an unreadable one, then a large one", with_flips(four, {3}, std::size_t{2}), "unreadable ZIP entry: "},
    };
    for (const Case& c : cases) {
        auto store = PackageStore::open(c.bytes, zip::kNoBudget);
        ASSERT_FALSE(store) << c.what;
        EXPECT_TRUE(store.error().message().starts_with(c.message)) << c.what << ": " << store.error().message();
    }
}

// Declared sizes above the decompression budget are refused before anything
// is inflated; a passed deadline stops the check of a small bomb part way.
TEST(StoreOpen, DecompressionBudgetAndDeadlineBoundTheCheck) {
    auto bomb = make_zip({{"[Content_Types].xml", "<Types/>"}, {"zeros.bin", std::string(16u << 20, '\0')}});
    auto five_in_one = make_zip({{"a", std::string(1u << 20, 'a')}, {"b", std::string(5u << 20, 'b')}});
    auto five_in_two = make_zip({{"a", std::string(1u << 20, 'a')}, {"b", std::string(4u << 20, 'b')}});
    constexpr std::uint64_t MiB = 1u << 20;
    struct Case {
        const char* what;
        base::SharedBytes bytes;
        std::uint64_t eager;
        package::ReadBudget budget;
        int deadline_after;  // queries answered "not yet"; -1: no deadline
        std::optional<std::string> error;
        int queries;  // deadline queries made
    } cases[] = {
        {"within the budget", bomb, 0, {}, -1, std::nullopt, 0},
        {"entry over its budget", five_in_one, 0, {4 * MiB, 64 * MiB}, -1,
         "unreadable ZIP entry: decompressed size 5242880 exceeds limit 4194304", 0},
        {"total over its budget", five_in_two, zip::kNoBudget, {8 * MiB, 4 * MiB}, -1,
         "invalid OOXML ZIP: decompressed total 5242880 exceeds limit 4194304", 0},
        {"deadline before the first entry", bomb, 0, {}, 0, "open stopped: the call's deadline passed", 1},
        {"deadline inside the checked entry", bomb, 0, {}, 4, "open stopped: the call's deadline passed", 5},
        // Per entry one query before it and one per 256 KiB checked.
        {"deadline never reached", bomb, 0, {}, 1000000, std::nullopt, 2 + 1 + 64},
    };
    for (const Case& c : cases) {
        int queries = 0;
        PackageStore::OpenLimits limits{c.budget, {}};
        if (c.deadline_after >= 0) limits.expired = [&] { return queries++ >= c.deadline_after; };
        auto store = PackageStore::open(c.bytes, c.eager, limits);
        EXPECT_EQ(queries, c.queries) << c.what;
        if (!c.error) {
            EXPECT_TRUE(store) << c.what << ": " << store.error().message();
            continue;
        }
        ASSERT_FALSE(store) << c.what;
        EXPECT_EQ(store.error().message(), *c.error) << c.what;
        EXPECT_EQ(store.error().kind(), c.deadline_after >= 0 ? Kind::Internal : Kind::InvalidInput) << c.what;
    }
}

// ---- commit and write ----

TEST(StoreCommit, DeltaNamesAndWrittenArchive) {
    auto bytes = make_zip(sample(), "the comment");
    auto store = open_ok(bytes, 0);
    auto rev = store.commit(0, overlay({{"xl/styles.xml", std::nullopt},
                                        {"xl/workbook.xml", "<workbook/>"},
                                        {"zz/new.xml", "<new/>"},
                                        {"a/new.xml", "<a/>"},
                                        {"gone.xml", std::nullopt},               // absent: no change
                                        {"[Content_Types].xml", "<Types/>"}}));  // same bytes: no change
    ASSERT_TRUE(rev) << rev.error().message();
    EXPECT_EQ(*rev, 1u);
    EXPECT_EQ(store.parent(1), std::optional<RevisionId>(0));
    const Delta& d = store.delta(1);
    ASSERT_EQ(d.size(), 4u);
    EXPECT_FALSE(d.at("xl/styles.xml"));
    EXPECT_EQ(text_of(d.at("xl/workbook.xml")), "<workbook/>");
    EXPECT_EQ(store.names(1), (std::vector<std::string>{"[Content_Types].xml", "xl/workbook.xml",
                                                        "xl/worksheets/sheet1.xml", "a/new.xml", "zz/new.xml"}));
    EXPECT_EQ(part_text(store, 1, "xl/styles.xml"), "<absent>");
    EXPECT_EQ(part_text(store, 0, "xl/styles.xml"), std::string(500, 's'));

    auto written = store.write(1);
    ASSERT_TRUE(written) << written.error().message();
    auto pkg = store.to_package(1);
    ASSERT_TRUE(pkg);
    EXPECT_EQ(read_zip(**written), as_pairs(*pkg));
    EXPECT_EQ(as_pairs(*pkg), (std::vector<std::pair<std::string, std::string>>{
                                  {"[Content_Types].xml", "<Types/>"},
                                  {"xl/workbook.xml", "<workbook/>"},
                                  {"xl/worksheets/sheet1.xml", "<sheet>one</sheet>"},
                                  {"a/new.xml", "<a/>"},
                                  {"zz/new.xml", "<new/>"}}));

    // Kept entries: same stored stream; replaced: same method and time; comment kept.
    auto before = zip::Archive::open(bytes);
    auto after = zip::Archive::open(*written);
    ASSERT_TRUE(before && after);
    for (auto [i, j] : {std::pair{0, 0}, std::pair{2, 2}}) {
        EXPECT_EQ(*before->read_raw(i), *after->read_raw(j));
        EXPECT_EQ(before->entry(i).header.mod_time, after->entry(j).header.mod_time);
    }
    EXPECT_EQ(after->entry(1).method(), zip::Method::Deflated);
    EXPECT_EQ(after->entry(1).header.mod_date, 0x5821);
    EXPECT_EQ(after->entry(3).method(), zip::Method::Deflated);
    EXPECT_EQ(after->entry(3).header.mod_date, zip::DosDateTime::epoch().date);
    EXPECT_EQ(base::as_text(after->comment()), "the comment");

    const StoreStats st = store.stats();
    EXPECT_EQ(st.entries_copied_raw, 2u);
    EXPECT_EQ(st.entries_written, 3u);
    EXPECT_EQ(st.materializations, 1u);
    EXPECT_TRUE(store.is_materialized(1));
}

TEST(StoreCommit, NoEffectiveChangeSharesTheParentBuffer) {
    auto store = open_ok(make_zip(sample()));
    auto r1 = store.commit(0, overlay({{"xl/workbook.xml", "v1"}}));
    ASSERT_TRUE(r1);
    auto r2 = store.commit(*r1, overlay({{"xl/workbook.xml", "v1"}, {"nothing", std::nullopt}}));
    ASSERT_TRUE(r2);
    EXPECT_TRUE(store.delta(*r2).empty());
    auto b1 = store.write(*r1);
    auto b2 = store.write(*r2);
    ASSERT_TRUE(b1 && b2);
    EXPECT_EQ(b1->get(), b2->get());
    EXPECT_EQ(*store.sha256(*r2), *store.sha256(*r1));
    EXPECT_EQ(*store.sha256(*r1), digest::sha256_hex(**b1));
    // Revision 0 writes its own buffer.
    auto r3 = store.commit(0, overlay({}));
    ASSERT_TRUE(r3);
    EXPECT_EQ(store.write(*r3)->get(), store.write(0)->get());
    EXPECT_EQ(*store.sha256(0), digest::sha256_hex(*StoreTestPeer::base_bytes(store)));
}

// Revisions of a package with a duplicated name resolve every occurrence.
// Kept entries of one name are copied raw, but the ZIP writer refuses to
// write two new entries of one name, and that failure leaves the store usable.
TEST(StoreCommit, DuplicateNamesInRevisions) {
    auto store = open_ok(dup_zip(), 0);
    auto r1 = store.commit(0, overlay({{"y", "changed"}}));
    ASSERT_TRUE(r1);
    auto r2 = store.commit(0, overlay({{"x", "new"}}));
    ASSERT_TRUE(r2);
    EXPECT_EQ(as_pairs(*store.to_package(*r1)), (std::vector<std::pair<std::string, std::string>>{
                                                    {"x", "first"}, {"y", "changed"}, {"x", "second"}}));
    EXPECT_EQ(as_pairs(*store.to_package(*r2)), (std::vector<std::pair<std::string, std::string>>{
                                                    {"x", "new"}, {"y", "why"}, {"x", "new"}}));
    auto w1 = store.write(*r1);
    ASSERT_TRUE(w1) << w1.error().message();
    EXPECT_EQ(read_zip(**w1), as_pairs(*store.to_package(*r1)));
    auto w2 = store.write(*r2);
    ASSERT_FALSE(w2);
    EXPECT_EQ(w2.error().message(), "zip: invalid Zip archive: Duplicate filename: x");
    EXPECT_EQ(w2.error().kind(), Kind::Internal);
    EXPECT_FALSE(store.is_materialized(*r2));
    EXPECT_EQ(store.write(0)->get(), StoreTestPeer::base_bytes(store).get());
    EXPECT_TRUE(store.sha256(0));
}

// Writes along a chain, older revisions after newer ones, with eviction in
// between: every rebuild is byte-identical to the first.
TEST(StoreWrite, RevisitsAndEvictionRebuildIdenticalBytes) {
    auto store = open_ok(make_zip(sample()), 0);
    std::vector<RevisionId> ids{0};
    for (int i = 0; i < 4; ++i) {
        auto r = store.commit(ids.back(), overlay({{"xl/worksheets/sheet1.xml", "<sheet>" + std::to_string(i) + "</sheet>"},
                                                   {"added" + std::to_string(i) + ".xml", std::string(i * 10, 'a')}}));
        ASSERT_TRUE(r);
        ids.push_back(*r);
    }
    // Write only the newest first: materialises the whole chain.
    auto newest = store.write(ids[4]);
    ASSERT_TRUE(newest) << newest.error().message();
    EXPECT_EQ(store.stats().materializations, 4u);
    std::vector<base::Bytes> first(5);
    std::vector<std::string> digests(5);
    for (int i = 4; i >= 0; --i) {
        auto b = store.write(ids[i]);
        ASSERT_TRUE(b);
        first[i] = **b;
        digests[i] = *store.sha256(ids[i]);
        EXPECT_EQ(read_zip(first[i]), as_pairs(*store.to_package(ids[i])));
    }
    EXPECT_EQ(store.stats().materializations, 4u);

    // Evict every archive and loaded part, then revisit in an undo-like order.
    const Held before = store.held();
    EXPECT_GT(before.derived_bytes, 0u);
    EXPECT_GT(store.evict(Evictable::RevisionArchives, ~std::uint64_t{0}), 0u);
    store.evict(Evictable::PartBytes, ~std::uint64_t{0});
    EXPECT_EQ(store.held().derived_bytes, 0u);
    EXPECT_EQ(store.held().package_bytes, before.package_bytes);
    for (int i : {2, 1, 4, 3}) {
        auto b = store.write(ids[i]);
        ASSERT_TRUE(b) << b.error().message();
        EXPECT_EQ(**b, first[i]) << "revision " << i;
        EXPECT_EQ(*store.sha256(ids[i]), digests[i]);
    }
    EXPECT_EQ(store.stats().rematerializations, 4u);
    EXPECT_EQ(store.stats().materializations, 8u);
}

TEST(StoreWrite, NewestAfterEvictingTheMiddleRebuildsFromNearestAncestor) {
    auto store = open_ok(make_zip(sample()));
    auto r1 = *store.commit(0, overlay({{"xl/workbook.xml", "one"}}));
    auto r2 = *store.commit(r1, overlay({{"xl/styles.xml", "two"}}));
    ASSERT_TRUE(store.write(r1));
    const std::uint64_t before = store.stats().materializations;
    auto b2 = store.write(r2);
    ASSERT_TRUE(b2);
    EXPECT_EQ(store.stats().materializations, before + 1);  // r1 was not rewritten
    EXPECT_EQ(read_zip(**b2)[1].second, "one");
    EXPECT_EQ(read_zip(**b2)[3].second, "two");
}

// ---- write_overlay ----

TEST(StoreWriteOverlay, CandidatesAreCachedByEffectiveChanges) {
    auto store = open_ok(make_zip(sample()));
    auto r1 = *store.commit(0, overlay({{"xl/workbook.xml", "one"}}));
    auto a = store.write_overlay(r1, overlay({{"xl/styles.xml", "cand"}, {"xl/workbook.xml", "one"}}));
    ASSERT_TRUE(a) << a.error().message();
    EXPECT_EQ(store.stats().write_cache_hits, 0u);
    // Same effective change, different overlay.
    auto b = store.write_overlay(r1, overlay({{"xl/styles.xml", "cand"}, {"nothing", std::nullopt}}));
    ASSERT_TRUE(b);
    EXPECT_EQ(a->get(), b->get());
    EXPECT_EQ(store.stats().write_cache_hits, 1u);

    // The candidate equals what committing the overlay would write.
    auto committed = *store.commit(r1, overlay({{"xl/styles.xml", "cand"}}));
    EXPECT_EQ(**store.write(committed), **a);
    // The commit emptied the cache.
    auto c = store.write_overlay(r1, overlay({{"xl/styles.xml", "cand"}}));
    ASSERT_TRUE(c);
    EXPECT_EQ(store.stats().write_cache_hits, 1u);
    EXPECT_NE(c->get(), a->get());
    EXPECT_EQ(**c, **a);

    // No effective change: the revision's own buffer.
    auto same = store.write_overlay(r1, overlay({{"xl/workbook.xml", "one"}}));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->get(), store.write(r1)->get());
    // Additions and deletions too.
    auto d = store.write_overlay(0, overlay({{"new.xml", "n"}, {"xl/workbook.xml", std::nullopt}}));
    ASSERT_TRUE(d);
    auto entries = read_zip(**d);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries.back(), (std::pair<std::string, std::string>{"new.xml", "n"}));
}

// ---- memory ----

TEST(StoreMemory, HeldCountsEachBufferOnce) {
    auto bytes = make_zip(sample());
    auto store = open_ok(bytes, 0);
    EXPECT_EQ(store.held(), (Held{bytes->size(), 0}));
    auto r1 = *store.commit(0, overlay({{"xl/workbook.xml", "12345"}}));
    auto r2 = *store.commit(r1, overlay({}));
    EXPECT_EQ(store.held().package_bytes, bytes->size() + 5);
    auto w1 = *store.write(r1);
    ASSERT_TRUE(store.write(r2));
    EXPECT_EQ(store.held().derived_bytes, w1->size());  // r1 and r2 share one buffer
    auto cand = *store.write_overlay(r2, overlay({{"extra", "e"}}));
    EXPECT_EQ(store.held().derived_bytes, w1->size() + cand->size());

    // r1 and r2 hold one buffer: it is freed once, by the last of them.
    EXPECT_EQ(store.evict(Evictable::RevisionArchives, ~std::uint64_t{0}), w1->size());
    EXPECT_EQ(store.held().derived_bytes, cand->size());
    // A revision sharing the base buffer frees nothing.
    auto r3 = *store.commit(0, overlay({{"xl/workbook.xml", std::string(3000, 'w')}}));
    EXPECT_EQ(store.write(r3)->get(), bytes.get());
    EXPECT_EQ(store.evict(Evictable::RevisionArchives, ~std::uint64_t{0}), 0u);
    EXPECT_FALSE(store.is_materialized(r3));
}

TEST(StoreMemory, EvictionOrderAndHolderCounting) {
    auto store = open_ok(make_zip({{"a", std::string(100, 'a')}, {"b", std::string(200, 'b')},
                                   {"c", std::string(300, 'c')}}));
    // Read c then a: b (never read, tick 0) goes first, then c, then a.
    ASSERT_TRUE(store.part(0, "c"));
    ASSERT_TRUE(store.part(0, "a"));
    EXPECT_EQ(store.evict(Evictable::PartBytes, 0), 0u);
    EXPECT_EQ(store.evict(Evictable::PartBytes, 150), 200u);
    EXPECT_EQ(store.evict(Evictable::PartBytes, 1), 300u);
    EXPECT_TRUE(StoreTestPeer::slot_loaded(store, 0));
    EXPECT_FALSE(StoreTestPeer::slot_loaded(store, 2));
    EXPECT_EQ(store.stats().bytes_evicted, 500u);
    // Content ids survive; bytes reload on demand.
    auto id_before = store.content_id(0, "c");
    EXPECT_EQ(store.stats().entries_loaded, 1u);  // computing the id read c once
    store.evict(Evictable::PartBytes, 1000);
    auto id_after = store.content_id(0, "c");
    EXPECT_EQ(*id_before, *id_after);
    EXPECT_EQ(store.stats().entries_loaded, 1u);
    EXPECT_EQ(part_text(store, 0, "c"), std::string(300, 'c'));
    EXPECT_EQ(store.stats().entries_loaded, 2u);

    // Revision archives: r1 and r2 (shares r1's buffer); a candidate holds r1's buffer too.
    auto r1 = *store.commit(0, overlay({{"a", "changed"}}));
    auto r2 = *store.commit(r1, overlay({}));
    auto b1 = *store.write(r1);
    ASSERT_TRUE(store.write(r2));
    auto cand = *store.write_overlay(r2, overlay({{"a", "changed"}}));
    EXPECT_EQ(cand.get(), b1.get());
    EXPECT_EQ(store.evict(Evictable::RevisionArchives, ~std::uint64_t{0}), 0u);  // the cache still holds it
    EXPECT_FALSE(store.is_materialized(r1));
    EXPECT_FALSE(store.is_materialized(r2));
    EXPECT_EQ(store.evict(Evictable::WrittenPackages, 1), b1->size());
    EXPECT_EQ(store.held().derived_bytes, 300u);  // only c is loaded
}

TEST(StoreMemory, WrittenPackagesEvictOldestFirst) {
    auto store = open_ok(make_zip(sample()));
    auto c1 = *store.write_overlay(0, overlay({{"p1", std::string(1000, '1')}}));
    auto c2 = *store.write_overlay(0, overlay({{"p2", std::string(10, '2')}}));
    ASSERT_TRUE(store.write_overlay(0, overlay({{"p1", std::string(1000, '1')}})));  // c1 is now newer
    EXPECT_EQ(store.evict(Evictable::WrittenPackages, 1), c2->size());
    EXPECT_EQ(store.held().derived_bytes, 3526u + c1->size());  // every part is loaded
}

// ---- release ----

TEST(StoreRelease, ParentBeforeChildAndFreedIds) {
    auto store = open_ok(make_zip(sample()));
    auto r1 = *store.commit(0, overlay({{"xl/workbook.xml", "one"}}));
    auto r2 = *store.commit(r1, overlay({{"xl/styles.xml", "two"}}));
    const std::uint64_t full = store.held().package_bytes;
    store.release(r1);
    EXPECT_TRUE(store.is_released(r1));
    EXPECT_FALSE(store.is_freed(r1));
    EXPECT_EQ(part_text(store, r1, "xl/workbook.xml"), "one");
    ASSERT_TRUE(store.write(r1));
    store.release(r2);
    EXPECT_TRUE(store.is_freed(r1));
    EXPECT_TRUE(store.is_freed(r2));
    EXPECT_EQ(store.held().package_bytes, full - 6);
    EXPECT_EQ(store.held().derived_bytes, 3526u);  // r1's archive went with it
    EXPECT_TRUE(store.delta(r2).empty());
    EXPECT_TRUE(store.names(r1).empty());

    for (RevisionId id : {r1, r2}) {
        const std::string released = fmt::format("reactor-store: revision {} was released", id);
        EXPECT_EQ(store.write(id).error().message(), released);
        EXPECT_EQ(store.sha256(id).error().message(), released);
        EXPECT_EQ(store.to_package(id).error().message(), released);
        EXPECT_EQ(store.commit(id, {}).error().message(), released);
        EXPECT_EQ(store.write_overlay(id, {}).error().message(), released);
        EXPECT_EQ(RevisionView(store, id).part("x").error().message(), released);
        EXPECT_EQ(RevisionView(store, id).names().error().message(), released);
        EXPECT_EQ(store.write(id).error().kind(), Kind::Internal);
    }
    const std::string unknown = "reactor-store: unknown revision 9";
    EXPECT_EQ(store.write(9).error().message(), unknown);
    EXPECT_EQ(store.commit(9, {}).error().message(), unknown);
    EXPECT_EQ(RevisionView(store, 9).part("x").error().message(), unknown);
    EXPECT_TRUE(store.delta(9).empty());
    store.release(9);  // ignored
    EXPECT_EQ(store.revision_count(), 3u);

    // Revision 0 is never freed; ids are never reused.
    store.release(0);
    EXPECT_FALSE(store.is_freed(0));
    EXPECT_EQ(*store.commit(0, {}), 3u);
}

TEST(StoreRelease, FreeingStopsAtALiveParent) {
    auto store = open_ok(make_zip(sample()));
    auto r1 = *store.commit(0, overlay({{"a", "1"}}));
    auto r2 = *store.commit(r1, overlay({{"b", "2"}}));
    auto r3 = *store.commit(r1, overlay({{"c", "3"}}));
    store.release(r1);
    store.release(r2);
    EXPECT_TRUE(store.is_freed(r2));
    EXPECT_FALSE(store.is_freed(r1));  // r3 still lives
    EXPECT_EQ(part_text(store, r3, "a"), "1");
    store.release(r3);
    EXPECT_TRUE(store.is_freed(r1));
}

// ---- the view and concurrent readers ----

TEST(StoreView, BytesOutliveEviction) {
    auto store = open_ok(make_zip(sample()), 0);
    RevisionView view(store, 0);
    auto part = view.part("xl/workbook.xml");
    ASSERT_TRUE(part && *part);
    store.evict(Evictable::PartBytes, ~std::uint64_t{0});
    EXPECT_FALSE(StoreTestPeer::slot_loaded(store, 1));
    EXPECT_EQ(base::as_text(**part), std::string(3000, 'w'));
    auto shared = view.shared_part("xl/workbook.xml");
    ASSERT_TRUE(shared && *shared);
    store.evict(Evictable::PartBytes, ~std::uint64_t{0});
    EXPECT_EQ(text_of(*shared), std::string(3000, 'w'));
    auto names = view.names();
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, store.names(0));
}

TEST(StoreView, ConcurrentReadersLoadEachPartConsistently) {
    std::vector<Item> items;
    for (int i = 0; i < 40; ++i) items.push_back({"p" + std::to_string(i), std::string(1000 + i, char('a' + i % 26))});
    auto store = open_ok(make_zip(items), 0);
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            RevisionView view(store, 0);
            for (int k = 0; k < 40; ++k) {
                const int i = (k + t * 7) % 40;
                auto p = view.shared_part("p" + std::to_string(i));
                auto id = view.content_id("p" + std::to_string(i));
                if (!p || !*p || (*p)->size() != 1000u + i || !id || !*id || **id != ContentId::of(**p)) ++bad;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
    for (std::size_t i = 0; i < 40; ++i) EXPECT_TRUE(StoreTestPeer::slot_loaded(store, i));
    EXPECT_GE(store.stats().entries_loaded, 40u);
}

// ---- verification of written archives ----

TEST(StoreVerify, TamperedArchivesAreCaught) {
    auto parent_bytes = make_zip({{"keep.xml", std::string(400, 'k')}, {"edit.xml", "old"}, {"drop.xml", "d"}});
    auto parent_store = open_ok(parent_bytes, 0);
    Revision rev;
    rev.parent = 0;
    rev.delta["edit.xml"] = base::share(base::to_bytes("new"));
    rev.delta["drop.xml"] = nullptr;
    rev.delta["add.xml"] = base::share(base::to_bytes("added"));
    rev.added = {"add.xml"};
    rev.names = {"keep.xml", "edit.xml", "add.xml"};

    auto good = make_zip({{"keep.xml", std::string(400, 'k')}, {"edit.xml", "new"}, {"add.xml", "added"}});
    auto ok = StoreTestPeer::verify_written(rev, parent_store, good);
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ(ok->entries.size(), 3u);
    EXPECT_EQ(ok->bytes.get(), good.get());

    auto kept_stored = make_zip({{"keep.xml", std::string(400, 'k'), zip::Method::Stored},
                                 {"edit.xml", "new"},
                                 {"add.xml", "added"}});
    struct Case {
        const char* what;
        base::SharedBytes bytes;
        std::string message;
    } cases[] = {
        {"garbage", base::share(base::to_bytes("nope")), "unreadable archive: "},
        {"kept entry content", make_zip({{"keep.xml", std::string(400, 'K')}, {"edit.xml", "new"}, {"add.xml", "added"}}),
         "kept entry keep.xml changed its CRC"},
        {"kept entry method", kept_stored, "kept entry keep.xml changed its size"},
        {"written bytes", make_zip({{"keep.xml", std::string(400, 'k')}, {"edit.xml", "NEW"}, {"add.xml", "added"}}),
         "written entry edit.xml does not inflate to its delta bytes"},
        {"order", make_zip({{"edit.xml", "new"}, {"keep.xml", std::string(400, 'k')}, {"add.xml", "added"}}),
         "kept entry keep.xml changed its name"},
        {"extra entry",
         make_zip({{"keep.xml", std::string(400, 'k')}, {"edit.xml", "new"}, {"add.xml", "added"}, {"x", ""}}),
         "archive has 4 entries, the revision lists 3"},
        {"missing addition", make_zip({{"keep.xml", std::string(400, 'k')}, {"edit.xml", "new"}}),
         "entry 2: "},
    };
    for (const Case& c : cases) {
        auto r = StoreTestPeer::verify_written(rev, parent_store, c.bytes);
        ASSERT_FALSE(r) << c.what;
        EXPECT_TRUE(r.error().message().starts_with(c.message)) << c.what << ": " << r.error().message();
    }

    // One byte of a kept entry's stored stream changed, its metadata untouched.
    base::Bytes flipped = *good;
    {
        auto a = zip::Archive::open(*good);
        auto range = a->data_range(0);
        ASSERT_TRUE(range);
        flipped[range->start + 1] ^= 0x01;
    }
    auto r = StoreTestPeer::verify_written(rev, parent_store, base::share(flipped));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "kept entry keep.xml changed its stored stream");

    // Names that differ from the revision's list.
    Revision wrong = rev;
    wrong.names = {"keep.xml", "add.xml", "edit.xml"};
    auto n = StoreTestPeer::verify_written(wrong, parent_store, good);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().message(), "the entry list differs from the revision's names");

    // An added name without bytes.
    Revision hollow = rev;
    hollow.delta["add.xml"] = nullptr;
    auto h = StoreTestPeer::verify_written(hollow, parent_store, good);
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().message(), "added entry add.xml has no delta bytes");
}

}  // namespace
}  // namespace pelkrender_agent::store
