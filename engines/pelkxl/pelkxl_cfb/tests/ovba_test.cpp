#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pelkxl_cfb/ovba.hpp"

using base::Byte;
using base::Bytes;
using pelkxl_cfb::ovba::compress_ovba_chunk;
using pelkxl_cfb::ovba::compress_ovba_stream;
using pelkxl_cfb::ovba::decompress_ovba_stream;

namespace {

Bytes random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<Byte>(gen() & 0xFF);
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::uint16_t header_at(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

struct Chunk {
    std::uint16_t header;
    std::size_t start;  // of the chunk data
};

std::vector<Chunk> chunks_of(const Bytes& c) {
    std::vector<Chunk> out;
    std::size_t p = 1;
    while (p < c.size()) {
        auto h = header_at(c, p);
        out.push_back({h, p + 2});
        p += 2 + (h & 0xFFF) + 1;
    }
    EXPECT_EQ(p, c.size());
    return out;
}

constexpr std::size_t kBig = std::size_t{1} << 29;

}  // namespace

TEST(Ovba, GoldenContainers) {
    EXPECT_EQ(compress_ovba_stream({}), Bytes{0x01});
    EXPECT_EQ(compress_ovba_stream(base::as_bytes("abc")), (Bytes{0x01, 0x03, 0xB0, 0x00, 'a', 'b', 'c'}));

    // Nothing repeats: literals only, in flag groups of eight.
    EXPECT_EQ(compress_ovba_stream(base::as_bytes("abcdefghijklmnopqrstuv.")),
              (Bytes{0x01, 0x19, 0xB0, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x00, 'i', 'j',
                     'k',  'l',  'm',  'n',  'o', 'p', 0x00, 'q', 'r', 's', 't', 'u', 'v', '.'}));

    // A published sample container picks the farther of two equal matches in
    // three places; it reads back, and the compressor keeps the nearest.
    const std::string text = "#aaabcdefaaaaghijaaaaaklaaamnopqaaaaaaaaaaaarstuvwxyzaaa";
    const Bytes published{0x01, 0x2F, 0xB0, 0x00, 0x23, 0x61, 0x61, 0x61, 0x62, 0x63, 0x64, 0x65, 0x82,
                          0x66, 0x00, 0x70, 0x61, 0x67, 0x68, 0x69, 0x6A, 0x01, 0x38, 0x08, 0x61, 0x6B,
                          0x6C, 0x00, 0x30, 0x6D, 0x6E, 0x6F, 0x70, 0x06, 0x71, 0x02, 0x70, 0x04, 0x10,
                          0x72, 0x73, 0x74, 0x75, 0x76, 0x10, 0x77, 0x78, 0x79, 0x7A, 0x00, 0x3C};
    EXPECT_EQ(base::as_text(*decompress_ovba_stream(published, kBig)), text);
    Bytes nearest = published;
    nearest[28] = 0x20;  // offset 5, not 7
    nearest[38] = 0x00;
    nearest[50] = 0x2C;
    EXPECT_EQ(compress_ovba_stream(base::as_bytes(text)), nearest);

    Bytes r4096 = random_bytes(4096, 1);
    EXPECT_EQ(compress_ovba_stream(r4096), cat({{0x01, 0xFF, 0x3F}, r4096}));

    Bytes r4097 = random_bytes(4097, 2);
    EXPECT_EQ(compress_ovba_stream(r4097),
              cat({{0x01, 0xFF, 0x3F}, Bytes(r4097.begin(), r4097.begin() + 4096), {0x01, 0xB0, 0x00, r4097[4096]}}));
}

TEST(Ovba, FinalPieceTooLongForOneChunkIsSplit) {
    Bytes in = random_bytes(4095, 3);
    Bytes c = compress_ovba_stream(in);
    auto chunks = chunks_of(c);
    ASSERT_EQ(chunks.size(), 2u);
    // 3,584 literals: 448 flag bytes; 511 literals: 64 flag bytes.
    EXPECT_EQ(chunks[0].header, 0xB000 | (3584 + 448 - 1));
    EXPECT_EQ(chunks[1].header, 0xB000 | (511 + 64 - 1));
    EXPECT_EQ(*decompress_ovba_stream(c, kBig), in);
}

TEST(Ovba, RunOfOneByteGivesThreeChunks) {
    Bytes in(10000, 'x');
    Bytes c = compress_ovba_stream(in);
    auto chunks = chunks_of(c);
    ASSERT_EQ(chunks.size(), 3u);
    std::vector<std::size_t> sizes;
    for (const auto& ch : chunks) {
        EXPECT_EQ(ch.header & 0xF000, 0xB000);
        // Flag byte with three literal bits clear, then the three literals.
        EXPECT_EQ(c[ch.start] & 0x07, 0);
        EXPECT_EQ(c[ch.start + 1], 'x');
        EXPECT_EQ(c[ch.start + 2], 'x');
        EXPECT_EQ(c[ch.start + 3], 'x');
        Bytes one{0x01};
        one.insert(one.end(), c.begin() + static_cast<std::ptrdiff_t>(ch.start - 2),
                   c.begin() + static_cast<std::ptrdiff_t>(ch.start + (ch.header & 0xFFF) + 1));
        sizes.push_back(decompress_ovba_stream(one, kBig)->size());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4096, 4096, 1808}));
    EXPECT_EQ(*decompress_ovba_stream(c, kBig), in);
}

