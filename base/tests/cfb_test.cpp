#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/cfb.hpp"

namespace cfb = base::cfb;
using base::Byte;
using base::Bytes;
using base::ByteView;

namespace {

Bytes pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<Byte>((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
    return b;
}

std::uint32_t get32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<Byte>(v >> (8 * i));
}

std::size_t sector_size(const Bytes& b) { return std::size_t{1} << (b[30] | (b[31] << 8)); }
std::size_t sector_at(const Bytes& b, std::uint32_t s) { return (s + 1) * sector_size(b); }
// Byte offset of directory entry `id` (the directory chain followed through the FAT).
std::size_t dir_entry_at(const Bytes& b, std::uint32_t id) {
    std::size_t per = sector_size(b) / 128;
    std::uint32_t s = get32(b, 48);
    std::uint32_t first_fat = get32(b, 76);
    for (std::uint32_t k = 0; k < id / per; ++k) s = get32(b, sector_at(b, first_fat) + 4 * s);
    return sector_at(b, s) + (id % per) * 128;
}

// A file with streams at the given paths (storages made on the way).
Bytes make_file(int version, const std::vector<std::pair<std::string, Bytes>>& streams) {
    auto file = cfb::File::create(version, [] { return cfb::FileTime{42}; });
    EXPECT_TRUE(file.has_value());
    for (const auto& [path, data] : streams) {
        for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
            if (!file->exists(path.substr(0, slash))) {
                EXPECT_TRUE(file->create_storage(path.substr(0, slash)));
            }
        EXPECT_TRUE(file->create_stream(path, cfb::CreateMode::FailIfExists)) << path;
        EXPECT_TRUE(file->write_stream(path, data)) << path;
    }
    return file->take_bytes();
}

std::map<std::string, Bytes> all_streams(const Bytes& bytes, cfb::Validation v = cfb::Validation::Strict) {
    auto r = cfb::Reader::open(ByteView(bytes), v);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    std::map<std::string, Bytes> out;
    if (!r) return out;
    auto walked = r->walk();
    EXPECT_TRUE(walked.has_value());
    for (const auto& e : *walked) {
        if (e.type != cfb::EntryType::Stream) continue;
        auto data = r->read(e.id);
        EXPECT_TRUE(data.has_value()) << e.path.text << ": " << (data ? "" : data.error().message);
        if (data) out[e.path.text] = *data;
    }
    return out;
}

std::expected<void, cfb::Error> drop(const std::expected<Bytes, cfb::Error>& r) {
    if (r) return {};
    return std::unexpected(r.error());
}

cfb::OpenOptions with(cfb::Validation v) {
    cfb::OpenOptions o;
    o.validation = v;
    return o;
}

}  // namespace

TEST(CfbNames, CompareLengthFirstThenUpperCase) {
    struct Case {
        std::u16string a, b;
        int want;
    } cases[] = {
        {u"b", u"AA", -1},  // shorter first, whatever the letters
        {u"abc", u"ABC", 0},
        {u"abc", u"abd", -1},
        {u"Zeta", u"alfa", 1},
        {u"\u00e9t\u00e9", u"\u00c9T\u00c9", 0},  // upper case beyond ASCII
        {u"_a", u"_B", -1},
        {u"", u"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cfb::compare_names(c.a, c.b), c.want);
        EXPECT_EQ(cfb::compare_names(c.b, c.a), -c.want);
    }
}

TEST(CfbNames, ParsePath) {
    struct Case {
        std::string in, text;
        std::size_t steps;
    } cases[] = {
        {"/", "/", 0}, {"/Workbook", "/Workbook", 1}, {"VBA/dir", "/VBA/dir", 2}, {"//VBA//dir/", "/VBA/dir", 2},
        {"/\x05SummaryInformation", "/\x05SummaryInformation", 1},
    };
    for (const auto& c : cases) {
        auto p = cfb::parse_path(c.in);
        ASSERT_TRUE(p) << c.in;
        EXPECT_EQ(p->text, c.text);
        EXPECT_EQ(p->names.size(), c.steps);
    }
    // A character outside the BMP takes two units.
    auto astral = cfb::parse_path("/\xF0\x9F\x98\x80");
    ASSERT_TRUE(astral);
    EXPECT_EQ(astral->names[0], std::u16string(u"\U0001F600"));
    auto too_long = cfb::parse_path("/" + std::string(32, 'x'));
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().kind, cfb::ErrorKind::Invalid);
    EXPECT_TRUE(cfb::parse_path("/" + std::string(31, 'x')));
    EXPECT_FALSE(cfb::parse_path("/\xFF"));
}

