#include "pelkxl_reader/xlsx/header_footer_pictures.hpp"

#include <array>
#include <cmath>

#include "base/ascii.hpp"
#include "base/numtext.hpp"
#include "pelkxl_reader/legacy_shapes.hpp"
#include "pelkxl_reader/xlsx/attributes.hpp"
#include "vml_style.hpp"

namespace pelkxl_reader::xlsx::worksheet_parse::header_footer {

namespace xml = base::xml_pull;
namespace attrs = attributes;
using models::ReaderError;

namespace {

std::string_view local_of(std::string_view name) {
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The base slot of a two-letter position code ("lh" … "rf"), or -1.
int position_base(std::string_view code) {
    if (code.size() != 2) return -1;
    const char section = base::ascii::to_lower(code[0]);
    const char part = base::ascii::to_lower(code[1]);
    const int s = section == 'l' ? 0 : section == 'c' ? 1 : section == 'r' ? 2 : -1;
    const int p = part == 'h' ? 0 : part == 'f' ? 3 : -1;
    return s < 0 || p < 0 ? -1 : s + p;
}

// "&G" or "&g", each "&" taking the character after it as its code.
bool has_picture_code(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (i + 1 >= text.size()) return false;
        if (text[i + 1] == 'G' || text[i + 1] == 'g') return true;
        ++i;
    }
    return false;
}

const std::optional<std::string>& section_text(const models::HeaderFooterInfo& info, std::size_t slot) {
    const auto& item = info.items[slot / 3];
    switch (slot % 3) {
        case 0: return item.left;
        case 1: return item.center;
        default: return item.right;
    }
}

}  // namespace

std::optional<std::uint32_t> style_length_px(std::string_view style, std::string_view property) {
    std::optional<std::uint32_t> result;
    vml_style::for_each_declaration(style, [&](std::string_view name, std::string_view value) {
        if (name != property) return false;
        double factor = 1;
        if (value.size() >= 2) {
            const std::string_view unit = value.substr(value.size() - 2);
            bool known = true;
            if (unit == "pt") factor = 1.3333333333333333;
            else if (unit == "px") factor = 1;
            else if (unit == "in") factor = 96;
            else if (unit == "cm") factor = 37.79527559055118;
            else if (unit == "mm") factor = 3.7795275590551185;
            else known = false;
            if (known) value = vml_style::trim(value.substr(0, value.size() - 2));
        }
        const auto number = base::numtext::parse_f64(value);
        if (number) {
            const double px = *number * factor;
            if (std::isfinite(px) && px >= 0 && px <= 4294967295.0) {
                const double rounded = std::round(px);
                if (rounded <= 4294967295.0) result = static_cast<std::uint32_t>(rounded);
            }
        }
        return true;
    });
    return result;
}

std::optional<std::string> imagedata_relationship_id(const xml::Event& tag) {
    const attrs::TagAttributes attributes(tag);
    if (auto id = attrs::attribute_value(attributes, "r:id"); id && !id->empty()) return id;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const auto& a = attributes[i];
        if (a.name.size() > 3 && a.name.ends_with(":id") && a.name != "r:id") {
            auto id = attrs::attribute_value(attributes, a.name);
            if (id && !id->empty()) return id;
            break;
        }
    }
    if (auto id = attrs::attribute_value(attributes, "o:relid"); id && !id->empty()) return id;
    return std::nullopt;
}

std::expected<std::vector<models::HeaderFooterPictureInfo>, ReaderError> read_header_footer_pictures(
    std::string_view vml, const std::optional<models::HeaderFooterInfo>& header_footer,
    const ImagesByRelationship& images) {
    std::vector<models::HeaderFooterPictureInfo> pictures;
    if (!header_footer) return pictures;
    xml::Reader reader(vml);
    std::optional<legacy_shapes::VmlShapeBox> shape;
    bool picture_data = false;  // inside a `ClientData` of ObjectType "Pict"
    bool capturing = false;
    std::string buffer;

    const auto place = [&](const legacy_shapes::VmlShapeBox& s) -> std::expected<void, ReaderError> {
        int base_slot = s.clipboard_format ? position_base(*s.clipboard_format) : -1;
        if (base_slot < 0 && s.id) base_slot = position_base(*s.id);
        if (base_slot < 0) return {};
        std::array<std::uint8_t, 3> targets{};
        std::size_t count = 0;
        for (const int offset : {0, 6, 12}) {
            const auto slot = static_cast<std::size_t>(base_slot + offset);
            const auto& text = section_text(*header_footer, slot);
            if (text && has_picture_code(*text)) targets[count++] = static_cast<std::uint8_t>(slot);
        }
        if (!s.relationship_id) return {};
        const auto image = images.find(*s.relationship_id);
        if (image == images.end() || count == 0) return {};
        if (!s.width || !s.height)
            return std::unexpected(ReaderError::xml("header/footer VML picture has no readable width and height"));
        for (std::size_t i = 0; i < count; ++i)
            pictures.push_back(models::HeaderFooterPictureInfo{image->second, *s.width, *s.height, targets[i]});
        return {};
    };

    for (;;) {
        auto ev = reader.next();
        if (!ev) return std::unexpected(ReaderError::xml("failed to parse header/footer VML: " + ev.error().message));
        switch (ev->kind) {
            case xml::EventKind::Start:
            case xml::EventKind::Empty: {
                const std::string_view local = local_of(ev->name());
                const bool start = ev->kind == xml::EventKind::Start;
                if (local == "shape") {
                    if (start && !shape) shape = legacy_shapes::read_vml_shape_box(*ev);
                } else if (local == "imagedata") {
                    if (shape) shape->relationship_id = imagedata_relationship_id(*ev);
                } else if (local == "ClientData") {
                    if (start) picture_data = attrs::attribute_value(*ev, "ObjectType") == "Pict";
                } else if (local == "CF") {
                    if (start && picture_data) {
                        capturing = true;
                        buffer.clear();
                    }
                }
                break;
            }
            case xml::EventKind::Text:
            case xml::EventKind::CData:
                if (capturing) buffer.append(ev->content);
                break;
            case xml::EventKind::GeneralRef:
                if (capturing) {
                    std::array<char, 4> scratch{};
                    auto resolved = attrs::resolve_xml_entity(ev->content, scratch);
                    if (!resolved)
                        return std::unexpected(ReaderError::xml("header/footer VML text: " + resolved.error().message));
                    buffer.append(*resolved);
                }
                break;
            case xml::EventKind::End: {
                const std::string_view local = local_of(ev->name());
                if (local == "ClientData") {
                    picture_data = false;
                } else if (local == "CF" && capturing) {
                    capturing = false;
                    const std::string_view text = vml_style::trim(buffer);
                    if (shape && !text.empty()) shape->clipboard_format = std::string(text);
                } else if (local == "shape" && shape) {
                    auto placed = place(*shape);
                    shape.reset();
                    if (!placed) return std::unexpected(std::move(placed.error()));
                }
                break;
            }
            case xml::EventKind::Eof: return pictures;
            default: break;
        }
    }
}

}  // namespace pelkxl_reader::xlsx::worksheet_parse::header_footer