TEST(Ovba, ChunkTokens) {
    // Ties keep the nearest offset; the copy length is capped by the chunk end.
    struct Case {
        std::string in;
        Bytes want;
    };
    const std::vector<Case> cases = {
        // "aaaaaa": three literals then a copy of 3 at offset 1 (d = 3, 4 bits).
        {"aaaaaa", {0x08, 'a', 'a', 'a', 0x00, 0x00}},
        // "abcabcabc": copy of 6 at offset 3: ((3-1) << 12) | 3.
        {"abcabcabc", {0x08, 'a', 'b', 'c', 0x03, 0x20}},
        // At "bab", offset 2 matches 3 bytes: ((2-1) << 12) | 0.
        {"ababab", {0x08, 'a', 'b', 'a', 0x00, 0x10}},
        // A match of 2 is too short for a copy.
        {"abxab", {0x00, 'a', 'b', 'x', 'a', 'b'}},
        {"x", {0x00, 'x'}},
    };
    for (const auto& c : cases) EXPECT_EQ(compress_ovba_chunk(base::as_bytes(c.in)), c.want) << c.in;
}

TEST(Ovba, SampleContainersDecompress) {
    struct Case {
        Bytes container;
        std::string want;
    };
    const std::vector<Case> cases = {
        {{0x01}, ""},
        {{0x01, 0x03, 0xB0, 0x00, 'a', 'b', 'c'}, "abc"},
        // A copy longer than its offset repeats: 'a' then 72 copied bytes.
        {{0x01, 0x03, 0xB0, 0x02, 'a', 0x45, 0x00}, std::string(73, 'a')},
        // A flag byte alone at a chunk's end stands for no tokens.
        {{0x01, 0x01, 0xB0, 0x00, 'z'}, "z"},
        {{0x01, 0x09, 0xB0, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0xFF}, "abcdefgh"},
    };
    for (const auto& c : cases) {
        auto got = decompress_ovba_stream(c.container, kBig);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(base::as_text(*got), c.want);
    }
}

TEST(Ovba, RoundTrips) {
    std::vector<Bytes> inputs;
    for (std::size_t n : {1u, 2u, 3u, 4u, 100u, 3584u, 3585u, 4095u, 4096u, 4097u, 8192u, 12289u, 70000u})
        inputs.push_back(random_bytes(n, static_cast<unsigned>(n)));
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "    Cells(" + std::to_string(i % 97) + ", 1).Value = \"row " + std::to_string(i) + "\"\r\n";
    inputs.push_back(base::to_bytes(text));
    inputs.push_back(Bytes(100000, 0));
    Bytes mixed;
    for (int i = 0; i < 20000; ++i) mixed.push_back(static_cast<Byte>((i / 7) % 5 == 0 ? i : 'q'));
    inputs.push_back(mixed);
    for (const auto& in : inputs) {
        Bytes c = compress_ovba_stream(in);
        EXPECT_EQ(c, compress_ovba_stream(in));
        auto back = decompress_ovba_stream(c, in.size());
        ASSERT_TRUE(back) << back.error() << " size " << in.size();
        EXPECT_EQ(*back, in) << "size " << in.size();
    }
}

