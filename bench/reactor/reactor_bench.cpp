// Open, one small edit and save of a 100 MB package through the reactor,
// against a plain copy of the same bytes; peak resident memory per run. The
// workbook run does the same with a generated 100 MB spreadsheet package,
// side by side with `cp` of the file and a copy into a reused buffer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <expected>
#include <fstream>
#include <random>
#include <string>

#include <unistd.h>

#include "base/zip.hpp"
#include "pelkrender_agent/store.hpp"
#include "pelkrender_reactor/reactor.hpp"

namespace {

using namespace pelkrender_reactor;
using Clock = std::chrono::steady_clock;

// About 100 MB: a 4 MB document part, 24 deflated XML parts and 24 stored media files.
const base::Bytes& package() {
    static const base::Bytes bytes = [] {
        base::zip::Writer w;
        std::mt19937_64 rng(7);
        auto add = [&](const std::string& name, const std::string& text, base::zip::Method method) {
            base::zip::NewEntry e;
            e.name = name;
            e.method = method;
            if (!w.add(e, base::as_bytes(text))) std::abort();
        };
        add("[Content_Types].xml", "<Types/>", base::zip::Method::Deflated);
        std::string doc = "<w:document><w:body>";
        while (doc.size() < (4u << 20)) doc += "<w:p><w:r><w:t>paragraph " + std::to_string(rng() % 100000) + "</w:t></w:r></w:p>";
        doc += "</w:body></w:document>";
        add("word/document.xml", doc, base::zip::Method::Deflated);
        for (int i = 0; i < 24; ++i) {
            std::string xml = "<c:chart>";
            while (xml.size() < (1u << 20)) xml += "<c:pt idx=\"" + std::to_string(rng() % 1000) + "\"><c:v>" + std::to_string(rng()) + "</c:v></c:pt>";
            xml += "</c:chart>";
            add("word/charts/chart" + std::to_string(i) + ".xml", xml, base::zip::Method::Deflated);
        }
        for (int i = 0; i < 24; ++i) {
            std::string media(4u << 20, '\0');
            for (std::size_t k = 0; k + 8 <= media.size(); k += 8) {
                const std::uint64_t v = rng();
                std::memcpy(media.data() + k, &v, 8);
            }
            add("word/media/image" + std::to_string(i) + ".png", media, base::zip::Method::Stored);
        }
        if (!w.finish()) std::abort();
        return w.take_bytes();
    }();
    return bytes;
}

std::uint64_t status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(in, line)) {
        if (line.compare(0, n, key) == 0) return std::stoull(line.substr(n + 1));
    }
    return 0;
}

// Resets the peak resident size to the current one.
void reset_peak() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A computed cell value as a spreadsheet writes it: up to 17 significant digits.
std::string fmt_double(double v) {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%.17g", v);
    return std::string(buf, static_cast<std::size_t>(n));
}

// One engine call: admit, snapshot, one edit made by `make`, settle, exit check, end.
template <typename Make>
void edit_call(Reactor& r, const DocId& id, Make make) {
    r.tick += 1;
    if (!r.admit(id, "edit", 0)) std::abort();
    auto check = r.exit_check(id, "edit");
    DocState& d = r.documents.at(id);
    {
        CallScope scope = CallScope::begin(d);
        auto p = d.propose(make(d));
        if (!p || !d.adopt(*p).adopted) std::abort();
        auto settled = d.settle();
        if (!settled || !check->refusal(d, settled->bytes)) std::abort();
        scope.end(true, std::move(settled->plan));
    }
    r.fit(id, 0);
}

struct Timed {
    double open_ms = 0, edit_ms = 0, save_ms = 0;
};

// Opens `input` in a fresh reactor, makes one edit and saves.
template <typename Make>
std::expected<Timed, std::string> open_edit_save(base::Bytes input, const char* label, std::uint8_t kind, Make make) {
    Reactor r(HostBudget{4'294'967'296, 64}, DocBudget{1'073'741'824}, HistoryBudget::from_env());
    const auto t0 = Clock::now();
    auto id = r.open(label, kind, std::move(input));
    if (!id) return std::unexpected(id.error().message);
    const auto t1 = Clock::now();
    edit_call(r, *id, make);
    const auto t2 = Clock::now();
    auto saved = r.save(*id);
    if (!saved) return std::unexpected(saved.error().message);
    const auto t3 = Clock::now();
    benchmark::DoNotOptimize(saved->bytes->data());
    return Timed{ms(t1 - t0), ms(t2 - t1), ms(t3 - t2)};
}

