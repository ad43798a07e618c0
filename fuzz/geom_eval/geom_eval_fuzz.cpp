// Builds geometry definitions from the input and evaluates them: input that
// starts with '<' is read as a preset definitions document, anything else as a
// byte program of guides, paths, sites and a size (NaN, huge values and deep
// arc sweeps included). Evaluation gives finite coordinates or an error;
// lowering takes whatever evaluates.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "pelkrender_geometry/eval.hpp"
#include "pelkrender_geometry/lowering.hpp"
#include "pelkrender_geometry/presets.hpp"
#include "test_support/test_support.hpp"

using namespace pelkrender_geometry;
using test_support::check;
namespace ir = pelkrender_ir::path;

namespace {

class Bytes {
public:
    Bytes(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
    bool empty() const { return at_ >= n_; }
    std::uint8_t u8() { return at_ < n_ ? d_[at_++] : 0; }
    double f64() {
        double v = 0;
        if (at_ + 8 <= n_) std::memcpy(&v, d_ + at_, 8);
        at_ += 8;
        return v;
    }

private:
    const std::uint8_t* d_;
    std::size_t n_;
    std::size_t at_ = 0;
};

constexpr const char* kNames[] = {"a0", "a1", "g0", "g1", "g2", "w", "h", "ss", "wd2", "cd4", "3cd4", "hc", "q"};
constexpr const char* kOps[] = {"*/", "+-", "+/", "?:", "abs", "at2", "cat2", "cos", "max",
                                "min", "mod", "pin", "sat2", "sin", "sqrt", "tan", "val"};

formula::Operand operand(Bytes& b) {
    std::uint8_t k = b.u8();
    static constexpr double kSpecial[] = {0.0, -0.0, 21600000.0, 1e308, -1e308,
                                          std::numeric_limits<double>::infinity(),
                                          std::numeric_limits<double>::quiet_NaN(), 30000000.0, -5400000.0};
    if (k < 64) return {formula::Operand::Guide{kNames[k % (sizeof kNames / sizeof kNames[0])]}};
    if (k < 128) return {formula::Operand::Number{kSpecial[k % (sizeof kSpecial / sizeof kSpecial[0])]}};
    if (k < 192) return {formula::Operand::Number{static_cast<double>(k) * 100000.0 - 15000000.0}};
    return {formula::Operand::Number{b.f64()}};
}

model::Guide guide(Bytes& b, const char* name) {
    std::string text = kOps[b.u8() % 17];
    auto op = base::wire::parse<formula::Operator>(text);
    formula::Operand ops[3] = {operand(b), operand(b), operand(b)};
    return {name, formula::Formula::make(*op, ops)};
}

model::PointDef point(Bytes& b) { return {operand(b), operand(b)}; }

void check_result(const std::expected<eval::EvaluatedGeometry, eval::GeometryError>& r) {
    if (!r) {
        check(!r.error().to_string().empty());
        return;
    }
    auto fin = [](ir::Point p) { return std::isfinite(p.x) && std::isfinite(p.y); };
    for (const auto& p : r->paths) {
        for (const auto& c : p.commands) {
            if (auto* m = std::get_if<ir::MoveTo>(&c)) check(fin(m->to));
            if (auto* l = std::get_if<ir::LineTo>(&c)) check(fin(l->to));
            if (auto* q = std::get_if<ir::QuadTo>(&c)) check(fin(q->ctrl) && fin(q->to));
            if (auto* cu = std::get_if<ir::CubicTo>(&c)) check(fin(cu->ctrl1) && fin(cu->ctrl2) && fin(cu->to));
        }
    }
    for (const auto& s : r->connection_sites) check(std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.angle));
    lowering::ShapeStyle style{pelkrender_ir::paint::StrokeStyle{}, pelkrender_ir::paint::Rgba{1, 2, 3, 4},
                               pelkrender_ir::paint::Rgba{200, 100, 0, 255}};
    auto g = lowering::lower_shape_paths(r->paths, {}, style);
    check(g.ops.size() <= 2 * r->paths.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0 && data[0] == '<') {
        auto table = presets::parse_preset_definitions(std::string_view(reinterpret_cast<const char*>(data), size));
        if (!table) return 0;
        for (const auto& [name, def] : *table) check_result(eval::evaluate(def, {}, 1000, 500, 5400000));
        return 0;
    }
    Bytes b(data, size);
    model::GeometryDef def;
    std::vector<model::Guide> overrides;
    std::uint8_t counts = b.u8();
    if (counts & 1) def.av_lst.push_back(guide(b, "a0"));
    if (counts & 2) def.av_lst.push_back(guide(b, "a1"));
    if (counts & 4) overrides.push_back(guide(b, (counts & 8) ? "a0" : "zz"));
    for (const char* n : {"g0", "g1", "g2"})
        if (b.u8() & 1) def.gd_lst.push_back(guide(b, n));
    std::size_t paths = b.u8() % 4;
    for (std::size_t p = 0; p < paths; ++p) {
        model::PathDef pd;
        std::uint8_t flags = b.u8();
        if (flags & 1) pd.w = static_cast<double>(b.u8()) * 100.0;
        if (flags & 2) pd.h = static_cast<double>(b.u8()) * 100.0;
        pd.fill = static_cast<model::PathFillMode>((flags >> 2) % 6);
        pd.stroke = flags & 0x80;
        std::size_t n = b.u8() % 24;
        for (std::size_t c = 0; c < n && !b.empty(); ++c) {
            switch (b.u8() % 6) {
                case 0: pd.commands.emplace_back(model::MoveTo{point(b)}); break;
                case 1: pd.commands.emplace_back(model::LnTo{point(b)}); break;
                case 2: pd.commands.emplace_back(model::ArcTo{operand(b), operand(b), operand(b), operand(b)}); break;
                case 3: pd.commands.emplace_back(model::QuadBezTo{point(b), point(b)}); break;
                case 4: pd.commands.emplace_back(model::CubicBezTo{point(b), point(b), point(b)}); break;
                default: pd.commands.emplace_back(model::Close{}); break;
            }
        }
        def.path_lst.push_back(std::move(pd));
    }
    if (b.u8() & 1) def.cxn_lst.push_back({operand(b), operand(b), operand(b)});
    if (b.u8() & 1) def.rect = model::RectDef{operand(b), operand(b), operand(b), operand(b)};
    double w = (counts & 16) ? b.f64() : static_cast<double>(b.u8()) * 1000.0;
    double h = (counts & 32) ? b.f64() : static_cast<double>(b.u8()) * 1000.0;
    double sweep = (counts & 64) ? b.f64() : ((counts & 128) ? 1350000.0 : 5400000.0);
    check_result(eval::evaluate(def, overrides, w, h, sweep));
    return 0;
}
