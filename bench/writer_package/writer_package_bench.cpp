// A whole xlsx package of 1,000,000 cells (8 sheets of 12,500 rows x 10
// columns: numbers, words from a list of 5,000, dates, a formula in every
// tenth cell) by emit_xlsx, model building included, beside
// python3-xlsxwriter in constant-memory mode writing the same cells in the
// same run; and emit_xlsx alone on one thread beside zlib deflating the same
// part bytes at the same level. main prints the ratios, sizes and peaks.
// PELK_BENCH_READBACK=1 also has openpyxl read both files back and compare.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../heap_count.hpp"
#include "base/zip.hpp"
#include "pelkxl_writer/package.hpp"

namespace mb = pelkxl_writer::model::workbook;
namespace mw = pelkxl_writer::model::worksheet;
namespace mc = pelkxl_writer::model::cell;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kSheets = 8, kRows = 12500, kColumns = 10;
const fs::path kScript = fs::path(PELK_SOURCE_ROOT) / "bench/writer_package/writer_package_bench.py";

mb::Workbook build_model() {
    mb::Workbook wb;
    const std::uint32_t date = wb.styles.intern_format_with_xf_id({.number_format = "yyyy-mm-dd"}, 0);
    std::vector<std::string> words;
    for (int k = 0; k < 5000; ++k) words.push_back("word" + std::to_string(k));
    for (std::uint32_t s = 0; s < kSheets; ++s) {
        mw::Worksheet sheet("Sheet" + std::to_string(s + 1));
        sheet.dense_rows.reserve(kRows);
        for (std::uint32_t r = 0; r < kRows; ++r) {
            mw::DenseRun run;
            run.row = r + 1;
            run.first_column = 1;
            run.content_marker = 1;
            run.cells.reserve(kColumns);
            for (std::uint32_t c = 0; c < kColumns; ++c) {
                mc::WriteCell cell;
                if (c <= 3 || c == 8) {
                    cell.value = mc::Number{double(r) * (c + 1) + 0.5};
                } else if (c <= 6) {
                    cell.value = mc::String{words[(r * kColumns + c + s) % 5000]};
                } else if (c == 7) {
                    cell.value = mc::DateTime{double(40000 + r % 1000)};
                    cell.style = date;
                } else {
                    const std::string n = std::to_string(r + 1);
                    cell.value = mc::Box<mc::FormulaCell>(
                        mc::FormulaCell{"A" + n + "+B" + n, mc::CachedValue((r + 0.5) + (r * 2 + 0.5))});
                }
                run.cells.push_back(std::move(cell));
            }
            sheet.dense_rows.push_back(std::move(run));
        }
        wb.sheets.push_back(std::move(sheet));
    }
    return wb;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Settings {
    explicit Settings(const char* threads) {
        if (threads) {
            ::setenv("PELKXL_SHEET_EMIT_THREADS", threads, 1);
            ::setenv("PELKXL_ZIP_THREADS", threads, 1);
        } else {
            ::unsetenv("PELKXL_SHEET_EMIT_THREADS");
            ::unsetenv("PELKXL_ZIP_THREADS");
        }
    }
    ~Settings() {
        ::unsetenv("PELKXL_SHEET_EMIT_THREADS");
        ::unsetenv("PELKXL_ZIP_THREADS");
    }
};

base::Bytes emit(mb::Workbook& wb) {
    auto bytes = pelkxl_writer::emit_xlsx(wb);
    if (!bytes) {
        std::fprintf(stderr, "emit_xlsx: %s\n", bytes.error().message.c_str());
        std::abort();
    }
    return std::move(*bytes);
}

// Seconds of one xlsxwriter run (a child process) and its peak RSS in KiB.
std::pair<double, long> run_python(const fs::path& out) {
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/usr/bin/python3", "python3", kScript.c_str(), out.c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "python3-xlsxwriter failed\n");
        std::abort();
    }
    return {seconds_since(t0), usage.ru_maxrss};
}

struct Results {
    double emit_s = 0, python_s = 0, one_thread_s = 0, deflate_s = 0, default_emit_only_s = 0;
    std::size_t bytes = 0, python_bytes = 0;
    std::int64_t peak_heap = 0;
    long python_rss_kib = 0;
} g;

