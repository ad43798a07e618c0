// Worksheet patching beside a bare pull-reader pass over the same bytes, timed
// in the same loop: 1 million cached values written into a 100 MB worksheet
// part, and the hand-off of 100,000 shared-formula groups.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/xml_pull.hpp"
#include "pelkxl_patch/cache.hpp"
#include "pelkxl_patch/shared_formula.hpp"
#include "pelkxl_patch/sheet.hpp"

#include "../side_by_side.hpp"

namespace sh = pelkxl_patch::sheet;
namespace ct = pelkxl_patch::sheet::cell_text;

namespace {

constexpr std::uint32_t kFormulaColumns = 5;  // B, D, F, H, J hold formulas; the others constants

// Rows of ten cells, five of them formula cells, until the text reaches `bytes`.
struct Sheet {
    std::string xml;
    std::vector<sh::CellPatch> patches;
};

const Sheet& big_sheet() {
    static const Sheet sheet = [] {
        Sheet s;
        constexpr std::size_t kBytes = 100'000'000;
        s.xml.reserve(kBytes + 4096);
        s.xml += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\""
                 "http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
        for (std::uint32_t row = 1; s.xml.size() < kBytes; ++row) {
            const std::string r = std::to_string(row);
            s.xml += "<row r=\"" + r + "\" spans=\"1:10\">";
            for (std::uint32_t col = 1; col <= 10; ++col) {
                const std::string ref = sh::a1_text(col, row);
                if (col % 2 == 0) {
                    s.xml += "<c r=\"" + ref + "\" s=\"3\"><f>" + sh::a1_text(col - 1, row) + "*2</f><v>" +
                             std::to_string(row * col) + "</v></c>";
                    if (s.patches.size() < 1'000'000)
                        s.patches.push_back({std::nullopt, sh::CellPayload{sh::Formula{ct::Number{row * 0.25 + col}}},
                                             row, col});
                } else {
                    s.xml += "<c r=\"" + ref + "\"><v>" + std::to_string(row + col) + ".5</v></c>";
                }
            }
            s.xml += "</row>";
        }
        s.xml += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\"/></worksheet>";
        return s;
    }();
    return sheet;
}

// 100,000 groups of three cells down one column each: master and two dependents.
const std::string& shared_sheet() {
    static const std::string xml = [] {
        std::string s = "<worksheet><sheetData>";
        constexpr std::uint32_t kGroups = 100'000;
        // Row-major: rows of ten groups side by side, three rows per band.
        for (std::uint32_t band = 0; band < kGroups / 10; ++band) {
            for (std::uint32_t k = 0; k < 3; ++k) {
                const std::uint32_t row = band * 3 + k + 1;
                s += "<row r=\"" + std::to_string(row) + "\">";
                for (std::uint32_t col = 1; col <= 10; ++col) {
                    const std::string si = std::to_string(band * 10 + col - 1);
                    s += "<c r=\"" + sh::a1_text(col, row) + "\">";
                    if (k == 0) {
                        s += "<f t=\"shared\" ref=\"" + sh::a1_text(col, row) + ":" + sh::a1_text(col, row + 2) +
                             "\" si=\"" + si + "\">$A$1+" + sh::a1_text(col + 10, row) + "*2</f>";
                    } else {
                        s += "<f t=\"shared\" si=\"" + si + "\"/>";
                    }
                    s += "<v>" + std::to_string(row) + "</v></c>";
                }
                s += "</row>";
            }
        }
        s += "</sheetData></worksheet>";
        return s;
    }();
    return xml;
}

std::size_t bare_pass(std::string_view xml) {
    base::xml_pull::Reader reader(xml);
    std::size_t events = 0;
    for (;;) {
        auto ev = reader.next();
        if (!ev) std::abort();
        if (ev->kind == base::xml_pull::EventKind::Eof) return events;
        ++events;
    }
}

// The median CPU-time ratio of `op` to the bare pass over `xml`, the two run
// alternately round after round (thread CPU time, so that other processes on a
// busy machine weigh less).
void beside_bare_pass(benchmark::State& state, std::size_t (*bare)(), std::size_t (*op)(), std::string_view xml,
                      int rounds, const char* name) {
    side_by_side::Pair p{};
    for (auto _ : state) p = side_by_side::compare(op, bare, rounds);
    state.counters["sheet_MB"] = static_cast<double>(xml.size()) / 1e6;
    state.counters["bare_pass_ms"] = p.best_b * 1e3;
    state.counters[std::string(name) + "_ms"] = p.best_a * 1e3;
    state.counters["ratio"] = p.median_ratio;
}

std::size_t bare_big() { return bare_pass(big_sheet().xml); }
std::size_t bare_shared() { return bare_pass(shared_sheet()); }

std::size_t patch_big() {
    const Sheet& s = big_sheet();
    auto out = pelkxl_patch::cache::patch_formula_caches(s.xml, s.patches);
    if (!out) std::abort();
    return out->size();
}

// `master`: every group's master is edited, so each group gets a translated
// formula; otherwise one dependent per group is edited and the master keeps
// its formula with a smaller range.
template <bool master>
std::size_t handoff() {
    const std::string& xml = shared_sheet();
    constexpr std::uint32_t edited_offset = master ? 1 : 3;  // row within each band of three
    auto out = pelkxl_patch::shared_formula::handoff_shared_formulas(
        xml, [](std::uint32_t row, std::uint32_t) { return (row - 1) % 3 + 1 == edited_offset; });
    if (!out || out->is_borrowed()) std::abort();
    return out->view().size();
}

void BM_PatchMillionCachedValues(benchmark::State& state) {
    beside_bare_pass(state, bare_big, patch_big, big_sheet().xml, 5, "patch");
    state.counters["patches"] = static_cast<double>(big_sheet().patches.size());
}
void BM_HandoffDependentEdited(benchmark::State& state) {
    beside_bare_pass(state, bare_shared, handoff<false>, shared_sheet(), 10, "handoff");
}
void BM_HandoffMasterEdited(benchmark::State& state) {
    beside_bare_pass(state, bare_shared, handoff<true>, shared_sheet(), 10, "handoff");
}

}  // namespace

BENCHMARK(BM_PatchMillionCachedValues)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HandoffDependentEdited)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HandoffMasterEdited)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
