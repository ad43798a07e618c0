#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <tuple>

#include "base/zip.hpp"

namespace zip = base::zip;
using base::Byte;
using base::Bytes;
using base::ByteView;

namespace {

Bytes text_bytes(std::size_t n, unsigned seed = 1) {
    // Compressible but not trivial: words drawn from a small vocabulary.
    static const char* words[] = {"cell ", "row ", "sheet ", "value ", "<c r=\"A1\"> ", "formula ", "\n"};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < n) {
        const char* w = words[rng() % 7];
        out.insert(out.end(), w, w + std::strlen(w));
    }
    out.resize(n);
    return out;
}

Bytes random_bytes(std::size_t n, unsigned seed = 7) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<Byte>(rng());
    return out;
}

struct Item {
    std::string name;
    Bytes data;
    zip::Method method = zip::Method::Deflated;
};

Bytes write_archive(const std::vector<Item>& items, zip::WriterOptions options = {}, std::string comment = {}) {
    zip::Writer w(options);
    for (const auto& it : items) {
        zip::NewEntry e;
        e.name = it.name;
        e.method = it.method;
        e.modified = *zip::DosDateTime::from_fields(2024, 2, 29, 13, 45, 30);
        EXPECT_TRUE(w.add(e, it.data)) << it.name;
    }
    EXPECT_TRUE(w.set_comment(base::as_bytes(comment)));
    EXPECT_TRUE(w.finish());
    return w.take_bytes();
}

std::vector<Item> sample_items() {
    return {{"[Content_Types].xml", text_bytes(3000), zip::Method::Deflated},
            {"xl/", {}, zip::Method::Stored},
            {"xl/workbook.xml", text_bytes(20000, 2), zip::Method::Deflated},
            {"xl/media/image1.bin", random_bytes(5000), zip::Method::Stored},
            {"empty.txt", {}, zip::Method::Deflated},
            {"docProps/\xC3\xA9t\xC3\xA9.xml", text_bytes(100, 3), zip::Method::Deflated}};
}

void put32_at(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<Byte>(v >> (8 * i));
}
void put16_at(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<Byte>(v);
    b[at + 1] = static_cast<Byte>(v >> 8);
}

std::string error_of(const Bytes& bytes) {
    auto a = zip::Archive::open(ByteView(bytes));
    if (!a) return a.error().message;
    for (std::size_t i = 0; i < a->size(); ++i) {
        auto r = a->read(i);
        if (!r) return r.error().message;
    }
    return "";
}

}  // namespace

TEST(Zip, RoundTripKeepsContentAndMetadata) {
    auto items = sample_items();
    Bytes bytes = write_archive(items, {}, "archive comment");
    auto a = zip::Archive::open(ByteView(bytes));
    ASSERT_TRUE(a) << a.error().message;
    ASSERT_EQ(a->size(), items.size());
    EXPECT_EQ(base::as_text(a->comment()), "archive comment");
    EXPECT_FALSE(a->zip64_end_record());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const zip::Entry& e = a->entry(i);
        EXPECT_EQ(e.name, items[i].name);
        EXPECT_EQ(e.method(), items[i].method);
        EXPECT_EQ(e.uncompressed_size, items[i].data.size());
        EXPECT_EQ(e.modified(), *zip::DosDateTime::from_fields(2024, 2, 29, 13, 45, 30));
        EXPECT_FALSE(e.zip64);
        auto data = a->read(i);
        ASSERT_TRUE(data) << data.error().message;
        EXPECT_EQ(*data, items[i].data) << e.name;
        EXPECT_EQ(a->find(e.name), i);
    }
    EXPECT_EQ(a->entry(1).unix_mode(), 0040755u);
    EXPECT_TRUE(a->entry(1).is_directory());
    EXPECT_EQ(a->entry(2).unix_mode(), 0100644u);
    EXPECT_LT(a->entry(2).compressed_size, a->entry(2).uncompressed_size);
    EXPECT_EQ(a->entry(5).flags() & zip::kFlagUtf8, zip::kFlagUtf8);
    auto missing = a->index_of("xl/Workbook.xml");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, zip::ErrorKind::FileNotFound);
    EXPECT_EQ(missing.error().message, "specified file not found in archive");
    EXPECT_EQ(a->open_entry(99).error().kind, zip::ErrorKind::FileNotFound);
}

TEST(Zip, OutputIsDeterministicAndLevelIsTheCallers) {
    auto items = sample_items();
    EXPECT_EQ(write_archive(items), write_archive(items));
    Bytes data = text_bytes(200000, 5);
    auto sized = [&](int level) {
        zip::Writer w;
        EXPECT_TRUE(w.add({.name = "a", .method = zip::Method::Deflated, .level = level}, data));
        EXPECT_TRUE(w.finish());
        return w.take_bytes().size();
    };
    EXPECT_GT(sized(0), data.size());
    EXPECT_LT(sized(9), sized(1));
}

TEST(Zip, EmptyArchive) {
    Bytes bytes = zip::empty_archive();
    ASSERT_EQ(bytes.size(), 22u);
    auto a = zip::Archive::open(ByteView(bytes));
    ASSERT_TRUE(a) << a.error().message;
    EXPECT_EQ(a->size(), 0u);
    EXPECT_EQ(write_archive({}), bytes);
}

TEST(Zip, ForcedZip64RoundTrip) {
    auto items = sample_items();
    Bytes bytes = write_archive(items, {.force_zip64 = true}, "z");
    auto a = zip::Archive::open(ByteView(bytes));
    ASSERT_TRUE(a) << a.error().message;
    ASSERT_TRUE(a->zip64_end_record());
    ASSERT_TRUE(a->zip64_locator());
    EXPECT_EQ(a->end_record().total_entries, 0xFFFF);
    EXPECT_EQ(a->end_record().directory_offset, 0xFFFFFFFFu);
    EXPECT_EQ(a->zip64_end_record()->total_entries, items.size());
    EXPECT_EQ(a->central_directory_end(), a->zip64_end_record()->position);
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_TRUE(a->entry(i).zip64);
        EXPECT_EQ(a->entry(i).header.local_header_offset, 0xFFFFFFFFu);
        auto lh = a->local_header(i);
        ASSERT_TRUE(lh) << lh.error().message;
        EXPECT_EQ(lh->compressed_size, 0xFFFFFFFFu);
        EXPECT_EQ(*a->read(i), items[i].data);
    }
}

