// A table part of 16,384 columns with formulas and a VML part of 65,536 note
// shapes, each read beside a bare pull-reader pass over the same bytes in the
// same run.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "../side_by_side.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_reader/xlsx/comment_shapes.hpp"
#include "pelkxl_reader/xlsx/table_part.hpp"

namespace {

namespace xml = base::xml_pull;
namespace m = pelkxl_reader::xlsx::models;

constexpr std::size_t kColumns = 16384;
constexpr std::size_t kNotes = 65536;

std::string column_letters(std::size_t c) {
    std::string s;
    while (true) {
        s.insert(s.begin(), char('A' + c % 26));
        if (c < 26) return s;
        c = c / 26 - 1;
    }
}

const std::string& table_part() {
    static const std::string text = [] {
        std::string s = R"(<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="1" name="Big" )"
                        R"(displayName="Big" ref="A1:XFD100" totalsRowCount="1"><autoFilter ref="A1:XFD99"/>)"
                        R"(<tableColumns count="16384">)";
        for (std::size_t i = 0; i < kColumns; ++i) {
            const std::string n = std::to_string(i + 1);
            s += "<tableColumn id=\"" + n + "\" name=\"Column" + n + "\" totalsRowFunction=\"custom\" dataDxfId=\"" +
                 std::to_string(i % 7) + "\"><calculatedColumnFormula>Big[[#This Row],[Column" + n +
                 "]]*2+1</calculatedColumnFormula><totalsRowFormula>SUBTOTAL(109,Big[Column" + n +
                 "])</totalsRowFormula></tableColumn>";
        }
        s += R"(</tableColumns><tableStyleInfo name="TableStyleMedium2" showRowStripes="1"/></table>)";
        return s;
    }();
    return text;
}

const std::string& vml_part() {
    static const std::string text = [] {
        std::string s = R"(<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" )"
                        R"(xmlns:x="urn:schemas-microsoft-com:office:excel"><o:shapelayout v:ext="edit"><o:idmap v:ext="edit" data="1"/></o:shapelayout>)";
        for (std::size_t i = 0; i < kNotes; ++i) {
            s += R"(<v:shape id="_x0000_s)" + std::to_string(1025 + i) +
                 R"(" type="#_x0000_t202" style="position:absolute;margin-left:59.25pt;margin-top:1.5pt;width:108pt;height:59.25pt;z-index:1;visibility:hidden" fillcolor="#ffffe1" o:insetmode="auto">)"
                 R"(<v:fill color2="#ffffe1"/><v:shadow on="t" color="black" obscured="t"/><v:path o:connecttype="none"/>)"
                 R"(<v:textbox style="mso-direction-alt:auto"><div style="text-align:left"></div></v:textbox>)"
                 R"(<x:ClientData ObjectType="Note"><x:MoveWithCells/><x:SizeWithCells/><x:Anchor>1, 15, 0, 2, 3, 15, 4, 4</x:Anchor>)"
                 R"(<x:AutoFill>False</x:AutoFill><x:Row>)" +
                 std::to_string(i / 4) + "</x:Row><x:Column>" + std::to_string(i % 4) + "</x:Column></x:ClientData></v:shape>";
        }
        s += "</xml>";
        return s;
    }();
    return text;
}

std::vector<m::Comment> note_comments() {
    std::vector<m::Comment> comments(kNotes);
    for (std::size_t i = 0; i < kNotes; ++i) comments[i].cell_reference = column_letters(i % 4) + std::to_string(i / 4 + 1);
    return comments;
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

std::size_t table_ours() {
    auto t = pelkxl_reader::xlsx::worksheet_parse::parse_table_part(table_part());
    return t ? t->columns.size() : 0;
}
std::size_t table_reference() { return pull_pass(table_part()); }
std::size_t notes_ours() {
    static std::vector<m::Comment> comments = note_comments();
    pelkxl_reader::xlsx::worksheet_parse::read_comment_shapes(comments, vml_part());
    return comments.back().shape ? comments.size() : 0;
}
std::size_t notes_reference() { return pull_pass(vml_part()); }

void report(benchmark::State& state, std::size_t (*ours)(), std::size_t (*reference)(), double bytes) {
    for (auto _ : state) {
        const auto p = side_by_side::compare(ours, reference, 5);
        state.counters["ours_ms"] = p.best_a * 1e3;
        state.counters["pull_reader_ms"] = p.best_b * 1e3;
        state.counters["ours_MB_per_s"] = bytes / 1e6 / p.best_a;
        state.counters["ratio"] = p.median_ratio;
    }
}

void BM_TablePart(benchmark::State& state) {
    if (table_ours() != kColumns) state.SkipWithError("table part not read");
    report(state, table_ours, table_reference, double(table_part().size()));
}

void BM_NoteShapes(benchmark::State& state) {
    if (notes_ours() != kNotes) state.SkipWithError("note shapes not attached");
    report(state, notes_ours, notes_reference, double(vml_part().size()));
}

}  // namespace

BENCHMARK(BM_TablePart)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoteShapes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
