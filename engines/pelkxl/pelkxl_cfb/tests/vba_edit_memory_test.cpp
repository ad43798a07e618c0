// Hostile projects opened for editing: small files that claim huge sizes stay
// within the dir limit plus a small multiple of their own size, and each gives
// an error or a result, never a crash.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "pelkxl_cfb/compound.hpp"
#include "pelkxl_cfb/ovba.hpp"
#include "pelkxl_cfb/vba/io.hpp"
#include "test_support/heap_peak.hpp"
#include "vba_fixture.hpp"

namespace io = pelkxl_cfb::vba::io;
namespace model = pelkxl_cfb::vba::model;
namespace cfb = base::cfb;
using namespace vba_fixture;
using test_support::HeapPeak;

namespace {

constexpr std::size_t kChunk = 4096;
constexpr std::size_t kLimitChunks = model::kEditDirLimit / kChunk;

// The information records padded to one whole chunk, then `chunks` chunks of
// six bytes that each expand to 4,096: a literal and one copy of 4,095.
Bytes max_ratio_dir(std::size_t chunks) {
    Bytes first = information();
    put(first, modules_header(0));
    first.resize(kChunk, 0);
    Bytes out = pelkxl_cfb::ovba::compress_ovba_stream(first);
    out.reserve(out.size() + 6 * chunks);
    for (std::size_t i = 0; i < chunks; ++i) put(out, {0x03, 0xB0, 0x02, 0x00, 0xFC, 0x0F});
    return out;
}

// An unprotected project around a dir container, as major version 3 or 4.
Bytes project_with_dir(const Bytes& dir, int version = 3) {
    auto file = cfb::File::create(version, [] { return cfb::FileTime{1}; });
    EXPECT_TRUE(file);
    EXPECT_TRUE(file->create_storage("/VBA"));
    auto add = [&](std::string_view path, base::ByteView data) {
        EXPECT_TRUE(pelkxl_cfb::compound::create_compound_stream(*file, path, data)) << path;
    };
    add("/VBA/dir", dir);
    add("/VBA/_VBA_PROJECT", Bytes{0xCC, 0x61, 0xB5, 0x00, 0x00, 0x01, 0x00});
    add("/PROJECT", base::as_bytes(default_project_text({})));
    add("/PROJECTwm", project_wm({}));
    return file->take_bytes();
}

Bytes small_dir() {
    Bytes d = information();
    put(d, modules_header(0));
    put(d, dir_terminator());
    return pelkxl_cfb::ovba::compress_ovba_stream(d);
}

// A dir container of raw chunks (random bytes after the records), so that it
// lives in regular sectors rather than the mini stream.
Bytes large_dir() {
    Bytes d = information();
    put(d, modules_header(0));
    std::mt19937 rng(7);
    while (d.size() < 3 * kChunk) d.push_back(static_cast<Byte>(rng()));
    return pelkxl_cfb::ovba::compress_ovba_stream(d);
}

std::uint32_t get32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
void set32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<Byte>(v >> (8 * i));
}
std::size_t sector_size(const Bytes& b) { return std::size_t{1} << (b[30] | (b[31] << 8)); }
std::size_t sector_at(const Bytes& b, std::uint32_t s) { return (s + 1) * sector_size(b); }

// Offset of the directory entry named `name` (names here are unique).
std::size_t entry_at(const Bytes& b, std::string_view name) {
    const Bytes units = utf16(name);
    for (std::size_t at = sector_size(b); at + 128 <= b.size(); at += 128) {
        if (b[at + 64] != units.size() + 2 || b[at + 66] == 0) continue;
        if (std::equal(units.begin(), units.end(), b.begin() + static_cast<std::ptrdiff_t>(at))) return at;
    }
    ADD_FAILURE() << "no entry " << name;
    return 0;
}
std::size_t fat_entry_at(const Bytes& b, std::uint32_t s) {
    const std::size_t per = sector_size(b) / 4;
    return sector_at(b, get32(b, 76 + 4 * (s / per))) + 4 * (s % per);
}
std::size_t minifat_entry_at(const Bytes& b, std::uint32_t s) { return sector_at(b, get32(b, 60)) + 4 * s; }

