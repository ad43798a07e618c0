#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "pelkxl_reader/xlsx/legacy_strings.hpp"
#include "pelkxl_reader/xlsx/sheet_services.hpp"

namespace {

using pelkxl_reader::xlsx::legacy_strings::ContinuedRecordCursor;
using pelkxl_reader::xlsx::legacy_strings::read_xl_unicode_string;

struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    std::vector<std::size_t> continuations;
    std::string text;   // when it reads
    std::string error;  // the format error's message otherwise
    std::size_t end = 0;
};

TEST(LegacyUnicodeStrings, Table) {
    const Case cases[] = {
        {"compressed", {3, 0, 0, 'A', 'B', 'C', 'x'}, {}, "ABC", "", 6},
        {"utf-16", {2, 0, 1, 0x41, 0, 0xE9, 0}, {}, "A\xC3\xA9", "", 7},
        {"empty", {0, 0, 0}, {}, "", "", 3},
        {"empty with runs", {0, 0, 8, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8}, {}, "", "", 13},
        {"runs and phonetics", {1, 0, 0x0C, 1, 0, 3, 0, 0, 0, 'Z', 1, 2, 3, 4, 9, 9, 9}, {}, "Z", "", 17},
        // A continuation flags byte of 1 switches to two-byte units.
        {"continued wide", {4, 0, 0, 'a', 'b', 1, 'c', 0, 'd', 0}, {5}, "abcd", "", 10},
        {"continued narrow", {2, 0, 1, 'a', 0, 0, 'b'}, {5}, "ab", "", 7},
        {"two continuations at once", {2, 0, 0, 'a', 1, 0, 'b'}, {4, 5}, "ab", "", 7},
        {"continuation inside runs inserts nothing", {1, 0, 8, 1, 0, 'q', 1, 2, 3, 4}, {7}, "q", "", 10},
        {"astral pair", {2, 0, 1, 0x3D, 0xD8, 0x00, 0xDE}, {}, "\xF0\x9F\x98\x80", "", 7},
        {"leading mark kept", {2, 0, 1, 0xFF, 0xFE, 'a', 0}, {}, "\xEF\xBB\xBF" "a", "", 7},
        {"split unit", {2, 0, 1, 'a', 0, 'b', 0}, {6}, "", "odd-length UTF-16 string segment"},
        {"short count", {5, 0, 0, 'a', 'b', 'c'}, {}, "", "truncated compressed string"},
        {"short wide", {2, 0, 1, 'a', 0, 'b'}, {}, "", "truncated UTF-16 string"},
        {"no flags", {1, 0}, {}, "", "truncated XLUnicodeString"},
        {"nothing", {}, {}, "", "truncated XLUnicodeString"},
        {"run count", {1, 0, 8, 1}, {}, "", "truncated rich string runs"},
        {"runs", {1, 0, 8, 1, 0, 'a', 1, 2}, {}, "", "truncated rich string runs"},
        {"phonetic size", {1, 0, 4, 1, 0}, {}, "", "truncated phonetic string size"},
        {"phonetic data", {1, 0, 4, 9, 0, 0, 0, 'a', 1, 2}, {}, "", "truncated phonetic string data"},
        {"huge phonetic size", {1, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, {}, "", "truncated phonetic string data"},
        {"continuation flags at the end", {2, 0, 0, 'a'}, {4}, "", "truncated string continuation flags"},
        {"lone high surrogate", {1, 0, 1, 0x00, 0xD8}, {}, "", "invalid UTF-16 string"},
        {"lone low surrogate", {2, 0, 1, 0x00, 0xDC, 'a', 0}, {}, "", "invalid UTF-16 string"},
    };
    for (const Case& c : cases) {
        ContinuedRecordCursor cursor{base::ByteView(c.bytes.data(), c.bytes.size()), c.continuations};
        const auto read = read_xl_unicode_string(cursor);
        if (c.error.empty()) {
            ASSERT_TRUE(read) << c.name << ": " << read.error().to_string();
            EXPECT_EQ(*read, c.text) << c.name;
            EXPECT_EQ(cursor.position, c.end) << c.name;
        } else {
            ASSERT_FALSE(read) << c.name;
            EXPECT_EQ(read.error().to_string(), "xls BIFF8 format error: " + c.error) << c.name;
        }
    }
}

TEST(LegacyUnicodeStrings, SeveralStringsInOneRecord) {
    // Two strings, the second starting in a continuation with its own flags
    // byte only where a unit is read.
    const std::vector<unsigned char> bytes{1, 0, 0, 'x', 2, 0, 0, 'y', 1, 'z', 0};
    const std::vector<std::size_t> continuations{8};
    ContinuedRecordCursor cursor{base::ByteView(bytes.data(), bytes.size()), continuations};
    EXPECT_EQ(read_xl_unicode_string(cursor), "x");
    EXPECT_EQ(read_xl_unicode_string(cursor), "yz");
    EXPECT_EQ(cursor.position, bytes.size());
    EXPECT_EQ(cursor.next_continuation, 1u);
    EXPECT_EQ(pelkxl_reader::xlsx::sheet_services::legacy_utf16_string_error().to_string(),
              "xls BIFF8 format error: invalid UTF-16 string");
}

}  // namespace
