// Open, one small edit and save of a 100 MB package through the reactor,
// against a plain copy of the same bytes; peak resident memory per run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "base/zip.hpp"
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

        Reactor r(HostBudget{4'294'967'296, 64}, DocBudget{1'073'741'824}, HistoryBudget::from_env());
        const auto t0 = Clock::now();
        auto id = r.open("big.docx", 1, std::move(input));
        if (!id) {
            state.SkipWithError(id.error().message.c_str());
            return;
        }
        const auto t1 = Clock::now();
        // One engine call: admit, snapshot, one edit, settle, exit check, end.
        r.tick += 1;
        if (!r.admit(*id, "edit", 0)) std::abort();
        auto check = r.exit_check(*id, "edit");
        DocState& d = r.documents.at(*id);
        {
            CallScope scope = CallScope::begin(d);
            pelkrender_agent::package::Overlay overlay;
            overlay.set("[Content_Types].xml", base::to_bytes("<Types><Default Extension=\"png\"/></Types>"));
            auto p = d.propose(overlay);
            if (!p || !d.adopt(*p).adopted) std::abort();
            auto settled = d.settle();
            if (!settled || !check->refusal(d, settled->bytes)) std::abort();
            scope.end(true, std::move(settled->plan));
        }
        r.fit(*id, 0);
        const auto t2 = Clock::now();
        auto saved = r.save(*id);
        if (!saved) {
            state.SkipWithError(saved.error().message.c_str());
            return;
        }
        const auto t3 = Clock::now();
        benchmark::DoNotOptimize(saved->bytes->data());

        state.PauseTiming();
        open_ms += ms(t1 - t0);
        edit_ms += ms(t2 - t1);
        save_ms += ms(t3 - t2);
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

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenEditSave)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
