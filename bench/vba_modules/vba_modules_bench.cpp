// Listing a project of 2,048 modules with 4 KB sources each, next to
// decompressing the same module streams alone (time and peak heap); adding a
// module to a 16 MiB project, next to a plain copy of its bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../heap_count.hpp"
#include "../side_by_side.hpp"
#include "base/cfb.hpp"
#include "pelkxl_cfb/compound.hpp"
#include "pelkxl_cfb/ovba.hpp"
#include "pelkxl_cfb/vba/io.hpp"
#include "pelkxl_cfb/vba/model.hpp"
#include "pelkxl_cfb/vba/modules.hpp"
#include "pelkxl_cfb/vba/seed.hpp"

using base::Bytes;
namespace model = pelkxl_cfb::vba::model;
namespace modules = pelkxl_cfb::vba::modules;
namespace ovba = pelkxl_cfb::ovba;

namespace {

struct Project {
    Bytes bytes;
    std::vector<Bytes> streams;  // the compressed module streams
    std::size_t source_bytes = 0;
};

// A VBA-like source of about `size` bytes; `noise` random words per line keep
// the compressed stream near the source's own size.
std::string make_source(std::mt19937& rng, std::size_t size, int noise) {
    const char* names[] = {"Total", "Count", "Sheet", "Value", "Index", "Result"};
    std::string s;
    for (int sub = 0; s.size() < size; ++sub) {
        s += "Public Sub Procedure" + std::to_string(sub) + "()\r\n";
        for (int line = 0; line < 8 && s.size() < size; ++line) {
            s += "    " + std::string(names[rng() % 6]) + " = " + names[rng() % 6] + " + Cells(" +
                 std::to_string(rng() % 500) + ", " + std::to_string(rng() % 30) + ").Value";
            for (int k = 0; k < noise; ++k) s += " ' " + std::to_string(rng());
            s += "\r\n";
        }
        s += "End Sub\r\n";
    }
    s.resize(size);
    return s;
}

// `count` standard modules written straight into a seeded project.
Project make_project(std::size_t count, std::size_t source_size, int noise) {
    auto seeded = pelkxl_cfb::vba::seed::create_source_only_vba_project("{5A4F3C2B-1D0E-4F6A-8B9C-0D1E2F3A4B5C}", {},
                                                                        [] { return base::cfb::FileTime{1}; });
    if (!seeded) std::abort();
    auto file = base::cfb::File::open_copy(*seeded);
    Bytes dir = *ovba::decompress_ovba_stream(*file->read_stream("/VBA/dir"), 1 << 26);
    const auto where = *model::locate_module_count(dir);
    Bytes blocks;
    std::string project = base::to_string(*file->read_stream("/PROJECT"));
    std::string declarations, workspace;
    Project out;
    std::mt19937 rng(11);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = "Module" + std::to_string(i);
        const Bytes block = *model::standard_module_dir_records(name, 1252);
        blocks.insert(blocks.end(), block.begin(), block.end());
        declarations += "Module=" + name + "\r\n";
        workspace += name + "=0, 0, 0, 0, C\r\n";
        const std::string source = "Attribute VB_Name = \"" + name + "\"\r\n" + make_source(rng, source_size, noise);
        out.source_bytes += source.size();
        out.streams.push_back(ovba::compress_ovba_stream(base::as_bytes(source)));
        if (!pelkxl_cfb::compound::create_compound_stream(*file, "/VBA/" + name, out.streams.back())) std::abort();
    }
    dir.insert(dir.begin() + static_cast<std::ptrdiff_t>(where.modules_start), blocks.begin(), blocks.end());
    dir[where.count_at] = static_cast<base::Byte>(count & 0xFF);
    dir[where.count_at + 1] = static_cast<base::Byte>(count >> 8);
    project.insert(project.find("Name="), declarations);
    project += workspace;
    Bytes wm;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = "Module" + std::to_string(i);
        wm.insert(wm.end(), name.begin(), name.end());
        wm.push_back(0);
        for (char c : name) {
            wm.push_back(static_cast<base::Byte>(c));
            wm.push_back(0);
        }
        wm.push_back(0);
        wm.push_back(0);
    }
    wm.push_back(0);
    wm.push_back(0);
    if (!pelkxl_cfb::compound::write_compound_stream(*file, "/VBA/dir", ovba::compress_ovba_stream(dir)) ||
        !pelkxl_cfb::compound::write_compound_stream(*file, "/PROJECT", base::as_bytes(project)) ||
        !pelkxl_cfb::compound::write_compound_stream(*file, "/PROJECTwm", wm))
        std::abort();
    // Compacted, as a project written by an office application would be.
    auto compact = pelkxl_cfb::vba::io::rebuild_compound_file(file->take_bytes());
    if (!compact) std::abort();
    out.bytes = std::move(*compact);
    return out;
}

