#pragma once
// Documents with glyph runs over the built-in font files, for the font tests.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "pelkrender_fonts/embedded.hpp"
#include "pelkrender_fonts/reader.hpp"
#include "pelkrender_ir/document.hpp"

namespace pdf_font_test {

namespace ir = pelkrender_ir;

inline base::Bytes font_file(std::string_view name) {
    const auto span = pelkrender_fonts::embedded::embedded_font_file(name);
    if (!span) return {};
    return base::Bytes(span->begin(), span->end());
}

inline ir::text::FontResource embedded(base::Bytes bytes, std::string family = "Embedded") {
    ir::text::FontResource f;
    f.family = std::move(family);
    const auto reader = pelkrender_fonts::FontReader::parse(bytes, 0);
    f.units_per_em = reader ? reader->units_per_em() : 1000;
    f.source = ir::text::EmbeddedFace{base::share(std::move(bytes)), 0};
    f.style = ir::text::font_style::Normal{};
    return f;
}

inline ir::text::FontResource named(std::string name, std::string family, std::uint16_t weight = 400,
                                    ir::text::FontStyle style = ir::text::font_style::Normal{}) {
    ir::text::FontResource f;
    f.family = std::move(family);
    f.source = ir::text::NamedFace{std::move(name)};
    f.style = style;
    f.weight = weight;
    return f;
}

inline ir::text::GlyphRun pending(std::uint32_t font, std::string text, double size = 12, ir::geometry::Point at = {72, 100}) {
    ir::text::GlyphRun run;
    run.font = ir::text::FontId{font};
    run.size = size;
    run.origin = at;
    run.text = std::move(text);
    run.shaping = ir::text::Pending{};
    run.fill = ir::paint::Paint{ir::paint::Rgba{0, 0, 0, 255}};
    return run;
}

// A shaped run; offsets are zero and clusters given.
inline ir::text::GlyphRun shaped(std::uint32_t font, std::string text, std::vector<std::uint32_t> ids,
                                 std::vector<double> advances, std::vector<std::uint32_t> clusters, double size = 10,
                                 ir::geometry::Point at = {10, 20}) {
    ir::text::GlyphRun run = pending(font, std::move(text), size, at);
    ir::text::ShapedGlyphs g;
    g.offsets.assign(ids.size(), ir::geometry::Vector{0, 0});
    g.glyph_ids = std::move(ids);
    g.advances = std::move(advances);
    g.clusters = std::move(clusters);
    run.shaping = std::move(g);
    return run;
}

inline ir::document::Document document(std::vector<ir::text::FontResource> fonts, std::vector<ir::op::Op> ops,
                                       double w = 300, double h = 200) {
    ir::document::Document doc;
    doc.fonts = std::move(fonts);
    doc.pages.push_back(ir::document::Page{{w, h}, std::nullopt, std::move(ops), {}});
    return doc;
}

}  // namespace pdf_font_test
