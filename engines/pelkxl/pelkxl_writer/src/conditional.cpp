#include "pelkxl_writer/model/conditional.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pelkxl_writer::model::conditional {

namespace {

// First NaN in [p, end), or end.
const double* next_nan(const double* p, const double* end) {
    while (end - p >= 4) {
        if (std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]) || std::isnan(p[3])) break;
        p += 4;
    }
    while (p != end && !std::isnan(*p)) ++p;
    return p;
}

// Stable merge of the whole of two sorted runs without NaN (right first only
// when strictly less). Two branch-free chains, one from each end, in batches
// no step of which can overrun; a checked merge finishes the middle.
void merge_all(const double* a, std::ptrdiff_t na, const double* b, std::ptrdiff_t nb, double* out) {
    std::ptrdiff_t i = 0, j = 0, ia = na - 1, jb = nb - 1;
    double* o = out;
    double* ob = out + na + nb - 1;
    for (;;) {
        const std::ptrdiff_t s = std::min({na - i, nb - j, ia + 1 - i, jb + 1 - j, (ob - o + 1) / 2});
        if (s <= 0) break;
        for (std::ptrdiff_t k = 0; k < s; ++k) {
            const double x = a[i], y = b[j];
            const bool right = y < x;
            *o++ = right ? y : x;
            j += right;
            i += !right;
            const double xb = a[ia], yb = b[jb];
            const bool left = xb > yb;
            *ob-- = left ? xb : yb;
            ia -= left;
            jb -= !left;
        }
    }
    while (i <= ia && j <= jb) *o++ = b[j] < a[i] ? b[j++] : a[i++];
    o = std::copy(a + i, a + ia + 1, o);
    std::copy(b + j, b + jb + 1, o);
}

// Merges the runs [a, a_end) and [b, b_end) into out as a stable merge in
// which the right element goes first only when it is strictly less: a NaN at
// the head of the left run goes at once, one at the head of the right run lets
// the whole rest of the left run go first. Between NaNs both runs are sorted,
// so each stretch is a merge of whole sorted pieces: the left stretch with the
// right elements below its last value, or the right stretch with the left
// elements up to its last value.
void merge_runs(const double* a, const double* a_end, const double* b, const double* b_end, double* out) {
    while (a != a_end && b != b_end) {
        if (std::isnan(*b)) break;
        if (std::isnan(*a)) {
            *out++ = *a++;
            continue;
        }
        const double* ea = next_nan(a, a_end);
        const double* eb = next_nan(b, b_end);
        const double a_last = ea[-1], b_last = eb[-1];
        if (!(b_last < a_last)) {
            const double* m = std::lower_bound(b, eb, a_last);
            merge_all(a, ea - a, b, m - b, out);
            out += (ea - a) + (m - b);
            a = ea;
            b = m;
        } else {
            const double* m = std::upper_bound(a, ea, b_last);
            merge_all(a, m - a, b, eb - b, out);
            out += (m - a) + (eb - b);
            a = m;
            b = eb;
        }
    }
    out = std::copy(a, a_end, out);
    std::copy(b, b_end, out);
}

// Stable merge sort in which a right element goes first only when it is
// strictly less, so NaN (unordered) counts as equal to everything: insertion
// sort of blocks of 32, then bottom-up merges.
void merge_sort(std::vector<double>& v) {
    constexpr std::size_t kBlock = 32;
    const std::size_t n = v.size();
    for (std::size_t lo = 0; lo < n; lo += kBlock) {
        const std::size_t hi = std::min(lo + kBlock, n);
        for (std::size_t i = lo + 1; i < hi; ++i) {
            const double x = v[i];
            std::size_t j = i;
            while (j > lo && x < v[j - 1]) {
                v[j] = v[j - 1];
                --j;
            }
            v[j] = x;
        }
    }
    std::vector<double> tmp(n);
    for (std::size_t width = kBlock; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            merge_runs(v.data() + lo, v.data() + mid, v.data() + mid, v.data() + hi, tmp.data() + lo);
        }
        v.swap(tmp);
    }
}

}  // namespace

double percentile(std::span<const double> values, double p) {
    if (values.empty()) return 0;
    double q = p / 100;
    if (q < 0) q = 0;
    if (q > 1) q = 1;
    if (std::isnan(q)) q = 0;
    const double x = q * double(values.size() - 1);
    const auto lo = std::size_t(std::floor(x)), hi = std::size_t(std::ceil(x));
    std::vector<double> v(values.begin(), values.end());
    const bool has_nan = std::any_of(v.begin(), v.end(), [](double d) { return std::isnan(d); });
    if (!has_nan) {
        // Without NaN the order is total: selecting the two ranks gives the
        // values of the sorted list (0 and -0 may trade places, which the
        // interpolation cannot show: its result is never -0).
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(lo), v.end());
        const double a = v[lo];
        const double b = hi == lo ? a : *std::min_element(v.begin() + std::ptrdiff_t(lo) + 1, v.end());
        return a + (x - double(lo)) * (b - a);
    }
    merge_sort(v);
    return v[lo] + (x - double(lo)) * (v[hi] - v[lo]);
}

std::optional<std::uint32_t> standard_icon_set_length(std::string_view name) {
    static constexpr std::pair<std::string_view, std::uint32_t> kSets[] = {
        {"3Arrows", 3},  {"3ArrowsGray", 3}, {"3Flags", 3},     {"3TrafficLights1", 3}, {"3TrafficLights2", 3},
        {"3Signs", 3},   {"3Symbols", 3},    {"3Symbols2", 3},  {"3Stars", 3},          {"3Triangles", 3},
        {"4Arrows", 4},  {"4ArrowsGray", 4}, {"4RedToBlack", 4}, {"4Rating", 4},        {"4TrafficLights", 4},
        {"5Arrows", 5},  {"5ArrowsGray", 5}, {"5Rating", 5},    {"5Quarters", 5},       {"5Boxes", 5},
    };
    for (const auto& [n, count] : kSets)
        if (n == name) return count;
    return std::nullopt;
}

}  // namespace pelkxl_writer::model::conditional