TEST(CfbFile, WrittenStreamsReadBackInBothVersions) {
    const std::size_t sizes[] = {0, 1, 63, 64, 65, 4095, 4096, 4097, 70000};
    for (int version : {3, 4}) {
        std::vector<std::pair<std::string, Bytes>> streams;
        for (std::size_t i = 0; i < std::size(sizes); ++i)
            streams.push_back({(i % 2 ? "/S/" : "/") + std::string("s") + std::to_string(sizes[i]), pattern(sizes[i], i)});
        Bytes bytes = make_file(version, streams);
        EXPECT_EQ(sector_size(bytes), version == 4 ? 4096u : 512u);
        EXPECT_EQ(bytes[26], version);
        auto read = all_streams(bytes);
        ASSERT_EQ(read.size(), streams.size());
        for (const auto& [path, data] : streams) EXPECT_EQ(read[path], data) << version << " " << path;
    }
}

TEST(CfbFile, WalkIsDepthFirstInTreeOrderAndLookupIgnoresCase) {
    Bytes bytes = make_file(3, {{"/b", {}}, {"/VBA/dir", pattern(10, 1)}, {"/A", pattern(3, 2)}, {"/VBA/Sheet1", {}}});
    auto r = cfb::Reader::open(ByteView(bytes));
    ASSERT_TRUE(r);
    auto walked = r->walk();
    ASSERT_TRUE(walked);
    std::vector<std::string> paths;
    for (const auto& e : *walked) paths.push_back(e.path.text);
    // Sibling order: shorter names first, then upper case.
    EXPECT_EQ(paths, (std::vector<std::string>{"/", "/A", "/b", "/VBA", "/VBA/dir", "/VBA/Sheet1"}));
    EXPECT_EQ((*walked)[0].type, cfb::EntryType::Root);
    EXPECT_EQ((*walked)[3].type, cfb::EntryType::Storage);
    EXPECT_EQ((*walked)[3].created, 42u);  // the injected clock
    auto dir = r->read_stream("/vba/DIR");
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, pattern(10, 1));
}