TEST(Zip, Zip64FieldsOnlyWhereValuesDoNotFit) {
    zip::EntryRecord r;
    r.name = base::to_bytes("big.bin");
    r.compressed_size = 100;
    r.uncompressed_size = 5'000'000'000ull;
    const std::uint64_t offset = 6'000'000'000ull;
    auto h = zip::make_entry_headers(r, offset, false);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->central.uncompressed_size, 0xFFFFFFFFu);
    EXPECT_EQ(h->central.compressed_size, 100u);
    EXPECT_EQ(h->central.local_header_offset, 0xFFFFFFFFu);
    EXPECT_EQ(h->central.version_needed, 45);
    auto z = zip::read_zip64_extra(h->central.extra, true, false, true, false);
    ASSERT_TRUE(z);
    EXPECT_EQ(*z->uncompressed_size, r.uncompressed_size);
    EXPECT_EQ(*z->local_header_offset, offset);
    EXPECT_EQ(h->central.extra.size(), 4u + 16u);
    // The local header carries both sizes.
    EXPECT_EQ(h->local.compressed_size, 0xFFFFFFFFu);
    auto zl = zip::read_zip64_extra(h->local.extra, true, true, false, false);
    ASSERT_TRUE(zl);
    EXPECT_EQ(*zl->compressed_size, 100u);

    // Exactly 0xFFFFFFFF is a marker value, so it needs ZIP64 as well.
    r.uncompressed_size = 0xFFFFFFFFull;
    h = zip::make_entry_headers(r, 0, false);
    EXPECT_EQ(h->central.uncompressed_size, 0xFFFFFFFFu);
    r.uncompressed_size = 0xFFFFFFFEull;
    h = zip::make_entry_headers(r, 0xFFFFFFFEull, false);
    EXPECT_TRUE(h->central.extra.empty());
    EXPECT_TRUE(h->local.extra.empty());
    EXPECT_EQ(h->central.version_needed, 20);

    // End records: ZIP64 only when an offset, size or count does not fit.
    Bytes plain = zip::encode_end_records(3, 1000, 200, {}, false);
    EXPECT_EQ(plain.size(), 22u);
    Bytes big = zip::encode_end_records(70000, 5'000'000'000ull, 200, {}, false);
    ASSERT_EQ(big.size(), 56u + 20u + 22u);
    auto rec = zip::parse_zip64_end_record(big, 0);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->total_entries, 70000u);
    EXPECT_EQ(rec->directory_offset, 5'000'000'000ull);
    auto loc = zip::parse_zip64_locator(ByteView(big).subspan(56), 56);
    ASSERT_TRUE(loc);
    EXPECT_EQ(loc->record_offset, 5'000'000'200ull);
    auto end = zip::parse_end_record(ByteView(big).subspan(76), 76);
    EXPECT_EQ(end->total_entries, 0xFFFF);
    EXPECT_EQ(end->directory_offset, 0xFFFFFFFFu);
    EXPECT_EQ(end->directory_size, 200u);
}

namespace {

// A large source that is zero except for a few placed segments.
class SparseSource final : public zip::Source {
public:
    explicit SparseSource(std::uint64_t size) : size_(size) {}
    void place(std::uint64_t at, Bytes b) { parts_[at] = std::move(b); }
    std::uint64_t size() const override { return size_; }
    std::expected<void, zip::Error> read_at(std::uint64_t offset, std::span<Byte> out) const override {
        if (offset > size_ || size_ - offset < out.size()) return std::unexpected(zip::Error::invalid("past end"));
        std::memset(out.data(), 0, out.size());
        for (const auto& [at, b] : parts_) {
            std::uint64_t lo = std::max(at, offset), hi = std::min(at + b.size(), offset + out.size());
            if (lo < hi) std::memcpy(out.data() + (lo - offset), b.data() + (lo - at), hi - lo);
        }
        return {};
    }

private:
    std::uint64_t size_;
    std::map<std::uint64_t, Bytes> parts_;
};

}  // namespace

TEST(Zip, ReadsEntriesBeyondFourGibibytes) {
    // An entry whose local header sits at 5 GiB, directory after it: the
    // reader resolves the ZIP64 offset and end records without the 5 GiB.
    const Bytes content = text_bytes(4000, 11);
    Bytes small = write_archive({{"far.xml", content, zip::Method::Deflated}});
    auto src_archive = zip::Archive::open(ByteView(small));
    ASSERT_TRUE(src_archive);
    auto range = src_archive->data_range(0);
    ASSERT_TRUE(range);
    const zip::Entry& se = src_archive->entry(0);

    const std::uint64_t at = 5ull << 30;
    zip::EntryRecord r;
    r.name = se.header.name;
    r.method = se.header.method;
    r.crc32 = se.crc32();
    r.compressed_size = se.compressed_size;
    r.uncompressed_size = se.uncompressed_size;
    auto h = zip::make_entry_headers(r, at, false);
    ASSERT_TRUE(h);
    Bytes region;
    zip::append_local_header(region, h->local);
    region.insert(region.end(), small.begin() + range->start, small.begin() + range->end);
    const std::uint64_t cd_at = at + region.size();
    Bytes cd;
    zip::append_central_header(cd, h->central);
    region.insert(region.end(), cd.begin(), cd.end());
    Bytes tail = zip::encode_end_records(1, cd_at, cd.size(), {}, false);
    region.insert(region.end(), tail.begin(), tail.end());
    auto sparse = std::make_shared<SparseSource>(at + region.size());
    sparse->place(at, region);

    auto a = zip::Archive::open(sparse);
    ASSERT_TRUE(a) << a.error().message;
    ASSERT_TRUE(a->zip64_end_record());
    EXPECT_EQ(a->central_directory_start(), cd_at);
    EXPECT_EQ(a->entry(0).local_header_offset, at);
    EXPECT_TRUE(a->entry(0).zip64);
    auto data = a->read(0);
    ASSERT_TRUE(data) << data.error().message;
    EXPECT_EQ(*data, content);
}

TEST(Zip, RawCopyKeepsStoredStreamsAndMetadata) {
    auto items = sample_items();
    Bytes original = write_archive(items, {}, "kept comment");
    auto a = zip::Archive::open(ByteView(original));
    ASSERT_TRUE(a);
    zip::Writer w;
    w.reserve(original.size());
    for (std::size_t i = 0; i < a->size(); ++i) {
        if (i == 2) {
            ASSERT_TRUE(w.add({.name = a->entry(i).name, .modified = a->entry(i).modified()}, base::as_bytes("new")));
        } else if (i == 3) {
            ASSERT_TRUE(w.copy_raw(*a, i, "xl/media/renamed.bin"));
        } else {
            ASSERT_TRUE(w.copy_raw(*a, i));
        }
    }
    ASSERT_TRUE(w.set_comment(a->comment()));
    ASSERT_TRUE(w.finish());
    Bytes out = w.take_bytes();
    auto b = zip::Archive::open(ByteView(out));
    ASSERT_TRUE(b) << b.error().message;
    ASSERT_EQ(b->size(), a->size());
    EXPECT_EQ(b->comment(), a->comment());
    for (std::size_t i = 0; i < a->size(); ++i) {
        if (i == 2) {
            EXPECT_EQ(base::to_string(*b->read(i)), "new");
            continue;
        }
        const auto& x = a->entry(i);
        const auto& y = b->entry(i);
        EXPECT_EQ(*a->read_raw(i), *b->read_raw(i)) << x.name;
        EXPECT_EQ(x.crc32(), y.crc32());
        EXPECT_EQ(x.compressed_size, y.compressed_size);
        EXPECT_EQ(x.uncompressed_size, y.uncompressed_size);
        EXPECT_EQ(x.method_code(), y.method_code());
        EXPECT_EQ(x.modified(), y.modified());
        EXPECT_EQ(x.header.external_attributes, y.header.external_attributes);
        EXPECT_EQ(x.header.flags, y.header.flags);
        EXPECT_EQ(*b->read(i), items[i].data);
    }
    EXPECT_EQ(b->entry(3).name, "xl/media/renamed.bin");
    // Copying everything unchanged reproduces the archive byte for byte.
    zip::Writer same;
    for (std::size_t i = 0; i < a->size(); ++i) ASSERT_TRUE(same.copy_raw(*a, i));
    ASSERT_TRUE(same.set_comment(a->comment()));
    ASSERT_TRUE(same.finish());
    EXPECT_EQ(same.take_bytes(), original);
}

TEST(Zip, RawCopyDropsDataDescriptorAndKeepsExtraFields) {
    // A hand-made entry with a data descriptor (sizes zero in the local
    // header) and a custom extra field in both headers.
    Bytes content = base::to_bytes("hello hello hello");
    Bytes good = write_archive({{"d.txt", content, zip::Method::Stored}});
    auto g = zip::Archive::open(ByteView(good));
    const auto& ge = g->entry(0);
    Bytes extra = {0x55, 0x54, 0x05, 0x00, 0x01, 0x10, 0x20, 0x30, 0x40};  // extended timestamp
    zip::LocalHeader lh;
    lh.version_needed = 20;
    lh.flags = zip::kFlagDataDescriptor;
    lh.name = base::to_bytes("d.txt");
    lh.extra = extra;
    Bytes bytes;
    zip::append_local_header(bytes, lh);
    bytes.insert(bytes.end(), content.begin(), content.end());
    zip::put32(bytes, zip::kDataDescriptorSignature);
    zip::put32(bytes, ge.crc32());
    zip::put32(bytes, static_cast<std::uint32_t>(content.size()));
    zip::put32(bytes, static_cast<std::uint32_t>(content.size()));
    zip::CentralHeader ch = ge.header;
    ch.flags = zip::kFlagDataDescriptor;
    ch.extra = extra;
    ch.local_header_offset = 0;
    const std::size_t cd_at = bytes.size();
    Bytes cd;
    zip::append_central_header(cd, ch);
    bytes.insert(bytes.end(), cd.begin(), cd.end());
    Bytes tail = zip::encode_end_records(1, cd_at, cd.size(), {}, false);
    bytes.insert(bytes.end(), tail.begin(), tail.end());

    auto a = zip::Archive::open(ByteView(bytes));
    ASSERT_TRUE(a) << a.error().message;
    EXPECT_EQ(*a->read(0), content);
    zip::Writer w;
    ASSERT_TRUE(w.copy_raw(*a, 0));
    ASSERT_TRUE(w.finish());
    Bytes out = w.take_bytes();
    auto b = zip::Archive::open(ByteView(out));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->entry(0).flags() & zip::kFlagDataDescriptor, 0);
    EXPECT_EQ(b->entry(0).header.extra, extra);
    EXPECT_EQ(b->local_header(0)->extra, extra);
    EXPECT_EQ(b->local_header(0)->crc32, ge.crc32());
    EXPECT_EQ(*b->read(0), content);
}

