// The merge checked against Clipper and Boost.Geometry on random polygon sets:
// the same total area (exact when no crossing needs snapping) and the same
// number of simple loops as Boost's valid polygons (Clipper's ring count is
// no oracle: it joins separate pieces by zero-width bridges and leaves rings
// of zero area).
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <boost/geometry/multi/geometries/multi_polygon.hpp>
#include <gtest/gtest.h>
#include <polyclipping/clipper.hpp>

#include "pelkrender_geometry/boolean.hpp"

namespace {

using namespace pelkrender_geometry::boolean;
using namespace pelkrender_geometry::path_json;
namespace cl = ClipperLib;
namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint>;
using BMulti = bg::model::multi_polygon<BPolygon>;

using Ring = std::vector<std::pair<std::int64_t, std::int64_t>>;
struct Input {
    std::vector<Ring> rings;
    bool even_odd = false;
};

Subpath subpath_of(const Ring& r) {
    Subpath s{true, {}};
    for (std::size_t i = 0; i < r.size(); ++i) {
        Point p{static_cast<double>(r[i].first), static_cast<double>(r[i].second)};
        if (i == 0)
            s.segments.push_back(M{p});
        else
            s.segments.push_back(L{p});
    }
    return s;
}

cl::Paths clipper_paths(const Input& in) {
    cl::Paths out;
    for (const auto& r : in.rings) {
        cl::Path p;
        for (auto [x, y] : r) p.push_back(cl::IntPoint(x, y));
        out.push_back(p);
    }
    return out;
}

cl::Paths clip(const cl::Paths& a, const cl::Paths& b, cl::ClipType type, cl::PolyFillType fa = cl::pftNonZero,
               cl::PolyFillType fb = cl::pftNonZero) {
    cl::Clipper c;
    c.StrictlySimple(true);
    c.AddPaths(a, cl::ptSubject, true);
    if (!b.empty()) c.AddPaths(b, cl::ptClip, true);
    cl::Paths out;
    c.Execute(type, out, fa, fb);
    return out;
}

double clipper_area(const cl::Paths& paths) {
    double a = 0;
    for (const auto& p : paths) a += cl::Area(p);
    return std::fabs(a);
}

struct Result {
    double area = 0;
    std::size_t rings = 0;
};

// Simple loops of a ring that may pass one point more than once (where a
// region touches itself our ring goes on; a valid polygon starts a new ring).
std::size_t simple_loops(const std::vector<Point>& ring) {
    std::size_t loops = 0;
    std::vector<Point> stack;
    for (Point p : ring) {
        for (std::size_t i = 0; i < stack.size(); ++i) {
            if (stack[i] == p) {
                ++loops;
                stack.resize(i);
                break;
            }
        }
        stack.push_back(p);
    }
    return loops + 1;
}

// What Clipper gives for the merge of the inputs in `mode`.
Result clipper_merge(const std::vector<Input>& inputs, MergeMode mode) {
    std::vector<cl::Paths> norm;
    for (const auto& in : inputs)
        norm.push_back(clip(clipper_paths(in), {}, cl::ctUnion, in.even_odd ? cl::pftEvenOdd : cl::pftNonZero));
    cl::Paths acc = norm[0];
    for (std::size_t i = 1; i < norm.size(); ++i) {
        switch (mode) {
            case MergeMode::Union: acc = clip(acc, norm[i], cl::ctUnion); break;
            case MergeMode::Intersect: acc = clip(acc, norm[i], cl::ctIntersection); break;
            case MergeMode::Combine: acc = clip(acc, norm[i], cl::ctXor); break;
            default: break;
        }
    }
    if (mode == MergeMode::Subtract) {
        cl::Paths others;
        for (std::size_t i = 1; i < norm.size(); ++i) others = clip(others, norm[i], cl::ctUnion);
        acc = others.empty() ? clip(acc, {}, cl::ctUnion) : clip(acc, others, cl::ctDifference);
    }
    return {clipper_area(acc), acc.size()};
}

std::optional<Result> our_merge(const std::vector<Input>& inputs, MergeMode mode) {
    std::vector<MergeInput> in;
    for (const auto& i : inputs) {
        MergeInput m{Path{}, i.even_odd};
        for (const auto& r : i.rings) m.path.subpaths.push_back(subpath_of(r));
        in.push_back(std::move(m));
    }
    auto r = merge(in, mode);
    if (!r) {
        EXPECT_EQ(r.error(), BooleanError::empty());
        return std::nullopt;
    }
    Result out;
    for (const auto& p : *r) {
        for (const auto& s : p.subpaths) {
            std::vector<Point> pts;
            for (std::size_t i = 0; i < s.segments.size(); ++i)
                pts.push_back(i == 0 ? std::get<M>(s.segments[i]).p : std::get<L>(s.segments[i]).p);
            out.rings += simple_loops(pts);
            double a = 0;
            for (std::size_t i = 0; i < s.segments.size(); ++i) {
                Point u = i == 0 ? std::get<M>(s.segments[i]).p : std::get<L>(s.segments[i]).p;
                const auto& n = s.segments[(i + 1) % s.segments.size()];
                Point v = (i + 1) % s.segments.size() == 0 ? std::get<M>(n).p : std::get<L>(n).p;
                a += u.x * v.y - u.y * v.x;
            }
            out.area += a / 2;
        }
    }
    return out;
}

Ring rect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, bool reversed) {
    Ring r{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    if (reversed) std::reverse(r.begin(), r.end());
    return r;
}

// Axis-parallel rings on a small grid: rectangles in either direction, some
// inside others (holes), and figure eights touching at one corner.
std::vector<Input> random_rectilinear(std::mt19937& rng) {
    std::uniform_int_distribution<int> c(0, 40), count(1, 4), kind(0, 5);
    std::vector<Input> inputs(std::uniform_int_distribution<int>(2, 4)(rng));
    for (auto& in : inputs) {
        in.even_odd = kind(rng) == 0;
        int n = count(rng);
        for (int k = 0; k < n; ++k) {
            std::int64_t x0 = c(rng), y0 = c(rng), x1 = x0 + 1 + c(rng) / 2, y1 = y0 + 1 + c(rng) / 2;
            int t = kind(rng);
            if (t == 5) {
                std::int64_t x2 = x1 + (x1 - x0), y2 = y1 + (y1 - y0);
                in.rings.push_back({{x0, y0}, {x1, y0}, {x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}, {x0, y1}});
            } else {
                in.rings.push_back(rect(x0, y0, x1, y1, t == 4));
            }
        }
    }
    return inputs;
}

TEST(MergeOracle, RectilinearSetsMatchClipperAreaExactly) {
    std::mt19937 rng(12345);
    for (int iter = 0; iter < 300; ++iter) {
        auto inputs = random_rectilinear(rng);
        for (MergeMode mode : {MergeMode::Union, MergeMode::Intersect, MergeMode::Subtract, MergeMode::Combine}) {
            Result want = clipper_merge(inputs, mode);
            auto got = our_merge(inputs, mode);
            if (!got) {
                EXPECT_EQ(want.area, 0) << iter << " " << base::wire::name(mode);
                continue;
            }
            EXPECT_EQ(got->area, want.area) << iter << " " << base::wire::name(mode);
        }
    }
}

TEST(MergeOracle, CrossingPolygonsMatchClipperWithinSnapping) {
    std::mt19937 rng(777);
    std::uniform_int_distribution<std::int64_t> c(0, 1000000);
    for (int iter = 0; iter < 100; ++iter) {
        std::vector<Input> inputs(3);
        double perimeter = 0;
        for (auto& in : inputs) {
            Ring r;
            for (int k = 0; k < 5; ++k) r.push_back({c(rng), c(rng)});
            for (std::size_t k = 0; k < r.size(); ++k) {
                auto [x0, y0] = r[k];
                auto [x1, y1] = r[(k + 1) % r.size()];
                perimeter += std::hypot(double(x1 - x0), double(y1 - y0));
            }
            in.rings.push_back(r);
        }
        for (MergeMode mode : {MergeMode::Union, MergeMode::Intersect, MergeMode::Subtract, MergeMode::Combine}) {
            Result want = clipper_merge(inputs, mode);
            auto got = our_merge(inputs, mode);
            double area = got ? got->area : 0;
            // Every snapped point moves less than one unit along edges of the inputs.
            EXPECT_NEAR(area, want.area, perimeter) << iter << " " << base::wire::name(mode);
        }
    }
}

BMulti boost_input(const Input& in) {
    BMulti acc;
    for (const auto& r : in.rings) {
        BPolygon p;
        for (auto [x, y] : r) bg::append(p.outer(), BPoint(double(x), double(y)));
        bg::correct(p);
        BMulti next;
        bg::union_(acc, p, next);
        acc = std::move(next);
    }
    return acc;
}

TEST(MergeOracle, TwoRectangleSetsMatchBoostGeometry) {
    std::mt19937 rng(4242);
    std::uniform_int_distribution<int> c(0, 40), count(1, 4);
    for (int iter = 0; iter < 200; ++iter) {
        std::vector<Input> inputs(2);
        for (auto& in : inputs) {
            int n = count(rng);
            for (int k = 0; k < n; ++k) {
                std::int64_t x0 = c(rng), y0 = c(rng);
                in.rings.push_back(rect(x0, y0, x0 + 1 + c(rng) / 2, y0 + 1 + c(rng) / 2, false));
            }
        }
        BMulti a = boost_input(inputs[0]), b = boost_input(inputs[1]);
        struct Op {
            MergeMode mode;
            BMulti out;
        };
        std::vector<Op> ops(4);
        ops[0].mode = MergeMode::Union;
        bg::union_(a, b, ops[0].out);
        ops[1].mode = MergeMode::Intersect;
        bg::intersection(a, b, ops[1].out);
        ops[2].mode = MergeMode::Subtract;
        bg::difference(a, b, ops[2].out);
        ops[3].mode = MergeMode::Combine;
        bg::sym_difference(a, b, ops[3].out);
        for (const auto& op : ops) {
            auto got = our_merge(inputs, op.mode);
            std::size_t rings = 0;
            for (const auto& poly : op.out) rings += 1 + poly.inners().size();
            EXPECT_EQ(got ? got->area : 0.0, bg::area(op.out)) << iter << " " << base::wire::name(op.mode);
            EXPECT_EQ(got ? got->rings : 0, rings) << iter << " " << base::wire::name(op.mode);
        }
    }
}

}  // namespace