// A version 3 file written sector by sector: /VBA/dir and /PROJECT in regular
// sectors, and `streams` empty streams in /VBA, each the right sibling of the
// one before (a sibling tree as deep as it is long).
Bytes many_stream_project(std::size_t streams) {
    constexpr std::uint32_t kEnd = 0xFFFFFFFE;
    constexpr std::uint32_t kFree = 0xFFFFFFFF;
    const Bytes dir = large_dir();
    std::string text = default_project_text({});
    text.resize(2 * kChunk, ' ');
    const std::size_t entries = 4 + streams;
    const std::size_t dir_sectors = (entries + 3) / 4;
    const std::size_t data_sectors = (dir.size() + 511) / 512 + text.size() / 512;
    std::size_t fat_sectors = 1;
    while (fat_sectors * 128 < fat_sectors + dir_sectors + data_sectors) ++fat_sectors;
    EXPECT_LE(fat_sectors, 109u);
    const std::size_t total = fat_sectors + dir_sectors + data_sectors;
    Bytes b(512 * (total + 1), 0);
    const Byte signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(signature, signature + 8, b.begin());
    b[24] = 0x3E;
    b[26] = 3;
    b[28] = 0xFE;
    b[29] = 0xFF;
    b[30] = 9;
    b[32] = 6;
    set32(b, 44, static_cast<std::uint32_t>(fat_sectors));
    set32(b, 48, static_cast<std::uint32_t>(fat_sectors));
    set32(b, 56, 4096);
    set32(b, 60, kEnd);
    set32(b, 68, kEnd);
    for (std::size_t i = 0; i < 109; ++i) set32(b, 76 + 4 * i, i < fat_sectors ? static_cast<std::uint32_t>(i) : kFree);
    std::uint32_t next = 0;
    auto fat = [&](std::uint32_t s, std::uint32_t v) { set32(b, 512 + 4 * s, v); };
    for (std::size_t s = 0; s < 128 * fat_sectors; ++s) fat(static_cast<std::uint32_t>(s), kFree);
    for (; next < fat_sectors; ++next) fat(next, 0xFFFFFFFD);
    // Consecutive sectors for `bytes`, written and chained; the first one.
    auto place = [&](std::size_t count, base::ByteView bytes) {
        const std::uint32_t first = next;
        for (std::size_t i = 0; i < count; ++i, ++next) fat(next, i + 1 < count ? next + 1 : kEnd);
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(512 * (first + 1)));
        return first;
    };
    const std::uint32_t directory = place(dir_sectors, {});
    const std::uint32_t dir_start = place((dir.size() + 511) / 512, dir);
    const std::uint32_t project_start = place(text.size() / 512, base::as_bytes(text));
    auto entry = [&](std::uint32_t id, std::string_view name, Byte type, std::uint32_t right, std::uint32_t child,
                     std::uint32_t start, std::size_t size) {
        const std::size_t at = 512 * (directory + 1) + 128 * id;
        const Bytes units = utf16(name);
        std::copy(units.begin(), units.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        b[at + 64] = static_cast<Byte>(units.size() + 2);
        b[at + 66] = type;
        b[at + 67] = 1;
        set32(b, at + 68, kFree);
        set32(b, at + 72, right);
        set32(b, at + 76, child);
        set32(b, at + 116, start);
        set32(b, at + 120, static_cast<std::uint32_t>(size));
    };
    entry(0, "Root Entry", 5, kFree, 1, kEnd, 0);
    entry(1, "VBA", 1, 2, 3, 0, 0);
    entry(2, "PROJECT", 2, kFree, kFree, project_start, text.size());
    entry(3, "dir", 2, streams ? 4 : kFree, kFree, dir_start, dir.size());
    for (std::uint32_t i = 0; i < streams; ++i) {
        std::string name = std::to_string(100000 + i);
        name[0] = 'M';
        entry(4 + i, name, 2, i + 1 < streams ? 5 + i : kFree, kFree, kEnd, 0);
    }
    for (std::size_t id = entries; id < 4 * dir_sectors; ++id) {
        const std::size_t at = 512 * (directory + 1) + 128 * id;
        for (std::size_t k : {68u, 72u, 76u}) set32(b, at + k, kFree);
    }
    return b;
}

