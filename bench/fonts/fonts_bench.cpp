// Glyph lookup plus advance per character (cached and uncached), and shaping of
// the lines of a 1 MB text beside hb-shape over the same lines and font.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "pelkrender_fonts/face.hpp"
#include "pelkrender_fonts/shape_plan.hpp"

namespace {

using namespace pelkrender_fonts;

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

const base::SharedBytes& font_bytes() {
    static const base::SharedBytes bytes = [] {
        std::ifstream in(kFont, std::ios::binary);
        return base::share(base::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }();
    return bytes;
}

// Latin, Greek, Cyrillic and punctuation words, as text and as code points.
std::string mixed_text(std::size_t bytes) {
    const char* words[] = {"office ", "The ", "quick, ", "\xCE\xB1\xCE\xB2\xCE\xB3 ", "\xD0\xBC\xD0\xB8\xD1\x80 ",
                           "AVATAR ", "caf\xC3\xA9 ", "2026-12-18 ", "\xE2\x80\x94 ", "na\xC3\xAFve\n"};
    std::string out;
    std::uint32_t state = 1;
    while (out.size() < bytes) {
        state = state * 1103515245u + 12345u;
        out += words[(state >> 16) % std::size(words)];
    }
    return out;
}

std::vector<std::uint32_t> code_points(const std::string& s) {
    std::vector<std::uint32_t> out;
    std::size_t pos = 0;
    while (pos < s.size()) {
        auto c = base::utf8::next(s, pos);
        if (!c) break;
        out.push_back(*c);
    }
    return out;
}

void BM_GlyphAndAdvanceCached(benchmark::State& state) {
    const auto cps = code_points(mixed_text(10 << 20));
    auto r = FontReader::parse(*font_bytes(), 0);
    if (!r) return state.SkipWithError("font missing");
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (std::uint32_t cp : cps) {
            if (auto g = r->glyph_index(cp)) sum += r->glyph_hor_advance(*g).value_or(0);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * cps.size()));
}
BENCHMARK(BM_GlyphAndAdvanceCached)->Unit(benchmark::kMillisecond);

// Every code point of the first planes once per pass: each lookup misses the cache.
void BM_GlyphAndAdvanceUncached(benchmark::State& state) {
    auto r = FontReader::parse(*font_bytes(), 0);
    if (!r) return state.SkipWithError("font missing");
    constexpr std::uint32_t kCount = 0x30000;
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (std::uint32_t cp = 0; cp < kCount; ++cp) {
            if (auto g = r->glyph_index(cp)) sum += r->glyph_hor_advance(*g).value_or(0);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_GlyphAndAdvanceUncached)->Unit(benchmark::kMillisecond);

std::vector<std::string> lines() {
    const std::string text = mixed_text(1 << 20);
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

void BM_ShapeLines(benchmark::State& state) {
    const auto ls = lines();
    const FontFace face = FontFace::from_memory("DejaVu Sans", FontStyle::Regular, font_bytes(), 0);
    hb_buffer_t* buf = hb_buffer_create();
    for (auto _ : state) {
        for (const auto& l : ls) {
            hb_buffer_clear_contents(buf);
            hb_buffer_add_utf8(buf, l.data(), static_cast<int>(l.size()), 0, static_cast<int>(l.size()));
            DefaultShaper(face).shape(buf, std::nullopt, {});
            benchmark::DoNotOptimize(hb_buffer_get_length(buf));
        }
    }
    hb_buffer_destroy(buf);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ls.size()));
}
BENCHMARK(BM_ShapeLines)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: hb-shape over the same lines, one process per iteration.
void BM_HbShapeLines(benchmark::State& state) {
    const auto ls = lines();
    const std::string path = "/tmp/pelk_fonts_bench_lines.txt";
    {
        std::ofstream out(path);
        for (const auto& l : ls) out << l << '\n';
    }
    const std::string command = std::string("hb-shape --text-file=") + path + " " + kFont + " > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) return state.SkipWithError("hb-shape failed");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ls.size()));
}
BENCHMARK(BM_HbShapeLines)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
