#include "pelkxl_writer/emit/sheet_xml.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/utf8.hpp"
#include "pelkxl_writer/emit/conditional_formats.hpp"
#include "pelkxl_writer/emit/data_validations.hpp"
#include "pelkxl_writer/emit/drawing_refs.hpp"
#include "pelkxl_writer/emit/form_controls.hpp"
#include "pelkxl_writer/emit/sheet_views.hpp"
#include "pelkxl_writer/number_text.hpp"
#include "pelkxl_writer/parse/page_breaks.hpp"
#include "pelkxl_writer/parse/sheet_setup.hpp"
#include "pelkxl_writer/xml_escape.hpp"
#include "setup_text.hpp"
#include "sheet_text.hpp"

namespace pelkxl_writer::emit {

namespace mw = model::worksheet;
namespace ss = parse::sheet_setup;
namespace pb = parse::page_breaks;
using sheet_text::append_uint;

namespace {

// Text of another emitter: appended when it is valid UTF-8 and not empty.
bool append_valid(std::string& out, std::string_view text) {
    if (text.empty() || !base::utf8::valid(text)) return false;
    out += text;
    return true;
}

void rid_attr(std::string& out, std::uint32_t id) {
    out += " r:id=\"rId";
    append_uint(out, id);
    out += '"';
}

constexpr std::string_view kDefaultMargins =
    "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>";

// A record that writes no attribute at all.
bool column_sets_nothing(const mw::Column& c) {
    const bool width = c.width && std::isfinite(*c.width);
    return !width && !c.style && !c.best_fit && !c.hidden && !c.collapsed && c.outline_level == 0;
}

void sparkline_extension(std::string& out, const mw::WorksheetContent& sheet) {
    if (sheet.sparkline_groups.empty()) return;
    static constexpr std::string_view kTypes[] = {"line", "column", "stacked"};
    static constexpr std::string_view kEmpty[] = {"gap", "zero", "span"};
    static constexpr std::string_view kAxis[] = {"individual", "group", "custom"};
    out += "<ext uri=\"{05C60535-1F16-4FD2-B633-F4F36F0B64E0}\" "
           "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"><x14:sparklineGroups "
           "xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">";
    for (const auto& g : sheet.sparkline_groups) {
        setup_text::cat(out, "<x14:sparklineGroup type=\"", kTypes[std::size_t(g.type) % 3], "\" displayEmptyCellsAs=\"",
                        kEmpty[std::size_t(g.display_empty_cells_as) % 3], "\" minAxisType=\"",
                        kAxis[std::size_t(g.min_axis_type) % 3], "\" maxAxisType=\"",
                        kAxis[std::size_t(g.max_axis_type) % 3], "\"");
        const std::pair<bool, std::string_view> flags[] = {
            {g.markers, "markers"}, {g.negative, "negative"}, {g.first, "first"},
            {g.last, "last"},       {g.high, "high"},         {g.low, "low"},
            {g.display_x_axis, "displayXAxis"}, {g.right_to_left, "rightToLeft"}};
        for (const auto& [on, name] : flags)
            if (on) setup_text::cat(out, " ", name, "=\"1\"");
        if (g.manual_min) setup_text::real(out, "manualMin", *g.manual_min);
        if (g.manual_max) setup_text::real(out, "manualMax", *g.manual_max);
        out += '>';
        const std::pair<const std::optional<std::string>*, std::string_view> colors[] = {
            {&g.color_series, "colorSeries"}, {&g.color_negative, "colorNegative"}, {&g.color_axis, "colorAxis"},
            {&g.color_markers, "colorMarkers"}, {&g.color_first, "colorFirst"},     {&g.color_last, "colorLast"},
            {&g.color_high, "colorHigh"},     {&g.color_low, "colorLow"}};
        for (const auto& [color, name] : colors)
            if (*color) setup_text::cat(out, "<x14:", name, " rgb=\"", xml_escape::attr(**color), "\"/>");
        out += "<x14:sparklines>";
        for (const auto& s : g.sparklines) {
            out += "<x14:sparkline><xm:f>";
            xml_escape::push_escaped_text(out, s.formula);
            out += "</xm:f><xm:sqref>";
            xml_escape::push_escaped_text(out, s.sqref);
            out += "</xm:sqref></x14:sparkline>";
        }
        out += "</x14:sparklines></x14:sparklineGroup>";
    }
    out += "</x14:sparklineGroups></ext>";
}

}  // namespace

void dimension::emit(std::string& out, const mw::Worksheet& sheet) {
    std::expected<std::string, refs::OutOfRange> ref = std::string("A1");
    if (sheet.streaming) {
        if (sheet.streaming->last_row() != 0 && sheet.streaming->last_column() != 0)
            ref = refs::format_range(1, 1, sheet.streaming->last_row(), sheet.streaming->last_column());
    } else {
        std::uint32_t r0 = std::numeric_limits<std::uint32_t>::max(), c0 = r0, r1 = 0, c1 = 0;
        mw::for_each_merged_cell(sheet, [&](std::uint32_t row, std::uint32_t col, const model::cell::WriteCell& c) {
            if (c.value.index() == 0 && c.style == model::cell::kNoStyle) return;
            r0 = std::min(r0, row);
            r1 = std::max(r1, row);
            c0 = std::min(c0, col);
            c1 = std::max(c1, col);
        });
        if (r1 != 0) ref = refs::format_range(r0, c0, r1, c1);
    }
    // A cell outside the sheet fails the sheet's cells; the element stays well-formed.
    setup_text::cat(out, "<dimension ref=\"", ref ? *ref : std::string("A1"), "\"/>");
}

void columns::emit(std::string& out, const mw::WorksheetContent& sheet) {
    bool open = false;
    for (auto it = sheet.columns.begin(); it != sheet.columns.end();) {
        const std::uint32_t first = it->first;
        const mw::Column& rec = it->second;
        std::uint32_t last = first;
        auto next = std::next(it);
        while (next != sheet.columns.end() && next->first == last + 1 && next->second == rec) {
            last = next->first;
            ++next;
        }
        it = next;
        if (column_sets_nothing(rec)) continue;
        if (!open) out += "<cols>";
        open = true;
        out += "<col min=\"";
        append_uint(out, first);
        out += "\" max=\"";
        append_uint(out, last);
        out += '"';
        if (rec.width && std::isfinite(*rec.width)) {
            out += " width=\"";
            number_text::write_number_text(out, *rec.width);
            out += "\" customWidth=\"1\"";
        }
        if (rec.best_fit) out += " bestFit=\"1\"";
        if (rec.hidden) out += " hidden=\"1\"";
        if (rec.outline_level != 0) {
            out += " outlineLevel=\"";
            append_uint(out, rec.outline_level);
            out += '"';
        }
        if (rec.collapsed) out += " collapsed=\"1\"";
        if (rec.style) {
            out += " style=\"";
            append_uint(out, *rec.style);
            out += '"';
        }
        out += "/>";
    }
    if (open) out += "</cols>";
}

void merges::emit(std::string& out, const mw::WorksheetContent& sheet) {
    if (sheet.merges.empty()) return;
    std::vector<mw::Merge> sorted(sheet.merges);
    std::stable_sort(sorted.begin(), sorted.end(), [](const mw::Merge& a, const mw::Merge& b) {
        return std::pair(a.first_row, a.first_column) < std::pair(b.first_row, b.first_column);
    });
    // A merge reaching outside the sheet cannot be written as a range and is
    // left out (the count names the written ones).
    std::string body;
    std::size_t count = 0;
    for (const auto& m : sorted) {
        const auto ref = refs::format_range(m.first_row, m.first_column, m.last_row, m.last_column);
        if (!ref) continue;
        setup_text::cat(body, "<mergeCell ref=\"", *ref, "\"/>");
        ++count;
    }
    if (count == 0) return;
    out += "<mergeCells count=\"";
    append_uint(out, count);
    out += "\">";
    out += body;
    out += "</mergeCells>";
}

void hyperlinks::emit(std::string& out, const mw::WorksheetContent& sheet) {
    if (sheet.hyperlinks.empty()) return;
    const auto plan = mw::SheetRelCounts::of(sheet);
    std::uint32_t k = 0;
    out += "<hyperlinks>";
    for (const auto& [ref, link] : sheet.hyperlinks) {
        setup_text::cat(out, "<hyperlink ref=\"", xml_escape::attr(ref), "\"");
        if (link.internal) {
            setup_text::cat(out, " location=\"", xml_escape::attr(link.target), "\"");
        } else {
            rid_attr(out, plan.hyperlink_id(k++));
            setup_text::text(out, "location", link.location);
        }
        setup_text::text(out, "display", link.display);
        setup_text::text(out, "tooltip", link.tooltip);
        out += "/>";
    }
    out += "</hyperlinks>";
}

void table_parts::emit(std::string& out, const mw::WorksheetContent& sheet) {
    if (sheet.tables.empty()) return;
    const auto plan = mw::SheetRelCounts::of(sheet);
    out += "<tableParts count=\"";
    append_uint(out, sheet.tables.size());
    out += "\">";
    for (std::uint32_t k = 0; k < sheet.tables.size(); ++k) {
        out += "<tablePart";
        rid_attr(out, plan.table_id(k));
        out += "/>";
    }
    out += "</tableParts>";
}

void drawing_refs::emit_drawing(std::string& out, const mw::WorksheetContent& sheet) {
    const auto plan = mw::SheetRelCounts::of(sheet);
    if (!plan.has_drawing) return;
    out += "<drawing";
    rid_attr(out, plan.drawing_id());
    out += "/>";
}

void drawing_refs::emit_legacy(std::string& out, const mw::WorksheetContent& sheet) {
    const auto plan = mw::SheetRelCounts::of(sheet);
    if (!plan.has_comments && plan.form_controls == 0) return;
    out += "<legacyDrawing";
    rid_attr(out, plan.vml_drawing_id());
    out += "/>";
}

std::expected<std::string, refs::OutOfRange> sheet_xml::emit_head(const mw::Worksheet& sheet) {
    std::string out;
    out.reserve(2048);
    out += "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
           "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">";
    if (sheet.sheet_properties) append_valid(out, ss::emit_sheet_properties(*sheet.sheet_properties));
    dimension::emit(out, sheet);
    if (!sheet.sheet_views || !append_valid(out, ss::emit_sheet_views(*sheet.sheet_views))) {
        std::string views;
        if (auto r = sheet_views::emit(views, sheet); !r) return std::unexpected(r.error());
        append_valid(out, views);
    }
    if (!sheet.sheet_format || !append_valid(out, pb::emit_sheet_format_pr(*sheet.sheet_format)))
        out += "<sheetFormatPr defaultRowHeight=\"15\"/>";
    columns::emit(out, sheet);
    return out;
}

std::string sheet_xml::emit_tail(const mw::WorksheetContent& sheet, std::size_t sheet_index) {
    std::string out;
    out.reserve(512);
    if (sheet.protection) append_valid(out, ss::emit_sheet_protection(*sheet.protection));
    for (const auto* retained : {&sheet.retained_xml_1, &sheet.retained_xml_2, &sheet.retained_xml_3})
        if (*retained) append_valid(out, **retained);
    merges::emit(out, sheet);
    std::string piece;
    conditional_formats::emit(piece, sheet);
    append_valid(out, piece);
    piece.clear();
    data_validations::emit(piece, sheet);
    append_valid(out, piece);
    hyperlinks::emit(out, sheet);
    if (sheet.print_options) append_valid(out, ss::emit_print_options(*sheet.print_options));
    if (!sheet.page_margins || !append_valid(out, ss::emit_page_margins(*sheet.page_margins))) out += kDefaultMargins;
    if (sheet.page_setup) append_valid(out, ss::emit_page_setup(*sheet.page_setup));
    if (sheet.header_footer) append_valid(out, ss::emit_header_footer(*sheet.header_footer));
    if (sheet.row_breaks) append_valid(out, pb::emit_row_breaks(*sheet.row_breaks));
    if (sheet.col_breaks) append_valid(out, pb::emit_col_breaks(*sheet.col_breaks));
    drawing_refs::emit_drawing(out, sheet);
    drawing_refs::emit_legacy(out, sheet);
    piece.clear();
    form_controls::emit_worksheet_controls(piece, sheet, sheet_index);
    append_valid(out, piece);
    table_parts::emit(out, sheet);
    std::string ext;
    conditional_formats::emit_x14_extension(ext, sheet);
    if (!base::utf8::valid(ext)) ext.clear();
    sparkline_extension(ext, sheet);
    if (!ext.empty()) setup_text::cat(out, "<extLst>", ext, "</extLst>");
    out += "</worksheet>";
    return out;
}

}  // namespace pelkxl_writer::emit
