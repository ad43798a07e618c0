// Interning 10 million cell formats drawn from 10,000 distinct ones, beside
// hashing the same records alone; escaping 100 MB of text (with and without
// characters to replace, spreadsheet and markup forms) beside memcpy of the
// same bytes. Each pair runs in the same process, and main prints the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pelkxl_writer/model/format/cell_styles.hpp"
#include "pelkxl_writer/xml_escape.hpp"

#include "../side_by_side.hpp"

namespace cs = pelkxl_writer::model::format::cell_styles;
namespace esc = pelkxl_writer::xml_escape;

using side_by_side::compare;
using side_by_side::Pair;

namespace {

constexpr std::size_t kDistinct = 10000;
constexpr std::size_t kInterns = 10000000;

const std::vector<cs::XfRecord>& records() {
    static const std::vector<cs::XfRecord> list = [] {
        static const char* horizontal[] = {"left", "center", "right", "general"};
        std::vector<cs::XfRecord> v;
        for (std::uint32_t i = 0; i < kDistinct; ++i) {
            cs::XfRecord x{.font_id = i % 17, .fill_id = i % 5, .border_id = i % 3, .num_fmt_id = 164 + i / 51,
                           .apply_font = i % 17 != 0, .apply_fill = i % 5 != 0, .apply_border = i % 3 != 0,
                           .apply_number_format = true};
            if (i % 4 != 0) {
                x.alignment = cs::AlignmentSpec{.horizontal = horizontal[i % 4], .indent = i % 7,
                                                .wrap_text = i % 2 == 0};
                x.apply_alignment = true;
            }
            if (i % 9 == 0) x.flags.quote_prefix = true;
            v.push_back(x);
        }
        return v;
    }();
    return list;
}

const std::vector<std::uint32_t>& order() {
    static const std::vector<std::uint32_t> seq = [] {
        std::mt19937 rng(63);
        std::vector<std::uint32_t> s(kInterns);
        for (auto& i : s) i = static_cast<std::uint32_t>(rng() % kDistinct);
        return s;
    }();
    return seq;
}

std::size_t intern_pass() {
    cs::StylesBuilder b;
    std::size_t sum = 0;
    const auto& r = records();
    for (std::uint32_t i : order()) sum += b.intern_xf(r[i]);
    return sum + b.cell_xfs().size();
}

std::size_t hash_pass() {
    std::size_t sum = 0;
    const auto& r = records();
    for (std::uint32_t i : order()) sum += cs::hash_value(r[i]);
    return sum;
}

const std::string& make_text(bool special) {
    static std::string texts[2];
    std::string& s = texts[special];
    if (!s.empty()) return s;
    const std::size_t n = std::size_t(100) << 20;
    s.reserve(n + 64);
    static const char* plain[] = {"Quarterly ", "revenue ", "for ", "region ", "North ", "West, ",
                                  "total ", "2026 ", "forecast. ", "\xC3\x9C" "ber "};
    static const char* marked[] = {"Q&A ", "a<b ", "x>y ", "line\r\n", "region_code ", "_x0041_ ",
                                   "tab\t", "\x01 ", "\"q\" ", "\xC3\x9C" "ber "};
    for (std::size_t i = 0; s.size() < n; ++i) s += (special ? marked : plain)[(i * 7 + i / 3) % 10];
    return s;
}

std::string& sink() {
    static std::string out;
    return out;
}

template <bool special, bool markup>
std::size_t escape_pass() {
    const std::string& in = make_text(special);
    std::string& out = sink();
    out.clear();
    out.reserve(in.size() * 2);
    if constexpr (markup) {
        esc::push_markup_text(out, in);
    } else {
        esc::push_escaped_text(out, in);
    }
    return out.size();
}

template <bool special>
std::size_t copy_pass() {
    const std::string& in = make_text(special);
    std::string& out = sink();
    out.clear();
    out.reserve(in.size() * 2);
    out.resize(in.size());
    std::memcpy(out.data(), in.data(), in.size());
    return out.size();
}

void BM_Intern10M(benchmark::State& state) {
    (void)records(), (void)order();
    for (auto _ : state) benchmark::DoNotOptimize(intern_pass());
}
void BM_Hash10M(benchmark::State& state) {
    (void)records(), (void)order();
    for (auto _ : state) benchmark::DoNotOptimize(hash_pass());
}
template <std::size_t (*f)(), bool special>
void BM_Text(benchmark::State& state) {
    (void)make_text(special);
    for (auto _ : state) benchmark::DoNotOptimize(f());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(make_text(special).size()));
}

BENCHMARK(BM_Intern10M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hash10M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text<escape_pass<false, false>, false>)->Name("EscapeText/plain")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text<escape_pass<false, true>, false>)->Name("MarkupText/plain")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text<copy_pass<false>, false>)->Name("Memcpy/plain")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text<escape_pass<true, false>, true>)->Name("EscapeText/special")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text<escape_pass<true, true>, true>)->Name("MarkupText/special")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text<copy_pass<true>, true>)->Name("Memcpy/special")->Unit(benchmark::kMillisecond);


void report(const char* what, std::size_t (*a)(), const char* ref, std::size_t (*b)(), const char* goal) {
    const Pair p = compare(a, b, 7);
    std::printf("%s: best %.1f ms; %s: best %.1f ms; median ratio %.2f%s\n", what, p.best_a * 1e3, ref,
                p.best_b * 1e3, p.median_ratio, goal);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    report("intern_xf of 10M records from 10,000 distinct", intern_pass, "hash_value alone", hash_pass, " (goal 2)");
    report("push_escaped_text, 100 MB without special characters", escape_pass<false, false>, "memcpy",
           copy_pass<false>, " (goal 1.5)");
    report("push_markup_text, 100 MB without special characters", escape_pass<false, true>, "memcpy",
           copy_pass<false>, " (goal 1.5)");
    report("push_escaped_text, 100 MB with special characters", escape_pass<true, false>, "memcpy",
           copy_pass<true>, "");
    report("push_markup_text, 100 MB with special characters", escape_pass<true, true>, "memcpy", copy_pass<true>,
           "");
    benchmark::Shutdown();
    return 0;
}
