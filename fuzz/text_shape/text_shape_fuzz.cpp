// Shaping on request with sizes, script tags, languages, features, contexts
// and Office families taken from the input: a result with one entry per glyph
// in every list, or the size and script errors, never a crash.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "pelkrender_fonts/set.hpp"
#include "pelkrender_text/shape.hpp"
#include "test_support/test_support.hpp"

namespace shape = pelkrender_text::shape;
using pelkrender_fonts::FontStyle;

namespace {

struct Reader {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | byte();
        return v;
    }
    std::string text(std::size_t len) {
        len = std::min(len, n);
        std::string s(reinterpret_cast<const char*>(p), len);
        p += len;
        n -= len;
        return s;
    }
};

constexpr std::array<std::string_view, 6> kFaces{"Liberation Sans", "Liberation Mono", "Noto Sans Arabic ExtCond",
                                                 "Noto Sans Devanagari", "Noto Sans Malayalam", "Carlito"};
constexpr std::array<const char*, 8> kTags{"kern", "liga", "init", "isol", "medi", "fina", "ccmp", "smcp"};
constexpr std::array<const char*, 6> kFamilies{"Tahoma", "Consolas", "Arial", "Kartika", "Calibri Light", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 12) return 0;
    Reader in{data, size};
    const std::uint8_t flags = in.byte();
    const FontStyle style = static_cast<FontStyle>(flags & 3);
    const auto* face = pelkrender_fonts::set::bundled_set().face(kFaces[in.byte() % kFaces.size()], style);
    if (!face) return 0;

    shape::ShapeRequest r;
    r.rtl = flags & 4;
    const std::uint8_t size_kind = in.byte();
    if (size_kind < 16) {
        const std::uint64_t bits = std::uint64_t{in.u32()} << 32 | in.u32();
        std::memcpy(&r.size, &bits, sizeof bits);
    } else {
        r.size = size_kind / 8.0;
    }
    if (flags & 8) r.script = in.text(in.byte() % 6);
    if (flags & 16) r.language = in.text(in.byte() % 12);
    const int features = in.byte() % 5;
    for (int i = 0; i < features; ++i) {
        const std::uint8_t kind = in.byte();
        hb_feature_t f{};
        f.tag = kind & 0x80 ? in.u32() : hb_tag_from_string(kTags[kind % kTags.size()], 4);
        f.value = in.byte() % 3;
        f.start = kind & 0x40 ? in.byte() : HB_FEATURE_GLOBAL_START;
        f.end = kind & 0x20 ? in.byte() : HB_FEATURE_GLOBAL_END;
        r.features.push_back(f);
    }
    r.pre_context = in.text(in.byte() % 8);
    r.post_context = in.text(in.byte() % 8);
    const char* family_choice = kFamilies[in.byte() % kFamilies.size()];
    const std::optional<std::string_view> family =
        (flags & 32) ? std::nullopt : std::optional<std::string_view>(family_choice);
    const std::string text = in.text(in.n);

    const auto out = shape::shape_requested(*face, text, r, family);
    if (!out) {
        const auto& kind = out.error().kind;
        if (std::holds_alternative<pelkrender_text::error::InvalidSize>(kind))
            test_support::check(!(std::isfinite(r.size) && r.size > 0));
        else
            test_support::check(std::holds_alternative<pelkrender_text::error::InvalidScriptTag>(kind) && r.script);
        test_support::check(!out.error().message().empty());
        return 0;
    }
    test_support::check(std::isfinite(r.size) && r.size > 0);
    const auto& g = out->glyphs;
    const std::size_t n = g.glyph_ids.size();
    test_support::check(g.advances.size() == n && g.offsets.size() == n && g.clusters.size() == n);
    for (std::uint32_t c : g.clusters) test_support::check(c < text.size() || (text.empty() && c == 0));
    return 0;
}
