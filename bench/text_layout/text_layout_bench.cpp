// Bidi analysis and line-break opportunities over 10 MB of mixed text, beside
// ICU's bidi analyser and line break iterator called directly on the same text
// (the bidi reference includes its conversion to UTF-16), in one run; run
// shaping over the lines of 1 MB of text beside hb-shape on the same lines;
// 10,000 mixed-script paragraphs built and laid out in lines of about 80
// characters, beside hb-shape over the texts of the same line runs.
#include <benchmark/benchmark.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../side_by_side.hpp"
#include "base/utf8.hpp"
#include "pelkrender_text/bidi.hpp"
#include "pelkrender_text/linebreak.hpp"
#include "pelkrender_text/paragraph.hpp"
#include "pelkrender_fonts/set.hpp"
#include "pelkrender_text/shape.hpp"

namespace {

namespace bidi = pelkrender_text::bidi;
namespace linebreak = pelkrender_text::linebreak;
namespace shape = pelkrender_text::shape;

// Paragraphs of words: Latin, Hebrew, Arabic, digits with separators, CJK and
// punctuation with brackets.
const std::string& text() {
    static const std::string t = [] {
        std::mt19937 rng(7);
        auto word = [&](std::string& out) {
            const unsigned kind = rng() % 10;
            const int len = 2 + static_cast<int>(rng() % 7);
            for (int i = 0; i < len; ++i) {
                char32_t c;
                if (kind < 4) c = U'a' + rng() % 26;
                else if (kind < 6) c = 0x5D0 + rng() % 27;
                else if (kind < 8) c = 0x627 + rng() % 20;
                else if (kind < 9) c = U'0' + rng() % 10;
                else c = 0x4E00 + rng() % 2000;
                base::utf8::append(out, c);
            }
            const unsigned p = rng() % 12;
            if (p == 0) out += ",";
            else if (p == 1) out += ".";
            else if (p == 2) out += " (x)";
            else if (p == 3) out += "-";
        };
        std::string out;
        while (out.size() < (10u << 20)) {
            const int words = 5 + static_cast<int>(rng() % 60);
            for (int w = 0; w < words; ++w) {
                if (w) out += ' ';
                word(out);
            }
            out += '\n';
        }
        return out;
    }();
    return t;
}

std::size_t ours_bidi() {
    bidi::BidiText b(text(), bidi::BaseDirection::Auto);
    return b.paragraphs().size();
}

std::size_t icu_bidi() {
    const std::string& t = text();
    std::vector<UChar> u16(t.size() + 1);
    int32_t len = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8(u16.data(), static_cast<int32_t>(u16.size()), &len, t.data(), static_cast<int32_t>(t.size()), &err);
    UBiDi* bd = ubidi_open();
    std::size_t paragraphs = 0;
    std::int32_t from = 0;
    for (std::int32_t i = 0; i < len; ++i) {
        if (u16[static_cast<std::size_t>(i)] != u'\n') continue;
        err = U_ZERO_ERROR;
        ubidi_setPara(bd, u16.data() + from, i + 1 - from, UBIDI_DEFAULT_LTR, nullptr, &err);
        benchmark::DoNotOptimize(ubidi_getLevels(bd, &err));
        ++paragraphs;
        from = i + 1;
    }
    ubidi_close(bd);
    return paragraphs;
}

std::size_t ours_breaks() { return linebreak::break_opportunities(text()).size(); }

std::size_t icu_breaks() {
    const std::string& t = text();
    UErrorCode err = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, t.data(), static_cast<int64_t>(t.size()), &err);
    UBreakIterator* it = ubrk_open(UBRK_LINE, "", nullptr, 0, &err);
    ubrk_setUText(it, ut, &err);
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    out.reserve(4);
    for (std::int32_t p = ubrk_next(it); p != UBRK_DONE; p = ubrk_next(it)) out.emplace_back(p, ubrk_getRuleStatus(it));
    ubrk_close(it);
    utext_close(ut);
    return out.size();
}

