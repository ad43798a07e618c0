#include "pelkrender_fonts/embedded.hpp"

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "pelkrender_fonts/manifest.hpp"
#include "pelkrender_fonts/reader.hpp"

namespace pelkrender_fonts::embedded {
namespace {

constexpr std::string_view kRegular = "NotoSerifCJKjp-Subset-Regular.otf.br";
constexpr std::string_view kBold = "NotoSerifCJKjp-Subset-Bold.otf.br";

base::Bytes compress(const base::Bytes& in) {
    base::Bytes out(BrotliEncoderMaxCompressedSize(in.size()));
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, in.size(), in.data(), &size, out.data()));
    out.resize(size);
    return out;
}

TEST(EmbeddedTest, NamesAreMatchedExactly) {
    const bool decoded[] = {is_decoded(0), is_decoded(1)};  // false in a fresh process
    ASSERT_TRUE(embedded_font_file("Carlito-Regular.ttf"));
    ASSERT_TRUE(embedded_font_file("STIXTwoMath-Regular.otf"));
    for (std::string_view name : {"carlito-regular.ttf", "Carlito-Regular", "Carlito-Regular.ttf ", "",
                                  "fonts/Carlito-Regular.ttf", "/Carlito-Regular.ttf",
                                  "NotoSerifCJKjp-Subset-Regular.otf", "notoserifcjkjp-subset-regular.otf.br",
                                  "licenses/Carlito-OFL.txt"}) {
        EXPECT_FALSE(embedded_font_file(name)) << name;
    }
    EXPECT_EQ(is_decoded(0), decoded[0]);
    EXPECT_EQ(is_decoded(1), decoded[1]);
}

TEST(EmbeddedTest, EveryManifestFileIsEmbeddedAndReads) {
    const bool decoded = is_decoded(0);
    auto m = manifest::font_manifest();
    ASSERT_TRUE(m) << m.error().to_string();
    std::vector<std::string> files;
    for (const auto& f : m->get().faces) files.push_back(f.file);
    for (const auto& f : m->get().approximate_faces) files.push_back(f.file);
    for (const auto& f : m->get().script_faces)
        if (f.script != Script::Cjk) files.push_back(f.file);
    for (const auto& f : m->get().encoding_faces) files.push_back(f.file);
    for (const auto& f : m->get().math_faces) files.push_back(f.file);
    std::set<std::string> distinct(files.begin(), files.end());
    EXPECT_EQ(distinct.size(), files.size());
    EXPECT_EQ(files.size(), file_count());
    for (const auto& name : files) {
        auto bytes = embedded_font_file(name);
        ASSERT_TRUE(bytes) << name;
        auto font = reader::FontReader::parse(*bytes, 0);
        EXPECT_TRUE(font) << name;
    }
    EXPECT_EQ(is_decoded(0), decoded);  // nothing is decompressed by plain lookups
}

TEST(EmbeddedTest, ACompressedFileIsDecodedOnceForConcurrentRequests) {
    std::vector<const std::uint8_t*> seen(8);
    std::vector<std::size_t> sizes(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            auto b = embedded_font_file(kBold);
            seen[i] = b ? b->data() : nullptr;
            sizes[i] = b ? b->size() : 0;
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) {
        ASSERT_NE(seen[i], nullptr);
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(sizes[i], sizes[0]);
    }
    EXPECT_TRUE(is_decoded(1));
    auto font = reader::FontReader::parse(std::span<const std::uint8_t>(seen[0], sizes[0]), 0);
    ASSERT_TRUE(font);
    EXPECT_NE(font->glyph_index(0x6587).value_or(0), 0u);
    EXPECT_EQ(embedded_font_file(kBold)->data(), seen[0]);
}

TEST(EmbeddedTest, DecodesStreamsOfAnyLength) {
    base::Bytes data(100000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 7919) >> 5);
    base::Bytes packed = compress(data);
    // Longer than the expected length: returned whole; an empty stream decodes to nothing.
    for (std::size_t expected : {std::size_t{0}, std::size_t{10}, data.size(), data.size() * 2}) {
        auto out = decode_brotli(packed, expected);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(*out, data);
    }
    auto empty = decode_brotli(compress({}), 16);
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->empty());
}

TEST(EmbeddedTest, BrokenStreamsFail) {
    base::Bytes data(20000, 'a');
    base::Bytes packed = compress(data);
    base::Bytes cut(packed.begin(), packed.begin() + packed.size() / 2);
    auto truncated = decode_brotli(cut, 0);
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error(), "the input ends before the stream");
    EXPECT_FALSE(decode_brotli({}, 0));
    base::Bytes garbage{0xff, 0xff, 0xff, 0xff, 0x00, 0x12};
    auto bad = decode_brotli(garbage, 0);
    ASSERT_FALSE(bad);
    EXPECT_FALSE(bad.error().empty());
    // Bytes after the end of the stream are not part of it.
    base::Bytes extra = compress(data);
    extra.push_back(0);
    auto more = decode_brotli(extra, 0);
    ASSERT_TRUE(more) << more.error();
    EXPECT_EQ(*more, data);
}

TEST(EmbeddedTest, ManifestTextIsEmbedded) {
    std::string_view text = manifest_text();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.front(), '{');
    EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace pelkrender_fonts::embedded
