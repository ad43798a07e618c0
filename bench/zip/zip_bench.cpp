// Raw-copy rewrite of a 100 MB archive with one entry replaced, next to a
// plain copy of the same bytes; inflate and CRC-32 of a 200 MB worksheet part
// through the archive reader, next to zlib's inflate and CRC-32.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>

#include "base/zip.hpp"

#include "../side_by_side.hpp"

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
    const auto [copy_s, rewrite_s] = side_by_side::alternate(
        state,
        [&] {
            Bytes a = plain_copy(src);
            benchmark::DoNotOptimize(a.data());
        },
        [&] {
            Bytes b = rewrite(src);
            benchmark::DoNotOptimize(b.data());
        });
    const double n = static_cast<double>(state.iterations());
    state.counters["archive_MB"] = static_cast<double>(src.size()) / 1e6;
    state.counters["copy_ms"] = copy_s / n * 1e3;
    state.counters["rewrite_ms"] = rewrite_s / n * 1e3;
    state.counters["ratio"] = rewrite_s / copy_s;
}

}  // namespace

// About 200 MB of worksheet XML: numbers, shared-string cells and formulas.
const Bytes& sheet_part() {
    static const Bytes part = [] {
        std::mt19937_64 rng(11);
        std::string xml = "<worksheet><sheetData>";
        xml.reserve(201u << 20);
        // Rows of an order list: a date serial, a product name (shared
        // string), a quantity, a unit price and a formula for the total.
        for (std::uint64_t r = 2; xml.size() < (200u << 20); ++r) {
            const std::string row = std::to_string(r);
            xml += "<row r=\"" + row + "\" spans=\"1:5\"><c r=\"A" + row + "\" s=\"3\"><v>" +
                   std::to_string(45000 + rng() % 1000) + "</v></c><c r=\"B" + row + "\" t=\"s\"><v>" +
                   std::to_string(rng() % 500) + "</v></c><c r=\"C" + row + "\"><v>" + std::to_string(1 + rng() % 100) +
                   "</v></c><c r=\"D" + row + "\" s=\"4\"><v>" + std::to_string(rng() % 1000) + "." +
                   std::to_string(10 + rng() % 90) + "</v></c><c r=\"E" + row + "\" s=\"4\"><f>C" + row + "*D" + row +
                   "</f><v>" + std::to_string(rng() % 100000) + "." + std::to_string(10 + rng() % 90) + "</v></c></row>";
        }
        xml += "</sheetData></worksheet>";
        return Bytes(xml.begin(), xml.end());
    }();
    return part;
}

const Bytes& sheet_archive() {
    static const Bytes bytes = [] {
        zip::Writer w;
        zip::NewEntry e;
        e.name = "xl/worksheets/sheet1.xml";
        e.level = 6;
        if (!w.add(e, sheet_part())) std::abort();
        if (!w.finish()) std::abort();
        return w.take_bytes();
    }();
    return bytes;
}

void BM_InflateCrcWhole(benchmark::State& state) {
    auto a = zip::Archive::open(base::ByteView(sheet_archive()));
    if (!a) std::abort();
    Bytes out;
    for (auto _ : state) {
        auto reader = a->open_entry(0);
        if (!reader || !reader->read_all(out) || out.size() != sheet_part().size()) std::abort();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sheet_part().size()));
}

// zlib's raw inflate and crc32_z over the same stored stream, into the same kind of reused buffer.
void BM_InflateCrcZlib(benchmark::State& state) {
    auto a = zip::Archive::open(base::ByteView(sheet_archive()));
    if (!a) std::abort();
    auto range = a->data_range(0);
    if (!range) std::abort();
    const Bytes& src = sheet_archive();
    Bytes out(sheet_part().size());
    for (auto _ : state) {
        z_stream zs{};
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) std::abort();
        zs.next_in = const_cast<base::Byte*>(src.data() + range->start);
        zs.avail_in = static_cast<uInt>(range->size());
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        if (inflate(&zs, Z_FINISH) != Z_STREAM_END) std::abort();
        const auto crc = crc32_z(0, out.data(), out.size() - zs.avail_out);
        inflateEnd(&zs);
        if (crc != a->entry(0).crc32()) std::abort();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sheet_part().size()));
}

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawCopyRewrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RewriteOverCopy)->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK(BM_InflateCrcWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateCrcZlib)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
