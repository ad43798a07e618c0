#include "pelkxl_reader/xlsx/comment_shapes.hpp"

#include <array>
#include <string>
#include <unordered_map>

#include "base/ascii.hpp"
#include "base/numtext.hpp"
#include "pelkxl_reader/xlsx/attributes.hpp"
#include "vml_style.hpp"

namespace pelkxl_reader::xlsx::worksheet_parse {

namespace xml = base::xml_pull;
namespace attrs = attributes;

namespace {

constexpr std::string_view kVml = "urn:schemas-microsoft-com:vml";
constexpr std::string_view kOffice = "urn:schemas-microsoft-com:office:office";
constexpr std::string_view kExcel = "urn:schemas-microsoft-com:office:excel";
constexpr std::string_view kRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::optional<std::uint32_t> read_u32(std::string_view text) {
    const auto v = base::numtext::parse_u32(vml_style::trim(text));
    return v ? std::optional<std::uint32_t>(*v) : std::nullopt;
}

// The 0-based (row, column) of a reference in the exact form a note shape's
// cell is written in (upper-case letters, then a row without leading zeros);
// none for any other text, which no note shape can name.
std::optional<std::uint64_t> canonical_cell_key(std::string_view reference) {
    std::size_t i = 0;
    std::uint64_t column = 0;
    while (i < reference.size() && reference[i] >= 'A' && reference[i] <= 'Z') {
        column = column * 26 + static_cast<std::uint64_t>(reference[i] - 'A' + 1);
        if (column > 0x100000000ull) return std::nullopt;
        ++i;
    }
    if (i == 0 || i == reference.size() || reference[i] == '0') return std::nullopt;
    std::uint64_t row = 0;
    for (; i < reference.size(); ++i) {
        if (!base::ascii::is_digit(reference[i])) return std::nullopt;
        row = row * 10 + static_cast<std::uint64_t>(reference[i] - '0');
        if (row > 0x100000000ull) return std::nullopt;
    }
    return ((row - 1) << 32) | (column - 1);
}

enum class Child : std::uint8_t { None, Row, Column, Anchor, Visible };

struct Shape {
    models::CommentShapeInfo info;
    bool have_picture = false;
    std::optional<std::uint32_t> row;
    std::optional<std::uint32_t> column;
};

void finish_shape(Shape& shape) {
    auto& s = shape.info;
    if (s.style) {
        const std::string_view style = *s.style;
        if (style.find("visibility:visible") != std::string_view::npos) s.visibility = models::ShapeVisibility::Visible;
        else if (style.find("visibility:hidden") != std::string_view::npos) s.visibility = models::ShapeVisibility::Hidden;
        s.width = style_length_pt(style, "width");
        s.height = style_length_pt(style, "height");
        s.margin_left = style_length_pt(style, "margin-left");
        s.margin_top = style_length_pt(style, "margin-top");
    }
}

void read_inset(models::CommentShapeInfo& s, std::string_view inset) {
    std::optional<double> models::CommentShapeInfo::* const sides[] = {
        &models::CommentShapeInfo::inset_left, &models::CommentShapeInfo::inset_top,
        &models::CommentShapeInfo::inset_right, &models::CommentShapeInfo::inset_bottom};
    for (const auto side : sides) {
        const auto comma = inset.find(',');
        const std::string_view piece = vml_style::trim(inset.substr(0, comma));
        const auto number = base::numtext::parse_f64(piece);
        if (number && *number == 0) s.*side = 0.0;
        else s.*side = css_length_pt(piece);
        if (comma == std::string_view::npos) break;
        inset.remove_prefix(comma + 1);
    }
}

std::optional<bool> fit_to_text(std::string_view style) {
    std::optional<bool> fit;
    vml_style::for_each_declaration(style, [&](std::string_view name, std::string_view value) {
        if (!base::ascii::equals_ignore_case(name, "mso-fit-shape-to-text")) return false;
        const auto is = [&](std::string_view word) { return base::ascii::equals_ignore_case(value, word); };
        if (is("true") || is("t") || is("1")) fit = true;
        else if (is("false") || is("f") || is("0")) fit = false;
        return fit.has_value();
    });
    return fit;
}

bool flag_value(const std::optional<std::string>& val) {
    if (!val) return true;
    return !(*val == "0" || base::ascii::equals_ignore_case(*val, "false"));
}

}  // namespace

std::optional<double> css_length_pt(std::string_view value) {
    value = vml_style::trim(value);
    if (value.size() < 2) return std::nullopt;
    const std::string_view unit = value.substr(value.size() - 2);
    double factor = 0;
    if (unit == "pt") factor = 1;
    else if (unit == "px") factor = 0.75;
    else if (unit == "in") factor = 72;
    else if (unit == "cm") factor = 28.346456692913385;
    else if (unit == "mm") factor = 2.834645669291339;
    else return std::nullopt;
    const auto number = base::numtext::parse_f64(vml_style::trim(value.substr(0, value.size() - 2)));
    if (!number) return std::nullopt;
    return *number * factor;
}

std::optional<double> style_length_pt(std::string_view style, std::string_view property) {
    std::optional<double> result;
    vml_style::for_each_declaration(style, [&](std::string_view name, std::string_view value) {
        if (name != property) return false;
        result = css_length_pt(value);
        return result.has_value();
    });
    return result;
}

void read_comment_shapes(std::vector<models::Comment>& comments, std::string_view vml) {
    if (comments.empty()) return;
    // Comments by cell, built at the first finished shape; the first of a
    // cell wins.
    std::unordered_map<std::uint64_t, std::size_t> by_cell;
    bool indexed = false;
    const auto find_comment = [&](std::uint32_t row, std::uint32_t column) -> models::Comment* {
        if (!indexed) {
            indexed = true;
            by_cell.reserve(comments.size());
            for (std::size_t i = 0; i < comments.size(); ++i)
                if (const auto key = canonical_cell_key(comments[i].cell_reference)) by_cell.try_emplace(*key, i);
        }
        const auto it = by_cell.find((std::uint64_t{row} << 32) | column);
        return it == by_cell.end() ? nullptr : &comments[it->second];
    };

    xml::Options options;
    options.namespaces = true;
    xml::Reader reader(vml, options);
    std::optional<Shape> shape;
    std::size_t shape_depth = 0;
    Child child = Child::None;
    std::string text;
    bool text_readable = true;

    const auto element_in = [&](const xml::Event& ev, std::string_view uri) {
        const auto r = reader.resolve_element(ev.name());
        return r.binding == xml::Binding::Bound && r.uri == uri;
    };
    const auto attribute_in = [&](const attrs::TagAttributes& tag, std::string_view uri,
                                  std::string_view local) -> std::optional<std::string> {
        for (std::size_t i = 0; i < tag.size(); ++i) {
            const auto r = reader.resolve_attribute(tag[i].name);
            if (r.binding == xml::Binding::Bound && r.uri == uri && r.local == local)
                return attrs::attribute_value(tag, tag[i].name);
        }
        return std::nullopt;
    };

    for (;;) {
        auto ev = reader.next();
        if (!ev || ev->kind == xml::EventKind::Eof) return;
        switch (ev->kind) {
            case xml::EventKind::Start:
            case xml::EventKind::Empty: {
                const std::string_view local = ev->local_name();
                if (!shape) {
                    if (ev->kind == xml::EventKind::Start && local == "shape" && element_in(*ev, kVml)) {
                        shape.emplace();
                        shape_depth = reader.depth();
                        const attrs::TagAttributes tag(*ev);
                        auto& s = shape->info;
                        const auto plain = [&](std::string_view name) { return attrs::attribute_value(tag, name); };
                        s.alt = plain("alt");
                        s.path = plain("path");
                        s.title = plain("title");
                        s.style = plain("style");
                        s.coordsize = plain("coordsize");
                        s.fill_color = plain("fillcolor");
                        s.stroke_color = plain("strokecolor");
                        s.stroke_weight = plain("strokeweight");
                        s.inset_mode = attribute_in(tag, kOffice, "insetmode");
                    }
                    break;
                }
                auto& s = shape->info;
                if (local == "textbox" && element_in(*ev, kVml)) {
                    const attrs::TagAttributes tag(*ev);
                    if (auto inset = attrs::attribute_value(tag, "inset")) read_inset(s, *inset);
                    if (auto style = attrs::attribute_value(tag, "style")) {
                        s.fit_shape_to_text = fit_to_text(*style);
                        s.textbox_style = std::move(style);
                    }
                } else if (local == "imagedata" && element_in(*ev, kVml)) {
                    const attrs::TagAttributes tag(*ev);
                    const auto keep = [](std::optional<std::string>& member, std::optional<std::string> value) {
                        if (!member) member = std::move(value);
                    };
                    keep(s.picture_relationship_id, attribute_in(tag, kRelationships, "id"));
                    keep(s.picture_office_relationship_id, attribute_in(tag, kOffice, "relid"));
                    keep(s.picture_title, attribute_in(tag, kOffice, "title"));
                    keep(s.picture_alt_href, attribute_in(tag, kOffice, "althref"));
                } else if (element_in(*ev, kExcel)) {
                    if (local == "ClientData") {
                        s.note = attrs::attribute_value(*ev, "ObjectType") == "Note";
                    } else {
                        Child c = Child::None;
                        if (local == "Row") c = Child::Row;
                        else if (local == "Column") c = Child::Column;
                        else if (local == "Anchor") c = Child::Anchor;
                        else if (local == "Visible") c = Child::Visible;
                        if (c != Child::None) {
                            text.clear();
                            text_readable = true;
                            if (ev->kind == xml::EventKind::Start) child = c;
                            else if (c == Child::Visible) s.shown = true;
                            else if (c == Child::Anchor) s.anchor = std::string();
                        }
                    }
                }
                break;
            }
            case xml::EventKind::Text:
            case xml::EventKind::CData:
                if (child != Child::None) text.append(ev->content);
                break;
            case xml::EventKind::GeneralRef:
                if (child != Child::None) {
                    std::array<char, 4> scratch{};
                    auto resolved = attrs::resolve_xml_entity(ev->content, scratch);
                    if (resolved) text.append(*resolved);
                    else text_readable = false;
                }
                break;
            case xml::EventKind::End: {
                if (!shape) break;
                if (child != Child::None) {
                    auto& s = shape->info;
                    switch (child) {
                        case Child::Row: shape->row = text_readable ? read_u32(text) : std::nullopt; break;
                        case Child::Column: shape->column = text_readable ? read_u32(text) : std::nullopt; break;
                        case Child::Anchor:
                            if (text_readable) s.anchor = text;
                            break;
                        case Child::Visible:
                            if (text_readable) {
                                const std::string_view t = vml_style::trim(text);
                                s.shown = !(t == "0" || base::ascii::equals_ignore_case(t, "f") ||
                                            base::ascii::equals_ignore_case(t, "false"));
                            }
                            break;
                        case Child::None: break;
                    }
                    child = Child::None;
                    break;
                }
                if (reader.depth() + 1 == shape_depth) {
                    finish_shape(*shape);
                    if (shape->row && shape->column)
                        if (auto* comment = find_comment(*shape->row, *shape->column))
                            comment->shape = std::move(shape->info);
                    shape.reset();
                }
                break;
            }
            default: break;
        }
    }
}

void comment_run_property(const xml::Event& tag, std::string_view local_name, std::optional<models::RunFontInfo>& font) {
    if (!font) return;
    auto& f = *font;
    const attrs::TagAttributes attributes(tag);
    const auto val = [&] { return attrs::attribute_value(attributes, "val"); };
    std::optional<bool> models::RunFontInfo::* flag = nullptr;
    if (local_name == "b") flag = &models::RunFontInfo::bold;
    else if (local_name == "i") flag = &models::RunFontInfo::italic;
    else if (local_name == "strike") flag = &models::RunFontInfo::strikethrough;
    else if (local_name == "outline") flag = &models::RunFontInfo::outline;
    else if (local_name == "shadow") flag = &models::RunFontInfo::shadow;
    else if (local_name == "condense") flag = &models::RunFontInfo::condense;
    else if (local_name == "extend") flag = &models::RunFontInfo::extend;
    if (flag != nullptr) {
        f.*flag = flag_value(val());
    } else if (local_name == "u") {
        f.underline = val().value_or(attrs::default_underline());
    } else if (local_name == "sz") {
        auto v = val();
        f.size = v ? attrs::parse_owned_f64(std::move(*v)) : std::nullopt;
    } else if (local_name == "rFont") {
        f.font_name = val();
    } else if (local_name == "family" || local_name == "charset") {
        auto v = val();
        (local_name == "family" ? f.family : f.charset) = v ? attrs::parse_owned_i32(std::move(*v)) : std::nullopt;
    } else if (local_name == "scheme") {
        f.scheme = val();
    } else if (local_name == "vertAlign") {
        f.vert_align = val();
    } else if (local_name == "color") {
        const auto number = [&](std::string_view name) {
            auto v = attrs::attribute_value(attributes, name);
            return v ? attrs::parse_owned_i32(std::move(*v)) : std::nullopt;
        };
        const auto rgb = attrs::attribute_value(attributes, "rgb");
        f.color_theme = number("theme");
        f.color_indexed = number("indexed");
        auto tint = attrs::attribute_value(attributes, "tint");
        f.color_tint = tint ? attrs::parse_owned_f64(std::move(*tint)) : std::nullopt;
        const auto automatic = attrs::attribute_value(attributes, "auto");
        f.color_auto = automatic ? std::optional<bool>(flag_value(automatic)) : std::nullopt;
        if (rgb) f.color = *rgb;
        else if (f.color_theme) f.color = "theme:" + std::to_string(*f.color_theme);
        else if (f.color_indexed) f.color = "indexed:" + std::to_string(*f.color_indexed);
        else f.color.reset();
    }
}

}  // namespace pelkxl_reader::xlsx::worksheet_parse
