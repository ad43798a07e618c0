// 500 pages of text in ten faces and three scripts (Latin, Arabic,
// Devanagari), half of the runs shaped and half left for the writer to shape,
// written as PDF by the PDF back end beside Cairo's PDF surface showing the
// same glyphs at the same places, in the same run (goal: at least Cairo's
// pages per second). Cairo is the library under python3-cairo's PDF surface,
// called directly so that the reference carries no interpreter time; it is
// handed glyphs shaped beforehand, while our pass shapes its pending runs.
// Also the subsetting time of each face.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../side_by_side.hpp"
#include "pelkrender_fonts/embedded.hpp"
#include "pelkrender_pdf/font.hpp"
#include "pelkrender_pdf/pdf.hpp"

namespace {

namespace ir = pelkrender_ir;

constexpr int kPages = 500, kLines = 36;
constexpr double kW = 595.276, kH = 841.89, kSize = 11;

constexpr const char* kFaces[] = {
    "LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf",  "LiberationSerif-Regular.ttf",
    "LiberationSerif-Italic.ttf", "LiberationMono-Regular.ttf", "Carlito-Regular.ttf",
    "Caladea-Regular.ttf",        "Carlito-Bold.ttf",         "NotoSansArabic-ExtraCondensed.ttf",
    "NotoSansDevanagari-Regular.ttf"};
constexpr int kFaceCount = 10;

// Texts per script: Latin for faces 0 to 7, Arabic for 8, Devanagari for 9.
const char* text_for(int face, int line) {
    static const char* latin[] = {"The quick brown fox jumps over the lazy dog, again and again.",
                                  "Sphinx of black quartz, judge my vow: 1,234.56 units (net).",
                                  "Pack my box with five dozen liquor jugs; fine office text.",
                                  "Efficient workflow of the affine offer, naïve café résumé."};
    static const char* arabic[] = {"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 "
                                   "\u0647\u0630\u0627 \u0646\u0635 \u0639\u0631\u0628\u064A \u0644\u0644\u062A\u062C\u0631\u0628\u0629",
                                   "\u0627\u0644\u0643\u062A\u0627\u0628\u0629 \u0627\u0644\u0639\u0631\u0628\u064A\u0629 "
                                   "\u062C\u0645\u064A\u0644\u0629 \u062C\u062F\u0627"};
    static const char* devanagari[] = {"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E "
                                       "\u092F\u0939 \u090F\u0915 \u092A\u0930\u0940\u0915\u094D\u0937\u093E \u0939\u0948",
                                       "\u0939\u093F\u0928\u094D\u0926\u0940 \u092D\u093E\u0937\u093E "
                                       "\u0915\u093E \u092A\u093E\u0920"};
    if (face == 8) return arabic[line % 2];
    if (face == 9) return devanagari[line % 2];
    return latin[line % 4];
}

struct Face {
    base::SharedBytes bytes;
    hb_font_t* hb = nullptr;
    double upem = 1000;
};

const std::vector<Face>& faces() {
    static const std::vector<Face> all = [] {
        std::vector<Face> out;
        for (const char* name : kFaces) {
            const auto span = pelkrender_fonts::embedded::embedded_font_file(name);
            if (!span) std::abort();
            Face f;
            f.bytes = base::share(base::Bytes(span->begin(), span->end()));
            hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(f.bytes->data()),
                                             static_cast<unsigned>(f.bytes->size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
            hb_face_t* face = hb_face_create(blob, 0);
            f.upem = hb_face_get_upem(face);
            f.hb = hb_font_create(face);
            hb_face_destroy(face);
            hb_blob_destroy(blob);
            out.push_back(std::move(f));
        }
        return out;
    }();
    return all;
}

// The glyphs of one line, shaped once: ids and pen positions.
struct Line {
    int face = 0;
    bool pending = false;
    std::string text;
    ir::text::ShapedGlyphs shaped;
    std::vector<cairo_glyph_t> glyphs;
};

const std::vector<Line>& lines() {
    static const std::vector<Line> all = [] {
        std::vector<Line> out;
        for (int i = 0; i < kLines; ++i) {
            Line l;
            l.face = i % kFaceCount;
            l.pending = (i / kFaceCount) % 2 == 1;
            l.text = text_for(l.face, i);
            const Face& f = faces()[l.face];
            hb_buffer_t* buf = hb_buffer_create();
            hb_buffer_add_utf8(buf, l.text.data(), static_cast<int>(l.text.size()), 0, static_cast<int>(l.text.size()));
            hb_buffer_guess_segment_properties(buf);
            hb_shape(f.hb, buf, nullptr, 0);
            unsigned n = 0;
            const auto* info = hb_buffer_get_glyph_infos(buf, &n);
            const auto* pos = hb_buffer_get_glyph_positions(buf, &n);
            const double scale = kSize / f.upem;
            const double y = 40 + 21.0 * i;
            double x = 40;
            for (unsigned g = 0; g < n; ++g) {
                l.shaped.glyph_ids.push_back(info[g].codepoint);
                l.shaped.advances.push_back(pos[g].x_advance * scale);
                l.shaped.offsets.push_back({pos[g].x_offset * scale, -pos[g].y_offset * scale});
                l.shaped.clusters.push_back(info[g].cluster);
                l.glyphs.push_back(cairo_glyph_t{info[g].codepoint, x + pos[g].x_offset * scale, y - pos[g].y_offset * scale});
                x += pos[g].x_advance * scale;
            }
            hb_buffer_destroy(buf);
            out.push_back(std::move(l));
        }
        return out;
    }();
    return all;
}

const ir::document::Document& document() {
    static const ir::document::Document doc = [] {
        ir::document::Document d;
        for (int i = 0; i < kFaceCount; ++i) {
            ir::text::FontResource f;
            f.family = kFaces[i];
            f.units_per_em = static_cast<std::uint16_t>(faces()[i].upem);
            f.source = ir::text::EmbeddedFace{faces()[i].bytes, 0};
            d.fonts.push_back(std::move(f));
        }
        ir::document::Page page{{kW, kH}, std::nullopt, {}, {}};
        for (int i = 0; i < kLines; ++i) {
            const Line& l = lines()[i];
            ir::text::GlyphRun run;
            run.font = ir::text::FontId{static_cast<std::uint32_t>(l.face)};
            run.size = kSize;
            run.origin = {40, 40 + 21.0 * i};
            run.text = l.text;
            run.fill = ir::paint::Paint{ir::paint::Rgba{0, 0, 0, 255}};
            if (l.pending)
                run.shaping = ir::text::Pending{};
            else
                run.shaping = l.shaped;
            page.ops.push_back(std::move(run));
        }
        d.pages.assign(kPages, page);
        return d;
    }();
    return doc;
}

std::size_t ours() {
    auto out = pelkrender_pdf::PdfBackend::paint(pelkrender_pdf::PdfBackend{}, document());
    if (!out || !out->omissions.empty()) std::abort();
    return std::get<ir::backend::WholeFile>(out->parts[0]).bytes.size();
}

cairo_status_t count_bytes(void* closure, const unsigned char*, unsigned int length) {
    *static_cast<std::size_t*>(closure) += length;
    return CAIRO_STATUS_SUCCESS;
}

std::size_t cairo_pdf() {
    FT_Library ft = nullptr;
    if (FT_Init_FreeType(&ft)) std::abort();
    std::vector<FT_Face> ft_faces;
    std::vector<cairo_font_face_t*> cairo_faces;
    for (const auto& f : faces()) {
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(ft, f.bytes->data(), static_cast<FT_Long>(f.bytes->size()), 0, &face)) std::abort();
        ft_faces.push_back(face);
        cairo_faces.push_back(cairo_ft_font_face_create_for_ft_face(face, 0));
    }
    std::size_t bytes = 0;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(count_bytes, &bytes, kW, kH);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (int p = 0; p < kPages; ++p) {
        for (const auto& l : lines()) {
            cairo_set_font_face(cr, cairo_faces[l.face]);
            cairo_set_font_size(cr, kSize);
            cairo_show_glyphs(cr, l.glyphs.data(), static_cast<int>(l.glyphs.size()));
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    for (auto* c : cairo_faces) cairo_font_face_destroy(c);
    for (auto face : ft_faces) FT_Done_Face(face);
    FT_Done_FreeType(ft);
    return bytes;
}

void BM_500TextPagesBesideCairo(benchmark::State& state) {
    document();
    std::size_t ours_bytes = 0, cairo_bytes = 0;
    const auto sums = side_by_side::alternate(state, [&] { ours_bytes = ours(); }, [&] { cairo_bytes = cairo_pdf(); });
    const double n = double(state.iterations());
    state.counters["ours_pages_per_s"] = kPages * n / sums.first_s;
    state.counters["cairo_pages_per_s"] = kPages * n / sums.second_s;
    state.counters["ratio"] = sums.second_s / sums.first_s;  // above 1: faster than Cairo
    state.counters["ours_MB"] = double(ours_bytes) / 1e6;
    state.counters["cairo_MB"] = double(cairo_bytes) / 1e6;
}
BENCHMARK(BM_500TextPagesBesideCairo)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Subsetting one face to the glyphs of its lines.
void BM_SubsetFace(benchmark::State& state) {
    const int face = static_cast<int>(state.range(0));
    std::vector<std::uint32_t> glyphs{0};
    for (const auto& l : lines())
        if (l.face == face) glyphs.insert(glyphs.end(), l.shaped.glyph_ids.begin(), l.shaped.glyph_ids.end());
    std::sort(glyphs.begin(), glyphs.end());
    glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
    const auto& bytes = *faces()[face].bytes;
    for (auto _ : state) {
        auto subset = pelkrender_pdf::font::subset_face(bytes, 0, glyphs);
        if (!subset) std::abort();
        benchmark::DoNotOptimize(subset->bytes.data());
    }
    state.SetLabel(kFaces[face]);
}
BENCHMARK(BM_SubsetFace)->DenseRange(0, kFaceCount - 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
