// Union of outlines: 64 overlapping outlines of 200 cubic curves each, and two
// polygons of 10,000 edges each; beside Clipper's union of the same polygons
// (the curves flattened by our flattening) in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include <polyclipping/clipper.hpp>

#include "pelkrender_geometry/boolean.hpp"

namespace {

using namespace pelkrender_geometry;
using namespace pelkrender_geometry::path_json;

// A wobbly closed outline around (cx, cy) of n cubic curves.
Subpath curved(double cx, double cy, double r, int n, int seed) {
    auto at = [&](int i) {
        double a = 2 * std::numbers::pi * i / n;
        double rr = r * (1 + 0.15 * std::sin(a * (3 + seed % 5) + seed));
        return Point{cx + rr * std::cos(a), cy + rr * std::sin(a)};
    };
    Subpath s{true, {M{at(0)}}};
    for (int i = 0; i < n; ++i) {
        Point p0 = at(i), p1 = at(i + 1);
        Point c1{p0.x + (p1.x - p0.x) / 3 - (p1.y - p0.y) / 6, p0.y + (p1.y - p0.y) / 3 + (p1.x - p0.x) / 6};
        Point c2{p0.x + 2 * (p1.x - p0.x) / 3 - (p1.y - p0.y) / 6, p0.y + 2 * (p1.y - p0.y) / 3 + (p1.x - p0.x) / 6};
        s.segments.push_back(C{c1, c2, p1});
    }
    return s;
}

// A wavy ring polygon of n edges.
Subpath star(double cx, double cy, double r, int n) {
    Subpath s{true, {}};
    for (int i = 0; i < n; ++i) {
        double a = 2 * std::numbers::pi * i / n;
        double rr = r * (1 + 0.1 * std::sin(12 * a));
        Point p{std::round(cx + rr * std::cos(a)), std::round(cy + rr * std::sin(a))};
        if (i == 0)
            s.segments.push_back(M{p});
        else
            s.segments.push_back(L{p});
    }
    return s;
}

std::vector<boolean::MergeInput> curved_inputs() {
    std::vector<boolean::MergeInput> in;
    for (int i = 0; i < 64; ++i)
        in.push_back({Path{0, 0, {curved(2e6 + 4e5 * (i % 8), 2e6 + 4e5 * (i / 8), 1e6, 200, i)}}, false});
    return in;
}

std::vector<boolean::MergeInput> star_inputs() {
    return {{Path{0, 0, {star(5e6, 5e6, 4e6, 10000)}}, false}, {Path{0, 0, {star(6e6, 5.5e6, 4e6, 10000)}}, false}};
}

ClipperLib::Paths clipper_paths(const std::vector<boolean::MergeInput>& in) {
    ClipperLib::Paths out;
    for (const auto& m : in)
        for (const auto& s : m.path.subpaths) {
            ClipperLib::Path p;
            for (auto q : boolean::flatten(s)) p.push_back(ClipperLib::IntPoint(q.x, q.y));
            out.push_back(std::move(p));
        }
    return out;
}

void run_merge(benchmark::State& state, const std::vector<boolean::MergeInput>& in) {
    std::size_t edges = 0;
    for (const auto& m : in)
        for (const auto& s : m.path.subpaths) edges += boolean::flatten(s).size();
    for (auto _ : state) {
        auto r = boolean::merge(in, boolean::MergeMode::Union);
        if (!r) state.SkipWithError(r.error().to_string().c_str());
        benchmark::DoNotOptimize(r);
    }
    state.counters["edges"] = static_cast<double>(edges);
}

void run_clipper(benchmark::State& state, const std::vector<boolean::MergeInput>& in) {
    ClipperLib::Paths paths = clipper_paths(in);
    for (auto _ : state) {
        // Each outline by its own non-zero rule, then all united: one union.
        ClipperLib::Clipper c;
        c.AddPaths(paths, ClipperLib::ptSubject, true);
        ClipperLib::Paths out;
        c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        benchmark::DoNotOptimize(out);
    }
}

void BM_UnionCurves(benchmark::State& state) { run_merge(state, curved_inputs()); }
void BM_UnionCurvesClipper(benchmark::State& state) { run_clipper(state, curved_inputs()); }
void BM_UnionPolygons(benchmark::State& state) { run_merge(state, star_inputs()); }
void BM_UnionPolygonsClipper(benchmark::State& state) { run_clipper(state, star_inputs()); }

BENCHMARK(BM_UnionCurves)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnionCurvesClipper)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnionPolygons)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnionPolygonsClipper)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
