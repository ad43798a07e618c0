#include "pelkrender_raster/resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace pelkrender_raster::resample {

namespace {

using Result = std::expected<base::Bytes, std::string>;

// Sums of k samples per channel to their exact mean, rounded down.
void average(const std::uint64_t* sum, std::uint64_t k, std::uint8_t* out) {
    for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint8_t>(sum[c] / k);
}

// One source row averaged over tw pixels (tw < sw).
void shrink_row(base::ByteView row, std::uint32_t sw, std::uint32_t tw, std::uint8_t* out) {
    Spread spread(sw, tw);
    const std::uint8_t* p = row.data();
    for (std::uint32_t x = 0; x < tw; ++x, out += 4) {
        const std::uint64_t k = spread.next();
        std::uint64_t sum[4] = {};
        for (std::uint64_t i = 0; i < k; ++i, p += 4)
            for (int c = 0; c < 4; ++c) sum[c] += p[c];
        average(sum, k, out);
    }
}

std::uint8_t mix(double f, std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>(std::min(255.0, std::trunc((1.0 - f) * a + f * b)));
}

// Linear interpolation both ways, rows resized through a one-row cache.
Result interpolate(Rows& source, std::uint32_t sw, std::uint32_t sh, std::uint32_t tw, std::uint32_t th,
                   base::Bytes& out) {
    std::optional<std::uint32_t> cached;
    base::Bytes cache(std::size_t{tw} * 4);
    const auto scaled_row = [&](std::uint32_t y) -> std::expected<base::Bytes, std::string> {
        if (cached != y) {
            auto row = source.row(y);
            if (!row) return std::unexpected(std::move(row).error());
            const double step = double(sw) / tw;
            double u = 0;
            for (std::uint32_t x = 0; x < tw; ++x, u += step) {
                const double t = std::trunc(u);
                const auto x0 = std::min<std::uint32_t>(sw - 1, static_cast<std::uint32_t>(t));
                const auto x1 = std::min<std::uint32_t>(sw - 1, static_cast<std::uint32_t>(t) + 1);
                const double f = u - t;
                for (int c = 0; c < 4; ++c) cache[x * 4 + c] = mix(f, (*row)[x0 * 4 + c], (*row)[x1 * 4 + c]);
            }
            cached = y;
        }
        return cache;
    };
    const double step = double(sh) / th;
    double v = 0;
    const std::size_t stride = std::size_t{tw} * 4;
    for (std::uint32_t y = 0; y < th; ++y, v += step) {
        const double t = std::trunc(v);
        const auto y0 = std::min<std::uint32_t>(sh - 1, static_cast<std::uint32_t>(t));
        const auto y1 = std::min<std::uint32_t>(sh - 1, y0 + 1);
        const double f = v - t;
        auto a = scaled_row(y0);
        if (!a) return std::unexpected(std::move(a).error());
        auto b = scaled_row(y1);
        if (!b) return std::unexpected(std::move(b).error());
        std::uint8_t* o = out.data() + y * stride;
        for (std::size_t i = 0; i < stride; ++i) o[i] = mix(f, (*a)[i], (*b)[i]);
    }
    return {};
}

}  // namespace

std::expected<base::Bytes, std::string> resample(Rows& source, std::uint32_t tw, std::uint32_t th) {
    const auto [sw, sh] = source.dimensions();
    if (sw == 0 || sh == 0 || tw == 0 || th == 0) return std::unexpected(std::string("cannot resample an empty image"));
    const std::size_t stride = std::size_t{tw} * 4;
    base::Bytes out(stride * th);
    if (th >= sh && tw < sw) {
        base::Bytes averaged(stride);
        Spread copies(th, sh);
        std::uint8_t* o = out.data();
        for (std::uint32_t y = 0; y < sh; ++y) {
            auto row = source.row(y);
            if (!row) return std::unexpected(std::move(row).error());
            shrink_row(*row, sw, tw, averaged.data());
            for (std::uint64_t n = copies.next(); n > 0; --n, o += stride) std::memcpy(o, averaged.data(), stride);
        }
    } else if (th >= sh) {
        if (auto r = interpolate(source, sw, sh, tw, th, out); !r) return std::unexpected(std::move(r).error());
    } else {
        // Shorter: sums of the source rows of each output row, per sample.
        std::vector<std::uint64_t> sums(std::size_t{sw} * 4);
        Spread rows(sh, th);
        std::uint32_t y = 0;
        for (std::uint32_t ty = 0; ty < th; ++ty) {
            std::fill(sums.begin(), sums.end(), 0);
            const std::uint64_t k = rows.next();
            for (std::uint64_t i = 0; i < k; ++i, ++y) {
                auto row = source.row(y);
                if (!row) return std::unexpected(std::move(row).error());
                for (std::size_t j = 0; j < sums.size(); ++j) sums[j] += (*row)[j];
            }
            std::uint8_t* o = out.data() + ty * stride;
            if (tw < sw) {
                Spread cols(sw, tw);
                const std::uint64_t* s = sums.data();
                for (std::uint32_t x = 0; x < tw; ++x, o += 4) {
                    const std::uint64_t n = cols.next();
                    std::uint64_t sum[4] = {};
                    for (std::uint64_t i = 0; i < n; ++i, s += 4)
                        for (int c = 0; c < 4; ++c) sum[c] += s[c];
                    average(sum, n * k, o);
                }
            } else {
                Spread copies(tw, sw);
                for (std::uint32_t x = 0; x < sw; ++x) {
                    std::uint8_t px[4];
                    average(sums.data() + std::size_t{x} * 4, k, px);
                    for (std::uint64_t n = copies.next(); n > 0; --n, o += 4) std::memcpy(o, px, 4);
                }
            }
        }
    }
    auto opaque = source.finish();
    if (!opaque) return std::unexpected(std::move(opaque).error());
    if (*opaque)
        for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 255;
    return out;
}

}  // namespace pelkrender_raster::resample