// The borrowing parse reads what the owning one copies, and fails alike.
TEST(Zip, CentralHeaderViewBorrowsWhatTheOwnedFormCopies) {
    zip::CentralHeader h;
    h.version_made_by = 0x0314;
    h.version_needed = 45;
    h.flags = 0x0808;
    h.method = 8;
    h.mod_time = 0x1234;
    h.mod_date = 0x5678;
    h.crc32 = 0xDEADBEEF;
    h.compressed_size = 0xFFFFFFFF;
    h.uncompressed_size = 77;
    h.disk_start = 3;
    h.internal_attributes = 1;
    h.external_attributes = 0x81A40000;
    h.local_header_offset = 0x01020304;
    h.name = base::to_bytes("dir/name.xml");
    h.extra = {0x01, 0x00, 0x02, 0x00, 0xAA, 0xBB};
    h.comment = base::to_bytes("note");
    Bytes bytes;
    zip::append_central_header(bytes, h);
    auto owned = zip::parse_central_header(bytes, 500);
    auto view = zip::parse_central_header_view(bytes, 500);
    ASSERT_TRUE(owned && view);
    h.position = 500;
    EXPECT_EQ(owned->name, h.name);
    EXPECT_EQ(owned->extra, h.extra);
    EXPECT_EQ(owned->comment, h.comment);
    const auto fixed = [](const auto& x) {
        return std::tuple(x.position, x.version_made_by, x.version_needed, x.flags, x.method, x.mod_time, x.mod_date,
                          x.crc32, x.compressed_size, x.uncompressed_size, x.disk_start, x.internal_attributes,
                          x.external_attributes, x.local_header_offset, x.record_size());
    };
    EXPECT_EQ(fixed(*owned), fixed(h));
    EXPECT_EQ(fixed(*view), fixed(h));
    EXPECT_EQ(view->name.data(), bytes.data() + zip::kCentralHeaderSize);
    EXPECT_EQ(Bytes(view->name.begin(), view->name.end()), h.name);
    EXPECT_EQ(Bytes(view->extra.begin(), view->extra.end()), h.extra);
    EXPECT_EQ(Bytes(view->comment.begin(), view->comment.end()), h.comment);

    for (std::size_t n = 0; n < bytes.size(); ++n) {
        const ByteView cut(bytes.data(), n);
        auto a = zip::parse_central_header(cut, 0);
        auto b = zip::parse_central_header_view(cut, 0);
        ASSERT_FALSE(a || b) << n;
        EXPECT_EQ(a.error().message, b.error().message) << n;
    }
    bytes[1] = 'X';
    auto a = zip::parse_central_header(bytes, 0);
    auto b = zip::parse_central_header_view(bytes, 0);
    ASSERT_FALSE(a || b);
    EXPECT_NE(a.error().message.find("central directory header has a bad signature"), std::string::npos);
    EXPECT_EQ(b.error().message, a.error().message);
}

