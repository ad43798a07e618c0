// Model building and diffing at document scale.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "pelkrender_agent/model_diff.hpp"

#include "../heap_count.hpp"

namespace {

using pelkrender_agent::model::Model;
using pelkrender_agent::model::ModelBuilder;
using pelkrender_agent::model::Node;
using pelkrender_agent::model::NodeValue;

void append_uint(std::string& s, std::uint64_t v) {
    char buf[24];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) s.push_back(buf[--n]);
}

std::int64_t maxrss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

struct Shape {
    std::uint64_t rows;
    std::uint64_t cols;
    std::uint64_t paras;
};

// A spreadsheet-like sheet (rows named by number, cells by A1 reference, with
// numbers and shared strings) followed by a body of fingerprinted paragraphs.
// `edit` perturbs the result side: changed values, edited, inserted and removed paragraphs.
template <bool kPush>
Model build_impl(const Shape& shape, bool edit, std::uint64_t* prepared);

Model build(const Shape& shape, bool edit) { return build_impl<true>(shape, edit, nullptr); }

template <bool kPush>
Model build_impl(const Shape& shape, bool edit, std::uint64_t* prepared) {
    ModelBuilder b;
    b.reserve_exact(1 + shape.rows * (1 + shape.cols) + 1 + shape.paras + shape.paras / 100);
    auto parts = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"xl/worksheets/sheet1.xml"});
    auto doc_parts = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"word/document.xml"});
    NodeValue shared[4] = {NodeValue::string("North"), NodeValue::string("South"), NodeValue::string("East"),
                           NodeValue::string("West")};
    Node n;
    n.kind = "sheet";
    n.seg = "sheet";
    n.name_key = "Data";
    n.part_set = parts;
    const std::size_t sheet = *b.push(n);
    Node row;
    row.kind = "row";
    row.seg = "row";
    row.parent = sheet;
    row.part_set = parts;
    row.name_key.emplace();
    Node cell;
    cell.kind = "cell";
    cell.seg = "cell";
    cell.part_set = parts;
    cell.name_key.emplace();
    for (std::uint64_t r = 1; r <= shape.rows; ++r) {
        row.name_key->clear();
        append_uint(*row.name_key, r);
        std::size_t ri = 0;
        if constexpr (kPush) {
            ri = *b.push(row);
        } else {
            benchmark::DoNotOptimize(row);
            ++*prepared;
        }
        cell.parent = ri;
        for (std::uint64_t c = 0; c < shape.cols; ++c) {
            std::string& a1 = *cell.name_key;
            a1.clear();
            a1.push_back(static_cast<char>('A' + c));
            append_uint(a1, r);
            cell.a1 = a1;
            if (c % 3 == 2) {
                cell.value = shared[(r + c) % 4];
            } else {
                std::uint64_t v = r * 31 + c;
                if (edit && r % 100 == 0) v += 1;  // 1% of the rows change their numbers
                cell.value = NodeValue(NodeValue::UInt{v});
            }
            if constexpr (kPush) {
                b.push(cell).value();
            } else {
                benchmark::DoNotOptimize(cell);
                ++*prepared;
            }
        }
        b.seal_group(ri, "cell");
    }
    b.seal_group(sheet, "row");
    Node body;
    body.kind = "body";
    body.seg = "body";
    body.id_key = "main";
    body.part_set = doc_parts;
    const std::size_t bi = *b.push(body);
    Node para;
    para.kind = "paragraph";
    para.seg = "para";
    para.parent = bi;
    para.part_set = doc_parts;
    para.text.emplace();
    for (std::uint64_t p = 0; p < shape.paras; ++p) {
        bool edited = false;
        if (edit && p % 500 == 7) continue;  // removed
        if (edit && p % 500 == 250) {        // inserted before this one
            para.fp = "new";
            append_uint(para.fp, p);
            para.text->assign("An inserted paragraph number ");
            append_uint(*para.text, p);
            b.push(para).value();
        }
        if (edit && p % 500 == 400) edited = true;
        para.fp = "h";
        append_uint(para.fp, p);
        if (edited) para.fp += "x";
        para.text->assign("Paragraph text with a few words ");
        append_uint(*para.text, p);
        if (edited) para.text->append(" edited");
        b.push(para).value();
    }
    return std::move(b).finish();
}

void BM_Push(benchmark::State& state) {
    const Shape shape{static_cast<std::uint64_t>(state.range(0)), 9, 0};
    std::uint64_t nodes = 0, heap = 0;
    std::int64_t counted_bytes = 0;
    for (auto _ : state) {
        auto before = g_live.load();
        Model m = build(shape, false);
        counted_bytes = g_live.load() - before;
        nodes = m.size();
        heap = m.heap_bytes();
        state.PauseTiming();
        { Model drop = std::move(m); }
        state.ResumeTiming();
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["ns_per_node"] =
        benchmark::Counter(static_cast<double>(nodes) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["heap_bytes_per_node"] = static_cast<double>(heap) / static_cast<double>(nodes);
    state.counters["alloc_bytes_per_node"] = static_cast<double>(counted_bytes) / static_cast<double>(nodes);
}
// Reference: preparing the same input nodes without pushing them.
void BM_PrepareNodesOnly(benchmark::State& state) {
    const Shape shape{static_cast<std::uint64_t>(state.range(0)), 9, 0};
    std::uint64_t nodes = 0;
    for (auto _ : state) {
        nodes = 0;
        Model m = build_impl<false>(shape, false, &nodes);
        benchmark::DoNotOptimize(m);
    }
    state.counters["ns_per_node"] =
        benchmark::Counter(static_cast<double>(nodes) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PrepareNodesOnly)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// 1 sheet + 1,000,000 rows x (1 + 9 cells) = 10,000,001 nodes.
BENCHMARK(BM_Push)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Diff(benchmark::State& state) {
    const Shape shape{static_cast<std::uint64_t>(state.range(0)), 9, static_cast<std::uint64_t>(state.range(1))};
    Model base = build(shape, false);
    Model result = build(shape, true);
    pelkrender_agent::model::ChangeCounts counts;
    std::int64_t peak_extra = 0;
    const std::int64_t rss_before = maxrss_kb();
    for (auto _ : state) {
        const auto live = g_live.load();
        g_peak.store(live);
        auto out = pelkrender_agent::model::diff(base, result, {});
        peak_extra = std::max(peak_extra, g_peak.load() - live);
        counts = pelkrender_agent::model::count_changes(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["base_nodes"] = static_cast<double>(base.size());
    state.counters["result_nodes"] = static_cast<double>(result.size());
    state.counters["added"] = static_cast<double>(counts.added);
    state.counters["removed"] = static_cast<double>(counts.removed);
    state.counters["modified"] = static_cast<double>(counts.modified);
    state.counters["peak_extra_MB"] = static_cast<double>(peak_extra) / 1e6;
    state.counters["maxrss_delta_MB"] = static_cast<double>(maxrss_kb() - rss_before) / 1e3;
    state.counters["ns_per_node"] = benchmark::Counter(static_cast<double>(base.size() + result.size()) * state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// 50,000 rows x 10 + 500,000 paragraphs: about 1,050,000 nodes per side.
BENCHMARK(BM_Diff)->Args({50'000, 500'000})->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
