#include "pelkxl_biff12/records.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using pelkxl_biff12::Records;
using pelkxl_biff12::read_record_len;

struct Item {
    bool ok;
    std::uint16_t type;
    std::vector<std::uint8_t> payload;
    std::string error;
};

std::vector<Item> drain(const std::vector<std::uint8_t>& bytes) {
    Records r{base::ByteView(bytes)};
    std::vector<Item> out;
    for (int guard = 0; guard < 100; ++guard) {
        auto n = r.next();
        if (!n) break;
        if (*n) {
            out.push_back({true, (*n)->record_type, {(*n)->payload.begin(), (*n)->payload.end()}, {}});
        } else {
            out.push_back({false, 0, {}, n->error()});
        }
    }
    return out;
}

TEST(Biff12Records, EmptySpanYieldsNothing) { EXPECT_TRUE(drain({}).empty()); }

TEST(Biff12Records, ZeroRecordWithEmptyPayload) {
    auto items = drain({0x00, 0x00});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].ok);
    EXPECT_EQ(items[0].type, 0);
    EXPECT_TRUE(items[0].payload.empty());
}

TEST(Biff12Records, TwoByteTypeAndPayloadThenNext) {
    auto items = drain({0x81, 0x01, 0x02, 0xAA, 0xBB, 0x05, 0x01, 0x7F});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].type, 129);
    EXPECT_EQ(items[0].payload, (std::vector<std::uint8_t>{0xAA, 0xBB}));
    EXPECT_EQ(items[1].type, 5);
    EXPECT_EQ(items[1].payload, (std::vector<std::uint8_t>{0x7F}));
}

TEST(Biff12Records, SecondTypeByteHighBitIgnored) {
    // 81 81: type 129 from two bytes; the next byte is the length.
    auto items = drain({0x81, 0x81, 0x01, 0xCC});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].ok);
    EXPECT_EQ(items[0].type, 129);
    EXPECT_EQ(items[0].payload, (std::vector<std::uint8_t>{0xCC}));
    // Largest type: 7F | 7F << 7.
    auto big = drain({0xFF, 0x7F, 0x00});
    ASSERT_EQ(big.size(), 1u);
    EXPECT_EQ(big[0].type, 16383);
}

TEST(Biff12Records, LengthVarints) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint32_t len;
        std::size_t end;
        const char* error;
    };
    const Case cases[] = {
        {{0x00}, 0, 1, nullptr},
        {{0x7F}, 127, 1, nullptr},
        {{0x80, 0x01}, 128, 2, nullptr},
        {{0xFF, 0xFF, 0x7F}, 2097151, 3, nullptr},
        {{0xFF, 0xFF, 0xFF, 0x7F}, 268435455, 4, nullptr},
        {{0xFF, 0xFF, 0xFF, 0x80}, 0, 4, "record length varint too long"},
        {{}, 0, 0, "unexpected end of records"},
        {{0x80}, 0, 1, "unexpected end of records"},
        {{0xFF, 0xFF, 0xFF}, 0, 3, "unexpected end of records"},
    };
    for (const auto& c : cases) {
        std::size_t pos = 0;
        auto r = read_record_len(base::ByteView(c.bytes), pos);
        if (c.error) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), c.error);
        } else {
            ASSERT_TRUE(r.has_value());
            EXPECT_EQ(*r, c.len);
        }
        EXPECT_EQ(pos, c.end);
    }
}

TEST(Biff12Records, TruncatedPayloadEndsTheStream) {
    auto items = drain({0x01, 0x05, 0xAA});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_FALSE(items[0].ok);
    EXPECT_EQ(items[0].error, "truncated record payload");
}

TEST(Biff12Records, HugeDeclaredLengthIsTruncatedNotOverflowed) {
    auto items = drain({0x01, 0xFF, 0xFF, 0xFF, 0x7F, 0x00});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].error, "truncated record payload");
}

TEST(Biff12Records, UnexpectedEndCases) {
    for (const auto& bytes : std::vector<std::vector<std::uint8_t>>{{0x80}, {0x01}, {0x81, 0x01}, {0x01, 0x80}}) {
        auto items = drain(bytes);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_FALSE(items[0].ok);
        EXPECT_EQ(items[0].error, "unexpected end of records");
    }
}

TEST(Biff12Records, VarintTooLongLeavesPositionAfterFourthByte) {
    std::vector<std::uint8_t> bytes{0x01, 0xFF, 0xFF, 0xFF, 0x80, 0x02, 0x00};
    Records r{base::ByteView(bytes)};
    auto first = r.next();
    ASSERT_TRUE(first && !*first);
    EXPECT_EQ(first->error(), "record length varint too long");
    EXPECT_EQ(r.position(), 5u);
    auto second = r.next();
    ASSERT_TRUE(second && *second);
    EXPECT_EQ((*second)->record_type, 2);
}

}  // namespace