TEST(Zip, StreamingReadsAndBudget) {
    Bytes big = text_bytes(300000, 9);
    Bytes bytes = write_archive({{"big.xml", big}, {"raw.bin", random_bytes(70000), zip::Method::Stored}});
    auto a = zip::Archive::open(ByteView(bytes));
    ASSERT_TRUE(a);
    zip::BufferSink sink;
    auto n = a->read_to(0, sink);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, big.size());
    EXPECT_EQ(sink.bytes(), big);
    // Tiny reads through the pull reader.
    for (std::size_t index : {0u, 1u}) {
        auto r = a->open_entry(index);
        ASSERT_TRUE(r);
        Bytes got;
        Byte buf[7];
        for (;;) {
            auto k = r->read(buf);
            ASSERT_TRUE(k) << k.error().message;
            if (*k == 0) break;
            got.insert(got.end(), buf, buf + *k);
        }
        EXPECT_EQ(got, *a->read(index));
        EXPECT_EQ(*r->read(buf), 0u);
    }
    auto over = a->read(0, big.size() - 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, zip::ErrorKind::BudgetExceeded);
    EXPECT_EQ(over.error().message, "decompressed size 300000 exceeds limit 299999");
    EXPECT_TRUE(a->read(0, big.size()));
}

TEST(Zip, Crc32KnownValuesAndChaining) {
    const std::string check = "123456789";
    EXPECT_EQ(zip::crc32({}), 0u);
    EXPECT_EQ(zip::crc32(base::as_bytes(check)), 0xCBF43926u);
    EXPECT_EQ(zip::crc32(base::as_bytes(check.substr(4)), zip::crc32(base::as_bytes(check.substr(0, 4)))), 0xCBF43926u);
    const Bytes big = random_bytes(1 << 20);
    EXPECT_EQ(zip::crc32(ByteView(big).subspan(1000), zip::crc32(ByteView(big).first(1000))), zip::crc32(big));
}

// Reading an entry whole into a reused buffer gives what reading it in small
// pieces gives: the same content, or the same error, for sound entries and for
// entries with a flipped stored byte, a wrong CRC or a wrong size.
TEST(Zip, WholeReadsAgreeWithStreamingReads) {
    const Bytes sound = write_archive(sample_items());
    auto a = zip::Archive::open(ByteView(sound));
    ASSERT_TRUE(a);
    std::vector<std::pair<std::string, Bytes>> variants{{"sound", sound}};
    for (std::size_t i = 0; i < a->size(); ++i) {
        const zip::Entry& e = a->entry(i);
        auto range = a->data_range(i);
        ASSERT_TRUE(range);
        if (range->size() > 0) {
            Bytes b = sound;
            b[range->start + range->size() / 2] ^= 0x04;
            variants.emplace_back(e.name + ": flipped byte", std::move(b));
        }
        Bytes crc = sound;
        put32_at(crc, e.local_header_offset + 14, e.crc32() ^ 1);
        put32_at(crc, e.header.position + 16, e.crc32() ^ 1);
        variants.emplace_back(e.name + ": CRC", std::move(crc));
        if (e.method() == zip::Method::Deflated) {
            for (std::int64_t delta : {-1, 1}) {
                if (delta < 0 && e.uncompressed_size == 0) continue;
                Bytes size = sound;
                const auto declared = static_cast<std::uint32_t>(static_cast<std::int64_t>(e.uncompressed_size) + delta);
                put32_at(size, e.local_header_offset + 22, declared);
                put32_at(size, e.header.position + 24, declared);
                variants.emplace_back(e.name + ": size " + std::to_string(delta), std::move(size));
            }
        }
    }
    Bytes reused;
    for (const auto& [what, bytes] : variants) {
        auto v = zip::Archive::open(ByteView(bytes));
        ASSERT_TRUE(v) << what;
        for (std::size_t i = 0; i < v->size(); ++i) {
            std::string streamed_error;
            Bytes streamed;
            if (auto r = v->open_entry(i)) {
                Byte buf[7];
                for (;;) {
                    auto k = r->read(buf);
                    if (!k) {
                        streamed_error = k.error().message;
                        break;
                    }
                    if (*k == 0) break;
                    streamed.insert(streamed.end(), buf, buf + *k);
                }
            }
            auto r = v->open_entry(i);
            ASSERT_TRUE(r) << what;
            auto whole = r->read_all(reused);
            if (streamed_error.empty()) {
                ASSERT_TRUE(whole) << what << " entry " << i << ": " << whole.error().message;
                EXPECT_EQ(reused, streamed) << what << " entry " << i;
            } else {
                ASSERT_FALSE(whole) << what << " entry " << i;
                EXPECT_EQ(whole.error().message, streamed_error) << what << " entry " << i;
            }
        }
    }
}

