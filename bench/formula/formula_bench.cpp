// Tokenizing and row-insert translation over one million formulas of the shapes
// found in ordinary workbooks. Reports formulas per second (items_per_second).
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "pelkxl_formula/tokenizer.hpp"
#include "pelkxl_formula/translate.hpp"

namespace {

using namespace pelkxl_formula;

constexpr std::size_t kFormulas = 1'000'000;

std::string shape(std::size_t i) {
    std::string r = std::to_string(2 + i % 5000);
    std::string r2 = std::to_string(12 + i % 5000);
    switch (i % 12) {
    case 0: return "=SUM(B" + r + ":B" + r2 + ")";
    case 1: return "=IF(A" + r + ">0,C" + r + "*D" + r + ",\"\")";
    case 2: return "=VLOOKUP($A" + r + ",Sheet2!$A$1:$D$500,3,FALSE)";
    case 3: return "=A" + r + "+B" + r + "-C" + r;
    case 4: return "='Sales Data'!F" + r + "*1.2";
    case 5: return "=IFERROR(INDEX(Data!$B:$B,MATCH(A" + r + ",Data!$A:$A,0)),0)";
    case 6: return "=ROUND(E" + r + "/F" + r + ",2)";
    case 7: return "=SUMIFS(Orders[Amount],Orders[Region],$B" + r + ")";
    case 8: return "=TEXT(G" + r + ",\"yyyy-mm-dd\")&\" \"&H" + r;
    case 9: return "=AVERAGE(C" + r + ":C" + r2 + ") * (1 + $Z$1)";
    case 10: return "=IF(AND(D" + r + "<>\"\",E" + r + ">=100),\"high\",IF(E" + r + ">=50,\"mid\",\"low\"))";
    default: return "=_xlfn.XLOOKUP(A" + r + ",Lookup!A:A,Lookup!C:C,#N/A)";
    }
}

const std::vector<std::string>& formulas() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> v;
        v.reserve(kFormulas);
        for (std::size_t i = 0; i < kFormulas; ++i) v.push_back(shape(i));
        return v;
    }();
    return all;
}

void BM_Tokenize(benchmark::State& state) {
    const auto& fs = formulas();
    for (auto _ : state) {
        std::size_t tokens = 0;
        for (const auto& f : fs) {
            auto r = tokenizer::tokenize(f);
            tokens += r ? r->size() : 0;
        }
        benchmark::DoNotOptimize(tokens);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fs.size()));
}

void BM_TokenizeRender(benchmark::State& state) {
    const auto& fs = formulas();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const auto& f : fs) {
            auto r = tokenizer::tokenize(f);
            if (r) bytes += tokenizer::render(*r).size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fs.size()));
}

// Insert 3 rows before row 100: what a structural edit does to every formula.
void BM_TranslateRowInsert(benchmark::State& state) {
    const auto& fs = formulas();
    translate::RefDelta d = translate::RefDelta::empty();
    d.row_delta = 3;
    d.row_from = 100;
    for (auto _ : state) {
        std::size_t changed = 0;
        for (const auto& f : fs) {
            auto r = translate::translate_with_meta(f, d);
            changed += r ? r->refs_changed : 0;
        }
        benchmark::DoNotOptimize(changed);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fs.size()));
}

// Reference point measured in the same run: copying each formula text once.
void BM_CopyText(benchmark::State& state) {
    const auto& fs = formulas();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const auto& f : fs) {
            std::string c = f;
            bytes += c.size();
            benchmark::DoNotOptimize(c.data());
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fs.size()));
}

BENCHMARK(BM_CopyText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenizeRender)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslateRowInsert)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
