#include "pelkxl_writer/emit/shape_media.hpp"

#include <map>

#include <fmt/format.h>

#include "base/debug_text.hpp"
#include "pelkxl_writer/emit/drawingml_fragment.hpp"
#include "pelkxl_writer/emit/retained_text_body.hpp"
#include "retained_embeds.hpp"

namespace pelkxl_writer::emit::drawings {

namespace {

namespace md = model::drawing;

std::optional<std::string> take(std::deque<std::string>& ids) {
    if (ids.empty()) return std::nullopt;
    std::string id = std::move(ids.front());
    ids.pop_front();
    return id;
}

std::expected<void, std::string> bind_bullet(const md::DrawingShape& shape, md::DrawingTextParagraph& paragraph,
                                             std::deque<std::string>& ids) {
    if (!paragraph.bullet) return {};
    auto* picture = std::get_if<md::DrawingTextBulletPicture>(&paragraph.bullet->kind);
    if (!picture || !picture->image) return {};
    auto id = take(ids);
    if (!id)
        return std::unexpected(
            fmt::format("shape {} picture bullet has no relationship", base::debug_quoted(shape.name)));
    if (id->empty()) return std::unexpected(std::string("picture bullet relationship must not be empty"));
    picture->relationship_id = std::move(*id);
    picture->image.reset();
    return {};
}

std::expected<void, std::string> bind_retained_text(md::DrawingShape& shape, std::deque<std::string>& ids) {
    const auto embeds = text_body::scan_retained_text_body(*shape.text_body_xml);
    if (!embeds) return std::unexpected(embeds.error());
    if (shape.text_media.empty()) return {};
    bool matches = embeds->size() == shape.text_media.size();
    for (std::size_t i = 0; matches && i < embeds->size(); ++i)
        matches = (*embeds)[i].reference == shape.text_media[i].first;
    if (!matches) return std::unexpected(std::string("retained text media must match embedded relationships in document order"));
    std::map<std::string, std::string> bound;
    for (const auto& embed : *embeds) {
        auto id = take(ids);
        if (!id) return std::unexpected(std::string("retained text picture has no relationship"));
        if (id->empty()) return std::unexpected(std::string("retained text relationship must not be empty"));
        bound[embed.reference] = std::move(*id);
    }
    auto body = text_body::rebind_embeds(*shape.text_body_xml, *embeds, bound);
    if (!body) return std::unexpected(std::move(body.error()));
    shape.text_body_xml = std::move(*body);
    shape.text_media.clear();
    return {};
}

}  // namespace

std::expected<void, std::string> bind_shape_media_relationships(md::DrawingShape& shape,
                                                                 std::deque<std::string>& ids) {
    if (shape.picture_fill) {
        shape.picture_fill.reset();
        auto id = take(ids);
        if (!id)
            return std::unexpected(fmt::format("shape {} picture fill has no relationship", base::debug_quoted(shape.name)));
        if (!shape.blip_fill_xml)
            return std::unexpected(
                fmt::format("shape {} carries fill media without a blip fill", base::debug_quoted(shape.name)));
        auto bound = drawingml_fragment::bind_blip_embed(*shape.blip_fill_xml, *id);
        if (!bound) return std::unexpected(std::move(bound.error()));
        shape.blip_fill_xml = std::move(*bound);
    }
    if (shape.text_body_xml) {
        if (auto bound = bind_retained_text(shape, ids); !bound) return bound;
    } else if (shape.text_body) {
        for (auto& level : shape.text_body->list_style_levels)
            if (auto bound = bind_bullet(shape, level.paragraph, ids); !bound) return bound;
        for (auto& paragraph : shape.text_body->paragraphs)
            if (auto bound = bind_bullet(shape, paragraph, ids); !bound) return bound;
    }
    if (auto* group = std::get_if<md::GroupKind>(&shape.kind))
        for (auto& child : group->children)
            if (auto bound = bind_shape_media_relationships(child.shape, ids); !bound) return bound;
    return {};
}

}  // namespace pelkxl_writer::emit::drawings