TEST(Zip, DeflatedEntryWithoutStoredBytes) {
    // Some writers record an empty file as deflated with no stored bytes.
    zip::Writer w;
    ASSERT_TRUE(w.add({.name = "e", .method = zip::Method::Stored}, {}));
    ASSERT_TRUE(w.finish());
    Bytes bytes = w.take_bytes();
    auto a = zip::Archive::open(ByteView(bytes));
    put16_at(bytes, static_cast<std::size_t>(a->entry(0).local_header_offset + 8), 8);
    put16_at(bytes, static_cast<std::size_t>(a->entry(0).header.position + 10), 8);
    auto b = zip::Archive::open(ByteView(bytes));
    ASSERT_TRUE(b);
    ASSERT_EQ(b->entry(0).method(), zip::Method::Deflated);
    auto data = b->read(0);
    ASSERT_TRUE(data) << data.error().message;
    EXPECT_TRUE(data->empty());
    // With a declared size the missing stream is a size mismatch.
    put32_at(bytes, static_cast<std::size_t>(a->entry(0).local_header_offset + 22), 5);
    put32_at(bytes, static_cast<std::size_t>(a->entry(0).header.position + 24), 5);
    auto c = zip::Archive::open(ByteView(bytes));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->read(0).error().kind, zip::ErrorKind::SizeMismatch);
}

TEST(Zip, PrefixedArchiveAndKnownDirectoryStart) {
    Bytes inner = write_archive(sample_items());
    Bytes bytes(1000, 'X');
    bytes.insert(bytes.end(), inner.begin(), inner.end());
    auto a = zip::Archive::open(ByteView(bytes));
    ASSERT_TRUE(a) << a.error().message;
    EXPECT_EQ(a->prefix_size(), 1000u);
    EXPECT_EQ(*a->read(2), sample_items()[2].data);
    const std::uint64_t start = a->central_directory_start();
    auto b = zip::Archive::open(ByteView(bytes), {.central_directory_start = start});
    ASSERT_TRUE(b) << b.error().message;
    EXPECT_EQ(*b->read(2), sample_items()[2].data);
    EXPECT_FALSE(zip::Archive::open(ByteView(bytes), {.central_directory_start = start + 1}));
    EXPECT_FALSE(zip::Archive::open(ByteView(bytes), {.central_directory_start = bytes.size()}));
}

TEST(Zip, NamesThatAreNotUtf8ReadAsCodePage437) {
    Bytes bytes = write_archive({{"X", base::to_bytes("a")}, {"ok\xC3\xBC", base::to_bytes("b")}});
    // Turn the one-byte name "X" into 0x81 in both headers.
    auto a = zip::Archive::open(ByteView(bytes));
    bytes[a->entry(0).local_header_offset + 30] = 0x81;
    bytes[a->entry(0).header.position + 46] = 0x81;
    auto b = zip::Archive::open(ByteView(bytes));
    ASSERT_TRUE(b) << b.error().message;
    EXPECT_EQ(b->entry(0).name, "\xC3\xBC");  // ü
    EXPECT_FALSE(b->entry(0).name_is_utf8);
    EXPECT_EQ(b->entry(0).raw_name(), Bytes{0x81});
    EXPECT_EQ(b->entry(1).name, "ok\xC3\xBC");
    EXPECT_TRUE(b->entry(1).name_is_utf8);
    EXPECT_EQ(b->find("\xC3\xBC"), 0u);
    EXPECT_EQ(base::to_string(*b->read(0)), "a");
}

TEST(Zip, EveryTruncationFailsCleanly) {
    Bytes bytes = write_archive(sample_items(), {}, "comment");
    Bytes z64 = write_archive(sample_items(), {.force_zip64 = true});
    for (const Bytes* src : {&bytes, &z64}) {
        for (std::size_t cut = 0; cut < src->size(); ++cut) {
            Bytes part(src->begin(), src->begin() + cut);
            // Must not crash; most cuts lose the end record.
            auto a = zip::Archive::open(ByteView(part));
            if (a) {
                for (std::size_t i = 0; i < a->size(); ++i) (void)a->read(i, 1 << 20);
            }
            // Cutting from the front keeps the directory but loses data.
            Bytes front(src->begin() + cut, src->end());
            auto f = zip::Archive::open(ByteView(front));
            if (f) {
                for (std::size_t i = 0; i < f->size(); ++i) (void)f->read(i, 1 << 20);
            }
        }
    }
    EXPECT_EQ(error_of(Bytes(bytes.begin(), bytes.end() - 1)), "invalid Zip archive: no end of central directory record");
    EXPECT_EQ(error_of(Bytes(bytes.begin(), bytes.begin() + 21)),
              "invalid Zip archive: no end of central directory record (too short)");
}

namespace {

struct Case {
    const char* what;
    std::function<void(Bytes&, const zip::Archive&)> damage;
    zip::ErrorKind kind;
    const char* message_part;
};

}  // namespace

