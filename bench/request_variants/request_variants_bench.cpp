// Retyping a 100 MB xlsm to a plain xlsx (admission, planning, writing) beside
// a plain copy of its bytes, alternately, wall-clock time; main prints the
// best of each and the median ratio. Two packages: one whose bulk is media
// (copied as stored) and one whose bulk is deflated worksheet XML, which the
// macro-reference scan inflates.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/zip.hpp"
#include "pelk/dispatch.hpp"

namespace {

namespace dispatch = pelk::exec::dispatch;
namespace zip = base::zip;

double wall(auto f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

const std::string kRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";

// An xlsm of about 100 MB: `media` picks the bulk.
base::Bytes xlsm(bool media) {
    zip::Writer w;
    std::string types =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"png\" ContentType=\"image/png\"/>"
        "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.ms-excel.sheet.macroEnabled.main+xml\"/>";
    std::string wb_rels = kRels + "<Relationship Id=\"rIdV\" Type=\"http://schemas.microsoft.com/office/2006/relationships/vbaProject\" Target=\"vbaProject.bin\"/>";
    const int sheets = 8;
    for (int s = 1; s <= sheets; ++s) {
        types += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(s) +
                 ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        wb_rels += "<Relationship Id=\"rId" + std::to_string(s) +
                   "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                   "Target=\"worksheets/sheet" + std::to_string(s) + ".xml\"/>";
    }
    (void)w.add({.name = "[Content_Types].xml"}, base::as_bytes(types + "</Types>"));
    (void)w.add({.name = "_rels/.rels"},
                base::as_bytes(kRels + "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                                       "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"));
    (void)w.add({.name = "xl/workbook.xml"}, base::as_bytes(std::string_view("<workbook><sheets/></workbook>")));
    (void)w.add({.name = "xl/_rels/workbook.xml.rels"}, base::as_bytes(wb_rels + "</Relationships>"));
    std::mt19937_64 rng(7);
    for (int s = 1; s <= sheets; ++s) {
        std::string sheet = "<worksheet><sheetData>";
        // Media bulk: small sheets. XML bulk: about 12 MB compressed per sheet.
        const std::size_t rows = media ? 1000 : 600000;
        for (std::size_t r = 1; r <= rows; ++r) {
            sheet += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
                     std::to_string(rng() % 1000000007) + "</v></c><c r=\"B" + std::to_string(r) + "\" t=\"s\"><v>" +
                     std::to_string(rng() % 9973) + "</v></c></row>";
        }
        sheet += "</sheetData></worksheet>";
        (void)w.add({.name = "xl/worksheets/sheet" + std::to_string(s) + ".xml"}, base::as_bytes(sheet));
    }
    if (media) {
        base::Bytes png(12 << 20);
        for (int i = 1; i <= 8; ++i) {
            for (auto& b : png) b = static_cast<base::Byte>(rng());
            (void)w.add({.name = "xl/media/image" + std::to_string(i) + ".png", .method = zip::Method::Stored}, png);
        }
    }
    base::Bytes vba(200000);
    for (auto& b : vba) b = static_cast<base::Byte>(rng());
    (void)w.add({.name = "xl/vbaProject.bin", .method = zip::Method::Stored}, vba);
    (void)w.finish();
    return w.take_bytes();
}

// The engine takes the retyped package and gives nothing back, so only the
// retyping is timed.
dispatch::Result taken(const dispatch::ConversionRequest&, dispatch::Format) { return dispatch::Conversion{}; }

}  // namespace

int main() {
    dispatch::UseEngines use(dispatch::LinkedEngines{taken, taken, {}});
    for (bool media : {true, false}) {
        const base::Bytes input = xlsm(media);
        std::vector<double> ours, copies, ratios;
        for (int round = 0; round < 5; ++round) {
            std::size_t out_size = 0;
            bool ok = false;
            const double a = wall([&] {
                dispatch::ConversionRequest r;
                r.input_bytes = input;
                r.target = "xlsx";
                auto c = dispatch::dispatch_conversion(r);
                ok = c && !c->warnings.empty() && c->warnings.front().code == "ooxml-variant-retyped";
            });
            if (!ok) {
                std::fprintf(stderr, "retyping failed\n");
                return 1;
            }
            const double b = wall([&] {
                base::Bytes copy(input.begin(), input.end());
                asm volatile("" : : "r"(copy.data()) : "memory");
                out_size += copy.size() & 1;
            });
            ours.push_back(a), copies.push_back(b), ratios.push_back(a / b);
        }
        std::ranges::sort(ratios);
        std::printf("%s xlsm of %.1f MB: retyping best %.1f ms, plain copy best %.1f ms, median ratio %.2f (goal 1.25)\n",
                    media ? "media-heavy" : "worksheet-heavy", input.size() / 1e6, *std::ranges::min_element(ours) * 1000,
                    *std::ranges::min_element(copies) * 1000, ratios[2]);
    }
    return 0;
}