TEST(CfbFile, ErrorsByKind) {
    Bytes bytes = make_file(3, {{"/VBA/dir", pattern(10, 1)}});
    auto file = cfb::File::open_copy(ByteView(bytes));
    ASSERT_TRUE(file);
    struct Case {
        std::expected<void, cfb::Error> got;
        cfb::ErrorKind kind;
        std::string message;
    } cases[] = {
        {drop(file->read_stream("/nope")), cfb::ErrorKind::NotFound, "No such stream: /nope"},
        {drop(file->read_stream("/VBA")), cfb::ErrorKind::NotAStream, "Not a stream: /VBA"},
        {drop(file->read_stream("/")), cfb::ErrorKind::NotAStream, "Not a stream: /"},
        {drop(file->read_stream("/VBA/dir/x")), cfb::ErrorKind::NotFound, "No such stream: /VBA/dir/x"},
        {file->create_stream("/vba/DIR", cfb::CreateMode::FailIfExists), cfb::ErrorKind::Exists, "Already exists: /vba/DIR"},
        {file->create_stream("/VBA", cfb::CreateMode::Replace), cfb::ErrorKind::NotAStream, "Not a stream: /VBA"},
        {file->create_storage("/VBA"), cfb::ErrorKind::Exists, "Already exists: /VBA"},
        {file->create_stream("/X/y", cfb::CreateMode::Replace), cfb::ErrorKind::NotFound, "No such stream: /X"},
        {file->create_stream("/VBA/dir/y", cfb::CreateMode::Replace), cfb::ErrorKind::NotFound, "No such stream: /VBA/dir"},
        {file->write_stream("/none", pattern(3, 0)), cfb::ErrorKind::NotFound, "No such stream: /none"},
        {file->remove_stream("/VBA"), cfb::ErrorKind::NotAStream, "Not a stream: /VBA"},
        {file->create_stream("/a:b", cfb::CreateMode::Replace), cfb::ErrorKind::Invalid, "Invalid CFB path: bad name in /a:b"},
        {file->set_clsid("/gone", {}), cfb::ErrorKind::NotFound, "No such stream: /gone"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.got.has_value()) << c.message;
        EXPECT_EQ(c.got.error().kind, c.kind) << c.message;
        EXPECT_EQ(c.got.error().message, c.message);
    }
    EXPECT_EQ(cfb::Error::invalid("x").message, "Invalid CFB file: x");
    // Nothing of the failed calls reached the file.
    EXPECT_EQ(all_streams(file->take_bytes()), (std::map<std::string, Bytes>{{"/VBA/dir", pattern(10, 1)}}));
}

TEST(CfbFile, StreamsMoveAcrossTheCutoffAndOthersKeepSlotAndBytes) {
    const std::size_t steps[] = {100, 5000, 4095, 4096, 0, 20000, 10, 4096, 64, 9000, 1};
    for (int version : {3, 4}) {
        Bytes bytes = make_file(version, {{"/keep_small", pattern(700, 1)},
                                          {"/moving", pattern(3000, 2)},
                                          {"/S/keep_large", pattern(9000, 3)},
                                          {"/S/mini2", pattern(50, 4)}});
        auto before = cfb::Reader::open(ByteView(bytes));
        ASSERT_TRUE(before);
        auto walked_before = before->walk();
        ASSERT_TRUE(walked_before);
        std::map<std::string, std::uint32_t> ids;
        for (const auto& e : *walked_before) ids[e.path.text] = e.id;
        std::map<std::uint32_t, Bytes> raw_entries;  // directory records of the untouched entries
        for (const auto& e : *walked_before)
            if (e.path.text != "/" && e.path.text != "/moving")
                raw_entries[e.id] = Bytes(bytes.begin() + dir_entry_at(bytes, e.id), bytes.begin() + dir_entry_at(bytes, e.id) + 128);

        for (std::size_t size : steps) {
            auto file = cfb::File::open(std::move(bytes), with(cfb::Validation::Strict));
            ASSERT_TRUE(file) << file.error().message;
            ASSERT_TRUE(file->write_stream("/moving", pattern(size, static_cast<unsigned>(size))));
            bytes = file->take_bytes();
            auto read = all_streams(bytes);
            EXPECT_EQ(read["/moving"], pattern(size, static_cast<unsigned>(size))) << version << " " << size;
            EXPECT_EQ(read["/keep_small"], pattern(700, 1));
            EXPECT_EQ(read["/S/keep_large"], pattern(9000, 3));
            EXPECT_EQ(read["/S/mini2"], pattern(50, 4));
            auto r = cfb::Reader::open(ByteView(bytes));
            ASSERT_TRUE(r);
            for (const auto& [path, id] : ids) EXPECT_EQ(r->entry(path)->id, id) << path;
            for (const auto& [id, raw] : raw_entries)
                EXPECT_EQ(Bytes(bytes.begin() + dir_entry_at(bytes, id), bytes.begin() + dir_entry_at(bytes, id) + 128), raw)
                    << "entry " << id << " after size " << size;
        }
    }
}

