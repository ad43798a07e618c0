#include "pelkrender_effects/raster.hpp"

#include <algorithm>
#include <cmath>

namespace pelkrender_effects::raster {

namespace {

constexpr std::int64_t kMaxKernelRadius = std::int64_t{1} << 20;

struct Crossing {
    double x;
    int dir;
};

}  // namespace

std::optional<PlaneFrame> plane_frame(const Bounds& b, double pad) {
    const double width_pt = (b.max_x - b.min_x) + 2.0 * pad;
    const double height_pt = (b.max_y - b.min_y) + 2.0 * pad;
    const double longer = std::max(width_pt, height_pt);
    if (!std::isfinite(longer) || !(longer > 0.0)) return std::nullopt;
    const double scale = std::min(kMaxPlaneSide / longer, kMaxScale);
    const double w = std::ceil(width_pt * scale), h = std::ceil(height_pt * scale);
    if (!(w >= 1.0) || !(h >= 1.0) || !std::isfinite(b.min_x - pad) || !std::isfinite(b.min_y - pad))
        return std::nullopt;
    return PlaneFrame{b.min_x - pad, b.min_y - pad, scale, std::uint64_t(w), std::uint64_t(h)};
}

std::vector<float> fill_coverage(const std::vector<std::vector<Point>>& polylines, std::uint64_t width,
                                 std::uint64_t height) {
    std::vector<float> values(width * height, 0.0f);
    const std::uint64_t sub_rows = height * 4;
    std::vector<std::vector<Crossing>> rows(sub_rows);
    for (const auto& line : polylines) {
        const std::size_t n = line.size();
        for (std::size_t i = 0; i < n; ++i) {
            Point a = line[i], b = line[(i + 1) % n];
            if (a.y == b.y || !std::isfinite(a.y) || !std::isfinite(b.y) || !std::isfinite(a.x) || !std::isfinite(b.x))
                continue;
            const int dir = b.y > a.y ? 1 : -1;
            if (dir < 0) std::swap(a, b);
            // Sub-rows k with a.y <= (k + 0.5) / 4 < b.y.
            const double k_first = std::max(std::ceil(a.y * 4.0 - 0.5), 0.0);
            const double k_end = std::min(std::ceil(b.y * 4.0 - 0.5), double(sub_rows));
            for (double k = k_first; k < k_end; ++k) {
                const double yc = (k + 0.5) / 4.0;
                const double x = a.x + (b.x - a.x) * (yc - a.y) / (b.y - a.y);
                rows[std::size_t(k)].push_back({x, dir});
            }
        }
    }
    for (std::uint64_t k = 0; k < sub_rows; ++k) {
        auto& row = rows[k];
        if (row.empty()) continue;
        std::sort(row.begin(), row.end(), [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
        float* out = values.data() + (k / 4) * width;
        int sum = 0;
        for (std::size_t i = 0; i + 1 < row.size(); ++i) {
            sum += row[i].dir;
            if (sum == 0) continue;
            const double x0 = std::clamp(row[i].x, 0.0, double(width));
            const double x1 = std::clamp(row[i + 1].x, 0.0, double(width));
            if (!(x1 > x0)) continue;
            const std::uint64_t first = std::uint64_t(std::floor(x0));
            const std::uint64_t last = std::min(std::uint64_t(std::ceil(x1)), width);
            for (std::uint64_t p = first; p < last; ++p) {
                const double covered = std::min(x1, double(p + 1)) - std::max(x0, double(p));
                if (covered > 0.0) out[p] += float(0.25 * covered);
            }
        }
    }
    for (float& v : values) v = std::min(v, 1.0f);
    return values;
}

void stroke_coverage(const Subpath& subpath, double w, std::vector<float>& values, std::uint64_t width,
                     std::uint64_t height) {
    const auto& pts = subpath.points;
    const std::size_t n = pts.size();
    if (n == 0 || width == 0 || height == 0 || !std::isfinite(w)) return;
    const std::size_t segments = subpath.closed ? n : n - 1;
    for (std::size_t s = 0; s < segments; ++s) {
        const Point a = pts[s], b = pts[(s + 1) % n];
        const bool first_open = !subpath.closed && s == 0;
        const bool last_open = !subpath.closed && s + 1 == segments;
        const double reach = w + 1.0;
        const double lo_x = std::min(a.x, b.x) - reach, hi_x = std::max(a.x, b.x) + reach;
        const double lo_y = std::min(a.y, b.y) - reach, hi_y = std::max(a.y, b.y) + reach;
        if (!(hi_x >= 0.0) || !(hi_y >= 0.0) || !(lo_x < double(width)) || !(lo_y < double(height))) continue;
        // Pixels whose centre lies in the widened box.
        const double fi0 = std::max(std::ceil(lo_x - 0.5), 0.0);
        const double fi1 = std::min(std::floor(hi_x - 0.5), double(width) - 1.0);
        const double fj0 = std::max(std::ceil(lo_y - 0.5), 0.0);
        const double fj1 = std::min(std::floor(hi_y - 0.5), double(height) - 1.0);
        if (!(fi1 >= fi0) || !(fj1 >= fj0)) continue;
        const auto i0 = std::uint64_t(fi0), i1 = std::uint64_t(fi1), j0 = std::uint64_t(fj0), j1 = std::uint64_t(fj1);
        const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        for (std::uint64_t j = j0; j <= j1; ++j) {
            for (std::uint64_t i = i0; i <= i1; ++i) {
                const double px = double(i) + 0.5, py = double(j) + 0.5;
                double d;
                if (len2 == 0.0) {
                    d = std::hypot(px - a.x, py - a.y);
                } else {
                    double t = ((px - a.x) * dx + (py - a.y) * dy) / len2;
                    if (first_open && t < 0.0) continue;
                    if (last_open && t > 1.0) continue;
                    t = std::clamp(t, 0.0, 1.0);
                    d = std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
                }
                const float c = float(std::min(std::max(w + 0.5 - d, 0.0), 1.0));
                float& v = values[j * width + i];
                v = std::max(v, c);
            }
        }
    }
}

void gaussian_blur(std::vector<float>& values, const PlaneFrame& frame, double sigma_points, double extent) {
    const double s = sigma_points * frame.scale;
    if (!(s >= 0.3) || !std::isfinite(s) || !std::isfinite(extent)) return;
    const std::uint64_t w = frame.width, h = frame.height;
    if (w == 0 || h == 0 || values.size() != w * h) return;
    // The kernel radius is bounded so that absurd sigmas stay cheap.
    const std::int64_t r = std::int64_t(std::min(std::max(std::ceil(extent * s), 0.0), double(kMaxKernelRadius)));
    std::vector<float> kernel(std::size_t(2 * r + 1));
    float sum = 0.0f;
    for (std::int64_t i = 0; i <= 2 * r; ++i) {
        const double d = double(i - r);
        kernel[std::size_t(i)] = float(std::exp(-(d * d) / (2.0 * s * s)));
        sum += kernel[std::size_t(i)];
    }
    for (float& k : kernel) k /= sum;
    auto zero_row = [&](const float* row) { return std::all_of(row, row + w, [](float v) { return v == 0.0f; }); };
    std::vector<float> tmp(values.size(), 0.0f);
    for (std::uint64_t y = 0; y < h; ++y) {
        const float* in = values.data() + y * w;
        if (zero_row(in)) continue;
        float* out = tmp.data() + y * w;
        for (std::int64_t x = 0; x < std::int64_t(w); ++x) {
            float acc = 0.0f;
            const std::int64_t lo = std::max<std::int64_t>(x - r, 0), hi = std::min<std::int64_t>(x + r, std::int64_t(w) - 1);
            for (std::int64_t k = lo; k <= hi; ++k) acc += in[k] * kernel[std::size_t(k - x + r)];
            out[x] = acc;
        }
    }
    // Vertical pass: rows of tmp that are all zero contribute nothing.
    std::vector<char> nonzero(h);
    for (std::uint64_t y = 0; y < h; ++y) nonzero[y] = !zero_row(tmp.data() + y * w);
    std::fill(values.begin(), values.end(), 0.0f);
    for (std::int64_t y = 0; y < std::int64_t(h); ++y) {
        float* out = values.data() + std::uint64_t(y) * w;
        const std::int64_t lo = std::max<std::int64_t>(y - r, 0), hi = std::min<std::int64_t>(y + r, std::int64_t(h) - 1);
        for (std::int64_t k = lo; k <= hi; ++k) {
            if (!nonzero[std::size_t(k)]) continue;
            const float wk = kernel[std::size_t(k - y + r)];
            const float* in = tmp.data() + std::uint64_t(k) * w;
            for (std::uint64_t x = 0; x < w; ++x) out[x] += in[x] * wk;
        }
    }
}

std::vector<float> glow_spread(const std::vector<float>& values, const PlaneFrame& frame, double radius) {
    std::vector<float> v = values;
    gaussian_blur(v, frame, 0.14 * radius, 4.0);
    for (float& x : v) x = std::min(x / 0.00083660404f, 1.0f);
    gaussian_blur(v, frame, 0.16 * radius, 4.0);
    return v;
}

std::vector<float> soft_edge_erode(const std::vector<float>& values, const PlaneFrame& frame, double radius) {
    std::vector<float> v = values;
    gaussian_blur(v, frame, 0.27 * radius, 4.0);
    for (float& x : v) x = 1.0f - std::min((1.0f - x) / 0.001523535f, 1.0f);
    gaussian_blur(v, frame, 0.334 * radius, 4.0);
    return v;
}

std::optional<base::Bytes> colourise(const std::vector<float>& values, model::Colour colour) {
    base::Bytes out(values.size() * 4);
    const float ca = float(colour >> 24 & 0xFF) / 255.0f;
    bool any = false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float a = std::round(ca * values[i] * 255.0f);
        const auto alpha = std::uint8_t(std::isnan(a) ? 0.0f : std::clamp(a, 0.0f, 255.0f));
        out[4 * i] = std::uint8_t(colour & 0xFF);
        out[4 * i + 1] = std::uint8_t(colour >> 8 & 0xFF);
        out[4 * i + 2] = std::uint8_t(colour >> 16 & 0xFF);
        out[4 * i + 3] = alpha;
        any = any || alpha != 0;
    }
    if (!any) return std::nullopt;
    return out;
}

std::optional<CoveragePlane> crop_plane(const CoveragePlane& plane, std::uint64_t pad, double min_x, double min_y,
                                        double max_x, double max_y) {
    const PlaneFrame& f = plane.frame;
    auto range = [&](double lo, double hi, double origin, std::uint64_t size) -> std::pair<std::uint64_t, std::uint64_t> {
        const double a = std::floor((lo - origin) * f.scale), b = std::ceil((hi - origin) * f.scale);
        if (!std::isfinite(a) || !std::isfinite(b)) return {0, 0};
        const double first = std::max(std::max(a, 0.0) - double(pad), 0.0);
        const double end = std::min(std::max(b, 0.0) + double(pad), double(size));
        if (!(end > first)) return {0, 0};
        return {std::uint64_t(first), std::uint64_t(end)};
    };
    const auto [x0, x1] = range(min_x, max_x, f.origin_x, f.width);
    const auto [y0, y1] = range(min_y, max_y, f.origin_y, f.height);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    CoveragePlane out{{f.origin_x + double(x0) / f.scale, f.origin_y + double(y0) / f.scale, f.scale, x1 - x0, y1 - y0},
                      {}};
    out.values.reserve((x1 - x0) * (y1 - y0));
    for (std::uint64_t y = y0; y < y1; ++y)
        out.values.insert(out.values.end(), plane.values.begin() + std::ptrdiff_t(y * f.width + x0),
                          plane.values.begin() + std::ptrdiff_t(y * f.width + x1));
    return out;
}

}  // namespace pelkrender_effects::raster
