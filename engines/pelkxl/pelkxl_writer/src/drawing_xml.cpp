// The drawing part of a sheet: its pictures, chart frames, shapes, form
// control anchors and retained anchors, in the order given.
#include <fmt/format.h>

#include "base/debug_text.hpp"
#include "pelkxl_writer/emit/drawings.hpp"
#include "pelkxl_writer/xml_escape.hpp"

namespace pelkxl_writer::emit::drawings {

namespace {

namespace mi = model::image;
namespace md = model::drawing;

constexpr std::int64_t kEmuPerPixel = 9525;

void marker(std::string& out, std::string_view tag, const mi::AnchorMarker& m) {
    fmt::format_to(std::back_inserter(out),
                   "<xdr:{0}><xdr:col>{1}</xdr:col><xdr:colOff>{2}</xdr:colOff><xdr:row>{3}</xdr:row>"
                   "<xdr:rowOff>{4}</xdr:rowOff></xdr:{0}>",
                   tag, m.column, m.column_offset, m.row, m.row_offset);
}

void ext(std::string& out, std::string_view prefix, mi::Extent e) {
    fmt::format_to(std::back_inserter(out), "<{}:ext cx=\"{}\" cy=\"{}\"/>", prefix, e.cx, e.cy);
}

// The anchor's start tag and placement, and its end tag.
std::pair<std::string, std::string_view> anchor_open(const mi::ImageAnchor& anchor, mi::Extent extent) {
    std::string out;
    if (const auto* two = std::get_if<mi::TwoCellAnchor>(&anchor)) {
        out += "<xdr:twoCellAnchor";
        if (two->edit_as) out += " editAs=\"" + xml_escape::markup_attr(*two->edit_as) + "\"";
        out += ">";
        marker(out, "from", two->from);
        marker(out, "to", two->to);
        return {std::move(out), "</xdr:twoCellAnchor>"};
    }
    if (const auto* one = std::get_if<mi::OneCellAnchor>(&anchor)) {
        out += "<xdr:oneCellAnchor>";
        marker(out, "from", one->from);
        ext(out, "xdr", extent);
        return {std::move(out), "</xdr:oneCellAnchor>"};
    }
    const auto& abs = std::get<mi::AbsoluteAnchor>(anchor);
    fmt::format_to(std::back_inserter(out), "<xdr:absoluteAnchor><xdr:pos x=\"{}\" y=\"{}\"/>", abs.x, abs.y);
    ext(out, "xdr", {abs.cx, abs.cy});
    return {std::move(out), "</xdr:absoluteAnchor>"};
}

void xfrm(std::string& out, std::string_view prefix, mi::Extent extent) {
    fmt::format_to(std::back_inserter(out), "<{0}:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"{1}\" cy=\"{2}\"/></{0}:xfrm>",
                   prefix, extent.cx, extent.cy);
}

void rect_geometry(std::string& out) { out += "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>"; }

void name_attrs(std::string& out, std::uint64_t id, std::string_view name) {
    fmt::format_to(std::back_inserter(out), " id=\"{}\" name=\"{}\"", id, xml_escape::markup_attr(name));
}

mi::Extent picture_extent(const mi::SheetImage& p) {
    if (p.extent) return *p.extent;
    return {std::int64_t(p.pixel_width) * kEmuPerPixel, std::int64_t(p.pixel_height) * kEmuPerPixel};
}

void picture(std::string& out, const DrawingItem::Picture& item, std::uint64_t id) {
    const auto& p = item.picture;
    const mi::Extent extent = picture_extent(p);
    auto [open, close] = anchor_open(p.anchor, extent);
    out += open;
    out += "<xdr:pic><xdr:nvPicPr><xdr:cNvPr";
    name_attrs(out, id, p.name.value_or(fmt::format("Picture {}", id - 1)));
    if (p.description) out += " descr=\"" + xml_escape::markup_attr(*p.description) + "\"";
    if (p.title) out += " title=\"" + xml_escape::markup_attr(*p.title) + "\"";
    out += ">";
    if (item.click_id) out += "<a:hlinkClick r:id=\"" + xml_escape::markup_attr(*item.click_id) + "\"/>";
    if (item.hover_id) out += "<a:hlinkHover r:id=\"" + xml_escape::markup_attr(*item.hover_id) + "\"/>";
    out += "</xdr:cNvPr><xdr:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></xdr:cNvPicPr></xdr:nvPicPr>";
    out += "<xdr:blipFill><a:blip r:embed=\"" + xml_escape::markup_attr(item.relationship_id) +
           "\"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr>";
    xfrm(out, "a", extent);
    rect_geometry(out);
    out += "</xdr:spPr></xdr:pic><xdr:clientData/>";
    out += close;
}

void chart_frame(std::string& out, const DrawingItem::Chart& item, std::uint64_t id) {
    auto [open, close] = anchor_open(item.anchor, {});
    out += open;
    const auto frame = [&](std::string& o) {
        o += "<xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr";
        name_attrs(o, id, item.name);
        o += "/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr>";
        xfrm(o, "xdr", {});
        if (item.chart_ex)
            o += "<a:graphic><a:graphicData uri=\"http://schemas.microsoft.com/office/drawing/2014/chartex\">"
                 "<cx:chart xmlns:cx=\"http://schemas.microsoft.com/office/drawing/2014/chartex\" r:id=\"";
        else
            o += "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
                 "<c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"";
        o += xml_escape::markup_attr(item.relationship_id) + "\"/></a:graphicData></a:graphic></xdr:graphicFrame>";
    };
    if (item.chart_ex) {
        // Readers without chart-extension support see an empty box.
        out += "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
               "<mc:Choice xmlns:cx1=\"http://schemas.microsoft.com/office/drawing/2015/9/8/chartex\" Requires=\"cx1\">";
        frame(out);
        out += "</mc:Choice><mc:Fallback><xdr:sp macro=\"\" textlink=\"\"><xdr:nvSpPr><xdr:cNvPr";
        name_attrs(out, id, item.name);
        out += "/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr>";
        xfrm(out, "a", {});
        rect_geometry(out);
        out += "</xdr:spPr></xdr:sp></mc:Fallback></mc:AlternateContent>";
    } else {
        frame(out);
    }
    out += "<xdr:clientData/>";
    out += close;
}

void text_runs(std::string& out, const md::DrawingTextBody& body) {
    out += "<xdr:txBody><a:bodyPr/><a:lstStyle/>";
    for (const auto& p : body.paragraphs) {
        out += "<a:p>";
        for (const auto& r : p.runs) {
            out += "<a:r><a:t>";
            xml_escape::push_markup_text(out, r.text);
            out += "</a:t></a:r>";
        }
        out += "</a:p>";
    }
    if (body.paragraphs.empty()) out += "<a:p/>";
    out += "</xdr:txBody>";
}

// The retained body under the drawing's own element name.
void retained_body(std::string& out, std::string_view xml) {
    constexpr std::string_view kOpen = "<a:txBody", kClose = "</a:txBody>";
    if (xml.starts_with(kOpen) && xml.ends_with(kClose)) {
        out += "<xdr:txBody";
        out += xml.substr(kOpen.size(), xml.size() - kOpen.size() - kClose.size());
        out += "</xdr:txBody>";
    } else {
        out += xml;
    }
}

struct ShapeWriter {
    std::string& out;
    std::uint64_t next_id;