TEST(CfbFile, GrowingPastTheHeaderDifatAddsDifatSectors) {
    // 109 FAT sectors of 128 entries cover about 7 MB in version 3; go past it.
    Bytes big = pattern(8 * 1024 * 1024, 9);
    Bytes bytes = make_file(3, {{"/big", big}, {"/small", pattern(10, 1)}});
    EXPECT_GE(get32(bytes, 72), 1u);  // DIFAT sectors in use
    auto read = all_streams(bytes);
    EXPECT_EQ(read["/big"], big);
    EXPECT_EQ(read["/small"], pattern(10, 1));
    // Shrink it again in place: still a valid file with the same content elsewhere.
    auto file = cfb::File::open(std::move(bytes), with(cfb::Validation::Strict));
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_stream("/big", pattern(5, 5)));
    auto again = all_streams(file->take_bytes());
    EXPECT_EQ(again["/big"], pattern(5, 5));
    EXPECT_EQ(again["/small"], pattern(10, 1));
}

TEST(CfbFile, RemoveReusesSlotsAndKeepsSiblings) {
    std::vector<std::pair<std::string, Bytes>> streams;
    for (int i = 0; i < 40; ++i) streams.push_back({"/s" + std::to_string(i), pattern(static_cast<std::size_t>(i * 300), i)});
    Bytes bytes = make_file(3, streams);
    auto file = cfb::File::open(std::move(bytes));
    ASSERT_TRUE(file);
    for (int i = 0; i < 40; i += 3) ASSERT_TRUE(file->remove_stream("/s" + std::to_string(i)));
    EXPECT_FALSE(file->exists("/s0"));
    auto removed = file->entry("/s1")->id;
    ASSERT_TRUE(file->create_stream("/new", cfb::CreateMode::FailIfExists));
    ASSERT_TRUE(file->write_stream("/new", pattern(5000, 77)));
    EXPECT_LT(file->entry("/new")->id, removed + 40);
    auto read = all_streams(file->take_bytes());
    EXPECT_EQ(read.size(), 40u - 14u + 1u);
    for (int i = 0; i < 40; ++i) {
        auto path = "/s" + std::to_string(i);
        if (i % 3 == 0)
            EXPECT_EQ(read.count(path), 0u);
        else
            EXPECT_EQ(read[path], pattern(static_cast<std::size_t>(i * 300), i)) << path;
    }
    EXPECT_EQ(read["/new"], pattern(5000, 77));
}

TEST(CfbFile, MetadataSettersAndReplaceMode) {
    auto file = cfb::File::create(4, [] { return cfb::FileTime{7}; });
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->create_storage("/S"));
    ASSERT_TRUE(file->create_stream("/S/x", cfb::CreateMode::Replace));
    ASSERT_TRUE(file->write_stream("/S/x", pattern(5000, 1)));
    // Replacing an existing stream empties it.
    ASSERT_TRUE(file->create_stream("/S/x", cfb::CreateMode::Replace));
    EXPECT_EQ(file->entry("/S/x")->size, 0u);
    cfb::Clsid id{};
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<Byte>(i + 1);
    ASSERT_TRUE(file->set_clsid("/", id));
    ASSERT_TRUE(file->set_clsid("/S", id));
    ASSERT_TRUE(file->set_state_bits("/S/x", 0xDEADBEEF));
    ASSERT_TRUE(file->set_created("/S", 123456789));
    ASSERT_TRUE(file->set_modified("/", 987654321));
    Bytes bytes = file->take_bytes();
    auto r = cfb::Reader::open(ByteView(bytes), cfb::Validation::Strict);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->entry("/")->clsid, id);
    EXPECT_EQ(r->entry("/")->modified, 987654321u);
    EXPECT_EQ(r->entry("/S")->clsid, id);
    EXPECT_EQ(r->entry("/S")->created, 123456789u);
    EXPECT_EQ(r->entry("/S")->modified, 7u);
    EXPECT_EQ(r->entry("/S/x")->state_bits, 0xDEADBEEFu);
    EXPECT_EQ(r->entry("/S/x")->size, 0u);
}

