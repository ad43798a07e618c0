// The worksheet parser over a generated worksheet of 1,000,000 rows (mixed
// cells, shared formulas), and the shared strings reader over 1,000,000
// items, each beside a bare pull-reader pass over the same bytes in the same
// run.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <string>

#include "../side_by_side.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_reader/xlsx/shared_strings.hpp"
#include "pelkxl_reader/xlsx/worksheet_parse.hpp"

namespace {

namespace xml = base::xml_pull;
namespace m = pelkxl_reader::xlsx::models;

constexpr std::size_t kRows = 1'000'000;
constexpr std::size_t kStrings = 1'000'000;

const m::SharedStrings& strings_table() {
    static const m::SharedStrings table = [] {
        m::SharedStrings s;
        for (std::size_t i = 0; i < 1000; ++i) {
            s.texts.push_back(std::make_shared<const std::string>("text " + std::to_string(i)));
            s.runs.emplace_back();
            s.phonetics.emplace_back();
        }
        return s;
    }();
    return table;
}

const std::string& sheet_part() {
    static const std::string text = [] {
        std::string s = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                        R"(<dimension ref="A1:E1000000"/><sheetData>)";
        s.reserve(kRows * 56);
        // Cells without `r` take their positions from the cursor.
        for (std::size_t i = 1; i <= kRows; ++i) {
            s += "<row><c><v>" + std::to_string(i % 1000) + ".5</v></c><c t=\"s\"><v>" + std::to_string(i % 1000) +
                 "</v></c>";
            if (i == 1) s += "<c><f t=\"shared\" ref=\"C1:C1000000\" si=\"0\">A1*2</f><v>3</v></c>";
            else if (i % 4 == 0) s += "<c><f t=\"shared\" si=\"0\"/><v>1</v></c>";
            if (i % 5 == 0) s += "<c t=\"b\"><v>1</v></c>";
            s += "</row>";
        }
        s += "</sheetData></worksheet>";
        return s;
    }();
    return text;
}

const std::string& strings_part() {
    static const std::string text = [] {
        std::string s = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="1000000">)";
        for (std::size_t i = 0; i < kStrings; ++i) {
            if (i % 10 == 0) s += "<si><r><rPr><b/></rPr><t>Bold " + std::to_string(i) + "</t></r><r><t> rest</t></r></si>";
            else s += "<si><t>item number " + std::to_string(i) + "</t></si>";
        }
        s += "</sst>";
        return s;
    }();
    return text;
}

std::size_t pull_pass(const std::string& text) {
    xml::Reader reader(text);
    std::size_t n = 0;
    for (;;) {
        auto e = reader.next();
        if (!e || e->kind == xml::EventKind::Eof) return n;
        ++n;
    }
}

std::size_t sheet_ours() {
    auto ws = pelkxl_reader::xlsx::worksheet_parse::parse_worksheet(sheet_part(), strings_table());
    return ws ? ws->cells.size() : 0;
}
std::size_t sheet_reference() { return pull_pass(sheet_part()); }
std::size_t strings_ours() {
    auto parsed = pelkxl_reader::xlsx::shared_strings::parse_shared_strings(strings_part());
    return parsed ? parsed->table.texts.size() : 0;
}
std::size_t strings_reference() { return pull_pass(strings_part()); }

void report(benchmark::State& state, std::size_t (*ours)(), std::size_t (*reference)(), double bytes, double items) {
    for (auto _ : state) {
        const auto p = side_by_side::compare(ours, reference, 3);
        state.counters["ours_ms"] = p.best_a * 1e3;
        state.counters["pull_reader_ms"] = p.best_b * 1e3;
        state.counters["ours_MB_per_s"] = bytes / 1e6 / p.best_a;
        state.counters["pull_reader_MB_per_s"] = bytes / 1e6 / p.best_b;
        state.counters["items_per_s"] = items / p.best_a;
        state.counters["ratio"] = p.median_ratio;
    }
}

void BM_WorksheetParse(benchmark::State& state) {
    const std::size_t cells = sheet_ours();
    if (cells < 2 * kRows) state.SkipWithError("parse failed");
    report(state, sheet_ours, sheet_reference, double(sheet_part().size()), double(cells));
    state.counters["MB"] = double(sheet_part().size()) / 1e6;
}

void BM_SharedStrings(benchmark::State& state) {
    if (strings_ours() != kStrings) state.SkipWithError("parse failed");
    report(state, strings_ours, strings_reference, double(strings_part().size()), double(kStrings));
}

}  // namespace

BENCHMARK(BM_WorksheetParse)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedStrings)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
