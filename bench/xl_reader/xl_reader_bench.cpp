// The reader's package services beside their references, in the same run:
// - the relationships of 5,000 parts read from a 100,000-entry package, time
//   per read beside the same reads from a 100-entry package (goal: within 2x);
// - the XML preflight of a package holding one 50 MB member beside a bare
//   pull-reader pass over the same bytes (goal: within 1.2x);
// - a styles part of 64,000 cell formats, 10,000 fonts, fills and borders and
//   5,000 differential formats read beside a bare pull-reader pass over the
//   same bytes (goal: within 3x); number format code lookups in ns each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "base/xml_pull.hpp"
#include "base/zip.hpp"
#include "pelkxl_reader/xlsx/archive.hpp"
#include "pelkxl_reader/xlsx/styles.hpp"

#include "../side_by_side.hpp"

namespace {

namespace zip = base::zip;
namespace archive = pelkxl_reader::xlsx::archive;
using pelkxl_reader::workbook_bytes::BookSource;

constexpr const char* kRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/table\" "
    "Target=\"../tables/table{}.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
    "Target=\"https://example.com/\" TargetMode=\"External\"/></Relationships>";

std::string rels_of(int i) {
    std::string s = kRels;
    s.replace(s.find("{}"), 2, std::to_string(i));
    return s;
}

// `sheets` worksheets, each with its relationships part and its table, and
// media entries up to `entries` in all.
archive::BookArchive package(int sheets, int entries) {
    zip::Writer w;
    int n = 0;
    for (int i = 0; i < sheets; ++i) {
        const std::string s = std::to_string(i);
        (void)w.add({.name = "xl/worksheets/sheet" + s + ".xml", .method = zip::Method::Stored}, base::as_bytes("<worksheet/>"));
        (void)w.add({.name = "xl/worksheets/_rels/sheet" + s + ".xml.rels"}, base::as_bytes(rels_of(i)));
        (void)w.add({.name = "xl/tables/table" + s + ".xml", .method = zip::Method::Stored}, base::as_bytes("<table/>"));
        n += 3;
    }
    for (; n < entries; ++n)
        (void)w.add({.name = "xl/media/image" + std::to_string(n) + ".png", .method = zip::Method::Stored}, base::as_bytes("png"));
    (void)w.finish();
    auto a = archive::open_book_archive(BookSource::from_bytes(base::share(w.take_bytes())));
    if (!a) std::abort();
    return *a;
}

const archive::BookArchive& large_package() {
    static const archive::BookArchive a = package(5000, 100000);
    return a;
}
const archive::BookArchive& small_package() {
    static const archive::BookArchive a = package(33, 100);
    return a;
}

// 5,000 reads each: every part of the large package once, the 33 parts of
// the small one over and over.
std::size_t read_large() {
    std::size_t n = 0;
    for (int i = 0; i < 5000; ++i) n += archive::read_part_relationships(large_package(), "xl/worksheets/sheet" + std::to_string(i) + ".xml")->value().rels().size();
    return n;
}
std::size_t read_small() {
    std::size_t n = 0;
    for (int i = 0; i < 5000; ++i) n += archive::read_part_relationships(small_package(), "xl/worksheets/sheet" + std::to_string(i % 33) + ".xml")->value().rels().size();
    return n;
}

void BM_RelationshipsLargePackage(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(read_large());
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_RelationshipsLargePackage)->Unit(benchmark::kMillisecond);

void BM_RelationshipsSmallPackage(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(read_small());
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_RelationshipsSmallPackage)->Unit(benchmark::kMillisecond);

// The first read of a freshly opened large package: it lists the entries and
// indexes the known names once.
void BM_FirstRelationshipsReadLargePackage(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        archive::BookArchive fresh = archive::BookArchive::adopt(large_package().zip());
        state.ResumeTiming();
        benchmark::DoNotOptimize(archive::read_part_relationships(fresh, "xl/worksheets/sheet1.xml"));
    }
}
BENCHMARK(BM_FirstRelationshipsReadLargePackage)->Unit(benchmark::kMillisecond);

// A worksheet of about 50 MB, stored.
const std::string& big_member() {
    static const std::string text = [] {
        std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet><sheetData>";
        int r = 1;
        while (s.size() < 50'000'000) {
            const std::string row = std::to_string(r++);
            s += "<row r=\"" + row + "\"><c r=\"A" + row + "\" t=\"s\"><v>" + row + "</v></c><c r=\"B" + row +
                 "\"><v>3.25</v></c><c r=\"C" + row + "\"><f>A" + row + "*2</f><v>6.5</v></c></row>";
        }
        return s + "</sheetData></worksheet>";
    }();
    return text;
}

const archive::BookArchive& big_package() {
    static const archive::BookArchive a = [] {
        zip::Writer w;
        (void)w.add({.name = "xl/worksheets/sheet1.xml", .method = zip::Method::Stored}, base::as_bytes(big_member()));
        (void)w.finish();
        auto opened = archive::open_book_archive(BookSource::from_bytes(base::share(w.take_bytes())));
        if (!opened) std::abort();
        return *opened;
    }();
    return a;
}

std::size_t preflight_pass() {
    if (!archive::preflight_package_xml(big_package(), {})) std::abort();
    return 1;
}

