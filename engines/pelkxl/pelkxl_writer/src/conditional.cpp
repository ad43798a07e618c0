#include "pelkxl_writer/model/conditional.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pelkxl_writer::model::conditional {

namespace {

// Bottom-up stable merge sort; a right element goes first only when it is
// strictly less, so NaN (unordered) keeps its place relative to its neighbours.
void merge_sort(std::vector<double>& v) {
    std::vector<double> tmp(v.size());
    for (std::size_t width = 1; width < v.size(); width *= 2) {
        for (std::size_t lo = 0; lo < v.size(); lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, v.size()), hi = std::min(lo + 2 * width, v.size());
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
    std::vector<double> v(values.begin(), values.end());
    merge_sort(v);
    double q = p / 100;
    if (q < 0) q = 0;
    if (q > 1) q = 1;
    if (std::isnan(q)) q = 0;
    const double x = q * double(v.size() - 1);
    const auto lo = std::size_t(std::floor(x)), hi = std::size_t(std::ceil(x));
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
