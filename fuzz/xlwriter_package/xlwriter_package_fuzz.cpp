// Whole packages of random workbook models: sheets held in memory and
// streamed, cells of every kind (some outside the sheet), texts with markup
// and control characters, notes, thread roots, form controls, tables,
// pictures (equal and different bytes and extensions), charts, shapes and
// links, written with random worker settings. An emission either fails with
// an error or gives a ZIP archive whose entries all read back with their
// CRC-32 and whose XML parts are well-formed with every prefix bound; no
// descriptor (and so no temporary file) is left open.
#include <dirent.h>
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "../writer_part_check.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_writer/package.hpp"
#include "pelkxl_writer/xml_escape.hpp"
#include "test_support/test_support.hpp"

namespace {

using test_support::check;
namespace pw = pelkxl_writer;
namespace mb = pw::model::workbook;
namespace mw = pw::model::worksheet;
namespace mc = pw::model::cell;
namespace mch = pw::model::chart;
namespace mi = pw::model::image;
namespace md = pw::model::drawing;
namespace xp = base::xml_pull;

class Input {
public:
    Input(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
    std::uint8_t u8() { return i_ < n_ ? p_[i_++] : 0; }
    bool flag() { return u8() & 1; }
    std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : u8() % n; }
    std::uint32_t index() {
        static constexpr std::uint32_t kPicks[] = {1, 2, 3, 5, 10, 100, 1048576, 16384, 1048577, 16385, 0};
        return kPicks[below(std::size(kPicks) - (flag() ? 0 : 4))];
    }
    std::string text() {
        static constexpr std::string_view kPieces[] = {
            "a", "Sales", "<", ">", "&", "\"", "'", "\r", "\t", "\n", "_x0041_", "_x005F_", "_", " ", "\xC2\xA0",
            "\xE3\x80\x80", "\xEF\xBF\xBE", "\xC3\xA9", "]]>", "\\", "$", "!", ":", "A1", "&amp;", "\x01",
            std::string_view("\x00", 1), "\x1F", "\xC3\xBF", "[0]", "'Q1'", "/", "?"};
        std::string s;
        for (std::uint32_t n = below(5); n > 0; --n) s += kPieces[below(std::size(kPieces))];
        return s;
    }
    std::vector<std::uint8_t> image() {
        static constexpr std::array<std::uint8_t, 3> kImages[] = {{1, 2, 3}, {4, 5, 6}, {1, 2, 3}};
        const auto& b = kImages[below(3)];
        return {b.begin(), b.end()};
    }
    std::string ext() {
        static constexpr std::string_view kExts[] = {"png", "PNG", "jpeg", "gif", "x<y", ""};
        return std::string(kExts[below(std::size(kExts))]);
    }
    mi::ImageAnchor anchor() {
        switch (below(3)) {
            case 0: return mi::TwoCellAnchor{.from = {.column = below(9), .row = below(9)}, .to = {.column = 10, .row = 12}};
            case 1: return mi::OneCellAnchor{.from = {.column = below(9), .row = below(9)}};
            default: return mi::AbsoluteAnchor{0, 0, 9525 * below(100), 9525 * below(100)};
        }
    }

private:
    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t i_ = 0;
};

mc::WriteCell cell(Input& in) {
    switch (in.below(7)) {
        case 0: return {.value = mc::Number{double(in.u8()) / 3}};
        case 1: return {.value = mc::String{in.text()}};
        case 2: return {.value = mc::Boolean{in.flag()}};
        case 3: return {.value = mc::Box<mc::FormulaCell>(mc::FormulaCell{"1+" + in.text(), mc::CachedValue(in.text())})};
        case 4: return {.value = mc::DateTime{double(in.u8())}};
        case 5: return {.value = mc::Error{"#N/A"}};
        default: return {.value = mc::Blank{}, .style = in.flag() ? 0u : mc::kNoStyle};
    }
}

mw::Worksheet sheet(Input& in, std::size_t k) {
    mw::Worksheet s("S" + std::to_string(k) + in.text());
    if (in.below(6) == 0) {
        s.streaming.emplace(pw::model::streaming::SpillMode::Memory);
        for (std::uint32_t r = 1, n = in.below(4); r <= n; ++r)
            s.streaming->append_row(r, 1, "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>1</v></c></row>");
        if (in.flag()) (void)s.streaming->finalize();
        return s;
    }
    for (std::uint32_t n = in.below(40); n > 0; --n) s.set_cell(in.index(), in.index(), cell(in));
    for (std::uint32_t n = in.below(3); n > 0; --n) {
        mw::LegacyComment note;
        note.text = in.text();
        if (in.flag()) note.fill_picture = mw::CommentPicture{in.image(), in.ext()};
        s.comments.emplace("A" + std::to_string(in.below(5) + 1), note);
    }
    if (in.flag()) s.threaded_comments.push_back({.id = "{" + in.text() + "}", .cell_ref = "B" + std::to_string(in.below(5) + 1), .text = in.text()});
    for (std::uint32_t n = in.below(3); n > 0; --n) {
        mw::FormControl c;
        c.kind = static_cast<mw::FormControlKind>(in.below(8));
        c.text = in.text();
        c.anchor = {.from = {.column = 1, .row = 1}, .to = {.column = 3, .row = 4}};
        s.form_controls.push_back(c);
    }
    for (std::uint32_t n = in.below(3); n > 0; --n) {
        mw::Table t;
        t.name = "T" + std::to_string(k) + "_" + std::to_string(n);
        t.ref = "A1:B" + std::to_string(in.below(9) + 2);
        t.columns = {{.name = in.text()}, {.name = in.text()}};
        s.tables.push_back(t);
    }
    for (std::uint32_t n = in.below(3); n > 0; --n) {
        mi::SheetImage p;
        p.bytes = in.image();
        p.extension = in.ext();
        p.anchor = in.anchor();
        p.name = in.flag() ? std::optional(in.text()) : std::nullopt;
        if (in.flag()) p.click_hyperlink = "https://example.org/" + in.text();
        if (in.flag()) p.hover_hyperlink = in.text();
        s.images.push_back(p);
    }
    for (std::uint32_t n = in.below(3); n > 0; --n) {
        mch::Chart c(in.flag() ? mch::ChartKind::ChartEx : static_cast<mch::ChartKind>(in.below(16)), in.anchor());
        if (in.flag()) c.chart_style = mch::ChartStyle(std::uint32_t(in.u8()));
        if (in.flag()) c.images.push_back({in.image(), in.ext()});
        mch::Series series;
        series.values = mch::Reference{s.name, "$A$1:$A$3"};
        c.series.push_back(series);
        s.charts.push_back(std::move(c));
    }
    for (std::uint32_t n = in.below(3); n > 0; --n) {
        md::DrawingShape shape;
        shape.name = in.text();
        shape.kind = md::ShapeKind{};
        if (in.flag()) {
            md::DrawingTextBody body;
            body.paragraphs.push_back({});
            body.paragraphs[0].runs.push_back({.text = in.text()});
            shape.text_body = body;
        }
        if (in.flag()) {
            shape.picture_fill = md::DrawingFillImage{in.image(), in.ext()};
            if (in.flag()) shape.blip_fill_xml = "<a:blipFill><a:blip r:embed=\"old\"/></a:blipFill>";
        }
        s.shapes.emplace_back(in.anchor(), shape);
    }
    if (in.flag()) s.hyperlinks.emplace("C" + std::to_string(in.below(4) + 1), mw::Hyperlink{.target = "https://x.org/" + in.text()});
    if (in.flag()) s.merges.push_back({1, 1, 2, 2});
    return s;
}

using writer_part_check::check_part;

std::size_t open_descriptors() {
    std::size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    static constexpr const char* kThreads[] = {"1", "2", "4", "0"};
    ::setenv("PELKXL_SHEET_EMIT_THREADS", kThreads[in.below(4)], 1);
    ::setenv("PELKXL_ZIP_THREADS", kThreads[in.below(4)], 1);
    ::setenv("PELKXL_ZIP_INFLIGHT_BYTES", in.flag() ? "10" : "100000", 1);
    ::setenv("PELKXL_TEST_EPOCH", "1700000000", 1);
    mb::Workbook wb;
    for (std::size_t k = 0, n = in.below(4); k < n; ++k) wb.sheets.push_back(sheet(in, k));
    if (in.flag()) wb.persons.push_back({.display_name = in.text(), .id = "{P}"});
    const std::size_t before = open_descriptors();
    auto bytes = pw::emit_xlsx(wb);
    check(open_descriptors() == before);
    if (!bytes) {
        check(!bytes.error().message.empty());
        return 0;
    }
    auto archive = base::zip::Archive::open(base::ByteView(*bytes));
    check(archive.has_value());
    for (std::size_t i = 0; i < archive->size(); ++i) {
        auto content = archive->read(i);
        check(content.has_value());
        const std::string& name = archive->entry(i).name;
        if (name.ends_with(".xml") || name.ends_with(".rels") || name.ends_with(".vml"))
            check_part(base::as_text(*content));
    }
    return 0;
}
