// A 10-million-cell sheet (500,000 rows of 20 cells) filled by dense runs and
// walked through the merged cell view, beside filling (reserved at once) and
// reading a plain vector of the same cells in the same process (rounds alternate; main prints the median ratios and the
// heap bytes per cell against the cell record's size). Then set_cell in row
// order and clone_for_render of a 1-million-cell sheet, in ns per cell.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "../heap_count.hpp"
#include "../side_by_side.hpp"
#include "pelkxl_writer/model/worksheet.hpp"

namespace ws = pelkxl_writer::model::worksheet;
namespace cl = pelkxl_writer::model::cell;

namespace {

constexpr std::uint32_t kRows = 500000;
constexpr std::uint32_t kCols = 20;  // 10 million cells

cl::WriteCell cell_at(std::uint32_t r, std::uint32_t c) {
    return cl::WriteCell{.value = cl::Number{double(r) * 0.5 + c}, .style = c % 3 == 0 ? 1u : cl::kNoStyle};
}

void fill_dense(ws::Worksheet& s) {
    for (std::uint32_t r = 1; r <= kRows; ++r) {
        ws::DenseRun run;
        run.row = r;
        run.first_column = 1;
        run.content_marker = 1;
        run.cells.reserve(kCols);
        for (std::uint32_t c = 1; c <= kCols; ++c) run.cells.push_back(cell_at(r, c));
        s.dense_rows.push_back(std::move(run));
    }
}

void fill_vector(std::vector<cl::WriteCell>& v) {
    v.reserve(std::size_t(kRows) * kCols);
    for (std::uint32_t r = 1; r <= kRows; ++r)
        for (std::uint32_t c = 1; c <= kCols; ++c) v.push_back(cell_at(r, c));
}

double sum_of(const cl::WriteCell& c) {
    const auto* n = std::get_if<cl::Number>(&c.value);
    return (n ? n->value : 0) + c.style;
}

double walk_sheet(const ws::Worksheet& s) {
    double sum = 0;
    ws::for_each_merged_cell(s, [&](std::uint32_t, std::uint32_t column, const cl::WriteCell& c) {
        sum += sum_of(c) + column;
    });
    return sum;
}

// The same walk one cell at a time through MergedCellView::next.
double walk_sheet_by_next(const ws::Worksheet& s) {
    double sum = 0;
    ws::MergedCellView view(s);
    ws::MergedCell c;
    while (view.next(c)) sum += sum_of(*c.cell) + c.column;
    return sum;
}

double read_vector(const std::vector<cl::WriteCell>& v) {
    double sum = 0;
    std::uint32_t col = 0;
    for (const auto& c : v) sum += sum_of(c) + (++col == kCols + 1 ? (col = 1) : col);
    return sum;
}

struct Ratios {
    double fill, walk, walk_next, best_fill_sheet, best_fill_vector, best_walk_sheet, best_read_vector;
    double sheet_bytes_per_cell, vector_bytes_per_cell, best_walk_next;
};

Ratios measure(int rounds) {
    std::vector<double> fill_r, walk_r, next_r;
    Ratios out{0, 0, 0, 1e30, 1e30, 1e30, 1e30, 0, 0, 1e30};
    using side_by_side::thread_seconds;
    for (int i = 0; i < rounds; ++i) {
        {
            const auto live0 = g_live.load();
            ws::Worksheet s("S");
            double t0 = thread_seconds();
            fill_dense(s);
            double t1 = thread_seconds();
            benchmark::DoNotOptimize(walk_sheet(s));
            double t2 = thread_seconds();
            out.sheet_bytes_per_cell = double(g_live.load() - live0) / (double(kRows) * kCols);
            std::vector<cl::WriteCell> v;
            const auto live1 = g_live.load();
            double t3 = thread_seconds();
            fill_vector(v);
            double t4 = thread_seconds();
            benchmark::DoNotOptimize(read_vector(v));
            double t5 = thread_seconds();
            benchmark::DoNotOptimize(walk_sheet_by_next(s));
            double t6 = thread_seconds();
            out.vector_bytes_per_cell = double(g_live.load() - live1) / (double(kRows) * kCols);
            fill_r.push_back((t1 - t0) / (t4 - t3));
            walk_r.push_back((t2 - t1) / (t5 - t4));
            next_r.push_back((t6 - t5) / (t5 - t4));
            out.best_walk_next = std::min(out.best_walk_next, t6 - t5);
            out.best_fill_sheet = std::min(out.best_fill_sheet, t1 - t0);
            out.best_walk_sheet = std::min(out.best_walk_sheet, t2 - t1);
            out.best_fill_vector = std::min(out.best_fill_vector, t4 - t3);
            out.best_read_vector = std::min(out.best_read_vector, t5 - t4);
        }
    }
    std::sort(fill_r.begin(), fill_r.end());
    std::sort(walk_r.begin(), walk_r.end());
    std::sort(next_r.begin(), next_r.end());
    out.walk_next = next_r[next_r.size() / 2];
    out.fill = fill_r[fill_r.size() / 2];
    out.walk = walk_r[walk_r.size() / 2];
    return out;
}

constexpr std::uint32_t kSide = 1000;  // 1000 x 1000 = 1 million cells

void BM_SetCellRowOrder(benchmark::State& state) {
    for (auto _ : state) {
        ws::Worksheet s("S");
        for (std::uint32_t r = 1; r <= kSide; ++r)
            for (std::uint32_t c = 1; c <= kSide; ++c) s.set_cell(r, c, cell_at(r, c));
        benchmark::DoNotOptimize(s.rows.size());
        state.PauseTiming();
        { ws::Worksheet gone = std::move(s); }
        state.ResumeTiming();
    }
    state.counters["ns_per_cell"] = benchmark::Counter(double(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate |
                                                                               benchmark::Counter::kInvert);
}
BENCHMARK(BM_SetCellRowOrder)->Unit(benchmark::kMillisecond);

// Half of the rows in dense runs, half in sparse rows.
void BM_CloneForRender(benchmark::State& state) {
    ws::Worksheet s("S");
    for (std::uint32_t r = 1; r <= kSide; ++r) {
        if (r % 2) {
            ws::DenseRun run{.row = r, .first_column = 1, .content_marker = 1};
            for (std::uint32_t c = 1; c <= kSide; ++c) run.cells.push_back(cell_at(r, c));
            s.dense_rows.push_back(std::move(run));
        } else {
            for (std::uint32_t c = 1; c <= kSide; ++c) s.set_cell(r, c, cell_at(r, c));
        }
    }
    for (auto _ : state) {
        auto copy = s.clone_for_render();
        benchmark::DoNotOptimize(copy->rows.size());
        state.PauseTiming();
        copy = std::unexpected(std::string());
        state.ResumeTiming();
    }
    state.counters["ns_per_cell"] = benchmark::Counter(double(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate |
                                                                               benchmark::Counter::kInvert);
}
BENCHMARK(BM_CloneForRender)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const Ratios r = measure(5);
    std::printf("fill 10M cells by dense runs: best %.1f ms; plain vector push_back: best %.1f ms; median ratio %.2f (goal 1.5)\n",
                r.best_fill_sheet * 1e3, r.best_fill_vector * 1e3, r.fill);
    std::printf("walk the merged view: best %.1f ms; read the plain vector: best %.1f ms; median ratio %.2f (goal 1.5)\n",
                r.best_walk_sheet * 1e3, r.best_read_vector * 1e3, r.walk);
    std::printf("walk the merged view cell by cell (next): best %.1f ms; median ratio %.2f to the plain vector\n",
                r.best_walk_next * 1e3, r.walk_next);
    std::printf("heap bytes per cell: sheet %.1f, plain vector %.1f; sizeof(WriteCell) %zu\n", r.sheet_bytes_per_cell,
                r.vector_bytes_per_cell, sizeof(cl::WriteCell));
    benchmark::Shutdown();
    return 0;
}
