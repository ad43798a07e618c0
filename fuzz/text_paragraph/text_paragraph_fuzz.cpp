// Paragraphs built from texts, runs, families, fallback families, styles and
// sizes taken from the input, then lines shaped at the input's offsets and at
// the break opportunities: the run errors, or items that tile the runs and
// lines whose runs tile the line; line errors only for bad line bounds.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pelkrender_fonts/set.hpp"
#include "pelkrender_text/paragraph.hpp"
#include "test_support/random_ir.hpp"
#include "test_support/test_support.hpp"

namespace para = pelkrender_text::paragraph;
namespace error = pelkrender_text::error;
using test_support::check;

namespace {

using Reader = test_support::byte_reader::Reader;

std::uint64_t u64(Reader& in) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | in.byte();
    return v;
}

constexpr std::array<std::string_view, 12> kFamilies{
    "Liberation Sans", "Arial", "Tahoma", "Impact", "Noto Sans Arabic ExtCond", "Noto Emoji", "",
    "No Such Family", "Calibri", "Times New Roman", "Noto Sans Hebrew", "Liberation Mono"};
constexpr std::array<const char*, 5> kTags{"kern", "liga", "init", "smcp", "ccmp"};

double size_of(Reader& in) {
    const std::uint8_t kind = in.byte();
    if (kind < 8) {
        const std::uint64_t bits = u64(in);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    if (kind < 12) return -static_cast<double>(kind);
    return kind / 10.0;
}

// Runs tile `from..to` without gap or overlap, in order.
template <typename Ranges>
void check_tiles(const Ranges& ranges, std::uint64_t from, std::uint64_t to) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> r;
    for (const auto& x : ranges) r.emplace_back(x.start, x.end);
    std::sort(r.begin(), r.end());
    std::uint64_t at = from;
    for (const auto& [s, e] : r) {
        check(s == at && e > s);
        at = e;
    }
    check(at == to);
}

void check_glyphs(const para::ShapedRun& r) {
    const auto& g = r.glyphs;
    const std::size_t n = g.glyph_ids.size();
    check(g.advances.size() == n && g.offsets.size() == n && g.clusters.size() == n);
    check(r.text.size() == r.end - r.start && r.face != nullptr);
    for (std::uint32_t c : g.clusters) check(c < r.text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    Reader in{data, size};
    const std::uint8_t flags = in.byte();
    const auto direction = static_cast<pelkrender_text::bidi::BaseDirection>(flags % 3);
    const std::size_t run_count = in.byte() % 5;
    struct Spec {
        std::uint8_t cut;
        para::ParagraphRun run;
    };
    std::vector<Spec> specs;
    for (std::size_t i = 0; i < run_count; ++i) {
        Spec s;
        s.cut = in.byte();
        s.run.size = size_of(in);
        const std::uint8_t face = in.byte();
        s.run.family = std::string(kFamilies[face % kFamilies.size()]);
        s.run.style = static_cast<pelkrender_fonts::FontStyle>((face >> 4) & 3);
        s.run.generic = static_cast<pelkrender_fonts::GenericFamily>((face >> 6) % 3);
        const std::uint8_t more = in.byte();
        for (int k = 0; k < (more & 3); ++k) s.run.fallback_families.emplace_back(kFamilies[in.byte() % kFamilies.size()]);
        if (more & 4) s.run.language = (more & 8) ? "ar" : "en-US";
        if (more & 16) {
            const std::uint8_t f = in.byte();
            s.run.features.push_back(
                {hb_tag_from_string(kTags[f % kTags.size()], 4), static_cast<std::uint32_t>(f >> 7), HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
        }
        specs.push_back(std::move(s));
    }
    std::vector<std::pair<std::uint8_t, std::uint8_t>> line_specs;
    for (int i = in.byte() % 4; i > 0; --i) line_specs.emplace_back(in.byte(), in.byte());
    const std::string text(reinterpret_cast<const char*>(in.p), std::min<std::size_t>(in.n, 600));

    // Run ends: mostly in order along the text, the last at its end; raw
    // offsets when flag bit 2 is set.
    std::vector<para::ParagraphRun> runs;
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        para::ParagraphRun r = specs[i].run;
        r.start = at;
        if (flags & 4)
            r.end = specs[i].cut;
        else if (i + 1 == specs.size() && !(flags & 8))
            r.end = text.size();
        else
            r.end = at + specs[i].cut % (text.size() - at + 1);
        if (flags & 16) r.start = specs[i].cut / 2;
        at = r.end;
        runs.push_back(std::move(r));
    }

    const auto& set = pelkrender_fonts::set::bundled_set();
    auto built = para::ShapedParagraph::build(text, runs, direction, set);
    const auto valid = para::validate_runs(text, runs);
    if (!built) {
        check(!valid && valid.error().message() == built.error().message());  // NaN sizes compare unequal
        const auto& kind = built.error().kind;
        check(std::holds_alternative<error::MisplacedRun>(kind) || std::holds_alternative<error::UncoveredText>(kind) ||
              std::holds_alternative<error::NotCharBoundary>(kind) || std::holds_alternative<error::InvalidSize>(kind));
        check(!built.error().message().empty());
        return 0;
    }
    check(valid.has_value());
    const para::ShapedParagraph& p = *built;
    check(p.runs.size() == runs.size());
    check_tiles(p.items, 0, text.size());
    for (const para::ShapedRun& item : p.items) {
        check_glyphs(item);
        check(item.face_index < p.faces.size() && p.faces[item.face_index].face == item.face);
        check(item.run < runs.size() && item.start >= runs[item.run].start && item.end <= runs[item.run].end);
        check(item.script.size() == 4 && std::isfinite(item.size) && item.size > 0);
    }

    std::vector<std::pair<std::uint64_t, std::uint64_t>> lines;
    for (auto [a, b] : line_specs) lines.emplace_back(a % (text.size() + 2), b % (text.size() + 2));
    std::uint64_t start = 0;
    for (const auto& b : p.breaks) {
        if (b.offset - start > 20 || b.kind == pelkrender_text::linebreak::BreakKind::Mandatory) {
            lines.emplace_back(start, b.offset);
            start = b.offset;
        }
    }
    for (const auto& [s, e] : lines) {
        const auto line = p.shape_line(s, e);
        if (!line) {
            const auto& kind = line.error().kind;
            check(std::holds_alternative<error::NotCharBoundary>(kind) ||
                  std::holds_alternative<error::LineOutsideParagraph>(kind));
            continue;
        }
        check_tiles(line->runs, s, e);
        double width = -0.0;
        for (const para::ShapedRun& r : line->runs) {
            check_glyphs(r);
            width += r.width;
        }
        check(width == line->width || (std::isnan(width) && std::isnan(line->width)));
        if (s == e) check(line->runs.empty() && std::signbit(line->width));
    }
    return 0;
}
