// Pull-reader throughput over a generated worksheet part and over a real
// Excel-saved sheet (from the corpus when present), beside a memchr('<') loop,
// expat and pugixml on the same bytes in the same run.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/xml_pull.hpp"
#include "base/zip.hpp"
#include "support/xml_pull_reference.hpp"

namespace xp = base::xml_pull;

namespace {

std::string column_name(int c) {
    std::string s;
    for (++c; c > 0; c = (c - 1) / 26) s.insert(s.begin(), char('A' + (c - 1) % 26));
    return s;
}

// A worksheet part of at least `min_bytes`: shared-string, number, inline
// string and formula cells.
const std::string& worksheet() {
    static const std::string doc = [] {
        const std::size_t min_bytes = std::size_t(56) << 20;
        std::string d;
        d.reserve(min_bytes + (1 << 20));
        d += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
             "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
             "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
             "<dimension ref=\"A1:L1000000\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
             "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
        std::string cols[12];
        for (int c = 0; c < 12; ++c) cols[c] = column_name(c);
        for (int r = 1; d.size() < min_bytes; ++r) {
            std::string rn = std::to_string(r);
            d += "<row r=\"" + rn + "\" spans=\"1:12\">";
            for (int c = 0; c < 12; ++c) {
                std::string ref = cols[c] + rn;
                switch (c % 6) {
                    case 0:
                    case 1:
                        d += "<c r=\"" + ref + "\" s=\"1\" t=\"s\"><v>" + std::to_string((r * 7 + c) % 5000) + "</v></c>";
                        break;
                    case 2:
                    case 3:
                        d += "<c r=\"" + ref + "\" s=\"2\"><v>" + std::to_string(r * 13 + c) + "." +
                             std::to_string(r % 97) + "</v></c>";
                        break;
                    case 4:
                        if (r % 4 == 0) {
                            d += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>Item " + rn + " &amp; more</t></is></c>";
                        } else {
                            d += "<c r=\"" + ref + "\" s=\"3\" t=\"s\"><v>" + std::to_string(r % 300) + "</v></c>";
                        }
                        break;
                    default:
                        d += "<c r=\"" + ref + "\"><f>SUM(A" + rn + ":D" + rn + ")</f><v>" + std::to_string(r * 4) +
                             "</v></c>";
                }
            }
            d += "</row>";
        }
        d += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
             "footer=\"0.3\"/></worksheet>";
        return d;
    }();
    return doc;
}

std::size_t count_cells(std::string_view d) {
    std::size_t n = 0;
    for (std::size_t at = d.find("<c "); at != std::string_view::npos; at = d.find("<c ", at + 3)) ++n;
    return n;
}

// Worksheet parts of the Excel-saved workbooks of the corpus: the largest one
// and the one with the most cells (empty when the corpus is absent).
struct ExcelSheets {
    std::string largest, most_cells;
    std::string largest_name, most_cells_name;
};

const ExcelSheets& excel_sheets() {
    static const ExcelSheets sheets = [] {
        ExcelSheets out;
        std::size_t best_cells = 0;
        std::error_code ec;
        const std::filesystem::path dir = std::filesystem::path(PELK_CORPUS_DIR) / "xlsx-excel";
        for (const auto& f : std::filesystem::directory_iterator(dir, ec)) {
            if (f.path().extension() != ".xlsx") continue;
            std::FILE* fp = std::fopen(f.path().c_str(), "rb");
            if (!fp) continue;
            base::Bytes bytes;
            base::Byte buf[1 << 16];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, fp)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
            std::fclose(fp);
            auto zip = base::zip::Archive::open(base::ByteView(bytes));
            if (!zip) continue;
            for (const auto& e : zip->entries()) {
                if (!e.name.starts_with("xl/worksheets/sheet")) continue;
                auto data = zip->read(e.index, 64 << 20);
                if (!data) continue;
                std::string part(reinterpret_cast<const char*>(data->data()), data->size());
                const std::string name = f.path().filename().string() + ":" + e.name;
                const std::size_t cells = count_cells(part);
                if (cells > best_cells) {
                    best_cells = cells;
                    out.most_cells = part;
                    out.most_cells_name = name;
                }
                if (part.size() > out.largest.size()) {
                    out.largest = std::move(part);
                    out.largest_name = name;
                }
            }
        }
        return out;
    }();
    return sheets;
}

// One memchr call per '<': the floor any tokenizer is measured against.
std::size_t memchr_loop(std::string_view d) {
    std::size_t n = 0;
    const char* p = d.data();
    const char* end = p + d.size();
    while (p < end) {
        const void* q = std::memchr(p, '<', std::size_t(end - p));
        if (!q) break;
        ++n;
        p = static_cast<const char*>(q) + 1;
    }
    return n;
}