    std::expected<void, std::string> shape(const md::DrawingShape& s, mi::Extent extent, const md::ChildFrame* frame) {
        if (s.picture_fill || !s.text_media.empty())
            return std::unexpected(fmt::format("shape {} has media without a relationship", base::debug_quoted(s.name)));
        const std::uint64_t id = next_id++;
        const auto frame_xfrm = [&](std::string_view prefix) {
            if (!frame) return xfrm(out, prefix, extent);
            fmt::format_to(std::back_inserter(out),
                           "<{0}:xfrm><a:off x=\"{1}\" y=\"{2}\"/><a:ext cx=\"{3}\" cy=\"{4}\"/></{0}:xfrm>", prefix,
                           frame->x, frame->y, frame->cx, frame->cy);
        };
        if (const auto* group = std::get_if<md::GroupKind>(&s.kind)) {
            out += "<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr";
            name_attrs(out, id, s.name);
            out += "/><xdr:cNvGrpSpPr/></xdr:nvGrpSpPr><xdr:grpSpPr>";
            const mi::Extent e = frame ? mi::Extent{frame->cx, frame->cy} : extent;
            fmt::format_to(std::back_inserter(out),
                           "<a:xfrm><a:off x=\"{0}\" y=\"{1}\"/><a:ext cx=\"{2}\" cy=\"{3}\"/><a:chOff x=\"{0}\" "
                           "y=\"{1}\"/><a:chExt cx=\"{2}\" cy=\"{3}\"/></a:xfrm>",
                           frame ? frame->x : 0, frame ? frame->y : 0, e.cx, e.cy);
            out += "</xdr:grpSpPr>";
            for (const auto& child : group->children)
                if (auto r = shape(child.shape, {child.frame.cx, child.frame.cy}, &child.frame); !r) return r;
            out += "</xdr:grpSp>";
            return {};
        }
        if (std::holds_alternative<md::ConnectorKind>(s.kind)) {
            out += "<xdr:cxnSp macro=\"\"><xdr:nvCxnSpPr><xdr:cNvPr";
            name_attrs(out, id, s.name);
            out += "/><xdr:cNvCxnSpPr/></xdr:nvCxnSpPr><xdr:spPr>";
            frame_xfrm("a");
            out += "<a:prstGeom prst=\"line\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:cxnSp>";
            return {};
        }
        out += "<xdr:sp macro=\"\" textlink=\"\"><xdr:nvSpPr><xdr:cNvPr";
        name_attrs(out, id, s.name);
        out += "/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr>";
        frame_xfrm("a");
        rect_geometry(out);
        if (s.blip_fill_xml) out += *s.blip_fill_xml;
        out += "</xdr:spPr>";
        if (s.text_body_xml) retained_body(out, *s.text_body_xml);
        else if (s.text_body) text_runs(out, *s.text_body);
        out += "</xdr:sp>";
        return {};
    }
};

mi::Extent anchor_extent(const mi::ImageAnchor& anchor) {
    if (const auto* abs = std::get_if<mi::AbsoluteAnchor>(&anchor)) return {abs->cx, abs->cy};
    return {};
}

void form_control(std::string& out, const DrawingItem::FormControl& item) {
    const auto& c = item.control;
    out += "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
           "<mc:Choice xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\" Requires=\"a14\">"
           "<xdr:twoCellAnchor editAs=\"oneCell\">";
    marker(out, "from", c.anchor.from);
    marker(out, "to", c.anchor.to);
    out += "<xdr:sp macro=\"\" textlink=\"\"><xdr:nvSpPr><xdr:cNvPr";
    name_attrs(out, item.shape_id, c.name.empty() ? fmt::format("Control {}", item.shape_id) : c.name);
    out += " hidden=\"1\"><a:extLst><a:ext uri=\"{63B3BB69-23CF-44E3-9099-C40C66FF867C}\"><a14:compatExt spid=\"_x0000_s";
    fmt::format_to(std::back_inserter(out), "{}", item.shape_id);
    out += "\"/></a:ext></a:extLst></xdr:cNvPr><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr>";
    xfrm(out, "a", {});
    rect_geometry(out);
    out += "</xdr:spPr>";
    if (!c.text.empty()) {
        out += "<xdr:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>";
        xml_escape::push_markup_text(out, c.text);
        out += "</a:t></a:r></a:p></xdr:txBody>";
    }
    out += "</xdr:sp><xdr:clientData/></xdr:twoCellAnchor></mc:Choice></mc:AlternateContent>";
}

}  // namespace

std::expected<std::string, std::string> emit_drawing_xml(const std::vector<DrawingItem>& items) {
    std::string out;
    out.reserve(1024 + 1024 * items.size());
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
           "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
    std::uint64_t next_id = 2;
    for (const auto& item : items) {
        if (const auto* p = std::get_if<DrawingItem::Picture>(&item.kind)) {
            if (p->relationship_id.empty()) return std::unexpected(std::string("picture has no image relationship"));
            picture(out, *p, next_id++);
        } else if (const auto* c = std::get_if<DrawingItem::Chart>(&item.kind)) {
            if (c->relationship_id.empty())
                return std::unexpected(fmt::format("{} has no chart relationship", c->name));
            chart_frame(out, *c, next_id++);
        } else if (const auto* s = std::get_if<DrawingItem::Shape>(&item.kind)) {
            const mi::Extent extent = anchor_extent(s->anchor);
            auto [open, close] = anchor_open(s->anchor, extent);
            out += open;
            ShapeWriter w{out, next_id};
            if (auto r = w.shape(s->shape, extent, nullptr); !r) return std::unexpected(std::move(r.error()));
            next_id = w.next_id;
            out += "<xdr:clientData/>";
            out += close;
        } else if (const auto* f = std::get_if<DrawingItem::FormControl>(&item.kind)) {
            form_control(out, *f);
        } else {
            out += xml_escape::drop_forbidden(std::get<DrawingItem::RetainedAnchor>(item.kind).xml);
        }
    }
    out += "</xdr:wsDr>";
    return out;
}

}  // namespace pelkxl_writer::emit::drawings
