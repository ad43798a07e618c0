#pragma once
// Pictures resized to whole device pixels: box averaging when shrinking,
// replication or linear interpolation when enlarging, read row by row.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "base/bytes.hpp"

namespace pelkrender_raster::resample {

// A picture read one straight-RGBA row at a time.
class Rows {
public:
    virtual ~Rows() = default;
    virtual std::pair<std::uint32_t, std::uint32_t> dimensions() const = 0;
    // Row y (width * 4 bytes); valid until the next call.
    virtual std::expected<base::ByteView, std::string> row(std::uint32_t y) = 0;
    // Called once after the last row used: whether every pixel is opaque.
    virtual std::expected<bool, std::string> finish() = 0;
};

// A decoded picture served from its buffer.
class Straight : public Rows {
public:
    Straight(base::Bytes pixels, std::uint32_t width, std::uint32_t height, bool opaque)
        : pixels_(std::move(pixels)), width_(width), height_(height), opaque_(opaque) {}
    std::pair<std::uint32_t, std::uint32_t> dimensions() const override { return {width_, height_}; }
    std::expected<base::ByteView, std::string> row(std::uint32_t y) override {
        return base::ByteView(pixels_.data() + std::size_t{y} * width_ * 4, std::size_t{width_} * 4);
    }
    std::expected<bool, std::string> finish() override { return opaque_; }

private:
    base::Bytes pixels_;
    std::uint32_t width_, height_;
    bool opaque_;
};

// Spreads n units over m > 0 slots in order: q = n / m each, one more for a
// slot once the running remainder reaches m (5 over 2: 2, 3).
class Spread {
public:
    Spread(std::uint64_t n, std::uint64_t m) : q_(n / m), r_(n % m), m_(m) {}
    std::uint64_t next() {
        acc_ += r_;
        if (acc_ >= m_) {
            acc_ -= m_;
            return q_ + 1;
        }
        return q_;
    }

private:
    std::uint64_t q_, r_, m_, acc_ = 0;
};

// The source resized to tw x th straight RGBA pixels (tw, th >= 1), or the
// source's first error.
std::expected<base::Bytes, std::string> resample(Rows& source, std::uint32_t tw, std::uint32_t th);

}  // namespace pelkrender_raster::resample
