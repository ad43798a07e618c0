// Commit of one changed part and the write of its revision over a 100 MB
// package, next to a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "base/zip.hpp"
#include "pelkrender_agent/store.hpp"

namespace zip = base::zip;
namespace store = pelkrender_agent::store;
using base::Bytes;

namespace {

constexpr std::size_t kMedia = 96;
constexpr std::size_t kMediaSize = 1 << 20;  // stored, incompressible
constexpr std::size_t kSheets = 16;
constexpr std::size_t kSheetSize = 256 * 1024;  // deflated XML

std::string sheet_text(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s = "<worksheet><sheetData>";
    for (std::size_t r = 1; s.size() + 64 < size; ++r) {
        s += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
             std::to_string(rng() % 100000) + "</v></c></row>";
    }
    s += "</sheetData></worksheet>";
    return s;
}

const base::SharedBytes& package() {
    static const base::SharedBytes bytes = [] {
        std::mt19937 rng(7);
        zip::Writer w;
        zip::NewEntry types{"[Content_Types].xml"};
        (void)w.add(types, base::as_bytes("<Types/>"));
        for (std::size_t i = 0; i < kSheets; ++i) {
            zip::NewEntry e{"xl/worksheets/sheet" + std::to_string(i + 1) + ".xml"};
            (void)w.add(e, base::as_bytes(sheet_text(kSheetSize, static_cast<unsigned>(i))));
        }
        Bytes media(kMediaSize);
        for (std::size_t i = 0; i < kMedia; ++i) {
            for (auto& b : media) b = static_cast<base::Byte>(rng());
            zip::NewEntry e{"xl/media/image" + std::to_string(i + 1) + ".png"};
            e.method = zip::Method::Stored;
            (void)w.add(e, media);
        }
        (void)w.finish();
        return base::share(w.take_bytes());
    }();
    return bytes;
}

void BM_CommitAndWrite(benchmark::State& state) {
    auto opened = store::PackageStore::open(package(), 0);
    if (!opened) {
        state.SkipWithError(opened.error().message().c_str());
        return;
    }
    store::PackageStore& s = *opened;
    const std::string edits[2] = {sheet_text(kSheetSize, 1001), sheet_text(kSheetSize, 1002)};
    std::size_t k = 0;
    for (auto _ : state) {
        pelkrender_agent::package::Overlay overlay;
        overlay.set("xl/worksheets/sheet3.xml", base::to_bytes(edits[k++ % 2]));
        auto id = s.commit(0, overlay);
        if (!id) {
            state.SkipWithError(id.error().message().c_str());
            return;
        }
        auto bytes = s.write(*id);
        if (!bytes) {
            state.SkipWithError(bytes.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(bytes->get()->data());
        s.release(*id);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package()->size()));
    state.counters["package_mb"] = static_cast<double>(package()->size()) / 1e6;
}

void BM_PlainCopy(benchmark::State& state) {
    const Bytes& src = *package();
    for (auto _ : state) {
        Bytes copy(src.begin(), src.end());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

}  // namespace

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommitAndWrite)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