// The most the open may hold: the dir limit, a small multiple of the input,
// and the fixed growth room of the in-memory copy.
std::int64_t allowance(const Bytes& project) {
    return static_cast<std::int64_t>(model::kEditDirLimit + 32 * project.size() + (std::size_t{2} << 20));
}

struct Opened {
    std::int64_t peak = 0;
    std::expected<io::OpenEdit, pelkxl_cfb::vba::Error> result = std::unexpected(pelkxl_cfb::vba::Error{});
};

Opened open(const Bytes& project) {
    Opened o;
    o.peak = HeapPeak::measure([&] { o.result = io::open_vba_project_for_edit(project); });
    return o;
}

}  // namespace

// A dir container of under 800 KB that expands to exactly the limit opens; one
// chunk more is refused at the limit. Neither holds much beyond the limit.
TEST(VbaEditMemory, DirExpandingToTheLimit) {
    if (!HeapPeak::available()) GTEST_SKIP() << "allocation hooks need the address sanitizer";
    {
        const Bytes project = project_with_dir(max_ratio_dir(kLimitChunks - 1));
        Opened o = open(project);
        ASSERT_TRUE(o.result) << o.result.error().to_string();
        EXPECT_EQ(o.result->dir.size(), model::kEditDirLimit);
        EXPECT_EQ(o.result->code_page, 1252);
        EXPECT_LE(o.peak, allowance(project)) << project.size() << " input bytes";
    }
    {
        const Bytes project = project_with_dir(max_ratio_dir(kLimitChunks));
        Opened o = open(project);
        ASSERT_FALSE(o.result);
        EXPECT_EQ(o.result.error().to_string(),
                  "failed to process MS-OVBA stream: OVBA decompressed output exceeds 536870912 byte limit");
        EXPECT_LE(o.peak, allowance(project)) << project.size() << " input bytes";
    }
}

// Many module records in the dir are carried, not expanded.
TEST(VbaEditMemory, ManyModuleRecords) {
    if (!HeapPeak::available()) GTEST_SKIP() << "allocation hooks need the address sanitizer";
    std::vector<Bytes> blocks;
    for (int i = 0; i < 20000; ++i) {
        const std::string name = "Module" + std::to_string(i);
        blocks.push_back(module_block({name, name, false, 0}));
    }
    const Bytes dir = dir_stream(blocks, 0xFFFF);
    const Bytes project = project_with_dir(pelkxl_cfb::ovba::compress_ovba_stream(dir));
    Opened o = open(project);
    ASSERT_TRUE(o.result) << o.result.error().to_string();
    EXPECT_EQ(o.result->dir, dir);
    EXPECT_LE(o.peak, static_cast<std::int64_t>(8 * dir.size())) << project.size() << " input bytes";
}

