// Merges up to 64 outlines built from the input bytes (small grids so that
// edges touch, overlap and cross; now and then curves, arcs, huge or
// non-finite values). The result is the merge's output form or an error.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "pelkrender_geometry/boolean.hpp"
#include "test_support/test_support.hpp"

using namespace pelkrender_geometry;
using namespace pelkrender_geometry::path_json;
using test_support::check;

namespace {

class Bytes {
public:
    Bytes(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
    bool empty() const { return at_ >= n_; }
    std::uint8_t u8() { return at_ < n_ ? d_[at_++] : 0; }
    double coord() {
        std::uint8_t k = u8();
        if (k < 240) return static_cast<double>(static_cast<std::int8_t>(u8())) * (k < 200 ? 1 : 1000.5);
        switch (k) {
            case 240: return 1e12;
            case 241: return -1e12;
            case 242: return 1.000001e12;
            case 243: return std::numeric_limits<double>::quiet_NaN();
            case 244: return std::numeric_limits<double>::infinity();
            case 245: return 0.5;
            case 246: return -0.5;
            default: return static_cast<double>(static_cast<std::int8_t>(u8())) * 1e9;
        }
    }
    Point point() {
        double x = coord();
        return Point{x, coord()};
    }

private:
    const std::uint8_t* d_;
    std::size_t n_;
    std::size_t at_ = 0;
};

bool near(Point p) { return std::fabs(p.x) <= 1e12 && std::fabs(p.y) <= 1e12; }

bool near(const Subpath& sub) {
    bool ok = true;
    for (const auto& s : sub.segments) for_each_point(s, [&](Point p) { ok = ok && near(p); });
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 2048) return 0;  // the overlay passes are quadratic in the edges
    Bytes b(data, size);
    auto mode = static_cast<boolean::MergeMode>(b.u8() % 5);
    std::size_t count = b.u8() % 66;
    std::vector<boolean::MergeInput> inputs(count);
    for (auto& in : inputs) {
        in.even_odd = b.u8() & 1;
        std::size_t subs = b.u8() % 4;
        for (std::size_t s = 0; s < subs; ++s) {
            std::uint8_t flags = b.u8();
            Subpath sub{true, {M{b.point()}}, static_cast<path::PathFillMode>(flags % 6), (flags & 8) != 0};
            std::size_t segs = b.u8() % 12;
            for (std::size_t k = 0; k < segs && !b.empty(); ++k) {
                switch (b.u8() % 8) {
                    case 0: sub.segments.push_back(Q{b.point(), b.point()}); break;
                    case 1: sub.segments.push_back(C{b.point(), b.point(), b.point()}); break;
                    case 2: {
                        double wr = std::fabs(b.coord()), hr = std::fabs(b.coord());
                        sub.segments.push_back(A{wr, hr, b.coord(), b.coord()});
                        break;
                    }
                    default: sub.segments.push_back(L{b.point()}); break;
                }
            }
            in.path.subpaths.push_back(std::move(sub));
        }
    }
    // Curves far out flatten into many points; keep the quadratic passes short.
    std::size_t points = 0;
    for (const auto& in : inputs) {
        if (!in.path.validate()) continue;
        for (const auto& sub : in.path.subpaths) {
            Subpath flat = replace_arcs(sub);
            if (near(flat)) points += boolean::flatten(flat).size();
        }
    }
    if (points > 3000) return 0;
    auto r = boolean::merge(inputs, mode);
    if (!r) {
        check(!r.error().to_string().empty());
        return 0;
    }
    check(mode == boolean::MergeMode::Fragment ? !r->empty() : r->size() == 1);
    for (const auto& p : *r) {
        check(p.w == 0 && p.h == 0 && !p.subpaths.empty());
        for (const auto& s : p.subpaths) {
            check(s.closed && s.stroke && s.fill == path::PathFillMode::Norm && s.segments.size() >= 3);
            check(std::holds_alternative<M>(s.segments[0]));
            for (std::size_t i = 1; i < s.segments.size(); ++i) check(std::holds_alternative<L>(s.segments[i]));
        }
    }
    return 0;
}