TEST(Ovba, DecompressionErrors) {
    Bytes raw_4095 = cat({{0x01, 0xFE, 0x3F}, Bytes(4095, 'r')});
    Bytes second_bad = {0x01, 0x00, 0xB0, 'a', 0x00, 0xA0, 'b'};
    struct Case {
        Bytes data;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{}, "missing compression signature"},
        {{0x02}, "invalid compression signature"},
        {{0x01, 0x00}, "truncated chunk header"},
        {second_bad, "invalid chunk signature"},
        {{0x01, 0x05, 0xB0, 0x00, 'a'}, "truncated chunk data"},
        {raw_4095, "uncompressed OVBA chunk must contain 4096 bytes"},
        {{0x01, 0x01, 0xB0, 0x01, 0x00}, "truncated copy token"},
        {{0x01, 0x02, 0xB0, 0x01, 0x00, 0x00}, "copy token before literal data"},
        // Offset 2 after one byte.
        {{0x01, 0x03, 0xB0, 0x02, 'a', 0x00, 0x10}, "copy token offset exceeds chunk output"},
    };
    for (const auto& c : cases) {
        auto got = decompress_ovba_stream(c.data, kBig);
        ASSERT_FALSE(got) << c.message;
        EXPECT_EQ(got.error(), c.message);
    }
}

TEST(Ovba, OutputLimitAtAndPastTheLimit) {
    for (const Bytes& in : {Bytes(100, 'a'), random_bytes(100, 9), random_bytes(4096, 10)}) {
        Bytes c = compress_ovba_stream(in);
        EXPECT_EQ(*decompress_ovba_stream(c, in.size()), in);
        auto over = decompress_ovba_stream(c, in.size() - 1);
        ASSERT_FALSE(over);
        EXPECT_EQ(over.error(), "OVBA decompressed output exceeds " + std::to_string(in.size() - 1) + " byte limit");
    }
    Bytes c101 = compress_ovba_stream(Bytes(101, 'b'));
    EXPECT_EQ(decompress_ovba_stream(c101, 100).error(), "OVBA decompressed output exceeds 100 byte limit");
    EXPECT_EQ(decompress_ovba_stream(Bytes{0x01, 0x01, 0xB0, 0x00, 'z'}, 0).error(),
              "OVBA decompressed output exceeds 0 byte limit");
}

TEST(Ovba, ChunkBoundAppliesToCopies) {
    // One literal, then copies of 4098 bytes at offset 1 (d >= 4096 gives 12
    // bits, 4 bits of length: 18 bytes per token) until exactly 4096 bytes.
    auto build = [](std::size_t total) {
        std::size_t produced = 1;
        std::vector<std::uint16_t> tokens;
        while (produced < total) {
            std::size_t len = 0;
            unsigned bits = 4;
            while ((std::size_t{1} << bits) < produced) ++bits;
            std::size_t max = (0xFFFFu >> bits) + 3;
            len = std::min(max, total - produced);
            if (len < 3) {
                // Back off so the last token is at least 3 long.
                tokens.back() = static_cast<std::uint16_t>(tokens.back() - (3 - len));
                produced -= 3 - len;
                len = 3;
            }
            tokens.push_back(static_cast<std::uint16_t>(len - 3));
            produced += len;
        }
        // Flag groups: the first group holds the literal and seven tokens.
        Bytes body;
        std::size_t t = 0;
        body.push_back(0xFE);
        body.push_back('a');
        for (int i = 1; i < 8 && t < tokens.size(); ++i, ++t) {
            body.push_back(static_cast<Byte>(tokens[t] & 0xFF));
            body.push_back(static_cast<Byte>(tokens[t] >> 8));
        }
        while (t < tokens.size()) {
            body.push_back(0xFF);
            for (int i = 0; i < 8 && t < tokens.size(); ++i, ++t) {
                body.push_back(static_cast<Byte>(tokens[t] & 0xFF));
                body.push_back(static_cast<Byte>(tokens[t] >> 8));
            }
        }
        Bytes c{0x01};
        auto h = static_cast<std::uint16_t>(0xB000 | (body.size() - 1));
        c.push_back(static_cast<Byte>(h & 0xFF));
        c.push_back(static_cast<Byte>(h >> 8));
        c.insert(c.end(), body.begin(), body.end());
        return c;
    };
    auto exact = decompress_ovba_stream(build(4096), kBig);
    ASSERT_TRUE(exact) << exact.error();
    EXPECT_EQ(*exact, Bytes(4096, 'a'));
    auto over = decompress_ovba_stream(build(4097), kBig);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "decompressed chunk exceeds 4096 bytes");
    // The limit is tested before each byte, the chunk bound after it.
    EXPECT_EQ(decompress_ovba_stream(build(4097), 4097).error(), "decompressed chunk exceeds 4096 bytes");
    EXPECT_EQ(decompress_ovba_stream(build(4097), 4096).error(), "OVBA decompressed output exceeds 4096 byte limit");
}