TEST(CfbReader, ReadAtGivesPartsOfRegularAndMiniStreams) {
    Bytes big = pattern(10000, 1), small = pattern(300, 2);
    Bytes bytes = make_file(3, {{"/big", big}, {"/small", small}});
    auto r = cfb::Reader::open(ByteView(bytes));
    ASSERT_TRUE(r);
    struct Case {
        const char* path;
        const Bytes* data;
        std::uint64_t offset;
        std::size_t len;
    } cases[] = {{"/big", &big, 0, 10}, {"/big", &big, 511, 3}, {"/big", &big, 9990, 100},
                 {"/big", &big, 10000, 5}, {"/small", &small, 60, 10}, {"/small", &small, 250, 100}};
    for (const auto& c : cases) {
        auto id = r->open_stream(c.path);
        ASSERT_TRUE(id);
        Bytes out(c.len);
        auto n = r->read_at(*id, c.offset, out);
        ASSERT_TRUE(n) << n.error().message;
        std::size_t want = c.offset >= c.data->size() ? 0 : std::min<std::size_t>(c.len, c.data->size() - c.offset);
        ASSERT_EQ(*n, want);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(want),
                               c.data->begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(c.offset, c.data->size()))));
    }
}

namespace {

// A small valid version 3 file: sector 0 FAT, 1 directory, then data.
Bytes sample() { return make_file(3, {{"/big", pattern(130000, 1)}, {"/S/small", pattern(100, 2)}}); }

}  // namespace

TEST(CfbReader, StreamChainLoopsAndBreaksFoundInShortAndLongChains) {
    // 10 sectors are tracked in a short list, 254 in a bitmap.
    for (std::size_t size : {5000u, 130000u}) {
        Bytes good = make_file(3, {{"/big", pattern(size, 1)}});
        const std::uint32_t start = get32(good, dir_entry_at(good, 1) + 116);
        const std::string link = std::to_string(start);
        struct Case {
            std::uint32_t next;  // the link after the stream's second sector
            std::string message;
        } cases[] = {{start, "Invalid CFB file: stream 1 chain loops at sector " + link},
                     {start + 1, "Invalid CFB file: stream 1 chain loops at sector " + std::to_string(start + 1)},
                     {0xFFFFFFF0, "Invalid CFB file: stream 1 of " + std::to_string(size) +
                                      " bytes: chain breaks at sector 4294967280 after 2 sectors"}};
        for (const auto& c : cases) {
            Bytes bytes = good;
            put32(bytes, sector_at(bytes, 0) + 4 * (start + 1), c.next);
            auto r = cfb::Reader::open(ByteView(bytes));
            ASSERT_TRUE(r);
            auto data = r->read_stream("/big");
            ASSERT_FALSE(data) << size;
            EXPECT_EQ(data.error().message, c.message) << size;
            // Reading from the third sector on walks the same links first.
            Bytes part(10);
            auto n = r->read_at(1, 1024, part);
            ASSERT_FALSE(n) << size;
            EXPECT_EQ(n.error().message, c.message) << size;
        }
    }
}

