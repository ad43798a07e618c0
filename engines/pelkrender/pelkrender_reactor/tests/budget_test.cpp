#include "pelkrender_reactor/budget.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "pelkrender_reactor/random.hpp"
#include "reactor_test_util.hpp"

namespace {

using namespace pelkrender_reactor::budget;
using reactor_test::Part;
using reactor_test::zip_of;

constexpr std::string_view kHeaderText = "image-header-invalid: cannot inspect embedded image header";
constexpr std::string_view kPixelText = "image-pixel-limit: image exceeds 33554432 pixels";

std::string png(std::uint32_t w, std::uint32_t h, std::string_view chunk = "IHDR") {
    std::string s = "\x89PNG\r\n\x1a\n";
    s += std::string("\0\0\0\x0d", 4);
    s += chunk;
    for (std::uint32_t v : {w, h}) {
        for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
    s += std::string(5, '\0');
    return s;
}

std::string gif(std::uint16_t w, std::uint16_t h) {
    std::string s = "GIF89a";
    s.push_back(static_cast<char>(w & 0xFF));
    s.push_back(static_cast<char>(w >> 8));
    s.push_back(static_cast<char>(h & 0xFF));
    s.push_back(static_cast<char>(h >> 8));
    return s;
}

std::string check_text(base::ByteView bytes) {
    auto r = check_input(bytes);
    return r ? "ok" : r.error().to_string();
}
std::string check_text(std::string_view s) { return check_text(base::as_bytes(s)); }

// Offset of the stored stream of the first entry.
std::size_t first_data_offset(const base::Bytes& zip) {
    const std::size_t name_len = zip[26] | (zip[27] << 8);
    const std::size_t extra_len = zip[28] | (zip[29] << 8);
    return 30 + name_len + extra_len;
}

std::size_t central_offset(const base::Bytes& zip) {
    for (std::size_t i = 0; i + 4 <= zip.size(); ++i) {
        if (std::memcmp(zip.data() + i, "PK\x01\x02", 4) == 0) return i;
    }
    return 0;
}

TEST(BudgetError, TextsCodesAndTags) {
    struct Case {
        Error error;
        std::uint8_t tag;
        std::string_view code;
        std::string_view text;
    };
    const Case cases[] = {
        {{ImagePixelLimit{}}, 0, "image-pixel-limit", kPixelText},
        {{RasterPixelLimit{}}, 1, "image-pixel-limit", "image-pixel-limit: output raster page exceeds 134217728 pixels"},
        {{PageLimit{}}, 2, "page-limit", "page-limit: document or selection exceeds its page budget"},
        {{ImageHeaderInvalid{}}, 3, "image-header-invalid", kHeaderText},
        {{CellLimit{}}, 4, "cell-limit",
         "cell-limit: spreadsheet exceeds its stored, layout, or formula-reference cell budget"},
        {{CgroupMemoryLimit{1, 2, 3, 4}}, 5, "cgroup-memory-limit",
         "cgroup-memory-limit: request_bytes=1; estimate_bytes=2; memory.max=3; working_set_bytes=4; refused before "
         "engine load; recovery: use a smaller input or a sandbox with sufficient memory"},
        {{CgroupMemoryBusy{5, 6, 7, 8}}, 6, "cgroup-memory-busy",
         "cgroup-memory-busy: request=conversion; estimate_bytes=5; memory.max=6; working_set_bytes=7; "
         "reserved_bytes=8; admission wait exceeded 30000 ms; recovery: retry after sibling conversions finish"},
        {{CgroupMemoryUnavailable{}}, 7, "cgroup-memory-unavailable",
         "cgroup-memory-unavailable: memory.max=unknown; estimate_bytes=unknown; request=conversion; cannot read or "
         "lock cgroup memory accounting; recovery: expose readable cgroup v2 memory.max/current/stat with advisory "
         "locking"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.tag(), c.tag);
        EXPECT_EQ(c.error.code(), c.code);
        EXPECT_EQ(c.error.to_string(), c.text);
    }
}

TEST(CheckInput, RawImageHeaders) {
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(100000, 'x');
    struct Case {
        std::string name;
        std::string input;
        std::string_view expected;
    };
    const Case cases[] = {
        {"five bytes", "GIF89", "ok"},
        {"gif of 9 bytes", "GIF89a" + std::string(3, '\0'), kHeaderText},
        {"png of 23 bytes", png(1, 1).substr(0, 23), kHeaderText},
        {"png without IHDR", png(1, 1, "IHDX").substr(0, 24), kHeaderText},
        {"png at the limit", png(8192, 4096), "ok"},
        {"png over the limit", png(8193, 4096), kPixelText},
        {"gif of 65535 squared", gif(65535, 65535), kPixelText},
        {"small gif", gif(100, 100), "ok"},
        {"jpeg of any size", jpeg, "ok"},
        {"not a package", "hello, plain text of some length", "ok"},
    };
    for (const Case& c : cases) EXPECT_EQ(check_text(c.input), c.expected) << c.name;
    EXPECT_EQ(check_text(base::zip::empty_archive()), "ok");
}

TEST(CheckInput, ImageDimensions) {
    EXPECT_EQ(image_dimensions(base::as_bytes(png(640, 480))), ImageHeader(Dimensions{640, 480}));
    EXPECT_EQ(image_dimensions(base::as_bytes(gif(3, 2))), ImageHeader(Dimensions{3, 2}));
    EXPECT_EQ(image_dimensions(base::as_bytes(std::string_view("GIF87a"))), ImageHeader(ImageHeaderInvalid{}));
    EXPECT_EQ(image_dimensions(base::as_bytes(std::string_view("\xFF\xD8\xFF\xE0 jpeg"))), ImageHeader(NoImage{}));
}

TEST(CheckInput, PackageEntries) {
    struct Case {
        std::string name;
        std::vector<Part> parts;
        std::string_view expected;
    };
    const Case cases[] = {
        {"plain parts", {{"a.xml", "<a/>"}, {"b.xml", "<b/>"}}, "ok"},
        {"entry holding GIF87a alone", {{"a.xml", "<a/>"}, {"media/x.gif", "GIF87a"}}, kHeaderText},
        {"png name holding text", {{"media/x.png", "not an image at all, just words"}}, "ok"},
        // Embedded images are inspected, not held to the pixel limit.
        {"huge embedded png", {{"media/x.png", png(65535, 65535)}}, "ok"},
        {"short png entry stored", {{"media/x.png", png(1, 1).substr(0, 20), base::zip::Method::Stored}}, kHeaderText},
    };
    for (const Case& c : cases) EXPECT_EQ(check_text(zip_of(c.parts)), c.expected) << c.name;
}

TEST(CheckInput, EncryptedEntryIsRefused) {
    base::Bytes zip = zip_of({{"a.xml", "<a/>"}, {"b.xml", "<b/>"}});
    ASSERT_EQ(check_text(zip), "ok");
    zip[6] |= 0x01;
    zip[central_offset(zip) + 8] |= 0x01;
    EXPECT_EQ(check_text(zip), kHeaderText);
}

TEST(CheckInput, CorruptDeflateRefusedUnlessDirectory) {
    auto corrupt = [](const std::string& name) {
        base::Bytes zip = zip_of({{name, std::string(200, 'q')}});
        zip[first_data_offset(zip)] = 0xFF;  // a block of the reserved type
        return zip;
    };
    EXPECT_EQ(check_text(corrupt("word/document.xml")), kHeaderText);
    EXPECT_EQ(check_text(corrupt("word/")), "ok");
}

// Only a JPEG entry is read past its first 26 bytes, so only there does a
// checksum that fails at the end of the entry count.
TEST(CheckInput, JpegEntriesAreReadFurther) {
    auto bad_crc = [](const std::string& content) {
        base::Bytes zip = zip_of({{"media/x.bin", content, base::zip::Method::Stored}});
        zip[14] ^= 0x01;
        zip[central_offset(zip) + 16] ^= 0x01;
        return zip;
    };
    const std::string tail(1000, 'j');
    EXPECT_EQ(check_text(bad_crc(std::string("\xFF\xD8\xFF\xE0", 4) + tail)), kHeaderText);
    EXPECT_EQ(check_text(bad_crc("plain text " + tail)), "ok");
    // A JPEG longer than the 65,536-byte prefix is not read to its end.
    EXPECT_EQ(check_text(bad_crc(std::string("\xFF\xD8\xFF\xE0", 4) + std::string(70'000, 'j'))), "ok");
}

TEST(ExpandedSize, WithinLimit) {
    const base::Bytes zip =
        zip_of({{"a", std::string(10, 'a')}, {"b", std::string(20, 'b')}, {"c", std::string(30, 'c')}});
    EXPECT_EQ(expanded_size_within(zip, 60), 60u);
    EXPECT_EQ(expanded_size_within(zip, 59), 0u);
    EXPECT_EQ(expanded_size_within(base::zip::empty_archive(), 100), 0u);
    EXPECT_EQ(expanded_size_within(base::as_bytes(std::string_view("not a zip")), 100), 0u);
}

TEST(RandomBytes, FillsFromTheDevice) {
    auto none = pelkrender_reactor::random::random_bytes(0);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    auto a = pelkrender_reactor::random::random_bytes(32);
    auto b = pelkrender_reactor::random::random_bytes(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_NE(*a, *b);
}

}  // namespace