std::size_t pugixml_parse(std::string_view d) {
    pugi::xml_document doc;
    auto r = doc.load_buffer(d.data(), d.size());
    if (!r) {
        std::fprintf(stderr, "pugixml error: %s\n", r.description());
        std::abort();
    }
    return std::size_t(doc.first_child().type());
}

class MemorySource : public xp::ByteSource {
public:
    explicit MemorySource(std::string_view d) : d_(d) {}
    std::expected<std::size_t, std::string> read(std::span<base::Byte> out) override {
        std::size_t n = std::min(out.size(), d_.size() - at_);
        std::memcpy(out.data(), d_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    std::string_view d_;
    std::size_t at_ = 0;
};

// Every event; the sum keeps the work observable.
std::size_t pull_events(xp::Reader& r) {
    std::size_t sum = 0;
    for (;;) {
        auto e = r.next();
        if (!e) {
            std::fprintf(stderr, "pull error: %s\n", e.error().message.c_str());
            std::abort();
        }
        sum += e->content.size() + std::size_t(e->kind);
        if (e->kind == xp::EventKind::Eof) return sum;
    }
}

// Every event through the byte-walk reference reader (the previous reader).
std::size_t reference_events(base_test::ReferenceReader& r) {
    std::size_t sum = 0;
    for (;;) {
        auto e = r.next();
        if (!e) std::abort();
        sum += e->content.size() + std::size_t(e->kind);
        if (e->kind == xp::EventKind::Eof) return sum;
    }
}

// Every event and every attribute of every tag (expat always splits attributes).
std::size_t pull_events_and_attributes(xp::Reader& r) {
    std::size_t sum = 0;
    for (;;) {
        auto e = r.next();
        if (!e) std::abort();
        if (e->kind == xp::EventKind::Start || e->kind == xp::EventKind::Empty) {
            for (auto& a : e->attributes()) {
                if (a) sum += a->raw_value.size() + a->name.size();
            }
        }
        sum += e->content.size();
        if (e->kind == xp::EventKind::Eof) return sum;
    }
}

// The same through batches of 64 events.
std::size_t pull_batches(xp::Reader& r, bool attributes) {
    std::size_t sum = 0;
    xp::Event evs[64];
    for (;;) {
        auto n = r.next_batch(evs);
        if (!n) std::abort();
        for (std::size_t k = 0; k < *n; ++k) {
            const xp::Event& e = evs[k];
            if (attributes && (e.kind == xp::EventKind::Start || e.kind == xp::EventKind::Empty)) {
                for (auto& a : e.attributes()) {
                    if (a) sum += a->raw_value.size() + a->name.size();
                }
            }
            sum += e.content.size() + std::size_t(e.kind);
            if (e.kind == xp::EventKind::Eof) return sum;
        }
    }
}

struct ExpatCount {
    std::size_t sum = 0;
};

std::size_t expat_parse(std::string_view doc) {
    XML_Parser p = XML_ParserCreate(nullptr);
    ExpatCount count;
    XML_SetUserData(p, &count);
    XML_SetElementHandler(
        p,
        [](void* u, const XML_Char* name, const XML_Char** attrs) {
            auto* c = static_cast<ExpatCount*>(u);
            c->sum += name[0];
            for (int i = 0; attrs[i]; i += 2) c->sum += attrs[i + 1][0];
        },
        [](void* u, const XML_Char* name) { static_cast<ExpatCount*>(u)->sum += name[0]; });
    XML_SetCharacterDataHandler(p, [](void* u, const XML_Char*, int len) { static_cast<ExpatCount*>(u)->sum += len; });
    if (XML_Parse(p, doc.data(), int(doc.size()), 1) != XML_STATUS_OK) {
        std::fprintf(stderr, "expat error: %s\n", XML_ErrorString(XML_GetErrorCode(p)));
        std::abort();
    }
    XML_ParserFree(p);
    return count.sum;
}

void BM_PullBuffer(benchmark::State& state) {
    const auto& doc = worksheet();
    for (auto _ : state) {
        xp::Reader r(doc);
        benchmark::DoNotOptimize(pull_events(r));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void BM_PullBufferWithAttributes(benchmark::State& state) {
    const auto& doc = worksheet();
    for (auto _ : state) {
        xp::Reader r(doc);
        benchmark::DoNotOptimize(pull_events_and_attributes(r));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void BM_PullBatch(benchmark::State& state) {
    const auto& doc = worksheet();
    for (auto _ : state) {
        xp::Reader r(doc);
        benchmark::DoNotOptimize(pull_batches(r, false));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void BM_PullStream64K(benchmark::State& state) {
    const auto& doc = worksheet();
    for (auto _ : state) {
        MemorySource src(doc);
        xp::Reader r(src);
        benchmark::DoNotOptimize(pull_events_and_attributes(r));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void BM_Expat(benchmark::State& state) {
    const auto& doc = worksheet();
    for (auto _ : state) benchmark::DoNotOptimize(expat_parse(doc));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void BM_MemchrLoop(benchmark::State& state) {
    const auto& doc = worksheet();
    for (auto _ : state) benchmark::DoNotOptimize(memchr_loop(doc));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void BM_Pugixml(benchmark::State& state) {
    const auto& doc = worksheet();
    for (auto _ : state) benchmark::DoNotOptimize(pugixml_parse(doc));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

BENCHMARK(BM_MemchrLoop)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Pugixml)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PullBuffer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PullBufferWithAttributes)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PullBatch)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PullStream64K)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Expat)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Best MB/s of one pass over `doc`, passes repeated for at least ~0.3 s.
template <class F>
double best_mb_per_s(std::string_view doc, F&& f) {
    const double mb = double(doc.size()) / 1e6;
    double best = 1e30, total = 0;
    for (int i = 0; i < 5 || (total < 0.3 && i < 100000); ++i) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(f());
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
        total += s;
    }
    return mb / best;
}

void summary(const char* title, std::string_view doc, bool stream) {
    double mem = best_mb_per_s(doc, [&] { return memchr_loop(doc); });
    double expat = best_mb_per_s(doc, [&] { return expat_parse(doc); });
    double pugi = best_mb_per_s(doc, [&] { return pugixml_parse(doc); });
    double pull = best_mb_per_s(doc, [&] {
        xp::Reader r(doc);
        return pull_events(r);
    });
    double pull_attrs = best_mb_per_s(doc, [&] {
        xp::Reader r(doc);
        return pull_events_and_attributes(r);
    });
    double walk = best_mb_per_s(doc, [&] {
        base_test::ReferenceReader r(doc);
        return reference_events(r);
    });
    double batch = best_mb_per_s(doc, [&] {
        xp::Reader r(doc);
        return pull_batches(r, false);
    });
    double batch_attrs = best_mb_per_s(doc, [&] {
        xp::Reader r(doc);
        return pull_batches(r, true);
    });
    std::printf("\n%s: %.3f MB (best pass, same bytes, same run)\n", title, double(doc.size()) / 1e6);
    std::printf("  memchr('<') loop              %8.1f MB/s\n", mem);
    std::printf("  expat                         %8.1f MB/s\n", expat);
    std::printf("  pugixml parse                 %8.1f MB/s\n", pugi);
    std::printf("  byte-walk reader, events      %8.1f MB/s  (the previous reader)\n", walk);
    std::printf("  pull next(), events           %8.1f MB/s  %.2fx memchr  %.2fx expat  %.2fx pugixml\n", pull,
                pull / mem, pull / expat, pull / pugi);
    std::printf("  pull next(), + attributes     %8.1f MB/s  %.2fx memchr  %.2fx expat  %.2fx pugixml\n",
                pull_attrs, pull_attrs / mem, pull_attrs / expat, pull_attrs / pugi);
    std::printf("  pull batches of 64, events    %8.1f MB/s  %.2fx memchr  %.2fx expat  %.2fx pugixml\n", batch,
                batch / mem, batch / expat, batch / pugi);
    std::printf("  speed-up over the byte-walk reader: next() %.2fx, batches %.2fx\n", pull / walk, batch / walk);
    std::printf("  pull batches of 64, + attrs   %8.1f MB/s  %.2fx memchr  %.2fx expat  %.2fx pugixml\n",
                batch_attrs, batch_attrs / mem, batch_attrs / expat, batch_attrs / pugi);
    if (stream) {
        double st = best_mb_per_s(doc, [&] {
            MemorySource src(doc);
            xp::Reader r(src);
            return pull_events_and_attributes(r);
        });
        std::printf("  pull stream 64 KiB + attrs    %8.1f MB/s  %.2fx expat\n", st, st / expat);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A filter picks single benchmarks (for profiling) and leaves the summary
    // out; --summary runs the summary alone.
    bool filtered = false, summary_only = false;
    for (int i = 1; i < argc; ++i) {
        filtered |= std::string_view(argv[i]).starts_with("--benchmark_filter");
        if (std::string_view(argv[i]) == "--summary") {
            summary_only = true;
            for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
            --argc;
            break;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("worksheet part: %.1f MB\n", double(worksheet().size()) / 1e6);
    if (!summary_only) benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (filtered && !summary_only) return 0;

    summary("generated worksheet part", worksheet(), true);
    const ExcelSheets& excel = excel_sheets();
    if (excel.largest.empty()) {
        std::printf("\nno Excel-saved sheet: corpus %s absent\n", PELK_CORPUS_DIR);
    } else {
        summary(("largest Excel-saved sheet of the corpus, " + excel.largest_name).c_str(), excel.largest, false);
        summary(("Excel-saved sheet with the most cells, " + excel.most_cells_name).c_str(), excel.most_cells, false);
    }
    return 0;
}