TEST(Zip, MalformedArchivesGiveClearErrors) {
    const Bytes good = write_archive(sample_items(), {}, "comment");
    const Bytes good64 = write_archive(sample_items(), {.force_zip64 = true});
    auto eocd = [](const Bytes& b, const zip::Archive& a) { return static_cast<std::size_t>(a.end_record().position); (void)b; };
    auto central = [](const zip::Archive& a, std::size_t i) { return static_cast<std::size_t>(a.entry(i).header.position); };
    auto local = [](const zip::Archive& a, std::size_t i) { return static_cast<std::size_t>(a.entry(i).local_header_offset); };
    using K = zip::ErrorKind;
    std::vector<Case> cases = {
        {"crc in both headers", [&](Bytes& b, const zip::Archive& a) {
             put32_at(b, central(a, 2) + 16, 0x12345678);
             put32_at(b, local(a, 2) + 14, 0x12345678);
         }, K::CrcMismatch, "Invalid checksum"},
        {"stored data corrupted", [&](Bytes& b, const zip::Archive& a) {
             b[local(a, 3) + 30 + a.entry(3).header.name.size() + 10] ^= 0xFF;
         }, K::CrcMismatch, "Invalid checksum"},
        {"deflate data corrupted", [&](Bytes& b, const zip::Archive& a) {
             std::size_t at = local(a, 2) + 30 + a.entry(2).header.name.size();
             for (std::size_t k = 0; k < 40; ++k) b[at + k] = 0xFF;
         }, K::CorruptData, "corrupt deflate stream"},
        {"deflate data cut short", [&](Bytes& b, const zip::Archive& a) {
             const auto half = static_cast<std::uint32_t>(a.entry(2).compressed_size / 2);
             put32_at(b, central(a, 2) + 20, half);
             put32_at(b, local(a, 2) + 18, half);
         }, K::CorruptData, "incomplete deflate stream"},
        {"declared size smaller than data", [&](Bytes& b, const zip::Archive& a) {
             put32_at(b, central(a, 2) + 24, 100);
             put32_at(b, local(a, 2) + 22, 100);
         }, K::SizeMismatch, "File is larger than its declared uncompressed size"},
        {"declared size larger than data", [&](Bytes& b, const zip::Archive& a) {
             put32_at(b, central(a, 2) + 24, 0xFFFFFFF0);
             put32_at(b, local(a, 2) + 22, 0xFFFFFFF0);
         }, K::SizeMismatch, "holds 20000 bytes, its header declares 4294967280"},
        {"local size lies", [&](Bytes& b, const zip::Archive& a) { put32_at(b, local(a, 2) + 22, 19999); },
         K::InvalidArchive, "disagrees with the central directory (sizes)"},
        {"local crc lies", [&](Bytes& b, const zip::Archive& a) { put32_at(b, local(a, 0) + 14, 1); },
         K::InvalidArchive, "(CRC-32)"},
        {"local method differs", [&](Bytes& b, const zip::Archive& a) { put16_at(b, local(a, 0) + 8, 0); },
         K::InvalidArchive, "(compression method)"},
        {"local name differs", [&](Bytes& b, const zip::Archive& a) { b[local(a, 0) + 30] = 'x'; },
         K::InvalidArchive, "(name)"},
        {"stored sizes differ", [&](Bytes& b, const zip::Archive& a) {
             put32_at(b, central(a, 3) + 24, 4999);
             put32_at(b, local(a, 3) + 22, 4999);
         }, K::SizeMismatch, "stored entry 3"},
        {"local header signature", [&](Bytes& b, const zip::Archive& a) { b[local(a, 2)] = 'Q'; },
         K::InvalidArchive, "invalid Zip archive: Invalid local file header"},
        {"offset past the directory", [&](Bytes& b, const zip::Archive& a) {
             put32_at(b, central(a, 5) + 42, static_cast<std::uint32_t>(a.central_directory_start() + 10));
         }, K::InvalidArchive, "runs into the central directory"},
        {"overlapping entries", [&](Bytes& b, const zip::Archive& a) {
             put32_at(b, central(a, 4) + 42, static_cast<std::uint32_t>(local(a, 3)));
         }, K::InvalidArchive, "overlap"},
        {"compressed size into next entry", [&](Bytes& b, const zip::Archive& a) {
             put32_at(b, central(a, 0) + 20, static_cast<std::uint32_t>(a.entry(0).compressed_size + 100));
         }, K::InvalidArchive, "overlap"},
        {"absurd entry count", [&](Bytes& b, const zip::Archive& a) {
             put16_at(b, eocd(b, a) + 8, 60000);
             put16_at(b, eocd(b, a) + 10, 60000);
         }, K::InvalidArchive, "60000 entries do not fit"},
        {"entry counts disagree", [&](Bytes& b, const zip::Archive& a) { put16_at(b, eocd(b, a) + 8, 5); },
         K::InvalidArchive, "entry counts of the end record disagree"},
        {"multi-disk", [&](Bytes& b, const zip::Archive& a) { put16_at(b, eocd(b, a) + 4, 1); },
         K::Unsupported, "multi-disk"},
        {"directory offset past its place", [&](Bytes& b, const zip::Archive& a) {
             put32_at(b, eocd(b, a) + 16, static_cast<std::uint32_t>(a.central_directory_start() + 1));
         }, K::InvalidArchive, "offset lies past the central directory"},
        {"directory size past the start", [&](Bytes& b, const zip::Archive& a) {
             put32_at(b, eocd(b, a) + 12, static_cast<std::uint32_t>(a.end_record().position + 1));
         }, K::InvalidArchive, "size exceeds its position"},
        {"directory header signature", [&](Bytes& b, const zip::Archive& a) { b[central(a, 1)] = 'Q'; },
         K::InvalidArchive, "central directory entry 1: central directory header has a bad signature"},
        {"name length past the directory", [&](Bytes& b, const zip::Archive& a) { put16_at(b, central(a, 5) + 28, 9000); },
         K::InvalidArchive, "central directory header is truncated"},
        {"comment length past the end", [&](Bytes& b, const zip::Archive& a) { put16_at(b, eocd(b, a) + 20, 60000); },
         K::InvalidArchive, "no end of central directory record"},
        {"encrypted", [&](Bytes& b, const zip::Archive& a) {
             put16_at(b, central(a, 0) + 8, 1);
             put16_at(b, local(a, 0) + 6, 1);
         }, K::Unsupported, "unsupported Zip archive: Password required to decrypt file"},
        {"unknown method", [&](Bytes& b, const zip::Archive& a) {
             put16_at(b, central(a, 0) + 10, 12);
             put16_at(b, local(a, 0) + 8, 12);
         }, K::Unsupported, "compression method not supported: 12"},
        {"missing zip64 extra", [&](Bytes& b, const zip::Archive& a) { put32_at(b, central(a, 0) + 24, 0xFFFFFFFF); },
         K::InvalidArchive, "ZIP64 extra field is missing"},
        {"trailing bytes", [&](Bytes& b, const zip::Archive&) { b.insert(b.end(), 70000, 0); },
         K::InvalidArchive, "too many bytes after the end of central directory record"},
    };
    auto a = zip::Archive::open(ByteView(good));
    ASSERT_TRUE(a);
    for (const auto& c : cases) {
        Bytes b = good;
        c.damage(b, *a);
        auto open = zip::Archive::open(ByteView(b));
        std::optional<zip::Error> err;
        if (!open) err = open.error();
        else
            for (std::size_t i = 0; i < open->size() && !err; ++i)
                if (auto r = open->read(i); !r) err = r.error();
        ASSERT_TRUE(err) << c.what;
        EXPECT_EQ(err->kind, c.kind) << c.what << ": " << err->message;
        EXPECT_NE(err->message.find(c.message_part), std::string::npos) << c.what << ": " << err->message;
    }

    auto a64 = zip::Archive::open(ByteView(good64));
    ASSERT_TRUE(a64);
    const std::size_t z = static_cast<std::size_t>(a64->zip64_end_record()->position);
    const std::size_t l = static_cast<std::size_t>(a64->zip64_locator()->position);
    std::vector<Case> cases64 = {
        {"zip64 counts disagree", [&](Bytes& b, const zip::Archive&) { b[z + 24] = 1; }, K::InvalidArchive,
         "ZIP64 entry counts disagree"},
        {"zip64 record size", [&](Bytes& b, const zip::Archive&) { b[z + 4] = 40; }, K::InvalidArchive,
         "does not end at its locator"},
        {"zip64 record missing", [&](Bytes& b, const zip::Archive&) { b[z] = 0; }, K::InvalidArchive,
         "ZIP64 end of central directory record not found"},
        {"zip64 locator disk", [&](Bytes& b, const zip::Archive&) { b[l + 16] = 3; }, K::Unsupported, "multi-disk"},
        {"zip64 directory offset", [&](Bytes& b, const zip::Archive&) { b[z + 48 + 6] = 1; }, K::InvalidArchive,
         "offset lies past"},
        {"zip64 entry count", [&](Bytes& b, const zip::Archive&) {
             b[z + 24 + 5] = 1;
             b[z + 32 + 5] = 1;
         }, K::InvalidArchive, "entries do not fit"},
        {"zip64 extra too short", [&](Bytes& b, const zip::Archive& a) {
             put16_at(b, a.entry(0).header.position + 46 + a.entry(0).header.name.size() + 2, 8);
         }, K::InvalidArchive, "ZIP64 extra field is too short"},
    };
    {
        // A ZIP64 size of 2^60 bytes over 20,000 real ones: refused by the
        // budget up front, and without a budget once the data runs out.
        Bytes b = good64;
        const auto& e = a64->entry(2);
        const std::size_t c = static_cast<std::size_t>(e.header.position + 46 + e.header.name.size() + 4);
        const std::size_t l = static_cast<std::size_t>(e.local_header_offset + 30 + e.header.name.size() + 4);
        for (std::size_t at : {c, l}) {
            for (int k = 0; k < 8; ++k) b[at + k] = 0;
            b[at + 7] = 0x10;
        }
        auto a = zip::Archive::open(ByteView(b));
        ASSERT_TRUE(a) << a.error().message;
        EXPECT_EQ(a->entry(2).uncompressed_size, 1ull << 60);
        EXPECT_EQ(a->read(2, 1 << 20).error().kind, zip::ErrorKind::BudgetExceeded);
        auto r = a->read(2);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message,
                  "size mismatch: entry 2 (xl/workbook.xml) holds 20000 bytes, its header declares 1152921504606846976");
    }
    for (const auto& c : cases64) {
        Bytes b = good64;
        c.damage(b, *a64);
        std::string msg = error_of(b);
        auto open = zip::Archive::open(ByteView(b));
        zip::ErrorKind kind = open ? zip::ErrorKind::Io : open.error().kind;
        EXPECT_EQ(kind, c.kind) << c.what << ": " << msg;
        EXPECT_NE(msg.find(c.message_part), std::string::npos) << c.what << ": " << msg;
    }
}

