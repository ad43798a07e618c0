#include <set>

#include "pelkxl_rels/rels.hpp"
#include "pelkxl_writer/emit/content_types.hpp"
#include "pelkxl_writer/emit/drawings.hpp"
#include "pelkxl_writer/emit/rels.hpp"
#include "pelkxl_writer/xml_escape.hpp"
#include "setup_text.hpp"
#include "sheet_text.hpp"

namespace pelkxl_writer::emit {

namespace mb = model::workbook;
namespace mw = model::worksheet;
namespace mch = model::chart;
using pelkxl_rels::RelsGraph;
using pelkxl_rels::TargetMode;
using sheet_text::append_uint;

namespace {

constexpr std::string_view kRelDoc = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
std::string rel_type(std::string_view last) { return std::string(kRelDoc) + std::string(last); }

constexpr std::string_view kImageRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
constexpr std::string_view kHyperlinkRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";

std::string numbered(std::string_view prefix, std::uint64_t n, std::string_view suffix) {
    std::string out(prefix);
    append_uint(out, n);
    out += suffix;
    return out;
}

// `../media/imageN.ext`, without characters XML cannot carry.
std::string media_target(std::uint32_t n, std::string_view ext) {
    return numbered("../media/image", n, ".") + xml_escape::drop_forbidden(ext);
}

std::expected<std::string, std::string> serialized(const RelsGraph& g) {
    auto text = g.serialize();
    if (!text) return std::unexpected("internal error: relationships part refused: " + text.error());
    return std::move(*text);
}

bool has_metadata(const mb::Workbook& wb) {
    return wb.rich_value_count() != 0 || wb.checkbox_count() != 0 || wb.has_dynamic_array_formulas();
}

void lower_ascii(std::string& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
}

void override_part(std::string& out, std::string_view part, std::string_view type) {
    setup_text::cat(out, "<Override PartName=\"", part, "\" ContentType=\"", type, "\"/>");
}

constexpr std::string_view kSheetMl = "application/vnd.openxmlformats-officedocument.spreadsheetml.";

}  // namespace

std::string content_types::emit_with_calc_chain(const mb::Workbook& wb, bool has_calc_chain) {
    std::string out;
    out.reserve(2048 + 160 * wb.sheets.size());
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    bool vml = false;
    std::set<std::string> exts;
    const auto add_ext = [&](std::string_view e) {
        std::string lower(e);
        lower_ascii(lower);
        exts.insert(std::move(lower));
    };
    for (const auto& sheet : wb.sheets) {
        vml = vml || !sheet.comments.empty() || !sheet.form_controls.empty();
        for (const auto& img : sheet.images) add_ext(img.extension);
        std::vector<const model::drawing::DrawingFillImage*> media;
        for (const auto& [anchor, shape] : sheet.shapes) drawings::collect_shape_media(shape, media);
        for (const auto* m : media) add_ext(m->extension);
        for (const auto& [r, row] : sheet.rows)
            for (const auto& [c, cell] : row.cells)
                if (const auto* img = std::get_if<model::cell::Box<model::cell::RichValueImage>>(&cell.value))
                    if (img->has_value()) add_ext((*img)->extension);
        for (const auto& [ref, comment] : sheet.comments)
            if (comment.fill_picture) add_ext(comment.fill_picture->extension);
        for (const auto& chart : sheet.charts)
            if (!chart.retained && chart.kind != mch::ChartKind::ChartEx)
                for (const auto& img : chart.images) add_ext(img.extension);
    }
    if (vml)
        out += "<Default Extension=\"vml\" ContentType=\"application/vnd.openxmlformats-officedocument.vmlDrawing\"/>";
    for (const auto& e : exts)
        setup_text::cat(out, "<Default Extension=\"", xml_escape::markup_attr(e), "\" ContentType=\"",
                        drawings::content_type_for_ext(e), "\"/>");

    override_part(out, "/xl/workbook.xml", std::string(kSheetMl) + "sheet.main+xml");
    const std::string worksheet_type = std::string(kSheetMl) + "worksheet+xml";
    for (std::size_t i = 0; i < wb.sheets.size(); ++i)
        override_part(out, numbered("/xl/worksheets/sheet", i + 1, ".xml"), worksheet_type);
    override_part(out, "/xl/styles.xml", std::string(kSheetMl) + "styles+xml");
    override_part(out, "/xl/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml");
    override_part(out, "/xl/sharedStrings.xml", std::string(kSheetMl) + "sharedStrings+xml");
    if (has_metadata(wb)) override_part(out, "/xl/metadata.xml", std::string(kSheetMl) + "sheetMetadata+xml");
    if (wb.rich_value_count() != 0) {
        override_part(out, "/xl/richData/rdrichvalue.xml", "application/vnd.ms-excel.rdrichvalue+xml");
        override_part(out, "/xl/richData/rdrichvaluestructure.xml", "application/vnd.ms-excel.rdrichvaluestructure+xml");
        override_part(out, "/xl/richData/rdRichValueTypes.xml", "application/vnd.ms-excel.rdrichvaluetypes+xml");
        override_part(out, "/xl/richData/richValueRel.xml", "application/vnd.ms-excel.richvaluerel+xml");
    }
    for (std::size_t i = 0; i < wb.sheets.size(); ++i)
        if (!wb.sheets[i].comments.empty())
            override_part(out, numbered("/xl/comments/comments", i + 1, ".xml"), std::string(kSheetMl) + "comments+xml");
    for (std::size_t i = 0; i < wb.sheets.size(); ++i)
        if (!wb.sheets[i].threaded_comments.empty())
            override_part(out, numbered("/xl/threadedComments/threadedComments", i + 1, ".xml"),
                          "application/vnd.ms-excel.threadedcomments+xml");
    if (!wb.persons.empty()) override_part(out, "/xl/persons/personList.xml", "application/vnd.ms-excel.person+xml");
    std::uint64_t tables = 0, controls = 0, drawings_count = 0;
    for (const auto& sheet : wb.sheets) {
        tables += sheet.tables.size();
        controls += sheet.form_controls.size();
        drawings_count += mw::SheetRelCounts::of(sheet).has_drawing ? 1 : 0;
    }
    for (std::uint64_t n = 1; n <= tables; ++n)
        override_part(out, numbered("/xl/tables/table", n, ".xml"), std::string(kSheetMl) + "table+xml");
    for (std::uint64_t n = 1; n <= controls; ++n)
        override_part(out, numbered("/xl/ctrlProps/ctrlProp", n, ".xml"), "application/vnd.ms-excel.controlproperties+xml");
    for (std::uint64_t n = 1; n <= drawings_count; ++n)
        override_part(out, numbered("/xl/drawings/drawing", n, ".xml"),
                      "application/vnd.openxmlformats-officedocument.drawing+xml");
    std::uint64_t k = 0, ordinary = 0, extension = 0;
    constexpr std::string_view kStyle = "application/vnd.ms-office.chartstyle+xml";
    constexpr std::string_view kColors = "application/vnd.ms-office.chartcolorstyle+xml";
    for (const auto& sheet : wb.sheets)
        for (const auto& chart : sheet.charts) {
            ++k;
            if (chart.kind == mch::ChartKind::ChartEx) {
                override_part(out, numbered("/xl/charts/chartEx", ++extension, ".xml"), "application/vnd.ms-office.chartex+xml");
                override_part(out, numbered("/xl/charts/style", k, ".xml"), kStyle);
                override_part(out, numbered("/xl/charts/colors", k, ".xml"), kColors);
                continue;
            }
            override_part(out, numbered("/xl/charts/chart", ++ordinary, ".xml"),
                          "application/vnd.openxmlformats-officedocument.drawingml.chart+xml");
            if (chart.chart_style || (chart.retained && chart.retained->style))
                override_part(out, numbered("/xl/charts/style", k, ".xml"), kStyle);
            if (chart.color_style || (chart.retained && chart.retained->colors))
                override_part(out, numbered("/xl/charts/colors", k, ".xml"), kColors);
        }
    if (has_calc_chain) override_part(out, "/xl/calcChain.xml", std::string(kSheetMl) + "calcChain+xml");
    override_part(out, "/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
    override_part(out, "/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml");
    out += "</Types>";
    return out;
}

std::string rels::emit_root() {
    RelsGraph g;
    (void)g.add(rel_type("officeDocument"), "xl/workbook.xml", TargetMode::Internal);
    (void)g.add("http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
                "docProps/core.xml", TargetMode::Internal);
    (void)g.add(rel_type("extended-properties"), "docProps/app.xml", TargetMode::Internal);
    return g.serialize().value_or(std::string{});
}

std::expected<std::string, std::string> rels::emit_workbook_with_calc_chain(const mb::Workbook& wb,
                                                                            bool has_calc_chain) {
    RelsGraph g;
    const auto add = [&](std::string_view type, std::string_view target) {
        return g.add(type, target, TargetMode::Internal).has_value();
    };
    bool ok = true;
    for (std::size_t i = 0; i < wb.sheets.size(); ++i)
        ok = ok && add(rel_type("worksheet"), numbered("worksheets/sheet", i + 1, ".xml"));
    ok = ok && add(rel_type("styles"), "styles.xml");
    ok = ok && add(rel_type("theme"), "theme/theme1.xml");
    ok = ok && add(rel_type("sharedStrings"), "sharedStrings.xml");
    if (has_calc_chain) ok = ok && add(rel_type("calcChain"), "calcChain.xml");
    if (!wb.persons.empty())
        ok = ok && add("http://schemas.microsoft.com/office/2017/10/relationships/person", "persons/personList.xml");
    if (has_metadata(wb)) ok = ok && add(rel_type("sheetMetadata"), "metadata.xml");
    if (wb.rich_value_count() != 0) {
        constexpr std::string_view kRd = "http://schemas.microsoft.com/office/2017/06/relationships/";
        ok = ok && add(std::string(kRd) + "rdRichValue", "richData/rdrichvalue.xml");
        ok = ok && add(std::string(kRd) + "rdRichValueStructure", "richData/rdrichvaluestructure.xml");
        ok = ok && add(std::string(kRd) + "rdRichValueTypes", "richData/rdRichValueTypes.xml");
        ok = ok && add("http://schemas.microsoft.com/office/2022/10/relationships/richValueRel",
                       "richData/richValueRel.xml");
    }
    if (!ok) return std::unexpected(std::string("internal error: workbook relationship ids exhausted"));
    return serialized(g);
}

std::expected<std::string, std::string> rels::emit_sheet(const mb::Workbook& wb, std::size_t index) {
    if (index >= wb.sheets.size()) return std::string{};
    const auto& sheet = wb.sheets[index];
    const auto plan = mw::SheetRelCounts::of(sheet);
    RelsGraph g;
    // Every relationship takes the graph's next id, which the plan must name.
    const auto add = [&](std::string_view type, std::string_view target, TargetMode mode,
                         std::uint32_t planned) -> bool {
        const auto id = g.add(type, target, mode);
        return id && id->numeric_suffix() == planned;
    };
    const std::uint64_t first_table = [&] {
        std::uint64_t n = 1;
        for (std::size_t i = 0; i < index; ++i) n += wb.sheets[i].tables.size();
        return n;
    }();
    const std::uint64_t first_control = [&] {
        std::uint64_t n = 1;
        for (std::size_t i = 0; i < index; ++i) n += wb.sheets[i].form_controls.size();
        return n;
    }();
    std::uint64_t drawing_number = 1;
    for (std::size_t i = 0; i < index; ++i) drawing_number += mw::SheetRelCounts::of(wb.sheets[i]).has_drawing ? 1 : 0;

    if (plan.has_comments &&
        !add(rel_type("comments"), numbered("../comments/comments", index + 1, ".xml"), TargetMode::Internal,
             plan.comments_id()))
        return std::unexpected(std::string("comments relationship id"));
    if ((plan.has_comments || plan.form_controls > 0) &&
        !add(rel_type("vmlDrawing"), numbered("../drawings/vmlDrawing", index + 1, ".vml"), TargetMode::Internal,
             plan.vml_drawing_id()))
        return std::unexpected(std::string("VML relationship id"));
    for (std::uint32_t k = 0; k < plan.form_controls; ++k)
        if (!add(rel_type("ctrlProp"), numbered("../ctrlProps/ctrlProp", first_control + k, ".xml"),
                 TargetMode::Internal, plan.control_id(k)))
            return std::unexpected(std::string("internal error: control relationship id"));
    for (std::uint32_t k = 0; k < plan.tables; ++k)
        if (!add(rel_type("table"), numbered("../tables/table", first_table + k, ".xml"), TargetMode::Internal,
                 plan.table_id(k)))
            return std::unexpected(std::string("internal error: table relationship id"));
    std::uint32_t k = 0;
    for (const auto& [ref, link] : sheet.hyperlinks) {
        if (link.internal) continue;
        if (!add(kHyperlinkRel, xml_escape::drop_forbidden(link.target), TargetMode::External, plan.hyperlink_id(k++)))
            return std::unexpected(std::string("internal error: hyperlink relationship id"));
    }
    if (plan.has_drawing && !add(rel_type("drawing"), numbered("../drawings/drawing", drawing_number, ".xml"),
                                 TargetMode::Internal, plan.drawing_id()))
        return std::unexpected(std::string("drawing relationship id"));
    if (plan.has_threaded_comments &&
        !add("http://schemas.microsoft.com/office/2017/10/relationships/threadedComment",
             numbered("../threadedComments/threadedComments", index + 1, ".xml"), TargetMode::Internal,
             plan.threaded_comments_id()))
        return std::unexpected(std::string("threadedComments relationship id"));
    if (g.rels().empty()) return std::string{};
    return serialized(g);
}

std::expected<rels::VmlDrawingRels, std::string> rels::emit_vml_drawing_rels(
    const mw::WorksheetContent& sheet, std::span<const std::optional<std::uint32_t>> comment_images,
    std::span<const std::optional<std::string>> comment_image_exts) {
    RelsGraph g;
    VmlDrawingRels result;
    std::size_t i = 0;
    for (auto it = sheet.comments.begin(); it != sheet.comments.end() && i < comment_images.size() &&
                                           i < comment_image_exts.size();
         ++it, ++i) {
        std::optional<std::string> id;
        if (it->second.fill_picture && comment_images[i] && comment_image_exts[i]) {
            auto added = g.add(kImageRel, media_target(*comment_images[i], *comment_image_exts[i]), TargetMode::Internal);
            if (!added) return std::unexpected("internal error: " + added.error());
            id = added->text();
        }
        result.comment_ids.push_back(std::move(id));
    }
    auto part = serialized(g);
    if (!part) return std::unexpected(part.error());
    result.part = std::move(*part);
    return result;
}

std::expected<rels::DrawingRels, std::string> rels::emit_drawing_rels_with_charts(
    const mw::WorksheetContent& sheet, std::span<const std::uint32_t> picture_images,
    std::span<const std::string> picture_exts, std::span<const std::uint32_t> chart_numbers,
    std::span<const std::uint32_t> shape_media_images, std::span<const std::string> shape_media_exts) {
    RelsGraph g;
    DrawingRels result;
    std::optional<std::string> failure;
    const auto add = [&](std::string_view type, std::string_view target, TargetMode mode) -> std::string {
        auto id = g.add(type, target, mode);
        if (!id) {
            if (!failure) failure = "internal error: " + id.error();
            return {};
        }
        return id->text();
    };
    const std::size_t pictures = std::min({sheet.images.size(), picture_images.size(), picture_exts.size()});
    for (std::size_t i = 0; i < pictures; ++i) {
        const auto& img = sheet.images[i];
        result.picture_ids.push_back(add(kImageRel, media_target(picture_images[i], picture_exts[i]), TargetMode::Internal));
        if (img.click_hyperlink)
            add(kHyperlinkRel, xml_escape::drop_forbidden(*img.click_hyperlink), TargetMode::External);
        if (img.hover_hyperlink)
            add(kHyperlinkRel, xml_escape::drop_forbidden(*img.hover_hyperlink), TargetMode::External);
    }
    const std::size_t charts = std::min(sheet.charts.size(), chart_numbers.size());
    for (std::size_t i = 0; i < charts; ++i) {
        if (sheet.charts[i].kind == mch::ChartKind::ChartEx)
            result.chart_ids.push_back(add("http://schemas.microsoft.com/office/2014/relationships/chartEx",
                                           numbered("../charts/chartEx", chart_numbers[i], ".xml"), TargetMode::Internal));
        else
            result.chart_ids.push_back(
                add(rel_type("chart"), numbered("../charts/chart", chart_numbers[i], ".xml"), TargetMode::Internal));
    }
    const std::size_t media = std::min(shape_media_images.size(), shape_media_exts.size());
    for (std::size_t i = 0; i < media; ++i)
        result.shape_media_ids.push_back(
            add(kImageRel, media_target(shape_media_images[i], shape_media_exts[i]), TargetMode::Internal));
    if (failure) return std::unexpected(*failure);
    auto part = serialized(g);
    if (!part) return std::unexpected(part.error());
    result.part = std::move(*part);
    return result;
}

}  // namespace pelkxl_writer::emit
