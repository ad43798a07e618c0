#include "pelkxl_writer/model/conditional.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pelkxl_writer::model::conditional {

namespace {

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
            std::size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) tmp[k++] = v[j] < v[i] ? v[j++] : v[i++];
            while (i < mid) tmp[k++] = v[i++];
            while (j < hi) tmp[k++] = v[j++];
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
