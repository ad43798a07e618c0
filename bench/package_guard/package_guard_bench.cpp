// The package guard over a large generated entry list, beside inserting the
// same names into a hash set; a worksheet part read through the
// markup-compatibility selection, beside a plain pull-reader pass over the same
// bytes. Each pair runs in the same process, and main prints the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/xml_pull.hpp"
#include "pelkxl_rels/markup_compat.hpp"
#include "pelkxl_rels/package_guard.hpp"

#include "../side_by_side.hpp"

namespace pg = pelkxl_rels::package_guard;
namespace mc = pelkxl_rels::markup_compat;
namespace xp = base::xml_pull;

using side_by_side::compare;
using side_by_side::Pair;

namespace {

// 200,000 entry names: worksheets, media and drawings, one in eight with
// non-ASCII letters, some with upper-case letters.
const std::vector<std::string>& names() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> v;
        v.reserve(200000);
        for (int i = 0; v.size() < 200000; ++i) {
            const std::string n = std::to_string(i);
            switch (i % 8) {
                case 0: v.push_back("xl/worksheets/sheet" + n + ".xml"); break;
                case 1: v.push_back("xl/worksheets/_rels/sheet" + n + ".xml.rels"); break;
                case 2: v.push_back("xl/media/image" + n + ".png"); break;
                case 3: v.push_back("xl/drawings/Drawing" + n + ".xml"); break;
                case 4: v.push_back("xl/Médias/Été" + n + ".jpeg"); break;
                case 5: v.push_back("customXml/item" + n + ".xml"); break;
                case 6: v.push_back("xl/charts/chart" + n + ".xml"); break;
                default: v.push_back("docProps/Ελληνικά" + n + ".xml"); break;
            }
        }
        return v;
    }();
    return list;
}

const std::vector<pg::ZipEntryMetadata>& entries() {
    static const std::vector<pg::ZipEntryMetadata> list = [] {
        std::vector<pg::ZipEntryMetadata> v;
        for (const auto& n : names()) v.push_back({n, 4000, 900});
        return v;
    }();
    return list;
}

std::size_t guard_pass() {
    auto verdict = pg::guard_parts_with_limits(entries(), pg::PackageLimits{});
    if (!verdict.is_safe()) std::abort();
    return verdict.code().size();
}

std::size_t hash_set_pass() {
    std::unordered_set<std::string> set;
    set.reserve(names().size());
    for (const auto& n : names()) set.insert(n);
    return set.size();
}

constexpr std::string_view kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A worksheet part of at least 50 MB as Excel writes them: the root binds the
// markup-compatibility namespace and declares extension prefixes ignorable;
// rows carry an attribute of an ignorable namespace.
const std::string& worksheet() {
    static const std::string doc = [] {
        const std::size_t min_bytes = std::size_t(50) << 20;
        std::string d;
        d.reserve(min_bytes + (1 << 20));
        d += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<worksheet xmlns=\"" +
             std::string(kMain) + "\" xmlns:r=\"" + std::string(kRel) +
             "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
             "mc:Ignorable=\"x14ac xr\" "
             "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\" "
             "xmlns:xr=\"http://schemas.microsoft.com/office/spreadsheetml/2014/revision\" "
             "xr:uid=\"{00000000-0001-0000-0000-000000000000}\">"
             "<dimension ref=\"A1:L1000000\"/><sheetData>";
        for (int r = 1; d.size() < min_bytes; ++r) {
            const std::string rn = std::to_string(r);
            d += "<row r=\"" + rn + "\" spans=\"1:12\" x14ac:dyDescent=\"0.25\">";
            for (int c = 0; c < 12; ++c) {
                const std::string ref = std::string(1, char('A' + c)) + rn;
                if (c % 3 == 0) {
                    d += "<c r=\"" + ref + "\" s=\"1\" t=\"s\"><v>" + std::to_string((r * 7 + c) % 5000) + "</v></c>";
                } else if (c % 3 == 1) {
                    d += "<c r=\"" + ref + "\" s=\"2\"><v>" + std::to_string(r * 13 + c) + ".5</v></c>";
                } else {
                    d += "<c r=\"" + ref + "\"><f>SUM(A" + rn + ":B" + rn + ")</f><v>" + std::to_string(r * 4) +
                         "</v></c>";
                }
            }
            d += "</row>";
        }
        d += "</sheetData><mc:AlternateContent><mc:Choice Requires=\"x14ac\"><x14ac:ext/></mc:Choice>"
             "<mc:Fallback><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
             "footer=\"0.3\"/></mc:Fallback></mc:AlternateContent></worksheet>";
        return d;
    }();
    return doc;
}

std::size_t plain_pass() {
    xp::Reader r(worksheet());
    std::size_t sum = 0;
    for (;;) {
        auto e = r.next();
        if (!e) std::abort();
        sum += e->content.size() + std::size_t(e->kind);
        if (e->kind == xp::EventKind::Eof) return sum;
    }
}

std::size_t selection_pass() {
    xp::Reader r(worksheet());
    mc::McSelection sel([](std::string_view uri) { return uri == kMain || uri == kRel; }, "worksheet");
    std::size_t sum = 0;
    for (;;) {
        auto e = r.next();
        if (!e) std::abort();
        auto visible = sel.event(*e);
        if (!visible) std::abort();
        if (*visible) sum += e->content.size() + std::size_t(e->kind);
        if (e->kind == xp::EventKind::Eof) return sum;
    }
}

void BM_GuardPartsWithLimits(benchmark::State& state) {
    (void)entries();
    for (auto _ : state) benchmark::DoNotOptimize(guard_pass());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(entries().size()));
}

void BM_HashSetOfNames(benchmark::State& state) {
    (void)names();
    for (auto _ : state) benchmark::DoNotOptimize(hash_set_pass());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names().size()));
}

void BM_WorksheetThroughSelection(benchmark::State& state) {
    (void)worksheet();
    for (auto _ : state) benchmark::DoNotOptimize(selection_pass());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(worksheet().size()));
}

void BM_WorksheetPlainPull(benchmark::State& state) {
    (void)worksheet();
    for (auto _ : state) benchmark::DoNotOptimize(plain_pass());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(worksheet().size()));
}

BENCHMARK(BM_GuardPartsWithLimits)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_HashSetOfNames)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_WorksheetThroughSelection)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WorksheetPlainPull)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const Pair g = compare(guard_pass, hash_set_pass, 15);
    std::printf("guard_parts_with_limits over %zu entries: best %.1f ms; hash set of the names: best %.1f ms; "
                "median ratio %.2f (goal 3)\n",
                entries().size(), g.best_a * 1e3, g.best_b * 1e3, g.median_ratio);
    const Pair w = compare(selection_pass, plain_pass, 15);
    std::printf("%.1f MB worksheet through McSelection: best %.1f ms; plain pull pass: best %.1f ms; "
                "median ratio %.2f (goal 1.3)\n",
                double(worksheet().size()) / 1e6, w.best_a * 1e3, w.best_b * 1e3, w.median_ratio);
    benchmark::Shutdown();
    return 0;
}