void BM_PlainCopy(benchmark::State& state) {
    const base::Bytes& src = package();
    for (auto _ : state) {
        base::Bytes copy(src);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
    state.counters["package_MB"] = static_cast<double>(src.size()) / 1e6;
}

void BM_OpenEditSave(benchmark::State& state) {
    const base::Bytes& src = package();
    double open_ms = 0, edit_ms = 0, save_ms = 0, copy_ms = 0, peak_mb = 0, base_mb = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto c0 = Clock::now();
        base::Bytes reference(src);
        benchmark::DoNotOptimize(reference.data());
        copy_ms += ms(Clock::now() - c0);
        reference = {};
        base::Bytes input(src);
        reset_peak();
        const std::uint64_t rss_before = status_kib("VmRSS:");
        state.ResumeTiming();

        auto timed = open_edit_save(std::move(input), "big.docx", 1, [](DocState&) {
            pelkrender_agent::package::Overlay overlay;
            overlay.set("[Content_Types].xml", base::to_bytes("<Types><Default Extension=\"png\"/></Types>"));
            return overlay;
        });
        if (!timed) {
            state.SkipWithError(timed.error().c_str());
            return;
        }
        state.PauseTiming();
        open_ms += timed->open_ms;
        edit_ms += timed->edit_ms;
        save_ms += timed->save_ms;
        peak_mb += static_cast<double>(status_kib("VmHWM:")) / 1024.0;
        base_mb += static_cast<double>(rss_before) / 1024.0;
        ++runs;
        state.ResumeTiming();
    }
    if (runs == 0) return;
    state.counters["open_ms"] = open_ms / runs;
    state.counters["edit_ms"] = edit_ms / runs;
    state.counters["save_ms"] = save_ms / runs;
    state.counters["plain_copy_ms"] = copy_ms / runs;
    state.counters["ratio_vs_copy"] = (open_ms + edit_ms + save_ms) / copy_ms;
    state.counters["peak_rss_MB"] = peak_mb / runs;
    state.counters["rss_before_MB"] = base_mb / runs;
    state.counters["package_MB"] = static_cast<double>(src.size()) / 1e6;
}

// A spreadsheet package of about 100 MB: a small summary sheet, four data
// sheets of order rows (a date, a shared-string product, a quantity, a price
// with a computed total and its formula), shared strings and styles.
const base::Bytes& workbook() {
    static const base::Bytes bytes = [] {
        base::zip::Writer w;
        std::mt19937_64 rng(5);
        auto add = [&](const std::string& name, const std::string& text) {
            base::zip::NewEntry e;
            e.name = name;
            if (!w.add(e, base::as_bytes(text))) std::abort();
        };
        add("[Content_Types].xml",
            "<Types><Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>");
        add("xl/workbook.xml",
            "<workbook><sheets><sheet name=\"Summary\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Q1\" sheetId=\"2\" "
            "r:id=\"rId2\"/><sheet name=\"Q2\" sheetId=\"3\" r:id=\"rId3\"/><sheet name=\"Q3\" sheetId=\"4\" r:id=\"rId4\"/>"
            "<sheet name=\"Q4\" sheetId=\"5\" r:id=\"rId5\"/></sheets></workbook>");
        add("xl/styles.xml",
            "<styleSheet><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.00\"/></numFmts><cellXfs "
            "count=\"5\"><xf/><xf/><xf/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>");
        std::string strings = "<sst count=\"5000\" uniqueCount=\"5000\">";
        for (int i = 0; i < 5000; ++i) strings += "<si><t>Product " + std::to_string(i) + " (" + std::to_string(rng() % 90 + 10) + " pack)</t></si>";
        add("xl/sharedStrings.xml", strings + "</sst>");
        std::string summary = "<worksheet><sheetData>";
        for (int r = 1; r <= 50; ++r) {
            const std::string row = std::to_string(r);
            summary += "<row r=\"" + row + "\"><c r=\"A" + row + "\" t=\"s\"><v>" + row + "</v></c><c r=\"B" + row +
                       "\"><f>SUM(Q1!E:E)</f><v>" + std::to_string(rng() % 1000000) + "</v></c></row>";
        }
        add("xl/worksheets/sheet1.xml", summary + "</sheetData></worksheet>");
        for (int sheet = 2; sheet <= 5; ++sheet) {
            std::string xml = "<worksheet><sheetData>";
            xml.reserve(96u << 20);
            for (std::uint64_t r = 2; xml.size() < (94u << 20); ++r) {
                const std::string row = std::to_string(r);
                const double price = static_cast<double>(rng() % 100000) / 100.0;
                const double qty = static_cast<double>(1 + rng() % 100);
                xml += "<row r=\"" + row + "\" spans=\"1:5\"><c r=\"A" + row + "\" s=\"3\"><v>" +
                       std::to_string(45000 + rng() % 1000) + "</v></c><c r=\"B" + row + "\" t=\"s\"><v>" +
                       std::to_string(rng() % 5000) + "</v></c><c r=\"C" + row + "\"><v>" + std::to_string(rng() % 100 + 1) +
                       "</v></c><c r=\"D" + row + "\" s=\"4\"><v>" + fmt_double(price) + "</v></c><c r=\"E" + row +
                       "\" s=\"4\"><f>C" + row + "*D" + row + "*(1-F" + row + ")</f><v>" +
                       fmt_double(price * qty * (1.0 - static_cast<double>(rng() % 30) / 97.0)) + "</v></c></row>";
            }
            add("xl/worksheets/sheet" + std::to_string(sheet) + ".xml", xml + "</sheetData></worksheet>");
        }
        if (!w.finish()) std::abort();
        return w.take_bytes();
    }();
    return bytes;
}