// The events of a bare pull-reader pass.
std::size_t pull_events(std::string_view text) {
    base::xml_pull::Reader reader(text);
    std::size_t n = 0;
    for (;;) {
        auto e = reader.next();
        if (!e) std::abort();
        ++n;
        if (e->kind == base::xml_pull::EventKind::Eof) return n;
    }
}

std::size_t pull_pass() { return pull_events(big_member()); }

void BM_PreflightBigMember(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(preflight_pass());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(big_member().size()));
}
BENCHMARK(BM_PreflightBigMember)->Unit(benchmark::kMillisecond);

void BM_PullPassBigMember(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(pull_pass());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(big_member().size()));
}
BENCHMARK(BM_PullPassBigMember)->Unit(benchmark::kMillisecond);

const std::string& styles_part() {
    static const std::string text = [] {
        std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<styleSheet "
                        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><numFmts count=\"200\">";
        for (int i = 0; i < 200; ++i)
            s += "<numFmt numFmtId=\"" + std::to_string(164 + i) + "\" formatCode=\"0.00" + std::string(i % 5, '0') + "_);[Red]\\(0.00\\)\"/>";
        s += "</numFmts><fonts count=\"10000\">";
        for (int i = 0; i < 10000; ++i)
            s += "<font><b/><sz val=\"" + std::to_string(8 + i % 20) + "\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/><scheme val=\"minor\"/></font>";
        s += "</fonts><fills count=\"10000\">";
        for (int i = 0; i < 10000; ++i)
            s += "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF" + std::to_string(100000 + i) + "\"/><bgColor indexed=\"64\"/></patternFill></fill>";
        s += "</fills><borders count=\"10000\">";
        for (int i = 0; i < 10000; ++i)
            s += "<border><left style=\"thin\"><color indexed=\"64\"/></left><right style=\"thin\"><color indexed=\"64\"/></right><top/><bottom style=\"double\"><color auto=\"1\"/></bottom><diagonal/></border>";
        s += "</borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs count=\"64000\">";
        for (int i = 0; i < 64000; ++i) {
            const std::string n = std::to_string(i % 10000);
            s += "<xf numFmtId=\"" + std::to_string(i % 3 == 0 ? 164 + i % 200 : i % 50) + "\" fontId=\"" + n + "\" fillId=\"" + n +
                 "\" borderId=\"" + n + "\" xfId=\"0\" applyNumberFormat=\"1\" applyFont=\"1\" applyFill=\"1\" applyBorder=\"1\"";
            s += i % 4 == 0 ? " applyAlignment=\"1\"><alignment horizontal=\"center\" vertical=\"top\" wrapText=\"1\"/></xf>" : "/>";
        }
        s += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles><dxfs count=\"5000\">";
        for (int i = 0; i < 5000; ++i)
            s += "<dxf><font><b/><color rgb=\"FF9C0006\"/></font><fill><patternFill><bgColor rgb=\"FFFFC7CE\"/></patternFill></fill><border><left style=\"thin\"/></border></dxf>";
        return s + "</dxfs><tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium2\" defaultPivotStyle=\"PivotStyleLight16\"/></styleSheet>";
    }();
    return text;
}

std::size_t styles_pass() {
    auto t = pelkxl_reader::xlsx::styles::read_styles_part(base::as_bytes(styles_part()));
    if (!t || t->cell_xfs.size() != 64000 || t->dxfs.size() != 5000) std::abort();
    return t->fonts.size();
}

std::size_t styles_pull_pass() { return pull_events(styles_part()); }

void BM_StylesPart(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(styles_pass());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(styles_part().size()));
}
BENCHMARK(BM_StylesPart)->Unit(benchmark::kMillisecond);

void BM_NumberFormatCode(benchmark::State& state) {
    static const auto tables = *pelkxl_reader::xlsx::styles::read_styles_part(base::as_bytes(styles_part()));
    std::uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tables.number_format_for_style_id(i));
        i = (i + 7919) % 64000;
    }
}
BENCHMARK(BM_NumberFormatCode);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    (void)read_large();
    (void)read_small();
    const side_by_side::Pair r = side_by_side::compare(read_large, read_small, 9);
    std::printf("relationships of 5,000 parts from a 100,000-entry package: %.2f us per read; from a 100-entry "
                "package: %.2f us per read; median ratio %.2f (goal 2)\n",
                r.best_a / 5000 * 1e6, r.best_b / 5000 * 1e6, r.median_ratio);
    const side_by_side::Pair p = side_by_side::compare(preflight_pass, pull_pass, 9);
    std::printf("preflight of a %.1f MB member: best %.1f ms; bare pull pass over the same bytes: best %.1f ms; "
                "median ratio %.2f (goal 1.2)\n",
                double(big_member().size()) / 1e6, p.best_a * 1e3, p.best_b * 1e3, p.median_ratio);
    const side_by_side::Pair st = side_by_side::compare(styles_pass, styles_pull_pass, 9);
    std::printf("styles part of %.1f MB (64,000 cell formats, 10,000 fonts, fills, borders, 5,000 differential "
                "formats): best %.1f ms; bare pull pass: best %.1f ms; median ratio %.2f (goal 3)\n",
                double(styles_part().size()) / 1e6, st.best_a * 1e3, st.best_b * 1e3, st.median_ratio);
    benchmark::Shutdown();
    return 0;
}