const Project& inspected_project() {
    static const Project p = make_project(2048, 4096 - 40, 0);
    return p;
}

const Project& large_project() {
    static const Project p = make_project(1840, 8192, 6);
    return p;
}

std::size_t inspect_once() {
    auto listed = modules::inspect_bounded_vba_project(inspected_project().bytes, 1048832, 8912896);
    if (!listed || listed->modules.size() != 2048) std::abort();
    return listed->modules.back().source->size();
}

// The module streams decompressed one after the other, each result kept as
// the listing keeps its sources.
std::size_t decompress_once() {
    std::vector<Bytes> sources;
    sources.reserve(inspected_project().streams.size());
    for (const Bytes& s : inspected_project().streams) {
        auto out = ovba::decompress_ovba_stream(s, 1048832);
        if (!out) std::abort();
        sources.push_back(std::move(*out));
    }
    return sources.back().size();
}

std::size_t add_once() {
    auto added = modules::add_vba_standard_module(large_project().bytes, "Extra", "Sub X()\r\nEnd Sub\r\n");
    if (!added) std::abort();
    return added->size();
}

std::size_t copy_once() {
    Bytes copy = large_project().bytes;
    benchmark::DoNotOptimize(copy.data());
    return copy.size();
}

std::int64_t peak_of(std::size_t (*f)()) {
    const std::int64_t live = g_live.load();
    g_peak.store(live);
    benchmark::DoNotOptimize(f());
    return g_peak.load() - live;
}

void BM_InspectVersusDecompress(benchmark::State& state) {
    (void)inspected_project();
    side_by_side::Pair pair{};
    for (auto _ : state) pair = side_by_side::compare(inspect_once, decompress_once, 5);
    const double sources = static_cast<double>(inspected_project().source_bytes);
    state.counters["inspect_ms"] = pair.best_a * 1e3;
    state.counters["decompress_ms"] = pair.best_b * 1e3;
    state.counters["ratio"] = pair.median_ratio;
    state.counters["project_MB"] = static_cast<double>(inspected_project().bytes.size()) / 1e6;
    state.counters["sources_MB"] = sources / 1e6;
    double streams = 0;
    for (const Bytes& b : inspected_project().streams) streams += static_cast<double>(b.size());
    state.counters["streams_MB"] = streams / 1e6;
    state.counters["inspect_peak_x"] = static_cast<double>(peak_of(inspect_once)) / sources;
    state.counters["decompress_peak_x"] = static_cast<double>(peak_of(decompress_once)) / sources;
}

void BM_AddModuleVersusCopy(benchmark::State& state) {
    (void)large_project();
    side_by_side::Pair pair{};
    for (auto _ : state) pair = side_by_side::compare(add_once, copy_once, 5);
    state.counters["add_ms"] = pair.best_a * 1e3;
    state.counters["copy_ms"] = pair.best_b * 1e3;
    state.counters["ratio"] = pair.median_ratio;
    state.counters["project_MB"] = static_cast<double>(large_project().bytes.size()) / (1 << 20);
}

}  // namespace

BENCHMARK(BM_InspectVersusDecompress)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AddModuleVersusCopy)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