void report(benchmark::State& state, side_by_side::Pair p) {
    const double mb = static_cast<double>(text().size()) / 1e6;
    state.counters["ours_MB_s"] = mb / p.best_a;
    state.counters["icu_MB_s"] = mb / p.best_b;
    state.counters["ratio_median"] = p.median_ratio;
}

void BM_BidiBesideIcu(benchmark::State& state) {
    text();
    for (auto _ : state) report(state, side_by_side::compare(ours_bidi, icu_bidi, 5));
}
BENCHMARK(BM_BidiBesideIcu)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BreaksBesideIcu(benchmark::State& state) {
    text();
    for (auto _ : state) report(state, side_by_side::compare(ours_breaks, icu_breaks, 5));
}
BENCHMARK(BM_BreaksBesideIcu)->Iterations(1)->Unit(benchmark::kMillisecond);


// Lines of about 1 MB of Latin, Greek and Cyrillic words, one face.
const std::vector<std::string>& shape_lines() {
    static const std::vector<std::string> lines = [] {
        std::mt19937 rng(11);
        std::vector<std::string> out;
        std::size_t total = 0;
        while (total < (1u << 20)) {
            std::string line;
            const int words = 4 + static_cast<int>(rng() % 12);
            for (int w = 0; w < words; ++w) {
                if (w) line += ' ';
                const unsigned kind = rng() % 8;
                const int len = 2 + static_cast<int>(rng() % 8);
                for (int i = 0; i < len; ++i) {
                    char32_t c;
                    if (kind < 5) c = (i == 0 && kind == 0 ? U'A' : U'a') + rng() % 26;
                    else if (kind < 6) c = 0x3B1 + rng() % 24;
                    else if (kind < 7) c = 0x430 + rng() % 32;
                    else c = U'0' + rng() % 10;
                    base::utf8::append(line, c);
                }
                if (rng() % 6 == 0) line += rng() % 2 ? "," : ".";
            }
            total += line.size() + 1;
            out.push_back(std::move(line));
        }
        return out;
    }();
    return lines;
}

const pelkrender_fonts::FontFace& shape_face() {
    return *pelkrender_fonts::set::bundled_set().face("Liberation Sans", pelkrender_fonts::FontStyle::Regular);
}

std::size_t ours_shape() {
    shape::ShapeRequest r;
    r.size = 11;
    std::size_t glyphs = 0;
    for (const std::string& line : shape_lines()) {
        auto out = shape::shape_requested(shape_face(), line, r, std::nullopt);
        glyphs += out->glyphs.glyph_ids.size();
    }
    return glyphs;
}