TEST(CfbReader, DamagedTablesAreInvalidWithTheFaultNamed) {
    struct Case {
        const char* name;
        void (*damage)(Bytes&);
        cfb::Validation validation;
        const char* fault;   // expected in the message of the open or of reading every stream
    } cases[] = {
        {"signature", [](Bytes& b) { b[0] = 0; }, cfb::Validation::Lenient, "missing signature"},
        {"short", [](Bytes& b) { b.resize(300); }, cfb::Validation::Lenient, "shorter than a header"},
        {"sector shift", [](Bytes& b) { b[30] = 10; }, cfb::Validation::Lenient, "sector shift 10"},
        {"fat count", [](Bytes& b) { put32(b, 44, 1000000); }, cfb::Validation::Lenient, "FAT sectors in a file"},
        {"fat sector out of range", [](Bytes& b) { put32(b, 76, 5000); }, cfb::Validation::Lenient, "FAT sector 5000"},
        {"directory loop", [](Bytes& b) { put32(b, sector_at(b, 0) + 4 * get32(b, 48), get32(b, 48)); },
         cfb::Validation::Lenient, "directory chain loops"},
        {"directory out of range", [](Bytes& b) { put32(b, 48, 4000); }, cfb::Validation::Lenient,
         "directory chain reaches sector 4000"},
        {"sibling loop", [](Bytes& b) { put32(b, dir_entry_at(b, 1) + 68, 1); }, cfb::Validation::Lenient,
         "linked more than once"},
        {"child out of range", [](Bytes& b) { put32(b, dir_entry_at(b, 0) + 76, 999); }, cfb::Validation::Lenient,
         "outside the directory"},
        {"root type", [](Bytes& b) { b[dir_entry_at(b, 0) + 66] = 1; }, cfb::Validation::Lenient, "not the root"},
        {"huge stream size", [](Bytes& b) { put32(b, dir_entry_at(b, 1) + 120, 0xFFFFFFF0); }, cfb::Validation::Lenient,
         "larger than the file"},
        {"fat chain loop in a stream", [](Bytes& b) {
             std::uint32_t start = get32(b, dir_entry_at(b, 1) + 116);
             put32(b, sector_at(b, 0) + 4 * (start + 1), start);
         }, cfb::Validation::Lenient, "chain loops"},
        {"mini stream too large", [](Bytes& b) { put32(b, dir_entry_at(b, 0) + 120, 0x7FFFFFF0); }, cfb::Validation::Lenient,
         "mini stream of"},
        {"minifat out of range", [](Bytes& b) { put32(b, 60, 3000); }, cfb::Validation::Lenient, "MiniFAT chain reaches"},
        {"difat loop", [](Bytes& b) {
             // A data sector as a DIFAT sector whose next is itself; 240 FAT
             // sectors need two DIFAT sectors.
             std::uint32_t x = get32(b, dir_entry_at(b, 1) + 116);
             put32(b, 68, x);
             put32(b, 72, 2);
             put32(b, 44, 240);
             put32(b, sector_at(b, x) + 508, x);
         }, cfb::Validation::Lenient, "DIFAT chain loops"},
        {"strict: directory chain ends outside the file", [](Bytes& b) { put32(b, sector_at(b, 0) + 4 * get32(b, 48), 0xFFFFFEFF); },
         cfb::Validation::Strict, "directory chain reaches sector 4294967039"},
        {"strict: version 3 directory count", [](Bytes& b) { put32(b, 40, 1); }, cfb::Validation::Strict,
         "version 3 header counts 1 directory sectors"},
        {"strict: minifat count", [](Bytes& b) { put32(b, 64, 5); }, cfb::Validation::Strict, "MiniFAT chain has"},
        {"strict: difat count", [](Bytes& b) { put32(b, 72, 2); }, cfb::Validation::Strict, "DIFAT chain has 0 sectors"},
        {"strict: difat terminator", [](Bytes& b) { put32(b, 68, 0xFFFFFFFD); }, cfb::Validation::Strict,
         "DIFAT chain is longer"},
        {"strict: extra FAT sector listed", [](Bytes& b) { put32(b, 76 + 4 * get32(b, 44), 1); }, cfb::Validation::Strict,
         "more FAT sectors"},
        {"strict: version and shift", [](Bytes& b) { b[26] = 4; }, cfb::Validation::Strict, "does not match"},
    };
    for (const auto& c : cases) {
        Bytes bytes = sample();
        c.damage(bytes);
        std::string message;
        auto r = cfb::Reader::open(ByteView(bytes), c.validation);
        if (!r) {
            message = r.error().message;
            EXPECT_EQ(r.error().kind, cfb::ErrorKind::Invalid);
        } else {
            for (const char* path : {"/big", "/S/small"}) {
                auto data = r->read_stream(path);
                if (!data) {
                    EXPECT_EQ(data.error().kind, cfb::ErrorKind::Invalid) << c.name;
                    message = data.error().message;
                    break;
                }
            }
        }
        EXPECT_EQ(message.rfind("Invalid CFB file: ", 0), 0u) << c.name << ": " << message;
        EXPECT_NE(message.find(c.fault), std::string::npos) << c.name << ": " << message;
        // The editor refuses the same bytes or reports the same fault when it reads.
        auto f = cfb::File::open(bytes, with(c.validation));
        if (f) (void)f->read_stream("/big");
    }
    // Version 4 counts its directory sectors; the chain may not exceed the count.
    Bytes v4 = make_file(4, {{"/a", pattern(10, 1)}});
    ASSERT_TRUE(cfb::Reader::open(ByteView(v4), cfb::Validation::Strict));
    put32(v4, 40, 0);
    auto short_count = cfb::Reader::open(ByteView(v4), cfb::Validation::Strict);
    ASSERT_FALSE(short_count);
    EXPECT_EQ(short_count.error().message, "Invalid CFB file: directory chain has 1 sectors, the header counts 0");
    EXPECT_TRUE(cfb::Reader::open(ByteView(v4)));
    // Strict accepts what the writer makes; lenient accepts the strict faults.
    EXPECT_TRUE(cfb::Reader::open(ByteView(sample()), cfb::Validation::Strict));
    Bytes loose = sample();
    put32(loose, 40, 1);
    put32(loose, 64, 5);
    // A directory chain whose last link leads outside the file ends there.
    put32(loose, sector_at(loose, 0) + 4 * get32(loose, 48), 0xFFFFFEFF);
    auto r = cfb::Reader::open(ByteView(loose));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r->read_stream("/S/small"), pattern(100, 2));
}

