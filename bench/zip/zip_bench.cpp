// Raw-copy rewrite of a 100 MB archive with one entry replaced, next to a
// plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>

#include "base/zip.hpp"

namespace zip = base::zip;
using base::Bytes;

namespace {

constexpr std::size_t kEntries = 280;
constexpr std::size_t kEntrySize = 512 * 1024;  // about 100 MB once the text entries are deflated

const Bytes& archive() {
    static const Bytes bytes = [] {
        std::mt19937 rng(42);
        zip::Writer w;
        Bytes data(kEntrySize);
        for (std::size_t i = 0; i < kEntries; ++i) {
            zip::NewEntry e;
            e.name = "xl/worksheets/sheet" + std::to_string(i) + ".xml";
            if (i % 2 == 0) {
                // Incompressible media, stored.
                for (auto& b : data) b = static_cast<base::Byte>(rng());
                e.method = zip::Method::Stored;
            } else {
                // Text whose deflated form is still large.
                for (std::size_t k = 0; k < data.size(); ++k)
                    data[k] = static_cast<base::Byte>("<c r=\"A1\"><v>0123456789</v></c>"[k % 31] ^ (rng() % 4 == 0 ? rng() & 7 : 0));
                e.level = 1;
            }
            (void)w.add(e, data);
        }
        (void)w.set_comment(base::as_bytes("benchmark archive"));
        (void)w.finish();
        return w.take_bytes();
    }();
    return bytes;
}

const Bytes& replacement() {
    static const Bytes bytes = [] {
        std::string s;
        for (int i = 0; i < 4000; ++i) s += "<row r=\"" + std::to_string(i) + "\"><c><v>" + std::to_string(i * 7) + "</v></c></row>";
        return base::to_bytes(s);
    }();
    return bytes;
}

Bytes plain_copy(const Bytes& src) {
    Bytes out(src.size());
    std::memcpy(out.data(), src.data(), src.size());
    return out;
}

Bytes rewrite(const Bytes& src) {
    auto a = zip::Archive::open(base::ByteView(src));
    if (!a) std::abort();
    zip::Writer w;
    w.reserve(src.size());
    for (std::size_t i = 0; i < a->size(); ++i) {
        if (i == 17) {
            const zip::Entry& e = a->entry(i);
            zip::NewEntry n{.name = e.name, .method = e.method(), .level = 6, .modified = e.modified()};
            if (auto mode = e.unix_mode()) n.unix_mode = *mode;
            if (!w.add(n, replacement())) std::abort();
        } else if (!w.copy_raw(*a, i)) {
            std::abort();
        }
    }
    if (!w.set_comment(a->comment()) || !w.finish()) std::abort();
    return w.take_bytes();
}

void BM_PlainCopy(benchmark::State& state) {
    const Bytes& src = archive();
    for (auto _ : state) {
        Bytes out = plain_copy(src);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

void BM_RawCopyRewrite(benchmark::State& state) {
    const Bytes& src = archive();
    for (auto _ : state) {
        Bytes out = rewrite(src);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

// Both operations timed alternately in the same loop; "ratio" is rewrite / copy.
void BM_RewriteOverCopy(benchmark::State& state) {
    const Bytes& src = archive();
    using clock = std::chrono::steady_clock;
    double copy_s = 0, rewrite_s = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        Bytes a = plain_copy(src);
        benchmark::DoNotOptimize(a.data());
        auto t1 = clock::now();
        Bytes b = rewrite(src);
        benchmark::DoNotOptimize(b.data());
        auto t2 = clock::now();
        copy_s += std::chrono::duration<double>(t1 - t0).count();
        rewrite_s += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["archive_MB"] = static_cast<double>(src.size()) / 1e6;
    state.counters["copy_ms"] = copy_s / n * 1e3;
    state.counters["rewrite_ms"] = rewrite_s / n * 1e3;
    state.counters["ratio"] = rewrite_s / copy_s;
}

}  // namespace

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawCopyRewrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RewriteOverCopy)->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
