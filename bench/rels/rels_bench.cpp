// A relationships part of 100,000 relationships parsed and guarded, beside a
// bare pull-reader pass over the same bytes; escape decoding over 100 MB of
// text without escapes, beside a memchr scan for '_' over the same bytes.
// Each pair runs in the same process, and main prints the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/xml_pull.hpp"
#include "pelkxl_rels/package_guard.hpp"
#include "pelkxl_rels/rels.hpp"
#include "pelkxl_rels/xstring.hpp"

#include "../side_by_side.hpp"

namespace pg = pelkxl_rels::package_guard;
namespace xp = base::xml_pull;

using side_by_side::compare;
using side_by_side::Pair;

namespace {

constexpr int kRelationships = 100000;

// The workbook's relationships part as Excel writes it, one worksheet per
// relationship, with a few hyperlink-free external links among them.
const std::string& rels_part() {
    static const std::string doc = [] {
        pelkxl_rels::RelsGraph g;
        for (int i = 1; i <= kRelationships; ++i) {
            if (i % 1000 == 0) {
                (void)g.add("http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLinkPath",
                            "file:///C:/Books/book" + std::to_string(i) + ".xlsx",
                            pelkxl_rels::TargetMode::External);
            } else {
                (void)g.add("http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet",
                            "worksheets/sheet" + std::to_string(i) + ".xml", pelkxl_rels::TargetMode::Internal);
            }
        }
        return *g.serialize();
    }();
    return doc;
}

const std::unordered_set<std::string>& known() {
    static const std::unordered_set<std::string> set = [] {
        std::unordered_set<std::string> s;
        s.insert("xl/workbook.xml");
        for (int i = 1; i <= kRelationships; ++i) s.insert("xl/worksheets/sheet" + std::to_string(i) + ".xml");
        return s;
    }();
    return set;
}

std::size_t guarded_pass() {
    auto g = pg::parse_guarded_relationships(rels_part(), "xl/workbook.xml", known());
    if (!g) std::abort();
    return g->rels().size();
}

// The known names indexed once per package, as package readers do.
const pg::KnownPartIndex& known_index() {
    static const pg::KnownPartIndex index(known());
    return index;
}

std::size_t indexed_pass() {
    auto g = pg::parse_guarded_relationships(rels_part(), "xl/workbook.xml", known_index());
    if (!g) std::abort();
    return g->rels().size();
}

std::size_t parse_pass() {
    auto g = pelkxl_rels::RelsGraph::parse(rels_part());
    if (!g) std::abort();
    return g->rels().size();
}

std::size_t pull_pass() {
    xp::Reader r(rels_part());
    std::size_t sum = 0;
    for (;;) {
        auto e = r.next();
        if (!e) std::abort();
        sum += e->content.size() + std::size_t(e->kind);
        if (e->kind == xp::EventKind::Eof) return sum;
    }
}

// 100 MB of cell text: words, spaces and now and then a snake_case name.
const std::string& text() {
    static const std::string t = [] {
        const std::size_t n = std::size_t(100) << 20;
        std::string s;
        s.reserve(n + 64);
        static const char* words[] = {"Quarterly ", "revenue ", "for ", "region_code ", "North ", "West, ",
                                      "total ", "2026 ", "forecast. ", "Über "};
        for (std::size_t i = 0; s.size() < n; ++i) s += words[(i * 7 + i / 3) % 10];
        return s;
    }();
    return t;
}

std::size_t decode_pass() {
    auto d = pelkxl_rels::xstring::decode_escapes(text(), false);
    if (!d.is_borrowed()) std::abort();
    return d.view().size();
}

std::size_t memchr_pass() {
    const std::string& t = text();
    const char* p = t.data();
    const char* end = p + t.size();
    std::size_t count = 0;
    while (const void* u = std::memchr(p, '_', std::size_t(end - p))) {
        ++count;
        p = static_cast<const char*>(u) + 1;
    }
    return count;
}

void BM_ParseGuarded100k(benchmark::State& state) {
    (void)rels_part(), (void)known();
    for (auto _ : state) benchmark::DoNotOptimize(guarded_pass());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rels_part().size()));
}
void BM_PullPass100k(benchmark::State& state) {
    (void)rels_part();
    for (auto _ : state) benchmark::DoNotOptimize(pull_pass());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rels_part().size()));
}
void BM_DecodeEscapes100MB(benchmark::State& state) {
    (void)text();
    for (auto _ : state) benchmark::DoNotOptimize(decode_pass());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text().size()));
}
void BM_MemchrUnderscore100MB(benchmark::State& state) {
    (void)text();
    for (auto _ : state) benchmark::DoNotOptimize(memchr_pass());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text().size()));
}

BENCHMARK(BM_ParseGuarded100k)->Unit(benchmark::kMillisecond)->MinTime(1.0);
void BM_ParseGuardedIndexed100k(benchmark::State& state) {
    (void)rels_part(), (void)known_index();
    for (auto _ : state) benchmark::DoNotOptimize(indexed_pass());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rels_part().size()));
}
BENCHMARK(BM_ParseGuardedIndexed100k)->Unit(benchmark::kMillisecond)->MinTime(1.0);
void BM_Parse100k(benchmark::State& state) {
    (void)rels_part();
    for (auto _ : state) benchmark::DoNotOptimize(parse_pass());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rels_part().size()));
}
BENCHMARK(BM_Parse100k)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PullPass100k)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DecodeEscapes100MB)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_MemchrUnderscore100MB)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const Pair g = compare(guarded_pass, pull_pass, 15);
    std::printf("parse_guarded_relationships over %d relationships (%.1f MB): best %.1f ms; bare pull pass: best "
                "%.1f ms; median ratio %.2f (goal 2)\n",
                kRelationships, double(rels_part().size()) / 1e6, g.best_a * 1e3, g.best_b * 1e3, g.median_ratio);
    (void)known_index();
    const Pair gi = compare(indexed_pass, pull_pass, 15);
    std::printf("the same with the known names indexed once per package: best %.1f ms; bare pull pass: best %.1f ms; "
                "median ratio %.2f (goal 2)\n",
                gi.best_a * 1e3, gi.best_b * 1e3, gi.median_ratio);
    const Pair p = compare(parse_pass, pull_pass, 15);
    std::printf("of which RelsGraph::parse alone: best %.1f ms; bare pull pass: best %.1f ms; median ratio %.2f\n",
                p.best_a * 1e3, p.best_b * 1e3, p.median_ratio);
    const Pair d = compare(decode_pass, memchr_pass, 15);
    std::printf("decode_escapes over %.1f MB without escapes: best %.1f ms; memchr for '_': best %.1f ms; median "
                "ratio %.2f (goal 1.5)\n",
                double(text().size()) / 1e6, d.best_a * 1e3, d.best_b * 1e3, d.median_ratio);
    benchmark::Shutdown();
    return 0;
}
