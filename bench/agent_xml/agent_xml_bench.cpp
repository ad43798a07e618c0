// Agent XML parse, splice and overlay write, each against a reference measured
// in the same run: pugixml for parsing, a plain copy of the same bytes for the
// splice and the package write.
#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>

#include "base/zip.hpp"
#include "pelkrender_agent/package.hpp"
#include "pelkrender_agent/xml.hpp"

namespace pkg = pelkrender_agent::package;
namespace xml = pelkrender_agent::xml;
namespace zip = base::zip;

// Every allocation is counted, so that the bytes a document holds can be
// reported next to the time it takes to build.
#include "../heap_count.hpp"

namespace {

// Bytes held and allocations made by what `build` returns, against the part's size.
template <class Build>
void report_memory(benchmark::State& state, std::size_t part, Build&& build) {
    const std::int64_t live = g_live.load();
    const std::int64_t count = g_count.load();
    auto held = build();
    state.counters["held_x_part"] =
        static_cast<double>(g_live.load() - live) / static_cast<double>(part);
    state.counters["allocations"] = static_cast<double>(g_count.load() - count);
    benchmark::DoNotOptimize(held);
}

// A worksheet part of about `bytes` bytes: numeric, shared-string and formula cells.
const std::string& worksheet(std::size_t bytes) {
    static std::string text;
    if (text.size() >= bytes) return text;
    text.clear();
    text.reserve(bytes + 4096);
    text += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
            "<dimension ref=\"A1:J1\"/><sheetData>";
    for (std::size_t r = 1; text.size() < bytes; ++r) {
        const std::string row = std::to_string(r);
        text += "<row r=\"" + row + "\" spans=\"1:6\">";
        text += "<c r=\"A" + row + "\" s=\"1\"><v>" + std::to_string(r * 37 % 100003) + "</v></c>";
        text += "<c r=\"B" + row + "\" t=\"s\"><v>" + std::to_string(r % 977) + "</v></c>";
        text += "<c r=\"C" + row + "\"><f>A" + row + "*2&amp;B" + row + "</f><v>" + std::to_string(r * 2) + "</v></c>";
        text += "<c r=\"D" + row + "\" t=\"inlineStr\"><is><t>Item &lt;" + row + "&gt;</t></is></c>";
        text += "<c r=\"E" + row + "\" s=\"2\"><v>0.5</v></c><c r=\"F" + row + "\"/></row>";
    }
    text += "</sheetData></worksheet>";
    return text;
}

constexpr std::size_t k50MB = 50u << 20;

// pugixml allocates through malloc unless told otherwise: count it too.
void* pugi_allocate(std::size_t n) { return counted(n); }
const bool g_pugi_counted = [] {
    pugi::set_memory_management_functions(pugi_allocate, uncounted);
    return true;
}();

void BM_AgentParse(benchmark::State& state) {
    const std::string& text = worksheet(k50MB);
    for (auto _ : state) {
        auto doc = xml::parse(text, "xl/worksheets/sheet1.xml");
        if (!doc) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc->elements().size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    report_memory(state, text.size(), [&] { return xml::parse(text, "xl/worksheets/sheet1.xml"); });
}

void BM_PugixmlParseReference(benchmark::State& state) {
    const std::string& text = worksheet(k50MB);
    for (auto _ : state) {
        pugi::xml_document doc;
        auto r = doc.load_buffer(text.data(), text.size());
        if (!r) state.SkipWithError("pugixml failed");
        benchmark::DoNotOptimize(doc.first_child());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    report_memory(state, text.size(), [&] {
        auto doc = std::make_unique<pugi::xml_document>();
        doc->load_buffer(text.data(), text.size());
        return doc;
    });
}

// One edit in the middle of the part: a changed cell value.
void BM_SpliceOneEdit(benchmark::State& state) {
    const std::string& text = worksheet(k50MB);
    const std::size_t at = text.find("<v>", text.size() / 2) + 3;
    const std::size_t end = text.find('<', at);
    for (auto _ : state) {
        std::vector<xml::Edit> edits;
        edits.push_back(xml::Edit{at, end, base::to_bytes("12345.678")});
        auto out = xml::splice(text, std::move(edits));
        benchmark::DoNotOptimize(out->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_PlainCopyReference(benchmark::State& state) {
    const std::string& text = worksheet(k50MB);
    const base::ByteView view = base::as_bytes(text);
    for (auto _ : state) {
        base::Bytes out(view.begin(), view.end());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// About 100 MB: twenty 5 MB media entries (stored, incompressible) and a deflated worksheet.
struct BigPackage {
    base::Bytes bytes;
    pkg::Package package;
};

const BigPackage& big_package() {
    static BigPackage p = [] {
        BigPackage out;
        zip::Writer w;
        std::mt19937_64 rng(42);
        base::Bytes media(5u << 20);
        zip::NewEntry sheet{"xl/worksheets/sheet1.xml", zip::Method::Deflated, 6};
        const std::string& ws = worksheet(k50MB);
        (void)w.add(zip::NewEntry{"[Content_Types].xml"}, base::as_bytes("<Types/>"));
        (void)w.add(sheet, base::as_bytes(std::string_view(ws).substr(0, 4u << 20)));
        for (int i = 0; i < 20; ++i) {
            for (std::size_t k = 0; k + 8 <= media.size(); k += 8) {
                const std::uint64_t v = rng();
                std::memcpy(media.data() + k, &v, 8);
            }
            (void)w.add(zip::NewEntry{"xl/media/image" + std::to_string(i) + ".png", zip::Method::Stored},
                        media);
        }
        (void)w.finish();
        out.bytes = w.take_bytes();
        out.package = *pkg::Package::read(out.bytes);
        return out;
    }();
    return p;
}

void BM_OverlayWriteOneChangedPart(benchmark::State& state) {
    const BigPackage& p = big_package();
    pkg::Overlay overlay;
    auto sheet = *p.package.get("xl/worksheets/sheet1.xml");
    auto changed = xml::splice(sheet, {xml::Edit{100, 100, base::to_bytes("<!-- edited -->")}});
    overlay.set("xl/worksheets/sheet1.xml", std::move(*changed));
    for (auto _ : state) {
        auto out = overlay.write(p.package, p.bytes);
        if (!out) state.SkipWithError("write failed");
        benchmark::DoNotOptimize(out->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.bytes.size()));
    state.counters["package_MB"] = static_cast<double>(p.bytes.size()) / (1 << 20);
}

// The same write with a tiny changed part: the cost of copying the rest raw.
void BM_OverlayWriteTinyChangedPart(benchmark::State& state) {
    const BigPackage& p = big_package();
    pkg::Overlay overlay;
    overlay.set("[Content_Types].xml", base::to_bytes("<Types a=\"1\"/>"));
    for (auto _ : state) {
        auto out = overlay.write(p.package, p.bytes);
        if (!out) state.SkipWithError("write failed");
        benchmark::DoNotOptimize(out->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.bytes.size()));
}

void BM_PackageCopyReference(benchmark::State& state) {
    const BigPackage& p = big_package();
    for (auto _ : state) {
        base::Bytes out(p.bytes.begin(), p.bytes.end());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.bytes.size()));
}

}  // namespace

BENCHMARK(BM_AgentParse)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PugixmlParseReference)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_SpliceOneEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopyReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayWriteOneChangedPart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayWriteTinyChangedPart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageCopyReference)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