TEST(Zip, WriterRefusesWhatItCannotWrite) {
    zip::Writer w;
    ASSERT_TRUE(w.add({.name = "a"}, base::as_bytes("x")));
    auto dup = w.add({.name = "a"}, base::as_bytes("y"));
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().kind, zip::ErrorKind::InvalidInput);
    EXPECT_EQ(dup.error().message, "invalid Zip archive: Duplicate filename: a");
    ASSERT_TRUE(w.add({.name = "t\n\xC3\xA9"}, {}));
    EXPECT_EQ(w.add({.name = "t\n\xC3\xA9"}, {}).error().message,
              "invalid Zip archive: Duplicate filename: t\\n\\xc3\\xa9");
    EXPECT_FALSE(w.add({.name = ""}, {}));
    // A name fills its 16-bit length field; the local header may pass 64 KiB.
    EXPECT_EQ(w.add({.name = std::string(65536, 'n'), .method = zip::Method::Stored}, {}).error().message,
              "invalid Zip archive: File name must be less than 64KiB");
    ASSERT_TRUE(w.add({.name = std::string(65535, 'n'), .method = zip::Method::Stored}, {}));
    EXPECT_FALSE(w.add({.name = "b", .level = 10}, {}));
    EXPECT_FALSE(w.add({.name = "c", .method = static_cast<zip::Method>(12)}, {}));
    EXPECT_FALSE(w.set_comment(Bytes(70000, 'c')));
    ASSERT_TRUE(w.finish());
    EXPECT_FALSE(w.add({.name = "d"}, {}));
    EXPECT_FALSE(w.finish());
    const Bytes bytes = w.take_bytes();
    auto a = zip::Archive::open(ByteView(bytes));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->size(), 3u);
}

// Raw copies may repeat a name, so an archive that holds a name twice can be
// rewritten; a new entry under a name already written is still refused.
TEST(Zip, RawCopiesMayRepeatANameNewEntriesMayNot) {
    const Bytes src = write_archive({{"x", base::to_bytes("first")}, {"y", base::to_bytes("why")}});
    auto a = zip::Archive::open(ByteView(src));
    ASSERT_TRUE(a);
    zip::Writer twice;
    ASSERT_TRUE(twice.copy_raw(*a, 0));
    ASSERT_TRUE(twice.copy_raw(*a, 1));
    ASSERT_TRUE(twice.copy_raw(*a, 1, "x"));
    ASSERT_TRUE(twice.finish());
    const Bytes dup = twice.take_bytes();
    auto d = zip::Archive::open(ByteView(dup));
    ASSERT_TRUE(d) << d.error().message;
    ASSERT_EQ(d->size(), 3u);
    EXPECT_EQ(d->entry(2).name, "x");
    EXPECT_EQ(d->find("x"), 0u);  // lookups find the first
    EXPECT_EQ(base::to_string(*d->read(2)), "why");

    // Carrying the archive over keeps both entries of the name.
    zip::Writer again;
    for (std::size_t i = 0; i < d->size(); ++i) ASSERT_TRUE(again.copy_raw(*d, i)) << i;
    ASSERT_TRUE(again.finish());
    EXPECT_EQ(again.take_bytes(), dup);

    zip::Writer mixed;
    ASSERT_TRUE(mixed.copy_raw(*d, 0));
    auto added = mixed.add({.name = "x"}, base::as_bytes("new"));
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message, "invalid Zip archive: Duplicate filename: x");
}

namespace {

class FailingSink final : public zip::Sink {
public:
    std::size_t budget = 100;
    std::expected<void, zip::Error> write(ByteView b) override {
        if (b.size() > budget) return std::unexpected(zip::Error::io("disk full", 28));
        budget -= b.size();
        return {};
    }
};

}  // namespace

