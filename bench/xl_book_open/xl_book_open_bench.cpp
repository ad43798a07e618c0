// Opening a generated workbook of 1,000 sheets, 200,000 shared strings and
// 5,000 defined names as a book (admission, relationships, preflight, the
// workbook part, shared strings, styles, properties, theme), beside a bare
// pull-reader pass over the same parts (inflated from the same package) and,
// in a python3 child of the same run, openpyxl's read-only load of the file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../side_by_side.hpp"
#include "base/xml_pull.hpp"
#include "base/zip.hpp"
#include "pelkxl_reader/xlsx/book.hpp"

namespace {

namespace xml = base::xml_pull;

constexpr int kSheets = 1000;
constexpr int kStrings = 200000;
constexpr int kNames = 5000;
constexpr std::string_view kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kOfficeRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string rel(int id, std::string_view type, const std::string& target) {
    return "<Relationship Id=\"rId" + std::to_string(id) + "\" Type=\"" + std::string(kOfficeRels) + "/" + std::string(type) +
           "\" Target=\"" + target + "\"/>";
}

const base::SharedBytes& package() {
    static const base::SharedBytes bytes = [] {
        base::zip::Writer w;
        auto add = [&](const std::string& name, const std::string& text) {
            (void)w.add({.name = name, .method = base::zip::Method::Deflated}, base::as_bytes(text));
        };
        std::string types =
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
            R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>)"
            R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
            R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
            R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)"
            R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)";
        for (int s = 1; s <= kSheets; ++s)
            types += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(s) +
                     ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        add("[Content_Types].xml", types + "</Types>");
        add("_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                               rel(1, "officeDocument", "xl/workbook.xml") +
                               "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/></Relationships>");
        std::string book = "<workbook xmlns=\"" + std::string(kMain) + "\" xmlns:r=\"" + std::string(kOfficeRels) +
                           "\"><workbookPr defaultThemeVersion=\"124226\"/><bookViews><workbookView/></bookViews><sheets>";
        std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
        for (int s = 1; s <= kSheets; ++s) {
            const std::string n = std::to_string(s);
            book += "<sheet name=\"Sheet " + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
            rels += rel(s, "worksheet", "worksheets/sheet" + n + ".xml");
            add("xl/worksheets/sheet" + n + ".xml", "<worksheet xmlns=\"" + std::string(kMain) +
                                                        "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>" + n +
                                                        "</v></c></row></sheetData></worksheet>");
        }
        book += "</sheets><definedNames>";
        for (int i = 0; i < kNames; ++i) {
            const int sheet = i % kSheets;
            const std::string target = "'Sheet " + std::to_string(sheet + 1) + "'!$A$1:$C$" + std::to_string(i + 2);
            if (i % 50 == 0) book += "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"" + std::to_string(sheet) + "\">" + target + "</definedName>";
            else if (i % 3 == 0) book += "<definedName name=\"Local" + std::to_string(i) + "\" localSheetId=\"" + std::to_string(sheet) + "\">" + target + "</definedName>";
            else book += "<definedName name=\"Name" + std::to_string(i) + "\">" + target + "</definedName>";
        }
        add("xl/workbook.xml", book + "</definedNames><calcPr calcId=\"191029\"/></workbook>");
        rels += rel(kSheets + 1, "styles", "styles.xml") + rel(kSheets + 2, "sharedStrings", "sharedStrings.xml");
        add("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
        add("xl/styles.xml", "<styleSheet xmlns=\"" + std::string(kMain) +
                                 "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.000\"/></numFmts>"
                                 "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
                                 "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
                                 "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
                                 "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
                                 "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
                                 "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs>"
                                 "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>");
        std::string sst = "<sst xmlns=\"" + std::string(kMain) + "\" count=\"" + std::to_string(kStrings) + "\" uniqueCount=\"" +
                          std::to_string(kStrings) + "\">";
        for (int i = 0; i < kStrings; ++i) sst += "<si><t>shared text number " + std::to_string(i) + "</t></si>";
        add("xl/sharedStrings.xml", sst + "</sst>");
        add("docProps/core.xml",
            R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/" )"
            R"(xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><dc:title>Big</dc:title><dc:creator>Bench</dc:creator>)"
            R"(<dcterms:created xsi:type="dcterms:W3CDTF">2024-01-01T00:00:00Z</dcterms:created></cp:coreProperties>)");
        (void)w.finish();
        return base::share(w.take_bytes());
    }();
    return bytes;
}

std::size_t open_book() {
    auto book = pelkxl_reader::xlsx::NativeXlsxBook::open_source_permissive(
        pelkxl_reader::workbook_bytes::BookSource::from_bytes(package()));
    return book ? book->sheets.size() + book->named_ranges.size() + book->shared_strings->texts.size() : 0;
}

// The parts the open reads, inflated from the package and each passed
// through the pull reader once; worksheets are not read.
std::size_t pull_pass() {
    auto archive = base::zip::Archive::open(package());
    if (!archive) return 0;
    std::size_t events = 0;
    base::Bytes bytes;
    for (const auto& entry : archive->entries()) {
        if (entry.name.starts_with("xl/worksheets/")) continue;
        auto reader = archive->open_entry(entry.index);
        if (!reader || !reader->read_all(bytes)) return 0;
        xml::Reader pull(base::as_text(bytes));
        for (;;) {
            auto e = pull.next();
            if (!e || e->kind == xml::EventKind::Eof) break;
            ++events;
        }
    }
    return events;
}

void BM_BookOpen(benchmark::State& state) {
    if (open_book() != std::size_t(kSheets + kNames - kNames / 50 + kStrings)) state.SkipWithError("open failed");
    for (auto _ : state) {
        const auto p = side_by_side::compare(open_book, pull_pass, 5);
        state.counters["open_ms"] = p.best_a * 1e3;
        state.counters["pull_pass_ms"] = p.best_b * 1e3;
        state.counters["ratio"] = p.median_ratio;
    }
}
BENCHMARK(BM_BookOpen)->Iterations(1)->Unit(benchmark::kMillisecond);

// openpyxl's best time in seconds, negative on failure.
double reference() {
    const std::string path = (std::filesystem::temp_directory_path() / ("pelk_book_open_" + std::to_string(::getpid()) + ".xlsx")).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(package()->data()), std::streamsize(package()->size()));
    const std::string cmd = "/usr/bin/python3 '" PELK_BENCH_DIR "/reference.py' '" + path + "' 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    char line[128] = {};
    const bool ok = p && std::fgets(line, sizeof line, p);
    const int status = p ? ::pclose(p) : -1;
    std::filesystem::remove(path);
    return ok && status == 0 ? std::atof(line) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    double ours = 1e30;
    for (int i = 0; i < 5; ++i) ours = std::min(ours, side_by_side::seconds_of(open_book));
    const double theirs = reference();
    std::printf("book open, %d sheets, %d shared strings, %d defined names, %.1f MB package: %.1f ms; "
                "openpyxl load_workbook(read_only=True): %.0f ms (speed-up %.1fx, goal 30)\n",
                kSheets, kStrings, kNames, double(package()->size()) / 1e6, ours * 1e3, theirs * 1e3, theirs / ours);
    benchmark::Shutdown();
    return 0;
}