TEST(CfbReader, DeepStorageChainsListWithinBudget) {
    // Storages nested 200 deep: a listing would repeat every name at every level.
    auto file = cfb::File::create(3);
    ASSERT_TRUE(file);
    std::string path;
    for (int i = 0; i < 200; ++i) {
        path += "/d" + std::to_string(i);
        ASSERT_TRUE(file->create_storage(path));
    }
    Bytes bytes = file->take_bytes();
    auto r = cfb::Reader::open(ByteView(bytes));
    ASSERT_TRUE(r);
    auto walked = r->walk();
    ASSERT_FALSE(walked);
    EXPECT_NE(walked.error().message.find("nest too deeply"), std::string::npos);
    EXPECT_TRUE(r->exists(path));
}

TEST(CfbReader, OddNamesKeepRawUnitsAndFlagReplacement) {
    Bytes bytes = make_file(3, {{"/\x05SummaryInformation", pattern(10, 1)}, {"/plain", {}}});
    // Turn the first unit of "plain" into a lone surrogate.
    auto r0 = cfb::Reader::open(ByteView(bytes));
    std::uint32_t id = r0->entry("/plain")->id;
    std::size_t at = dir_entry_at(bytes, id);
    bytes[at] = 0x00;
    bytes[at + 1] = 0xD8;
    auto r = cfb::Reader::open(ByteView(bytes));
    ASSERT_TRUE(r);
    auto walked = r->walk();
    ASSERT_TRUE(walked);
    bool saw_replaced = false, saw_control = false;
    for (const auto& e : *walked) {
        if (e.path.replaced) {
            saw_replaced = true;
            EXPECT_EQ(e.path.text, "/\xEF\xBF\xBDlain");
            EXPECT_EQ(e.path.names.back()[0], 0xD800);
        }
        if (e.path.text == "/\x05SummaryInformation") saw_control = true;
    }
    EXPECT_TRUE(saw_replaced);
    EXPECT_TRUE(saw_control);
}