void BM_WorkbookOpenEditSave(benchmark::State& state) {
    const base::Bytes& src = workbook();
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string from = (dir / ("pelk-bench-" + std::to_string(::getpid()) + ".xlsx")).string();
    const std::string to = from + ".copy";
    if (std::FILE* f = std::fopen(from.c_str(), "wb")) {
        if (std::fwrite(src.data(), 1, src.size(), f) != src.size()) std::abort();
        std::fclose(f);
    } else {
        std::abort();
    }
    const std::string cp = "cp '" + from + "' '" + to + "'";
    base::Bytes reused(src.size(), 1);
    double open_ms = 0, edit_ms = 0, save_ms = 0, cp_ms = 0, copy_ms = 0, added_mb = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto c0 = Clock::now();
        if (std::system(cp.c_str()) != 0) std::abort();
        const auto c1 = Clock::now();
        std::memcpy(reused.data(), src.data(), src.size());
        benchmark::DoNotOptimize(reused.data());
        const auto c2 = Clock::now();
        std::filesystem::remove(to);
        cp_ms += ms(c1 - c0);
        copy_ms += ms(c2 - c1);
        base::Bytes input(src);
        reset_peak();
        const std::uint64_t rss_before = status_kib("VmRSS:");
        state.ResumeTiming();

        // The summary sheet with one cell changed.
        auto timed = open_edit_save(std::move(input), "big.xlsx", 2, [](DocState& d) {
            auto sheet = pelkrender_agent::store::RevisionView(d.store(), d.current()).shared_part("xl/worksheets/sheet1.xml");
            if (!sheet || !*sheet) std::abort();
            std::string text = base::to_string(**sheet);
            const std::size_t at = text.find("<v>");
            text.replace(at, text.find("</v>", at) - at, "<v>42");
            pelkrender_agent::package::Overlay overlay;
            overlay.set("xl/worksheets/sheet1.xml", base::to_bytes(text));
            return overlay;
        });
        if (!timed) {
            state.SkipWithError(timed.error().c_str());
            break;
        }
        state.PauseTiming();
        open_ms += timed->open_ms;
        edit_ms += timed->edit_ms;
        save_ms += timed->save_ms;
        added_mb += static_cast<double>(status_kib("VmHWM:") - rss_before) / 1024.0;
        ++runs;
        state.ResumeTiming();
    }
    std::filesystem::remove(from);
    if (runs == 0) return;
    const double total = (open_ms + edit_ms + save_ms) / runs;
    const double package_mb = static_cast<double>(src.size()) / (1024.0 * 1024.0);
    state.counters["open_ms"] = open_ms / runs;
    state.counters["edit_ms"] = edit_ms / runs;
    state.counters["save_ms"] = save_ms / runs;
    state.counters["cp_ms"] = cp_ms / runs;
    state.counters["reused_copy_ms"] = copy_ms / runs;
    state.counters["ratio_vs_cp"] = total / (cp_ms / runs);
    state.counters["ratio_vs_reused_copy"] = total / (copy_ms / runs);
    state.counters["added_peak_MiB"] = added_mb / runs;
    state.counters["peak_per_package"] = added_mb / runs / package_mb;
    state.counters["package_MiB"] = package_mb;
}

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenEditSave)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WorkbookOpenEditSave)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
