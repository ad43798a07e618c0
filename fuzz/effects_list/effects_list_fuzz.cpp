// Builds an effect list of random elements and attributes from the bytes and
// reads it: plain values, never a crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pelkrender_effects/compose.hpp"

namespace {

namespace model = pelkrender_effects::model;

struct Node final : model::Element {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<Node> children;
    std::string_view local_name() const override { return name; }
    std::optional<std::string_view> attribute(std::string_view local) const override {
        for (const auto& [k, v] : attrs)
            if (k == local) return std::string_view(v);
        return std::nullopt;
    }
    std::size_t child_count() const override { return children.size(); }
    const Element& child(std::size_t i) const override { return children[i]; }
};

constexpr const char* kNames[] = {"glow", "softEdge", "outerShdw", "innerShdw", "reflection", "blur",
                                  "srgbClr", "alpha", "schemeClr", "prstShdw"};
constexpr const char* kAttrs[] = {"rad", "blurRad", "dist", "dir", "sx", "sy", "kx", "ky", "algn",
                                  "rotWithShape", "stA", "endA", "stPos", "endPos", "fadeDir", "val"};

struct Reader {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t byte() { return n ? (--n, *p++) : 0; }
    std::string text() {
        std::size_t len = byte() % 12;
        std::string s;
        while (len-- && n) s.push_back(char(byte()));
        return s;
    }
};

Node build(Reader& r, int depth) {
    Node node;
    node.name = kNames[r.byte() % std::size(kNames)];
    for (int a = r.byte() % 5; a > 0; --a) node.attrs.emplace_back(kAttrs[r.byte() % std::size(kAttrs)], r.text());
    if (depth < 3)
        for (int c = r.byte() % 4; c > 0 && r.n; --c) node.children.push_back(build(r, depth + 1));
    return node;
}

void check(double v) {
    if (!std::isfinite(v)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader r{data, size};
    Node list;
    list.name = "effectLst";
    while (r.n && list.children.size() < 64) list.children.push_back(build(r, 1));
    const auto fx = pelkrender_effects::compose::ShapeEffects::from_effect_list(list, model::srgb_child_colour);
    for (const auto& g : fx.glows)
        if (!(g.radius >= 0)) __builtin_trap();
    for (const auto& s : fx.shadows) {
        if (s.shadow.blur_rad < 0 || s.shadow.dist < 0) __builtin_trap();
        for (double v : {s.shadow.dir, s.shadow.sx, s.shadow.sy, s.shadow.kx, s.shadow.ky}) check(v);
    }
    if (fx.inner_shadow && (fx.inner_shadow->blur < 0 || fx.inner_shadow->dist < 0 || fx.inner_shadow->dir < 0))
        __builtin_trap();
    if (fx.reflection)
        for (double v : {fx.reflection->st_a, fx.reflection->end_a, fx.reflection->st_pos, fx.reflection->end_pos,
                         fx.reflection->fade_dir, fx.reflection->sx})
            check(v);
    return 0;
}