// Tables and entries that claim huge sizes or loop: each is refused by the
// compound-file layer without reserving what it claims.
TEST(VbaEditMemory, HostileContainers) {
    if (!HeapPeak::available()) GTEST_SKIP() << "allocation hooks need the address sanitizer";
    struct Case {
        const char* what;
        int version;
        bool large;
        std::function<void(Bytes&)> damage;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"dir size 4 GiB - 1", 3, true, [](Bytes& b) { set32(b, entry_at(b, "dir") + 120, 0xFFFFFFFF); },
         "is larger than the file"},
        {"dir size 2^40 in version 4", 4, true,
         [](Bytes& b) {
             const std::size_t e = entry_at(b, "dir");
             set32(b, e + 124, 0x100);
         },
         "is larger than the file"},
        {"mini dir size just under the cutoff", 3, false,
         [](Bytes& b) { set32(b, entry_at(b, "dir") + 120, 4095); }, "larger than the mini stream"},
        {"PROJECT size 4 GiB - 1", 3, false, [](Bytes& b) { set32(b, entry_at(b, "PROJECT") + 120, 0xFFFFFFFF); },
         "is larger than the file"},
        {"root mini stream 4 GiB - 1", 3, false, [](Bytes& b) { set32(b, entry_at(b, "Root Entry") + 120, 0xFFFFFFFF); },
         "mini stream of 4294967295 bytes is larger than the file"},
        {"dir chain loops", 3, true,
         [](Bytes& b) {
             const std::uint32_t start = get32(b, entry_at(b, "dir") + 116);
             set32(b, fat_entry_at(b, start), start);
         },
         "chain loops"},
        {"mini dir chain loops", 3, false,
         [](Bytes& b) {
             const std::uint32_t start = get32(b, entry_at(b, "dir") + 116);
             set32(b, minifat_entry_at(b, start), start);
         },
         "chain loops"},
        {"directory chain loops", 3, false,
         [](Bytes& b) {
             const std::uint32_t start = get32(b, 48);
             set32(b, fat_entry_at(b, start), start);
         },
         "directory chain loops"},
        {"sibling links back to itself", 3, false,
         [](Bytes& b) {
             const std::size_t e = entry_at(b, "dir");
             set32(b, e + 68, get32(b, entry_at(b, "VBA") + 76));
         },
         "is linked more than once"},
        {"storage child is the root", 3, false, [](Bytes& b) { set32(b, entry_at(b, "VBA") + 76, 0); },
         "directory entry 0 in a sibling tree is not a stream or storage"},
        {"FAT count 4 GiB - 1", 3, false, [](Bytes& b) { set32(b, 44, 0xFFFFFFFF); }, "FAT sectors in a file of"},
        {"DIFAT chain claims every sector", 4, false,
         [](Bytes& b) {
             set32(b, 68, 0);
             set32(b, 72, 0xFFFFFFFF);
         },
         "DIFAT"},
    };
    for (const auto& c : cases) {
        Bytes project = project_with_dir(c.large ? large_dir() : small_dir(), c.version);
        ASSERT_TRUE(io::open_vba_project_for_edit(project)) << c.what;
        c.damage(project);
        Opened o = open(project);
        ASSERT_FALSE(o.result) << c.what;
        EXPECT_EQ(o.result.error().kind, pelkxl_cfb::vba::ErrorKind::Container) << c.what;
        EXPECT_NE(o.result.error().to_string().find(c.error), std::string::npos)
            << c.what << ": " << o.result.error().to_string();
        EXPECT_LE(o.peak, static_cast<std::int64_t>(16 * project.size() + (std::size_t{2} << 20))) << c.what;
    }
}

// Tens of thousands of entries in one sibling chain: the open walks them all
// and holds a small multiple of the file.
TEST(VbaEditMemory, ManyStreamsInOneSiblingChain) {
    if (!HeapPeak::available()) GTEST_SKIP() << "allocation hooks need the address sanitizer";
    const Bytes project = many_stream_project(30000);
    Opened o = open(project);
    ASSERT_TRUE(o.result) << o.result.error().to_string();
    auto entries = o.result->file.walk();
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 30004u);
    EXPECT_TRUE(o.result->file.exists("/VBA/M29999"));
    EXPECT_EQ(o.result->code_page, 1252);
    EXPECT_LE(o.peak, static_cast<std::int64_t>(16 * project.size())) << o.peak << " for " << project.size() << " input bytes";

    // The last one links back to the first: a loop, refused.
    Bytes looping = project;
    set32(looping, entry_at(looping, "M29999") + 72, 4);
    o = open(looping);
    ASSERT_FALSE(o.result);
    EXPECT_EQ(o.result.error().to_string(),
              "failed to parse CFB container: Invalid CFB file: directory entry 4 is linked more than once");
    EXPECT_LE(o.peak, static_cast<std::int64_t>(16 * project.size())) << o.peak << " for " << project.size() << " input bytes";
}
