// Parsing one million formulas of realistic shapes: the formulas of the
// corpus workbooks (when present) and generated fills of ordinary shapes,
// range chains and nested calls. Parsing is reported beside tokenizing the
// same formulas and a plain copy of the texts (items_per_second = formulas
// per second).
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/zip.hpp"
#include "pelkxl_calc/parser.hpp"
#include "pelkxl_formula/tokenizer.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFormulas = 1'000'000;

std::string unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&') {
            for (auto [ent, ch] : {std::pair{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}) {
                const std::string_view e(ent);
                if (s.substr(i, e.size()) == e) {
                    out.push_back(ch);
                    i += e.size() - 1;
                    goto next;
                }
            }
        }
        out.push_back(s[i]);
    next:;
    }
    return out;
}

// Formula texts of the worksheets of the corpus workbooks.
std::vector<std::string> corpus_formulas() {
    std::vector<std::string> out;
    const fs::path root = fs::path(PELK_BENCH_SOURCE_ROOT) / ".." / "shared" / "corpus";
    for (const char* sub : {"xlsx-excel", "xlsx-excel-formulas", "spreadsheets-mixed"}) {
        std::error_code ec;
        if (!fs::is_directory(root / sub, ec)) continue;
        for (const auto& e : fs::directory_iterator(root / sub)) {
            if (e.path().extension() != ".xlsx") continue;
            std::ifstream in(e.path(), std::ios::binary);
            base::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            auto archive = base::zip::Archive::open(base::share(std::move(bytes)));
            if (!archive) continue;
            for (const auto& entry : archive->entries()) {
                if (!entry.name.starts_with("xl/worksheets/sheet")) continue;
                auto part = archive->read(entry.index, 64u << 20);
                if (!part) continue;
                const std::string_view xml(reinterpret_cast<const char*>(part->data()), part->size());
                for (std::size_t at = xml.find("<f"); at != std::string_view::npos; at = xml.find("<f", at + 2)) {
                    const auto gt = xml.find('>', at);
                    if (gt == std::string_view::npos || xml[gt - 1] == '/' ||
                        (xml[at + 2] != '>' && xml[at + 2] != ' ')) {
                        continue;
                    }
                    const auto end = xml.find("</f>", gt);
                    if (end == std::string_view::npos) break;
                    if (end > gt + 1) out.push_back(unescape(xml.substr(gt + 1, end - gt - 1)));
                }
            }
        }
    }
    return out;
}

std::string generated(std::size_t i) {
    const std::string r = std::to_string(2 + i % 5000);
    const std::string r2 = std::to_string(12 + i % 5000);
    switch (i % 14) {
    case 0: return "=SUM(B" + r + ":B" + r2 + ")";
    case 1: return "=IF(A" + r + ">0,C" + r + "*D" + r + ",\"\")";
    case 2: return "=VLOOKUP($A" + r + ",Sheet2!$A$1:$D$500,3,FALSE)";
    case 3: return "=A" + r + "+B" + r;
    case 4: return "='Sales Data'!F" + r + "*1.2";
    case 5: return "=IFERROR(INDEX(Data!$B:$B,MATCH(A" + r + ",Data!$A:$A,0)),0)";
    case 6: return "=ROUND(E" + r + "/F" + r + ",2)";
    case 7: return "=SUMIFS(Orders[Amount],Orders[Region],$B" + r + ")";
    case 8: return "=TEXT(G" + r + ",\"yyyy-mm-dd\")&\" \"&H" + r;
    case 9: return "=AVERAGE(C" + r + ":C" + r2 + ") * (1 + $Z$1)";
    case 10: return "=A" + r + "+A" + r2 + "+B" + r + "+B" + r2 + "+C" + r + "+C" + r2;
    case 11: return "=SUM(Sheet1!A" + r + ":sheet1!C" + r2 + ",A1:B2:C" + r + ")";
    case 12: return "=IF(AND(D" + r + "<>\"\",E" + r + ">=100),\"high\",IF(E" + r + ">=50,\"mid\",MAX(ABS(F" + r + "),1)))";
    default: return "=_xlfn.XLOOKUP(A" + r + ",Lookup!A:A,Lookup!C:C,#N/A)";
    }
}

const std::vector<std::string>& formulas() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> v;
        v.reserve(kFormulas);
        const auto corpus = corpus_formulas();
        // Corpus formulas make up at most half of the texts.
        for (std::size_t i = 0; i < corpus.size() && v.size() < kFormulas / 2; ++i) v.push_back(corpus[i]);
        for (std::size_t i = 0; v.size() < kFormulas; ++i) {
            v.push_back(i % 2 == 0 || corpus.empty() ? generated(i) : corpus[i % corpus.size()]);
        }
        return v;
    }();
    return all;
}

// The texts as the tokenizer reads a formula: stored formulas (the corpus
// ones) lack the leading "=", without which the tokenizer takes the whole
// text as one literal; parse adds it before tokenizing.
const std::vector<std::string>& formula_forms() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> v;
        v.reserve(formulas().size());
        for (const auto& f : formulas()) v.push_back(f.starts_with('=') ? f : "=" + f);
        return v;
    }();
    return all;
}

void BM_PlainCopy(benchmark::State& state) {
    const auto& fs = formulas();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const auto& f : fs) {
            std::string copy = f;
            benchmark::DoNotOptimize(copy.data());
            bytes += copy.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fs.size()));
}

void tokenize_all(benchmark::State& state, const std::vector<std::string>& fs) {
    for (auto _ : state) {
        std::size_t tokens = 0;
        for (const auto& f : fs) {
            auto t = pelkxl_formula::tokenizer::tokenize(f);
            if (t) tokens += t->size();
        }
        benchmark::DoNotOptimize(tokens);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fs.size()));
}

void BM_Tokenize(benchmark::State& state) { tokenize_all(state, formula_forms()); }

// The stored texts as they are, about half of them taken as one literal.
void BM_TokenizeStoredText(benchmark::State& state) { tokenize_all(state, formulas()); }

void BM_Parse(benchmark::State& state) {
    const auto& fs = formulas();
    std::size_t failed = 0;
    for (auto _ : state) {
        failed = 0;
        for (const auto& f : fs) {
            auto tree = pelkxl_calc::parser::parse(f);
            if (!tree) ++failed;
            benchmark::DoNotOptimize(tree);
        }
    }
    state.counters["refused"] = static_cast<double>(failed);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fs.size()));
}

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenizeStoredText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