// The font file and the lines as hb-shape reads them, written once.
struct HbShapeFiles {
    std::string dir, font, text;
};
const HbShapeFiles& hb_shape_files() {
    static const HbShapeFiles files = [] {
        HbShapeFiles f;
        char tmpl[] = "/tmp/pelk_shape_bench_XXXXXX";
        f.dir = ::mkdtemp(tmpl) ? tmpl : "/tmp";
        f.font = f.dir + "/face.ttf";
        f.text = f.dir + "/lines.txt";
        const auto bytes = shape_face().bytes();
        std::ofstream(f.font, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
        std::ofstream out(f.text, std::ios::binary);
        for (const std::string& line : shape_lines()) out << line << '\n';
        return f;
    }();
    return files;
}

// CPU seconds of one hb-shape run over every line, or a negative value when it fails.
double hb_shape_seconds() {
    const HbShapeFiles& f = hb_shape_files();
    const std::string cmd = "hb-shape --no-glyph-names --output-file=/dev/null --text-file='" + f.text + "' '" +
                            f.font + "'";
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    const int status = std::system(cmd.c_str());
    getrusage(RUSAGE_CHILDREN, &after);
    if (status != 0) return -1;
    auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return secs(after.ru_utime) - secs(before.ru_utime) + secs(after.ru_stime) - secs(before.ru_stime);
}

// shape_requested over each line beside hb-shape over the same lines and
// font, round after round; lines per second of each (CPU time).
void BM_ShapeBesideHbShape(benchmark::State& state) {
    shape_lines();
    hb_shape_files();
    const double lines = static_cast<double>(shape_lines().size());
    for (auto _ : state) {
        double best_ours = 1e30, best_hb = 1e30;
        for (int round = 0; round < 3; ++round) {
            best_ours = std::min(best_ours, side_by_side::seconds_of(ours_shape));
            const double hb = hb_shape_seconds();
            if (hb < 0) {
                state.SkipWithError("hb-shape failed");
                return;
            }
            best_hb = std::min(best_hb, hb);
        }
        state.counters["ours_lines_s"] = lines / best_ours;
        state.counters["hb_shape_lines_s"] = lines / best_hb;
        state.counters["ratio"] = best_hb / best_ours;
    }
}
BENCHMARK(BM_ShapeBesideHbShape)->Iterations(1)->Unit(benchmark::kMillisecond);

namespace para = pelkrender_text::paragraph;

// Paragraphs of Latin words with Arabic, Hebrew and Devanagari words, digits,
// now and then an emoji or CJK; one to three runs in different families.
struct BenchParagraph {
    std::string text;
    std::vector<para::ParagraphRun> runs;
};

const std::vector<BenchParagraph>& bench_paragraphs() {
    static const std::vector<BenchParagraph> out = [] {
        std::mt19937 rng(23);
        const char* families[] = {"Liberation Sans", "Arial", "Liberation Serif", "Carlito"};
        std::vector<BenchParagraph> v;
        for (int n = 0; n < 10000; ++n) {
            BenchParagraph p;
            const int words = 15 + static_cast<int>(rng() % 50);
            for (int w = 0; w < words; ++w) {
                if (w) p.text += ' ';
                const unsigned kind = rng() % 40;
                const int len = 2 + static_cast<int>(rng() % 8);
                for (int i = 0; i < len; ++i) {
                    char32_t c;
                    if (kind < 28) c = U'a' + rng() % 26;
                    else if (kind < 32) c = 0x627 + rng() % 20;
                    else if (kind < 35) c = 0x5D0 + rng() % 27;
                    else if (kind < 37) c = 0x915 + rng() % 30;
                    else if (kind < 38) c = U'0' + rng() % 10;
                    else if (kind < 39) c = 0x4E00 + rng() % 2000;
                    else c = i == 0 ? 0x1F600 + rng() % 40 : U'a' + rng() % 26;
                    base::utf8::append(p.text, c);
                }
                if (rng() % 8 == 0) p.text += rng() % 2 ? "," : ".";
            }
            const std::size_t count = 1 + rng() % 3;
            std::uint64_t start = 0;
            for (std::size_t r = 0; r < count; ++r) {
                std::uint64_t end = r + 1 == count ? p.text.size() : start + (p.text.size() - start) / 2;
                while (end < p.text.size() && (static_cast<unsigned char>(p.text[end]) & 0xC0) == 0x80) ++end;
                para::ParagraphRun run;
                run.start = start;
                run.end = end;
                run.size = 11;
                run.family = families[rng() % 4];
                run.style = static_cast<pelkrender_fonts::FontStyle>(rng() % 4 == 0 ? 1 : 0);
                p.runs.push_back(std::move(run));
                start = end;
            }
            v.push_back(std::move(p));
        }
        return v;
    }();
    return out;
}

// Greedy lines of at most about 80 characters at break opportunities.
std::vector<std::pair<std::uint64_t, std::uint64_t>> lines_of(const para::ShapedParagraph& p) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> lines;
    std::uint64_t start = 0, last = 0, chars = 0, chars_at_last = 0;
    std::size_t pos = 0;
    for (const auto& b : p.breaks) {
        for (; pos < b.offset; ++pos)
            if ((static_cast<unsigned char>(p.text[pos]) & 0xC0) != 0x80) ++chars;
        if (chars > 80 && last > start) {
            lines.emplace_back(start, last);
            start = last;
            chars -= chars_at_last;
        }
        last = b.offset;
        chars_at_last = chars;
    }
    if (last > start) lines.emplace_back(start, last);
    return lines;
}

struct LayoutCounts {
    std::size_t runs = 0, reused = 0, lines = 0;
};

LayoutCounts layout_counts;
bool collect_counts = false;
// Texts of every line run by face family, for hb-shape.
std::map<std::string, std::string> run_texts;