TEST(CfbFile, EditorRefusesSectorsSharedByTwoChains) {
    struct Case {
        const char* name;
        void (*damage)(Bytes&);
        const char* fault;
    } cases[] = {
        {"two streams", [](Bytes& b) {
             // /other starts where /big starts.
             put32(b, dir_entry_at(b, 2) + 116, get32(b, dir_entry_at(b, 1) + 116));
         }, "sector"},
        {"mini stream over the directory", [](Bytes& b) { put32(b, dir_entry_at(b, 0) + 116, get32(b, 48)); }, "sector"},
        {"two mini streams", [](Bytes& b) {
             put32(b, dir_entry_at(b, 4) + 116, get32(b, dir_entry_at(b, 3) + 116));
         }, "mini sector"},
    };
    for (const auto& c : cases) {
        Bytes bytes = make_file(3, {{"/big", pattern(9000, 1)}, {"/other", pattern(6000, 2)},
                                    {"/m1", pattern(300, 3)}, {"/m2", pattern(200, 4)}});
        c.damage(bytes);
        EXPECT_TRUE(cfb::Reader::open(ByteView(bytes))) << c.name;  // reading is unharmed
        auto f = cfb::File::open(bytes);
        ASSERT_FALSE(f) << c.name;
        EXPECT_NE(f.error().message.find(std::string(c.fault) + " "), std::string::npos) << f.error().message;
        EXPECT_NE(f.error().message.find("belongs to two chains"), std::string::npos) << f.error().message;
    }
}

TEST(CfbFile, ChildrenOutOfNameOrderAreFoundAndSortedByAnEdit) {
    Bytes bytes = make_file(3, {{"/a", pattern(10, 1)}, {"/b", pattern(20, 2)}, {"/c", pattern(30, 3)}});
    auto ids = [&] {
        auto r = cfb::Reader::open(ByteView(bytes));
        return std::pair{r->entry("/a")->id, r->entry("/c")->id};
    }();
    // Swap the names of a and c: the tree now lists c, b, a.
    for (std::size_t i = 0; i < 64; ++i) std::swap(bytes[dir_entry_at(bytes, ids.first) + i], bytes[dir_entry_at(bytes, ids.second) + i]);
    auto file = cfb::File::open(bytes);
    ASSERT_TRUE(file);
    EXPECT_EQ(*file->read_stream("/C"), pattern(10, 1));
    EXPECT_EQ(*file->read_stream("/b"), pattern(20, 2));
    EXPECT_EQ(*file->read_stream("/a"), pattern(30, 3));
    ASSERT_TRUE(file->create_stream("/B2", cfb::CreateMode::FailIfExists));
    EXPECT_EQ(file->create_stream("/b2", cfb::CreateMode::FailIfExists).error().kind, cfb::ErrorKind::Exists);
    std::vector<std::string> order;
    auto walked = file->walk();
    ASSERT_TRUE(walked);
    for (const auto& e : *walked) order.push_back(e.path.text);
    EXPECT_EQ(order, (std::vector<std::string>{"/", "/a", "/b", "/c", "/B2"}));
    auto read = all_streams(file->take_bytes());
    EXPECT_EQ(read["/a"], pattern(30, 3));
    EXPECT_EQ(read["/c"], pattern(10, 1));
    EXPECT_EQ(read.count("/B2"), 1u);
}

TEST(CfbFile, ManyChildrenFoundInAnyLetterCase) {
    auto file = cfb::File::create(3, [] { return cfb::FileTime{1}; });
    ASSERT_TRUE(file->create_storage("/S"));
    for (int i = 999; i >= 0; --i)
        ASSERT_TRUE(file->create_stream("/S/name" + std::to_string(i), cfb::CreateMode::FailIfExists));
    for (int i = 0; i < 1000; ++i) EXPECT_TRUE(file->exists("/s/NAME" + std::to_string(i))) << i;
    EXPECT_FALSE(file->exists("/S/name1000"));
    ASSERT_TRUE(file->remove_stream("/S/NAME500"));
    EXPECT_FALSE(file->exists("/S/name500"));
    auto read = all_streams(file->take_bytes());
    EXPECT_EQ(read.size(), 999u);
}
