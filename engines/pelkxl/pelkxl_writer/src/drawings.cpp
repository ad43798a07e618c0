#include "pelkxl_writer/emit/drawings.hpp"

#include "pelkxl_writer/xml_escape.hpp"

namespace pelkxl_writer::emit::drawings {

using model::cell::Box;
using model::cell::RichValueImage;
using model::rich_value::RichValueEntity;

namespace {

// Visits the image and entity payloads of the sparse rows in order.
template <typename F>
void walk(const std::vector<model::worksheet::Worksheet>& sheets, F&& f) {
    for (const auto& sheet : sheets)
        for (const auto& [r, row] : sheet.rows)
            for (const auto& [c, cell] : row.cells) {
                if (const auto* img = std::get_if<Box<RichValueImage>>(&cell.value)) {
                    if (*img) f(RichValueCell(img->get()));
                } else if (const auto* ent = std::get_if<Box<RichValueEntity>>(&cell.value)) {
                    if (*ent) f(RichValueCell(ent->get()));
                }
            }
}

}  // namespace

std::vector<RichValueCell> rich_value_cells(const std::vector<model::worksheet::Worksheet>& sheets) {
    std::vector<RichValueCell> out;
    walk(sheets, [&](RichValueCell c) { out.push_back(c); });
    return out;
}

std::vector<const RichValueImage*> rich_value_image_cells(const std::vector<model::worksheet::Worksheet>& sheets) {
    std::vector<const RichValueImage*> out;
    walk(sheets, [&](RichValueCell c) {
        if (auto* p = std::get_if<const RichValueImage*>(&c)) out.push_back(*p);
    });
    return out;
}

std::vector<const RichValueEntity*> rich_value_entity_cells(const std::vector<model::worksheet::Worksheet>& sheets) {
    std::vector<const RichValueEntity*> out;
    walk(sheets, [&](RichValueCell c) {
        if (auto* p = std::get_if<const RichValueEntity*>(&c)) out.push_back(*p);
    });
    return out;
}

void emit_header_footer_section(std::string& out, std::string_view name,
                                const std::optional<model::worksheet::HeaderFooterSection>& section) {
    if (!section || (!section->left && !section->center && !section->right)) return;
    std::string joined;
    if (section->left) joined += "&L" + *section->left;
    if (section->center) joined += "&C" + *section->center;
    if (section->right) joined += "&R" + *section->right;
    out += '<';
    out += name;
    out += '>';
    xml_escape::push_escaped_text(out, joined);
    out += "</";
    out += name;
    out += '>';
}

std::string_view content_type_for_ext(std::string_view ext) {
    std::string lower(ext);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (lower == "png") return "image/png";
    if (lower == "jpg" || lower == "jpeg") return "image/jpeg";
    if (lower == "gif") return "image/gif";
    if (lower == "bmp") return "image/bmp";
    if (lower == "tif" || lower == "tiff") return "image/tiff";
    return "application/octet-stream";
}

void collect_shape_media(const model::drawing::DrawingShape& shape,
                         std::vector<const model::drawing::DrawingFillImage*>& out) {
    if (shape.picture_fill) out.push_back(&*shape.picture_fill);
    for (const auto& [rid, picture] : shape.text_media) out.push_back(&picture);
    if (!shape.text_body_xml && shape.text_body) {
        const auto bullet = [&](const model::drawing::DrawingTextParagraph& p) {
            if (!p.bullet) return;
            const auto* picture = std::get_if<model::drawing::DrawingTextBulletPicture>(&p.bullet->kind);
            if (picture && picture->image) out.push_back(&*picture->image);
        };
        for (const auto& level : shape.text_body->list_style_levels) bullet(level.paragraph);
        for (const auto& paragraph : shape.text_body->paragraphs) bullet(paragraph);
    }
    if (const auto* group = std::get_if<model::drawing::GroupKind>(&shape.kind))
        for (const auto& child : group->children) collect_shape_media(child.shape, out);
}

}  // namespace pelkxl_writer::emit::drawings