TEST(Zip, SinkFailureStopsTheWriter) {
    FailingSink sink;
    zip::Writer w(sink);
    auto r = w.add({.name = "a", .method = zip::Method::Stored}, random_bytes(500));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, zip::ErrorKind::Io);
    EXPECT_EQ(w.finish().error().message, r.error().message);
}

TEST(Zip, FilesInAndOut) {
    auto dir = std::filesystem::temp_directory_path() / ("zip_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "out.zip").string();
    {
        auto sink = zip::FileSink::create(path);
        ASSERT_TRUE(sink);
        zip::Writer w(**sink);
        ASSERT_TRUE(w.add({.name = "x.txt"}, base::as_bytes("file content")));
        ASSERT_TRUE(w.finish());
        EXPECT_FALSE(std::filesystem::exists(path));
        ASSERT_TRUE((*sink)->commit());
    }
    {
        auto sink = zip::FileSink::create((dir / "dropped.zip").string());
        ASSERT_TRUE(sink);
        ASSERT_TRUE((*sink)->write(base::as_bytes("partial")));
    }
    auto src = zip::FileSource::open(path);
    ASSERT_TRUE(src) << src.error().message;
    auto a = zip::Archive::open(*src);
    ASSERT_TRUE(a) << a.error().message;
    EXPECT_EQ(base::to_string(*a->read(0)), "file content");
    auto missing = zip::FileSource::open((dir / "none.zip").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, zip::ErrorKind::Io);
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);  // the dropped sink left nothing behind
    std::filesystem::remove_all(dir);
}

TEST(Zip, DosDateTime) {
    EXPECT_TRUE(zip::DosDateTime::epoch().valid());
    EXPECT_EQ(zip::DosDateTime::epoch().date, 0x21);
    EXPECT_FALSE(zip::DosDateTime::from_fields(2023, 2, 29, 0, 0, 0));
    EXPECT_TRUE(zip::DosDateTime::from_fields(2024, 2, 29, 23, 59, 58));
    EXPECT_FALSE(zip::DosDateTime::from_fields(1979, 12, 31, 0, 0, 0));
    EXPECT_FALSE((zip::DosDateTime{0, 0}.valid()));
    auto t = *zip::DosDateTime::from_fields(2001, 9, 8, 7, 6, 5);
    EXPECT_EQ(t.year(), 2001);
    EXPECT_EQ(t.second(), 4);
}

namespace {

Bytes fixture(const std::string& name) {
    std::ifstream in(std::string(PELK_TEST_DATA) + "/zip/" + name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(Zip, ReadsArchivesWrittenByPythonZipfile) {
    struct Expect {
        const char* file;
        std::vector<std::string> names;
        const char* comment;
    };
    const std::vector<Expect> expects = {
        {"python_deflated.zip", {"x.xml", "y/z.xml", "caf\xC3\xA9.txt"}, "python comment"},
        {"python_zip64.zip", {"one.bin", "two.bin"}, ""},
        {"python_descriptor.zip", {"d1.txt", "d2.txt"}, ""},
        {"python_cp437.zip", {"\xC3\xBC\xC3\xA9.txt"}, ""},
    };
    const auto when = *zip::DosDateTime::from_fields(2020, 1, 2, 3, 4, 6);
    for (const auto& ex : expects) {
        Bytes bytes = fixture(ex.file);
        ASSERT_FALSE(bytes.empty()) << ex.file;
        auto a = zip::Archive::open(ByteView(bytes));
        ASSERT_TRUE(a) << ex.file << ": " << a.error().message;
        ASSERT_EQ(a->size(), ex.names.size());
        EXPECT_EQ(base::to_string(a->comment()), ex.comment);
        for (std::size_t i = 0; i < a->size(); ++i) {
            std::string want;
            for (int k = 0; k < 40; ++k) want += ex.names[i];
            EXPECT_EQ(a->entry(i).name, ex.names[i]);
            EXPECT_EQ(a->entry(i).modified(), when);
            auto data = a->read(i);
            ASSERT_TRUE(data) << ex.file << ": " << data.error().message;
            EXPECT_EQ(base::to_string(*data), want);
        }
    }
    const Bytes z64 = fixture("python_zip64.zip"), desc = fixture("python_descriptor.zip"),
                cp437 = fixture("python_cp437.zip");
    auto z = zip::Archive::open(ByteView(z64));
    // Python puts a ZIP64 field in the local header only, next to sizes that fit.
    EXPECT_EQ(z->local_header(0)->extra.at(0), 0x01);
    EXPECT_EQ(z->local_header(0)->uncompressed_size, 280u);
    EXPECT_FALSE(z->entry(0).zip64);
    auto d = zip::Archive::open(ByteView(desc));
    EXPECT_NE(d->entry(0).flags() & zip::kFlagDataDescriptor, 0);
    EXPECT_FALSE(zip::Archive::open(ByteView(cp437))->entry(0).name_is_utf8);
}

TEST(Zip, StreamOverRangeReadsWithoutChecks) {
    auto items = sample_items();
    Bytes bytes = write_archive(items);
    auto shared = base::share(Bytes(bytes));
    auto a = zip::Archive::open(shared);
    ASSERT_TRUE(a);
    auto source = std::make_shared<zip::MemorySource>(shared);
    for (std::size_t i : {2u, 3u, 4u}) {
        auto range = a->data_range(i);
        ASSERT_TRUE(range);
        auto reader = zip::EntryReader::over_range(source, *range, a->entry(i).method() == zip::Method::Deflated);
        Bytes out;
        ASSERT_TRUE(reader.read_all(out));
        EXPECT_EQ(out, items[i].data) << items[i].name;
    }
    // Altered deflate data: no CRC error, only what inflating finds; a range
    // past the source ends in the source's error, never a read outside it.
    auto range = *a->data_range(2);
    Bytes broken = bytes;
    broken[range.start + range.size() / 2] ^= 0x55;
    auto broken_source = std::make_shared<zip::MemorySource>(base::share(std::move(broken)));
    auto reader = zip::EntryReader::over_range(broken_source, range, true);
    Bytes out;
    auto result = reader.read_all(out);
    if (!result) {
        EXPECT_NE(result.error().kind, zip::ErrorKind::CrcMismatch);
    }
    for (bool deflated : {false, true}) {
        auto past = zip::EntryReader::over_range(source, {bytes.size() - 4, bytes.size() + 4}, deflated);
        EXPECT_FALSE(past.read_all(out));
    }
}
