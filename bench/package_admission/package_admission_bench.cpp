// Package admission and repair beside their references, in the same run:
// - the directory walk of a 200,000-entry package beside a plain copy of its
//   central-directory bytes (goal: within 8x);
// - the rebuild of a 100 MB package with backslash names beside a plain copy
//   of the package (goal: within 1.5x);
// - the repair of a clean 100 MB package beside zlib inflating every entry
//   alone (goal: within 1.3x).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>

#include "base/zip.hpp"
#include "pelkxl_package/admission.hpp"
#include "pelkxl_package/repair.hpp"

namespace {

namespace zip = base::zip;
using namespace pelkxl_package;

const base::Bytes& many_entries() {
    static const base::Bytes bytes = [] {
        zip::Writer w;
        for (int i = 0; i < 200000; ++i) {
            (void)w.add({.name = "xl/worksheets/sheet" + std::to_string(i) + ".xml", .method = zip::Method::Stored},
                        base::as_bytes("<a/>"));
        }
        (void)w.finish();
        return w.take_bytes();
    }();
    return bytes;
}

// About 100 MB of entries of somewhat compressible XML-like text, each
// 1 MB; names with '\' when `backslash`.
base::Bytes large_package(bool backslash, zip::Method method) {
    std::mt19937 rng(7);
    zip::Writer w;
    std::string content;
    for (int i = 0; i < 100; ++i) {
        content.clear();
        while (content.size() < (1u << 20)) {
            content += "<c r=\"A" + std::to_string(rng() % 100000) + "\"><v>" + std::to_string(rng()) + "</v></c>";
        }
        std::string name = "xl/worksheets/sheet" + std::to_string(i) + ".xml";
        if (backslash) std::ranges::replace(name, '/', '\\');
        (void)w.add({.name = name, .method = method, .level = 1}, base::as_bytes(content));
    }
    (void)w.finish();
    return w.take_bytes();
}

void BM_WalkDirectory(benchmark::State& state) {
    const base::Bytes& bytes = many_entries();
    for (auto _ : state) {
        auto place = admission::walk_directory(bytes, {});
        benchmark::DoNotOptimize(place);
    }
}
BENCHMARK(BM_WalkDirectory)->Unit(benchmark::kMillisecond);

void BM_CopyDirectoryBytes(benchmark::State& state) {
    const base::Bytes& bytes = many_entries();
    auto archive = zip::Archive::open(bytes);
    const std::size_t start = archive->central_directory_start();
    const std::size_t end = archive->central_directory_end();
    for (auto _ : state) {
        base::Bytes copy(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.begin() + static_cast<std::ptrdiff_t>(end));
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_CopyDirectoryBytes)->Unit(benchmark::kMillisecond);

void BM_RebuildBackslashNames(benchmark::State& state) {
    static const base::Bytes bytes = large_package(true, zip::Method::Stored);
    for (auto _ : state) {
        auto r = admission::with_part_entry_names(bytes, {});
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_RebuildBackslashNames)->Unit(benchmark::kMillisecond);

void BM_CopyPackage(benchmark::State& state) {
    static const base::Bytes bytes = large_package(true, zip::Method::Stored);
    for (auto _ : state) {
        base::Bytes copy(bytes);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_CopyPackage)->Unit(benchmark::kMillisecond);

const base::Bytes& clean_package() {
    static const base::Bytes bytes = large_package(false, zip::Method::Deflated);
    return bytes;
}

void BM_RepairClean(benchmark::State& state) {
    const base::Bytes& bytes = clean_package();
    for (auto _ : state) {
        auto r = repair::repair_xlsx_bytes(bytes, {});
        if (!r || r->repaired) state.SkipWithError("unexpected repair outcome");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_RepairClean)->Unit(benchmark::kMillisecond);

void BM_InflateEveryEntry(benchmark::State& state) {
    const base::Bytes& bytes = clean_package();
    auto archive = zip::Archive::open(bytes);
    for (auto _ : state) {
        for (std::size_t i = 0; i < archive->size(); ++i) {
            auto range = archive->data_range(i);
            base::Bytes out(archive->entry(i).uncompressed_size);
            z_stream z{};
            inflateInit2(&z, -15);
            z.next_in = const_cast<Bytef*>(bytes.data() + range->start);
            z.avail_in = static_cast<uInt>(range->size());
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            inflate(&z, Z_FINISH);
            inflateEnd(&z);
            benchmark::DoNotOptimize(out.data());
        }
    }
}
BENCHMARK(BM_InflateEveryEntry)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
