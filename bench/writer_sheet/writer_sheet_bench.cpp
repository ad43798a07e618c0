// The sheetData of 10 million cells written into memory (a buffer handed on
// at every MiB, as the package driver does), from dense runs and from sparse
// rows, beside a bare pull-reader pass over the written bytes in
// the same run; main prints MB/s, ns per cell and the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../side_by_side.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_writer/emit/sheet_data.hpp"

namespace mw = pelkxl_writer::model::worksheet;
namespace mc = pelkxl_writer::model::cell;
namespace sd = pelkxl_writer::emit::sheet_data;

namespace {

constexpr std::uint32_t kColumns = 20;
constexpr std::uint64_t kDenseCells = 10'000'000;
constexpr std::uint64_t kSparseCells = 10'000'000;

// Numbers (whole, decimal), shared strings from 1,000 texts, and a style on
// every seventh cell.
mc::WriteCell cell_at(std::uint64_t i) {
    mc::WriteCell c;
    switch (i % 5) {
        case 0: c.value = mc::String{"text number " + std::to_string(i % 1000)}; break;
        case 1: c.value = mc::Number{double(i)}; break;
        case 2: c.value = mc::Number{double(i) * 0.25 + 0.1}; break;
        case 3: c.value = mc::Boolean{i % 2 == 0}; break;
        default: c.value = mc::Number{double(i % 100000) / 7}; break;
    }
    if (i % 7 == 0) c.style = std::uint32_t(i % 30);
    return c;
}

struct Fixture {
    mw::Worksheet sheet{"S"};
    pelkxl_writer::model::shared_strings::SstBuilder table;
    std::uint64_t cells = 0;
};

const Fixture& dense() {
    static const Fixture f = [] {
        Fixture f;
        for (std::uint64_t r = 0; r < kDenseCells / kColumns; ++r) {
            mw::DenseRun run;
            run.row = std::uint32_t(r + 1);
            run.first_column = 1;
            run.cells.reserve(kColumns);
            for (std::uint32_t c = 0; c < kColumns; ++c) run.cells.push_back(cell_at(r * kColumns + c));
            run.content_marker = kColumns;
            f.sheet.dense_rows.push_back(std::move(run));
        }
        f.cells = kDenseCells;
        sd::preintern_strings(f.sheet, f.table);
        return f;
    }();
    return f;
}

const Fixture& sparse() {
    static const Fixture f = [] {
        Fixture f;
        for (std::uint64_t i = 0; i < kSparseCells; ++i)
            f.sheet.set_cell(std::uint32_t(i / kColumns + 1), std::uint32_t(i % kColumns + 1), cell_at(i));
        f.cells = kSparseCells;
        sd::preintern_strings(f.sheet, f.table);
        return f;
    }();
    return f;
}

// The whole text, for the pull-reader pass.
std::string write(const Fixture& f) {
    std::string out;
    if (!sd::emit_sheet_data(out, f.sheet, sd::SharedStrings::look_up(f.table))) std::abort();
    return out;
}

// As the package driver writes a sheet: rows appended to one buffer that is
// handed on (here: counted and cleared) whenever it passes 1 MiB.
std::size_t write_chunked(const Fixture& f) {
    std::string out;
    out.reserve(2u << 20);
    std::size_t total = 0;
    sd::CellContext ctx{sd::SharedStrings::look_up(f.table), &f.sheet.phonetics};
    mw::MergedCellView view(f.sheet);
    mw::MergedRow r;
    out += "<sheetData>";
    while (view.next_row(r)) {
        if (!sd::emit_row(out, r.row, r.record, r.dense_begin, r.dense_end, ctx)) std::abort();
        if (out.size() > (1u << 20)) {
            total += out.size();
            out.clear();
        }
    }
    out += "</sheetData>";
    return total + out.size();
}

std::size_t pull_events(std::string_view text) {
    base::xml_pull::Reader reader(text);
    std::size_t n = 0;
    for (;;) {
        auto e = reader.next();
        if (!e) std::abort();
        ++n;
        if (e->kind == base::xml_pull::EventKind::Eof) return n;
    }
}

const std::string& dense_text() {
    static const std::string t = write(dense());
    return t;
}
const std::string& sparse_text() {
    static const std::string t = write(sparse());
    return t;
}
std::size_t write_dense() { return write_chunked(dense()); }
std::size_t write_sparse() { return write_chunked(sparse()); }
std::size_t pull_dense() { return pull_events(dense_text()); }
std::size_t pull_sparse() { return pull_events(sparse_text()); }

void BM_WriteDense(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(write_dense());
    state.SetBytesProcessed(state.iterations() * std::int64_t(dense_text().size()));
}
BENCHMARK(BM_WriteDense)->Unit(benchmark::kMillisecond);

void BM_PullDense(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(pull_dense());
    state.SetBytesProcessed(state.iterations() * std::int64_t(dense_text().size()));
}
BENCHMARK(BM_PullDense)->Unit(benchmark::kMillisecond);

void report(const char* name, std::size_t (*w)(), std::size_t (*p)(), const std::string& text, std::uint64_t cells) {
    const auto c = side_by_side::compare(w, p, 3);
    std::printf("%s: %zu cells, %.1f MB; write %.0f ms (%.0f MB/s, %.1f ns per cell); pull-reader pass %.0f ms "
                "(%.0f MB/s); median ratio write/pass %.2f (goal 1)\n",
                name, std::size_t(cells), double(text.size()) / 1e6, c.best_a * 1e3, double(text.size()) / 1e6 / c.best_a,
                c.best_a * 1e9 / double(cells), c.best_b * 1e3, double(text.size()) / 1e6 / c.best_b, c.median_ratio);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    report("dense runs", write_dense, pull_dense, dense_text(), dense().cells);
    report("sparse rows", write_sparse, pull_sparse, sparse_text(), sparse().cells);
    benchmark::Shutdown();
    return 0;
}
