#include "pelkrender_pdf/renderer.hpp"

#include <variant>

#include <fmt/format.h>

#include "pelkrender_pdf/image.hpp"
#include "pelkrender_pdf/painter.hpp"

namespace pelkrender_pdf::renderer {

namespace ir = pelkrender_ir;
using writer::push_real;

Renderer Renderer::make(const ir::document::Document& document, const PdfBackend& backend) {
    Renderer r(writer::Pdf(std::make_unique<writer::MemorySpill>()));
    r.document = &document;
    r.backend = &backend;
    r.pages.reserve(document.pages.size());
    for (const auto& page : document.pages) r.pages.push_back(PageInfo{page.label, page.size.width, page.size.height});
    r.next_struct_parent = document.pages.size();
    return r;
}

std::pair<std::uint64_t, std::uint64_t> Renderer::begin_pages() {
    // Every image resource once, in table order, before any page.
    images.clear();
    images.reserve(document->images.size());
    for (std::size_t i = 0; i < document->images.size(); ++i) image::embed_image(*this, i, document->images[i]);
    page_objects.clear();
    for (std::size_t i = 0; i < document->pages.size(); ++i) page_objects.push_back(pdf.reserve());
    const auto tree = pdf.reserve();
    const auto catalog = pdf.reserve();
    return {tree, catalog};
}

void Renderer::omit(std::string locator, std::string kind, std::string message, ir::document::Severity severity) {
    omissions.push_back(ir::document::Omission{std::move(locator), std::move(kind), std::move(message), severity});
}

std::uint64_t Renderer::intern_ext_gstate(std::string_view dictionary) {
    if (auto it = ext_gstates.find(dictionary); it != ext_gstates.end()) return it->second;
    const auto n = pdf.add_object(dictionary);
    ext_gstates.emplace(std::string(dictionary), n);
    return n;
}

std::string uri_string(std::string_view bytes) {
    std::string out = "(";
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (ch == '(' || ch == ')' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (b >= 0x20 && b <= 0x7E) {
            out += ch;
        } else {
            out += fmt::format("\\{:03o}", b);
        }
    }
    out += ')';
    return out;
}

std::string resource_dictionary(const ResourceSet& set) {
    std::string out;
    auto category = [&](std::string_view key, const auto& entries) {
        if (entries.empty()) return;
        if (!out.empty()) out += ' ';
        out += fmt::format("/{} << ", key);
        bool first = true;
        for (const auto& [n, number] : entries) {
            if (!first) out += ' ';
            first = false;
            out += fmt::format("/{} {} 0 R", n, number);
        }
        out += " >>";
    };
    std::map<std::string, std::uint64_t> fonts;
    for (const auto& [index, number] : set.font) fonts.emplace(fmt::format("F{}", index), number);
    category("Font", fonts);
    category("XObject", set.xobject);
    category("Pattern", set.pattern);
    category("Shading", set.shading);
    category("ExtGState", set.ext_gstate);
    category("ColorSpace", set.color_space);
    return out;
}

void Renderer::paint_page(std::size_t index, const ir::document::Page& page, std::uint64_t page_tree) {
    page_transparency = false;
    const double height = page.size.height;
    auto painter = painter::Painter::for_page(*this, index, height);
    painter.content += "q 1 0 0 -1 0 ";
    push_real(painter.content, height);
    painter.content += " cm\n";
    painter.paint_ops(page.ops, fmt::format("page[{}]", index));
    painter.content += "Q\n";
    const std::string resources = resource_dictionary(painter.resources);

    // Marked-content references are recorded by the structure code; until it
    // exists no page has any, and no list is spilled.
    const bool structured = !painter.marked_refs.empty();
    if (structured) {
        base::Bytes record;
        auto put = [&](std::uint64_t v) {
            for (int i = 0; i < 8; ++i) record.push_back(static_cast<base::Byte>(v >> (8 * i)));
        };
        put(painter.marked_refs.size());
        for (const auto v : painter.marked_refs) put(v);
        page_structure.emplace_back(index, pdf.append_raw(record));
    }

    const auto contents = pdf.reserve();
    pdf.write_deflated(contents, "", base::as_bytes(painter.content), 4);

    std::vector<std::uint64_t> annots;
    const double h = pages[index].height;
    for (std::size_t a = 0; a < page.annotations.size(); ++a) {
        const auto* link = std::get_if<ir::annotation::LinkAnnotation>(&page.annotations[a]);
        if (!link) {
            // Markup annotations need the markup annotation writer, which is
            // not part of this build yet: reported, not written.
            omit(fmt::format("page[{}]/annotation[{}]", index, a), "annotation",
                 fmt::format("{} annotation is not written by this build", ir::annotation::wire_name(page.annotations[a])),
                 ir::document::Severity::Error);
            continue;
        }
        const auto number = pdf.reserve();
        annots.push_back(number);
        const auto& rc = link->rect;
        const std::string rect =
            "[" + writer::rect(rc.x, h - rc.y - rc.height, rc.x + rc.width, h - rc.y) + "]";
        std::string action;
        if (const auto* uri = std::get_if<ir::annotation::UriTarget>(&link->target)) {
            action = "/A << /S /URI /URI " + uri_string(uri->uri) + " >>";
        } else {
            const auto& target = std::get<ir::annotation::PageTarget>(link->target);
            const double ht = pages.at(target.index).height;
            std::string numbers;
            if (target.point) {
                push_real(numbers, target.point->x);
                numbers += ' ';
                push_real(numbers, ht - target.point->y);
            } else {
                numbers += "0 ";
                push_real(numbers, ht);
            }
            action = fmt::format("/Dest [{} 0 R /XYZ {} null]", page_objects.at(target.index), numbers);
        }
        const std::string contents_text = link->alt_text ? " /Contents " + writer::text_string(*link->alt_text) : "";
        pdf.write_object(number, fmt::format("<< /Type /Annot /Subtype /Link /Rect {} /Border [0 0 0] {}{} >>", rect,
                                             action, contents_text));
    }

    std::string extra;
    if (!annots.empty()) extra += fmt::format(" /Annots [{}]", writer::refs(annots));
    if (structured) extra += fmt::format(" /StructParents {} /Tabs /S", index);
    if (page_transparency) extra += " /Group << /S /Transparency /CS /DeviceRGB /I true >>";
    std::string size;
    push_real(size, page.size.width);
    size += ' ';
    push_real(size, page.size.height);
    pdf.write_object(page_objects.at(index),
                     fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 {}] /Resources << {} >> /Contents {} 0 R{} >>",
                                 page_tree, size, resources, contents, extra));
}

}  // namespace pelkrender_pdf::renderer
