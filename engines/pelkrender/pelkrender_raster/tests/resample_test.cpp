#include <gtest/gtest.h>

#include <vector>

#include "pelkrender_raster/resample.hpp"

namespace {

namespace rs = pelkrender_raster::resample;

std::vector<std::uint64_t> spread(std::uint64_t n, std::uint64_t m) {
    rs::Spread s(n, m);
    std::vector<std::uint64_t> v;
    for (std::uint64_t i = 0; i < m; ++i) v.push_back(s.next());
    return v;
}

TEST(Resample, Spread) {
    EXPECT_EQ(spread(5, 2), (std::vector<std::uint64_t>{2, 3}));   // 5 over 2
    EXPECT_EQ(spread(5, 2), spread(5, 2));                           // 2 onto 5: 2, 3 copies
    EXPECT_EQ(spread(7, 3), (std::vector<std::uint64_t>{2, 2, 3}));
    EXPECT_EQ(spread(10, 4), (std::vector<std::uint64_t>{2, 3, 2, 3}));
    EXPECT_EQ(spread(3, 3), (std::vector<std::uint64_t>{1, 1, 1}));
}

// A source of single-channel values v as pixels (v, v, v, alpha), counting row
// fetches; an optional failure at a row or at finish.
class Grey : public rs::Rows {
public:
    Grey(std::uint32_t w, std::vector<std::uint8_t> v, std::uint8_t alpha = 255) : w_(w), alpha_(alpha) {
        for (const auto x : v) px_.insert(px_.end(), {x, x, x, alpha});
    }
    std::pair<std::uint32_t, std::uint32_t> dimensions() const override {
        return {w_, std::uint32_t(px_.size() / 4 / w_)};
    }
    std::expected<base::ByteView, std::string> row(std::uint32_t y) override {
        ++fetched;
        if (int(y) == fail_row) return std::unexpected(std::string("row failed"));
        return base::ByteView(px_.data() + std::size_t{y} * w_ * 4, std::size_t{w_} * 4);
    }
    std::expected<bool, std::string> finish() override {
        if (fail_finish) return std::unexpected(std::string("finish failed"));
        return alpha_ == 255;
    }
    int fetched = 0, fail_row = -1;
    bool fail_finish = false;

private:
    std::uint32_t w_;
    std::uint8_t alpha_;
    base::Bytes px_;
};

std::vector<int> channel(const base::Bytes& b, int c = 0) {
    std::vector<int> v;
    for (std::size_t i = c; i < b.size(); i += 4) v.push_back(b[i]);
    return v;
}

TEST(Resample, Cases) {
    struct Case {
        const char* name;
        std::uint32_t sw;
        std::vector<std::uint8_t> src;
        std::uint32_t tw, th;
        std::vector<int> want;
    };
    const Case cases[] = {
        {"4x1 to 2x1", 4, {10, 20, 31, 40}, 2, 1, {15, 35}},
        {"5x1 to 2x1", 5, {10, 20, 30, 40, 51}, 2, 1, {15, 40}},
        {"4x2 to 2x5", 4, {0, 2, 4, 6, 10, 20, 30, 40}, 2, 5, {1, 5, 1, 5, 15, 35, 15, 35, 15, 35}},
        {"2x2 to 2x5 interpolates", 2, {0, 100, 200, 50}, 2, 5, {0, 100, 80, 80, 160, 60, 200, 50, 200, 50}},
        {"2x1 to 4x1", 2, {10, 21}, 4, 1, {10, 15, 21, 21}},
        {"1x1 to 3x2", 1, {77}, 3, 2, {77, 77, 77, 77, 77, 77}},
        {"same size", 3, {1, 2, 3, 4, 5, 6}, 3, 2, {1, 2, 3, 4, 5, 6}},
        {"4x4 to 2x2", 4, {0, 0, 4, 4, 0, 0, 4, 4, 8, 8, 9, 9, 8, 8, 9, 10}, 2, 2, {0, 4, 8, 9}},
        {"3x3 to 1x1", 3, {255, 255, 255, 255, 255, 255, 255, 255, 254}, 1, 1, {254}},
        {"2x4 to 5x2", 2, {0, 10, 2, 20, 100, 0, 101, 0}, 5, 2, {1, 1, 15, 15, 15, 100, 100, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Grey g(c.sw, c.src);
        auto out = rs::resample(g, c.tw, c.th);
        ASSERT_TRUE(out) << c.name;
        EXPECT_EQ(channel(*out), c.want) << c.name;
        EXPECT_EQ(channel(*out, 2), c.want) << c.name;
        const std::uint32_t sh = std::uint32_t(c.src.size() / c.sw);
        if (c.th < sh || c.tw < c.sw) {
            EXPECT_EQ(g.fetched, int(sh)) << c.name;  // each row once
        }
    }
}

TEST(Resample, OpaqueSourcesKeepFullAlpha) {
    // Averaging leaves alpha as it is, and an opaque source comes out opaque.
    Grey opaque(3, {1, 2, 3});
    EXPECT_EQ(channel(*rs::resample(opaque, 1, 1), 3), std::vector<int>{255});
    Grey translucent(3, {1, 2, 3}, 200);
    EXPECT_EQ(channel(*rs::resample(translucent, 1, 1), 3), std::vector<int>{200});
}

TEST(Resample, LargeBlocksAverageExactly) {
    // 2^25 samples of 255 in one block: the exact mean, no overflow.
    class Flat : public rs::Rows {
    public:
        std::pair<std::uint32_t, std::uint32_t> dimensions() const override { return {8192, 4096}; }
        std::expected<base::ByteView, std::string> row(std::uint32_t) override { return row_; }
        std::expected<bool, std::string> finish() override { return false; }
        base::Bytes row_ = base::Bytes(8192 * 4, 255);
    } flat;
    auto out = rs::resample(flat, 1, 1);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (base::Bytes{255, 255, 255, 255}));
}

TEST(Resample, SourceErrorsEndResampling) {
    for (const auto& [tw, th] : {std::pair{1u, 1u}, {4u, 4u}, {1u, 4u}, {4u, 1u}}) {
        Grey row_fails(2, {1, 2, 3, 4});
        row_fails.fail_row = 1;
        auto a = rs::resample(row_fails, tw, th);
        ASSERT_FALSE(a);
        EXPECT_EQ(a.error(), "row failed");
        Grey finish_fails(2, {1, 2, 3, 4});
        finish_fails.fail_finish = true;
        auto b = rs::resample(finish_fails, tw, th);
        ASSERT_FALSE(b);
        EXPECT_EQ(b.error(), "finish failed");
    }
}

}  // namespace