void BM_EmitXlsxWithModel(benchmark::State& state) {
    Settings settings(nullptr);
    for (auto _ : state) {
        g_peak.store(g_live.load());
        const std::int64_t base_heap = g_live.load();
        const auto t0 = std::chrono::steady_clock::now();
        auto wb = build_model();
        const auto t1 = std::chrono::steady_clock::now();
        auto bytes = emit(wb);
        g.default_emit_only_s = seconds_since(t1);
        g.emit_s = seconds_since(t0);
        g.bytes = bytes.size();
        g.peak_heap = g_peak.load() - base_heap;
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["MB"] = double(g.bytes) / 1e6;
    state.counters["peak_heap_MB"] = double(g.peak_heap) / 1e6;
}

void BM_PythonXlsxwriter(benchmark::State& state) {
    const fs::path out = fs::temp_directory_path() / ("writer_package_bench_" + std::to_string(::getpid()) + ".xlsx");
    for (auto _ : state) {
        auto [s, rss] = run_python(out);
        g.python_s = s;
        g.python_rss_kib = rss;
    }
    g.python_bytes = fs::file_size(out);
    fs::remove(out);
    state.counters["MB"] = double(g.python_bytes) / 1e6;
    state.counters["peak_rss_MB"] = double(g.python_rss_kib) / 1024.0;
}

// emit_xlsx alone on one thread, and zlib deflating the package's part
// bytes at the level the package uses.
void BM_EmitOneThreadBesideDeflate(benchmark::State& state) {
    Settings settings("1");
    auto wb = build_model();
    std::vector<base::Bytes> parts;
    {
        const base::Bytes package = emit(wb);
        auto archive = base::zip::Archive::open(base::ByteView(package)).value();
        for (std::size_t i = 0; i < archive.size(); ++i) parts.push_back(archive.read(i).value());
    }
    const int level = pelkxl_writer::zip::effective_deflate_level();
    std::vector<unsigned char> out;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        auto bytes = emit(wb);
        g.one_thread_s = seconds_since(t0);
        benchmark::DoNotOptimize(bytes.data());
        t0 = std::chrono::steady_clock::now();
        std::size_t total = 0;
        for (const auto& p : parts) {
            z_stream zs{};
            deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
            out.resize(deflateBound(&zs, p.size()));
            zs.next_in = const_cast<unsigned char*>(p.data());
            zs.avail_in = uInt(p.size());
            zs.next_out = out.data();
            zs.avail_out = uInt(out.size());
            deflate(&zs, Z_FINISH);
            total += zs.total_out;
            deflateEnd(&zs);
        }
        g.deflate_s = seconds_since(t0);
        benchmark::DoNotOptimize(total);
    }
    state.counters["ratio_to_deflate"] = g.one_thread_s / g.deflate_s;
}

BENCHMARK(BM_EmitXlsxWithModel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PythonXlsxwriter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_EmitOneThreadBesideDeflate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void read_back_check() {
    const fs::path dir = fs::temp_directory_path();
    const fs::path ours = dir / "writer_package_bench_ours.xlsx", theirs = dir / "writer_package_bench_py.xlsx";
    auto wb = build_model();
    const auto bytes = emit(wb);
    std::ofstream(ours, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    run_python(theirs);
    const std::string cmd =
        "/usr/bin/python3 -c \"import openpyxl,sys\n"
        "a=openpyxl.load_workbook(sys.argv[1],read_only=True,data_only=True)\n"
        "b=openpyxl.load_workbook(sys.argv[2],read_only=True,data_only=True)\n"
        "n=0\n"
        "for x,y in zip(a.worksheets,b.worksheets):\n"
        "  for ra,rb in zip(x.iter_rows(values_only=True),y.iter_rows(values_only=True)):\n"
        "    assert ra==rb,(ra,rb)\n"
        "    n+=len(ra)\n"
        "print('read back equal:',n,'cells')\" '" + ours.string() + "' '" + theirs.string() + "'";
    std::fflush(stdout);
    const int rc = std::system(cmd.c_str());
    std::printf("read-back check exit status %d\n", rc);
    fs::remove(ours);
    fs::remove(theirs);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const unsigned cores = std::thread::hardware_concurrency();
    std::printf("\n1,000,000 cells, %u processors:\n", cores);
    std::printf("  emit_xlsx with model building, default workers: %.3f s (emission alone %.3f s), %zu bytes, "
                "peak heap %.1f MB\n",
                g.emit_s, g.default_emit_only_s, g.bytes, double(g.peak_heap) / 1e6);
    std::printf("  python3-xlsxwriter constant memory:              %.3f s, %zu bytes, peak RSS %.1f MB\n", g.python_s,
                g.python_bytes, double(g.python_rss_kib) / 1024.0);
    if (g.emit_s > 0 && g.python_s > 0) std::printf("  speed-up over xlsxwriter: %.1fx (goal >= 25x)\n", g.python_s / g.emit_s);
    if (g.deflate_s > 0)
        std::printf("  one thread: emit_xlsx %.3f s, zlib deflate of the parts %.3f s, ratio %.2f (goal <= 1.5)\n",
                    g.one_thread_s, g.deflate_s, g.one_thread_s / g.deflate_s);
    if (g.one_thread_s > 0 && g.default_emit_only_s > 0)
        std::printf("  workers' speed-up (emission alone): %.2fx on %u processors\n",
                    g.one_thread_s / g.default_emit_only_s, cores);
    if (const char* v = std::getenv("PELK_BENCH_READBACK"); v && std::string(v) == "1") read_back_check();
    return 0;
}