std::size_t ours_paragraphs() {
    const auto& set = pelkrender_fonts::set::bundled_set();
    std::size_t glyphs = 0;
    for (const BenchParagraph& bp : bench_paragraphs()) {
        auto p = para::ShapedParagraph::build(bp.text, bp.runs, bidi::BaseDirection::Auto, set);
        for (const auto& [ls, le] : lines_of(*p)) {
            const auto line = p->shape_line(ls, le);
            for (const para::ShapedRun& r : line->runs) {
                glyphs += r.glyphs.glyph_ids.size();
                if (!collect_counts) continue;
                ++layout_counts.runs;
                const bool item = std::any_of(p->items.begin(), p->items.end(), [&](const para::ShapedRun& i) {
                    return i.start == r.start && i.end == r.end && i.level == r.level;
                });
                if (item && (r.start != ls || ls == 0) && (r.end != le || le == bp.text.size())) ++layout_counts.reused;
                std::string& t = run_texts[r.face->family + "/" + std::to_string(static_cast<int>(r.face->style))];
                t.append(r.text);
                t += '\n';
            }
            if (collect_counts) ++layout_counts.lines;
        }
    }
    return glyphs;
}

// CPU seconds of hb-shape over the run texts, one run per face file, or a
// negative value when it fails.
double hb_shape_run_texts(const std::string& dir) {
    const auto& set = pelkrender_fonts::set::bundled_set();
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    int index = 0;
    for (const auto& [key, texts] : run_texts) {
        const auto slash = key.rfind('/');
        const auto style = static_cast<pelkrender_fonts::FontStyle>(std::stoi(key.substr(slash + 1)));
        const pelkrender_fonts::FontFace* face = set.face(key.substr(0, slash), style);
        if (!face) return -1;
        const std::string font = dir + "/run" + std::to_string(index) + ".ttf";
        const std::string file = dir + "/run" + std::to_string(index++) + ".txt";
        std::ifstream exists(font);
        if (!exists) {
            const auto bytes = face->bytes();
            std::ofstream(font, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            std::ofstream(file, std::ios::binary) << texts;
        }
        const std::string cmd =
            "hb-shape --no-glyph-names --output-file=/dev/null --text-file='" + file + "' '" + font + "'";
        if (std::system(cmd.c_str()) != 0) return -1;
    }
    getrusage(RUSAGE_CHILDREN, &after);
    auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return secs(after.ru_utime) - secs(before.ru_utime) + secs(after.ru_stime) - secs(before.ru_stime);
}

// Building and laying out the paragraphs (bidi, breaks, faces, items, lines)
// beside hb-shape shaping the texts of the same line runs, round after round.
void BM_ParagraphLayoutBesideHbShape(benchmark::State& state) {
    bench_paragraphs();
    collect_counts = true;
    ours_paragraphs();
    collect_counts = false;
    char tmpl[] = "/tmp/pelk_paragraph_bench_XXXXXX";
    const std::string dir = ::mkdtemp(tmpl) ? tmpl : "/tmp";
    for (auto _ : state) {
        double best_ours = 1e30, best_hb = 1e30;
        for (int round = 0; round < 3; ++round) {
            best_ours = std::min(best_ours, side_by_side::seconds_of(ours_paragraphs));
            const double hb = hb_shape_run_texts(dir);
            if (hb < 0) {
                state.SkipWithError("hb-shape failed");
                return;
            }
            best_hb = std::min(best_hb, hb);
        }
        const double paragraphs = static_cast<double>(bench_paragraphs().size());
        state.counters["paragraphs_s"] = paragraphs / best_ours;
        state.counters["line_runs"] = static_cast<double>(layout_counts.runs);
        state.counters["lines"] = static_cast<double>(layout_counts.lines);
        state.counters["reused_share"] = static_cast<double>(layout_counts.reused) / static_cast<double>(layout_counts.runs);
        state.counters["ours_s"] = best_ours;
        state.counters["hb_shape_s"] = best_hb;
        state.counters["ratio"] = best_hb / best_ours;
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_ParagraphLayoutBesideHbShape)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
