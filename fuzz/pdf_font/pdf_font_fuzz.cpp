// Writes a document whose font resource embeds face bytes made from the input:
// the input itself, or a built-in face with input-chosen bytes overwritten
// (and, in the third form, one table renamed 'CFF2'). Painting always
// succeeds; a face that cannot be used is reported as a "font" omission.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pelkrender_fonts/embedded.hpp"
#include "pelkrender_ir/document.hpp"
#include "pelkrender_pdf/pdf.hpp"

namespace ir = pelkrender_ir;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned form = data[0] % 3;
    base::Bytes face;
    if (form == 0) {
        face.assign(data + 1, data + size);
    } else {
        const auto seed = pelkrender_fonts::embedded::embedded_font_file("PelkRenderSymbol-Regular.ttf");
        if (!seed) __builtin_trap();
        face.assign(seed->begin(), seed->end());
        // (offset high, offset low, value) triples overwrite bytes.
        for (std::size_t i = 1; i + 3 <= size; i += 3) {
            const std::size_t at = ((std::size_t{data[i]} << 8) | data[i + 1]) % face.size();
            face[at] = data[i + 2];
        }
        if (form == 2 && face.size() >= 28) {
            // The first table of the directory becomes 'CFF2'.
            face[12] = 'C', face[13] = 'F', face[14] = 'F', face[15] = '2';
        }
    }
    if (face.empty()) return 0;

    ir::document::Document doc;
    ir::text::FontResource font;
    font.family = "Fuzzed";
    font.units_per_em = 1000;
    font.source = ir::text::EmbeddedFace{base::share(std::move(face)), 0};
    doc.fonts.push_back(std::move(font));
    ir::document::Page page{{200, 100}, std::nullopt, {}, {}};
    ir::text::GlyphRun pending;
    pending.size = 12;
    pending.origin = {10, 50};
    pending.text = "Ab\t\xD8\xB3\r\n\xE0\xA4\xA8";
    pending.fill = ir::paint::Paint{ir::paint::Rgba{0, 0, 0, 255}};
    ir::text::GlyphRun shaped = pending;
    ir::text::ShapedGlyphs g;
    for (std::uint32_t i = 0; i < 3; ++i) {
        g.glyph_ids.push_back(size > i + 1 ? data[size - 1 - i] : i);
        g.advances.push_back(6);
        g.offsets.push_back({0, 0});
        g.clusters.push_back(i);
    }
    shaped.shaping = std::move(g);
    page.ops.push_back(pending);
    page.ops.push_back(shaped);
    doc.pages.push_back(std::move(page));
    if (!doc.validate()) __builtin_trap();

    const pelkrender_pdf::PdfBackend backend;
    auto out = pelkrender_pdf::PdfBackend::paint(backend, doc);
    if (!out) __builtin_trap();
    for (const auto& o : out->omissions)
        if (o.kind != "font") __builtin_trap();
    return 0;
}
