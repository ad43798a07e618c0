// Building ten million cells from recorded events (a `c` start tag, one value
// text, the end) beside parsing the same value texts alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/numtext.hpp"
#include "pelkxl_reader/xlsx/cell_records.hpp"

namespace {

namespace xml = base::xml_pull;
namespace m = pelkxl_reader::xlsx::models;
using namespace pelkxl_reader::xlsx::cell_records;

constexpr std::size_t kCells = 10'000'000;
constexpr std::size_t kDistinctTexts = 4096;

const std::vector<std::string>& value_texts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < kDistinctTexts; ++i) {
            if (i % 3 == 0) {
                out.push_back(std::to_string(i * 7919 % 100003));
                continue;
            }
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(i * 37) / 13.0);
            out.emplace_back(buf);
        }
        return out;
    }();
    return texts;
}

void BM_BuildCells(benchmark::State& state) {
    const auto& texts = value_texts();
    const std::string tag_text = R"(<c r="A1" s="1"/>)";
    xml::Reader reader(tag_text);
    const auto tag = reader.next();
    const m::SharedStrings strings;
    for (auto _ : state) {
        std::vector<m::Cell> cells;
        cells.reserve(kCells);
        PendingCell cell;
        for (std::size_t i = 0; i < kCells; ++i) {
            begin_cell(cell, *tag, static_cast<std::uint32_t>(i / 16 + 1), static_cast<std::uint32_t>(i % 16 + 1));
            cell.value_seen = true;
            append_cell_text(cell, TextTarget::Value, texts[i % kDistinctTexts]);
            auto done = finish_cell(cell, strings);
            cells.push_back(std::move(*done));
        }
        benchmark::DoNotOptimize(cells.data());
    }
    state.counters["bytes_per_cell"] = static_cast<double>(sizeof(m::Cell));
}
BENCHMARK(BM_BuildCells)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_ParseValueTextsOnly(benchmark::State& state) {
    const auto& texts = value_texts();
    for (auto _ : state) {
        double sum = 0;
        for (std::size_t i = 0; i < kCells; ++i) sum += *base::numtext::parse_f64(texts[i % kDistinctTexts]);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ParseValueTextsOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace
BENCHMARK_MAIN();
