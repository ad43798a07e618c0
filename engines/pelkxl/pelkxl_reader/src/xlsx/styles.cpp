#include "pelkxl_reader/xlsx/styles.hpp"

#include <cctype>
#include <cstring>

#include "base/ascii.hpp"
#include "base/numtext.hpp"
#include "pelkxl_reader/legacy_attributes.hpp"
#include "pelkxl_reader/xlsx/attributes.hpp"
#include "pelkxl_reader/xlsx/part_names.hpp"

namespace pelkxl_reader::xlsx::styles {

namespace xml = base::xml_pull;
namespace attrs = attributes;
using attrs::ColorAttributes;

namespace {

// Whether `name` is the literal `text`: a length test and a comparison of
// known size, both inline.
template <std::size_t N>
inline bool is(std::string_view name, const char (&text)[N]) {
    return name.size() == N - 1 && std::memcmp(name.data(), text, N - 1) == 0;
}

// ---- Fills and borders, shared by both passes.

struct FillBuild {
    std::optional<std::string> pattern_type;
    bool has_fg = false, has_bg = false;
    std::optional<std::string> fg_text, bg_text;
    ColorAttributes fg, bg;
    std::optional<GradientFillInfo> gradient;
    std::optional<std::size_t> stop;  // the stop under construction
    bool in_pattern = false, in_gradient = false;
};

template <class T>
void set_details(T& target, const ColorAttributes& d) {
    target.color_tint = d.tint;
    target.color_theme = d.theme;
    target.color_indexed = d.indexed;
    target.color_auto = d.auto_color;
}

FillInfo finish_fill(FillBuild&& b) {
    FillInfo out;
    if (b.gradient) {
        out.gradient = std::move(b.gradient);
        return out;
    }
    out.pattern_type = b.pattern_type;
    if (b.has_fg) out.fg_color = attrs::color_from_attributes(b.fg, b.fg_text);
    if (b.has_bg) out.bg_color = attrs::color_from_attributes(b.bg, b.bg_text);
    if (!b.pattern_type || (b.pattern_type->size() == 4 && base::ascii::equals_ignore_case(*b.pattern_type, "none")))
        return out;
    out.color = b.fg_text ? b.fg_text : b.bg_text;
    if (b.has_fg && (b.fg_text || b.fg.auto_color)) set_details(out, b.fg);
    else if (b.has_bg) set_details(out, b.bg);
    return out;
}

GradientFillInfo read_gradient(const attrs::TagAttributes& tag) {
    GradientFillInfo g;
    if (auto t = attrs::attribute_value(tag, "type"); t && !t->empty()) g.gradient_type = std::move(*t);
    g.degree = attrs::attribute_value(tag, "degree");
    g.left = attrs::attribute_value(tag, "left");
    g.right = attrs::attribute_value(tag, "right");
    g.top = attrs::attribute_value(tag, "top");
    g.bottom = attrs::attribute_value(tag, "bottom");
    return g;
}

// The fill rules of a tag while a fill is under construction: true when the
// tag was handled (or stops here). `in_list` is whether fill members count.
bool fill_tag(FillBuild& fill, std::string_view name, const xml::Event& ev, const attrs::TagAttributes& a,
              bool in_list) {
    if (is(name, "stop") && ev.is_start() && fill.in_gradient) {
        if (fill.gradient) {
            fill.gradient->stops.push_back({attrs::attribute_value(a, "position").value_or("")});
            fill.stop = fill.gradient->stops.size() - 1;
        }
        return true;
    }
    if (is(name, "color") && fill.in_gradient) {
        if (fill.stop && fill.gradient && *fill.stop < fill.gradient->stops.size()) {
            GradientStopInfo& s = fill.gradient->stops[*fill.stop];
            s.color = attrs::read_color_text(a);
            set_details(s, attrs::read_color_attributes(a));
        }
        return true;
    }
    if (is(name, "patternFill") && in_list) {
        fill.pattern_type = attrs::attribute_value(a, "patternType");
        if (ev.is_start()) fill.in_pattern = true;
        return true;
    }
    if (is(name, "gradientFill") && in_list) {
        fill.gradient = read_gradient(a);
        fill.stop.reset();
        if (ev.is_start()) fill.in_gradient = true;
        return true;
    }
    if (fill.in_pattern) {
        if (is(name, "fgColor")) {
            fill.has_fg = true;
            fill.fg_text = attrs::read_color_text(a);
            fill.fg = attrs::read_color_attributes(a);
        } else if (is(name, "bgColor")) {
            fill.has_bg = true;
            fill.bg_text = attrs::read_color_text(a);
            fill.bg = attrs::read_color_attributes(a);
        }
        return true;
    }
    return false;
}

std::optional<std::size_t> side_position(std::string_view name) {
    // Index in start, end, left, right, top, bottom, diagonal, vertical,
    // horizontal; the length picks the candidates.
    switch (name.size()) {
        case 3:
            if (is(name, "end")) return 1;
            if (is(name, "top")) return 4;
            break;
        case 4:
            if (is(name, "left")) return 2;
            break;
        case 5:
            if (is(name, "start")) return 0;
            if (is(name, "right")) return 3;
            break;
        case 6:
            if (is(name, "bottom")) return 5;
            break;
        case 8:
            if (is(name, "diagonal")) return 6;
            if (is(name, "vertical")) return 7;
            break;
        case 10:
            if (is(name, "horizontal")) return 8;
            break;
        default: break;
    }
    return std::nullopt;
}

BorderInfo read_border(const attrs::TagAttributes& tag) {
    BorderInfo b;
    b.diagonal_up = attrs::attribute_bool_or(tag, "diagonalUp", false);
    b.diagonal_down = attrs::attribute_bool_or(tag, "diagonalDown", false);
    b.outline = attrs::attribute_bool_or(tag, "outline", true);
    return b;
}

struct BorderBuild {
    BorderInfo border;
    std::optional<std::size_t> side;  // the current side
};

// Side names and colours of a border under construction.
std::optional<BorderSideInfo> border_side(const attrs::TagAttributes& tag);

bool border_tag(BorderBuild& b, std::string_view name, const xml::Event& ev, const attrs::TagAttributes& a) {
    if (auto pos = side_position(name)) {
        b.border.sides[*pos] = border_side(a);
        if (ev.is_start()) b.side = *pos;
        return true;
    }
    if (is(name, "color") && b.side) {
        if (auto& side = b.border.sides[*b.side]) {
            if (auto text = attrs::read_color_text(a)) side->color = std::move(*text);
            set_details(*side, attrs::read_color_attributes(a));
        }
        return true;
    }
    return false;
}

// ---- Cell formats.

constexpr std::array<std::string_view, 13> kXfAttributes = {
    "numFmtId",       "fontId",    "fillId",         "borderId",   "xfId",
    "quotePrefix",    "pivotButton", "applyAlignment", "applyBorder", "applyFill",
    "applyFont",      "applyNumberFormat", "applyProtection",
};

// Index of an xf attribute name in kXfAttributes, or kXfAttributes.size():
// the length picks the one or two candidates.
std::size_t xf_attribute(std::string_view name) {
    auto is = [&](std::size_t k) { return kXfAttributes[k] == name ? k : kXfAttributes.size(); };
    switch (name.size()) {
        case 4: return is(4);
        case 6: return name[1] == 'o' ? is(1) : is(2);
        case 8: return name[0] == 'n' ? is(0) : is(3);
        case 9: return name[7] == 'n' ? is(10) : is(9);
        case 11: return name[0] == 'q' ? is(5) : name[0] == 'p' ? is(6) : is(8);
        case 14: return is(7);
        case 15: return is(12);
        case 17: return is(11);
        default: return kXfAttributes.size();
    }
}

bool needs_normalising(std::string_view v) {
    for (char c : v) {
        if (c == '&' || c == '\t' || c == '\n' || c == '\r') return true;
    }
    return false;
}

// parse_u32(v).value_or(0); up to nine decimal digits without the call.
std::uint32_t xf_id(std::string_view v) {
    if (v.empty() || v.size() > 9) return base::numtext::parse_u32(v).value_or(0);
    std::uint32_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return base::numtext::parse_u32(v).value_or(0);
        n = n * 10 + std::uint32_t(c - '0');
    }
    return n;
}

XfEntry read_xf(const attrs::TagAttributes& tag) {
    XfEntry xf;
    std::uint32_t seen = 0;
    std::string scratch;
    for (std::size_t i = 0; i < tag.size(); ++i) {
        const attrs::TagAttribute& a = tag[i];
        const std::size_t k = xf_attribute(a.name);
        if (k == kXfAttributes.size() || (seen & (1u << k)) != 0) continue;
        seen |= 1u << k;
        std::string_view v = a.raw_value;
        if (needs_normalising(v)) {
            if (auto value = xml::normalize_attribute_value(a.raw_value, scratch)) v = *value;
        }
        if (k < 5) {
            const std::uint32_t id = xf_id(v);
            std::uint32_t* ids[5] = {&xf.num_fmt_id, &xf.font_id, &xf.fill_id, &xf.border_id, &xf.xf_id};
            *ids[k] = id;
        } else {
            xf.set_flag(static_cast<XfFlag>(k - 5), attrs::parse_attribute_bool(v));
        }
    }
    return xf;
}

std::optional<AlignmentInfo> read_alignment(const attrs::TagAttributes& tag) {
    AlignmentInfo al;
    al.horizontal = attrs::attribute_value(tag, "horizontal");
    al.vertical = attrs::attribute_value(tag, "vertical");
    al.text_rotation = attrs::attribute_u32(tag, "textRotation");
    al.indent = attrs::attribute_u32(tag, "indent");
    if (auto v = attrs::attribute_value(tag, "relativeIndent")) {
        if (auto n = attrs::parse_owned_i32(std::move(*v)); n && *n >= -255 && *n <= 255) al.relative_indent = n;
    }
    if (auto n = attrs::attribute_u32(tag, "readingOrder"); n && *n <= 2) al.reading_order = static_cast<std::uint8_t>(*n);
    al.wrap_text = attrs::attribute_bool_or(tag, "wrapText", false);
    al.justify_last_line = attrs::attribute_bool_or(tag, "justifyLastLine", false);
    al.shrink_to_fit = attrs::attribute_bool_or(tag, "shrinkToFit", false);
    const bool numbers = al.text_rotation.value_or(0) != 0 || al.indent.value_or(0) != 0 ||
                         al.relative_indent.value_or(0) != 0 || al.reading_order.value_or(0) != 0;
    if (al.horizontal || al.vertical || al.wrap_text || al.justify_last_line || al.shrink_to_fit || numbers) return al;
    return std::nullopt;
}

std::optional<ProtectionInfo> read_protection(const attrs::TagAttributes& tag) {
    auto locked = attrs::attribute_value(tag, "locked");
    auto hidden = attrs::attribute_value(tag, "hidden");
    if (!locked && !hidden) return std::nullopt;
    auto truth = [](const std::string& t) { return !(t == "0" || t == "false" || t == "False"); };
    return ProtectionInfo{locked ? truth(*locked) : true, hidden ? truth(*hidden) : false};
}

// ---- Differential fonts.

void differential_font_child(DifferentialFontInfo& f, std::string_view name, const attrs::TagAttributes& tag) {
    auto i32 = [&]() -> std::optional<std::int32_t> {
        auto v = attrs::attribute_value(tag, "val");
        if (!v) return std::nullopt;
        return attrs::parse_owned_i32(std::move(*v));
    };
    if (is(name, "b")) f.bold = legacy_attributes::read_val_flag(tag);
    else if (is(name, "i")) f.italic = legacy_attributes::read_val_flag(tag);
    else if (is(name, "strike")) f.strike = legacy_attributes::read_val_flag(tag);
    else if (is(name, "shadow")) f.shadow = legacy_attributes::read_val_flag(tag);
    else if (is(name, "u")) f.underline = attrs::attribute_value(tag, "val").value_or(attrs::default_underline());
    else if (is(name, "sz")) f.size = attrs::attribute_f64(tag, "val");
    else if (is(name, "name")) f.name = attrs::attribute_value(tag, "val");
    else if (is(name, "scheme")) f.scheme = attrs::attribute_value(tag, "val");
    else if (is(name, "vertAlign")) f.vert_align = attrs::attribute_value(tag, "val");
    else if (is(name, "family")) f.family = i32();
    else if (is(name, "charset")) f.charset = i32();
    else if (is(name, "color")) {
        f.color = attrs::read_color_text(tag);
        set_details(f, attrs::read_color_attributes(tag));
    }
}

// ---- The two passes.

enum List : std::uint16_t {
    kNumFmts = 1 << 0,
    kFonts = 1 << 1,
    kFills = 1 << 2,
    kBorders = 1 << 3,
    kCellStyleXfs = 1 << 4,
    kCellXfs = 1 << 5,
    kIndexedColors = 1 << 6,
    kMruColors = 1 << 7,
    kTableStyles = 1 << 8,
};

std::uint16_t list_flag(std::string_view name) {
    if (is(name, "numFmts")) return kNumFmts;
    if (is(name, "fonts")) return kFonts;
    if (is(name, "fills")) return kFills;
    if (is(name, "borders")) return kBorders;
    if (is(name, "cellStyleXfs")) return kCellStyleXfs;
    if (is(name, "cellXfs")) return kCellXfs;
    if (is(name, "indexedColors")) return kIndexedColors;
    if (is(name, "mruColors")) return kMruColors;
    if (is(name, "tableStyles")) return kTableStyles;
    return 0;
}

std::optional<std::string> non_empty(std::optional<std::string> s) {
    if (s && s->empty()) return std::nullopt;
    return s;
}

struct FirstPass {
    explicit FirstPass(std::size_t input_size) : input_size(input_size) {}

    // Room for the entries a list's "count" announces, never more than the
    // input could hold (each entry takes at least five bytes of markup).
    void reserve(std::uint16_t flag, const attrs::TagAttributes& a) {
        const auto count = attrs::attribute_u32(a, "count");
        if (!count) return;
        const std::size_t n = std::min<std::size_t>(*count, input_size / 5);
        if (flag == kCellXfs) t.cell_xfs.reserve(n);
        else if (flag == kFonts) t.fonts.reserve(n);
        else if (flag == kFills) t.fills.reserve(n);
        else if (flag == kBorders) t.borders.reserve(n);
    }

    std::size_t input_size;
    StyleTables t;
    std::uint16_t lists = 0;
    std::optional<FontInfo> font;
    std::optional<FillBuild> fill;
    std::optional<BorderBuild> border;
    bool saw_dxfs = false;

    void tag(const xml::Event& ev, std::string_view name, const attrs::TagAttributes& a) {
        const bool start = ev.is_start();
        if (const std::uint16_t flag = list_flag(name)) {
            if (flag == kTableStyles) {
                t.default_table_style = non_empty(attrs::attribute_value(a, "defaultTableStyle"));
                t.default_pivot_style = non_empty(attrs::attribute_value(a, "defaultPivotStyle"));
            }
            if (start) {
                lists |= flag;
                reserve(flag, a);
            }
            return;
        }
        if (is(name, "dxfs")) {
            if (start) saw_dxfs = true;
            return;
        }
        if (is(name, "cellStyle")) {
            CellStyleRecord r{attrs::attribute_value(a, "name"), attrs::attribute_u32(a, "xfId"),
                              attrs::attribute_u32(a, "builtinId"), attrs::attribute_u32(a, "iLevel"),
                              attrs::attribute_bool(a, "hidden")};
            if (r.name && r.xf_id) t.cell_style_names[*r.xf_id] = *r.name;
            t.cell_styles.push_back(std::move(r));
            return;
        }
        if (is(name, "numFmt") && (lists & kNumFmts)) {
            auto id = attrs::attribute_u32(a, "numFmtId");
            auto code = attrs::attribute_value(a, "formatCode");
            if (id && code) t.num_fmts[*id] = std::move(*code);
            return;
        }
        if (is(name, "rgbColor") && (lists & kIndexedColors)) {
            t.indexed_colors.push_back(attrs::normalize_rgb(attrs::attribute_value(a, "rgb").value_or("")).substr(1));
            return;
        }
        if (is(name, "color") && (lists & kMruColors)) {
            if (auto c = attrs::color_from_attributes(attrs::read_color_attributes(a), attrs::read_color_text(a)))
                t.mru_colors.push_back(std::move(*c));
            return;
        }
        if (is(name, "tableStyle") && (lists & kTableStyles)) {
            t.table_styles.push_back({attrs::attribute_value(a, "name").value_or(""),
                                      attrs::attribute_bool_or(a, "table", true),
                                      attrs::attribute_bool_or(a, "pivot", true)});
            return;
        }
        if (is(name, "tableStyleElement") && (lists & kTableStyles)) {
            auto type = attrs::attribute_value(a, "type");
            if (type && !t.table_styles.empty())
                t.table_styles.back().elements.push_back(
                    {std::move(*type), attrs::attribute_u32(a, "size").value_or(1), attrs::attribute_u32(a, "dxfId")});
            return;
        }
        if (is(name, "font") && (lists & kFonts)) {
            if (start) font.emplace();
            else t.fonts.emplace_back();
            return;
        }
        if (font && (lists & kFonts)) {
            legacy_attributes::read_font_child(*font, name, a);
            return;
        }
        if (is(name, "fill") && (lists & kFills)) {
            if (start) fill.emplace();
            else t.fills.emplace_back();
            return;
        }
        if (fill && fill_tag(*fill, name, ev, a, (lists & kFills) != 0)) return;
        if (lists & kBorders) {
            if (is(name, "border")) {
                if (start) border = BorderBuild{read_border(a), std::nullopt};
                else t.borders.push_back(read_border(a));
                return;
            }
            if (border && border_tag(*border, name, ev, a)) return;
        }
        if (lists & (kCellXfs | kCellStyleXfs)) {
            std::vector<XfEntry>& list = (lists & kCellXfs) ? t.cell_xfs : t.cell_style_xfs;
            if (is(name, "xf")) list.push_back(read_xf(a));
            else if (is(name, "alignment") && !list.empty()) list.back().alignment = read_alignment(a);
            else if (is(name, "protection") && !list.empty()) list.back().protection = read_protection(a);
        }
    }

    void end(std::string_view name) {
        if (is(name, "font")) {
            if (font) t.fonts.push_back(std::move(*font));
            font.reset();
        } else if (is(name, "fill")) {
            if (fill) t.fills.push_back(finish_fill(std::move(*fill)));
            fill.reset();
        } else if (is(name, "stop")) {
            if (fill) fill->stop.reset();
        } else if (is(name, "border")) {
            if (border) t.borders.push_back(std::move(border->border));
            border.reset();
        } else if (side_position(name)) {
            if (border) border->side.reset();
        } else if (is(name, "patternFill")) {
            if (fill) fill->in_pattern = false;
        } else if (is(name, "gradientFill")) {
            if (fill) fill->in_gradient = false;
        } else if (const std::uint16_t flag = list_flag(name)) {
            lists = static_cast<std::uint16_t>(lists & ~flag);
        }
    }
};

struct SecondPass {
    explicit SecondPass(std::size_t input_size) : input_size(input_size) {}
    std::size_t input_size;
    std::vector<DifferentialStyle> out;
    bool in_dxfs = false;
    std::optional<DifferentialStyle> dxf;
    std::optional<DifferentialFontInfo> font;
    std::optional<FillBuild> fill;
    std::optional<BorderBuild> border;

    void tag(const xml::Event& ev, std::string_view name, const attrs::TagAttributes& a) {
        const bool start = ev.is_start();
        if (is(name, "dxfs") || (is(name, "dxf") && in_dxfs)) {
            if (is(name, "dxfs")) {
                if (start) {
                    in_dxfs = true;
                    if (auto count = attrs::attribute_u32(a, "count")) out.reserve(std::min<std::size_t>(*count, input_size / 5));
                }
                return;
            }
            if (start) {
                dxf.emplace();
                font.reset();
                fill.reset();
                border.reset();
            } else {
                out.emplace_back();
            }
            return;
        }
        if (is(name, "font") && dxf) {
            if (start) font.emplace();
            else dxf->font.emplace();
            return;
        }
        if (font) {
            differential_font_child(*font, name, a);
            return;
        }
        if (is(name, "fill") && dxf) {
            if (start) fill.emplace();
            else dxf->fill.emplace();
            return;
        }
        if (fill && fill_tag(*fill, name, ev, a, true)) return;
        if (is(name, "protection") && dxf && !border) {
            dxf->protection = DifferentialProtection{attrs::attribute_bool(a, "locked"), attrs::attribute_bool(a, "hidden")};
            return;
        }
        if (is(name, "border") && dxf) {
            if (start) border = BorderBuild{read_border(a), std::nullopt};
            else dxf->border = read_border(a);
            return;
        }
        if (is(name, "numFmt") && dxf) {
            dxf->num_fmt = attrs::attribute_value(a, "formatCode");
            return;
        }
        if (border) border_tag(*border, name, ev, a);
    }

    void end(std::string_view name) {
        if (is(name, "dxf")) {
            if (dxf) out.push_back(std::move(*dxf));
            dxf.reset();
        } else if (is(name, "font")) {
            if (dxf && font) dxf->font = std::move(*font);
            font.reset();
        } else if (is(name, "fill")) {
            if (dxf && fill) dxf->fill = finish_fill(std::move(*fill));
            fill.reset();
        } else if (is(name, "border")) {
            if (dxf && border) dxf->border = std::move(border->border);
            border.reset();
        } else if (is(name, "stop")) {
            if (fill) fill->stop.reset();
        } else if (is(name, "patternFill")) {
            if (fill) fill->in_pattern = false;
        } else if (is(name, "gradientFill")) {
            if (fill) fill->in_gradient = false;
        } else if (is(name, "dxfs")) {
            in_dxfs = false;
        } else if (side_position(name)) {
            if (border) border->side.reset();
        }
    }
};

// Both readings in one walk over the events: the differential formats
// depend on nothing the first reading keeps, so reading them alongside gives
// what a second walk over the same bytes would.
std::expected<void, std::string> run(base::ByteView bytes, FirstPass& first, SecondPass& second) {
    xml::Reader reader(bytes);
    for (;;) {
        auto ev = reader.next();
        if (!ev) return std::unexpected(std::move(ev.error().message));
        switch (ev->kind) {
            case xml::EventKind::Start:
            case xml::EventKind::Empty: {
                const attrs::TagAttributes a(*ev);
                const std::string_view name = xml::local_name(ev->name());
                first.tag(*ev, name, a);
                second.tag(*ev, name, a);
                break;
            }
            case xml::EventKind::End: {
                const std::string_view name = xml::local_name(ev->name());
                first.end(name);
                second.end(name);
                break;
            }
            case xml::EventKind::Eof: return {};
            default: break;
        }
    }
}

}  // namespace

namespace {

std::optional<BorderSideInfo> border_side(const attrs::TagAttributes& tag) {
    auto style = attrs::attribute_value(tag, "style");
    if (!style || style->empty() || *style == "none") return std::nullopt;
    BorderSideInfo side;
    side.style = std::move(*style);
    if (auto text = attrs::read_color_text(tag)) side.color = std::move(*text);
    return side;
}

}  // namespace

std::optional<BorderSideInfo> read_border_side(const xml::Event& tag) { return border_side(attrs::TagAttributes(tag)); }

std::expected<StyleTables, ReaderError> read_styles_part(base::ByteView bytes) {
    // An XML error is met before any second reading of the same bytes would
    // start, so it reads as the first reading's.
    FirstPass first(bytes.size());
    SecondPass second(bytes.size());
    if (auto ok = run(bytes, first, second); !ok)
        return std::unexpected(ReaderError::xml("failed to parse xl/styles.xml: " + ok.error()));
    if (first.saw_dxfs) first.t.dxfs = std::move(second.out);
    return std::move(first.t);
}

// ---- Theme colours.

namespace {

constexpr std::array<std::string_view, 12> kThemeSlots = {"lt1",     "dk1",     "lt2",     "dk2",
                                                          "accent1", "accent2", "accent3", "accent4",
                                                          "accent5", "accent6", "hlink",   "folHlink"};

constexpr std::string_view kThemeType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme";

std::optional<std::string> six_hex_digits(std::optional<std::string> text) {
    if (!text || text->size() != 6) return std::nullopt;
    for (char& c : *text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        c = base::ascii::to_upper(c);
    }
    return text;
}

}  // namespace

const pelkxl_rels::Relationship* find_theme_relationship(const pelkxl_rels::RelsGraph& workbook_relationships) {
    for (const pelkxl_rels::Relationship& r : workbook_relationships.rels()) {
        if (r.rel_type == kThemeType) return &r;
    }
    return nullptr;
}

std::optional<std::string> read_related_part(const archive::BookArchive& archive, std::string_view target) {
    auto text = archive::open_guarded_member(archive, part_names::resolve_relationship_target("xl/", target));
    if (!text || !*text) return std::nullopt;
    return std::move(**text);
}

ThemeColors read_theme_color_scheme(std::string_view theme_xml) {
    ThemeColors slots;
    bool in_scheme = false;
    std::optional<std::size_t> slot;
    xml::Reader reader(theme_xml);
    for (;;) {
        auto ev = reader.next();
        if (!ev || ev->kind == xml::EventKind::Eof) return slots;
        const bool start = ev->is_start(), empty = ev->is_empty();
        if (!start && !empty && !ev->is_end()) continue;
        const std::string_view name = xml::local_name(ev->name());
        if (ev->is_end()) {
            if (in_scheme && name == "clrScheme") return slots;
            if (slot && name == kThemeSlots[*slot]) slot.reset();
            continue;
        }
        if (slot) {
            std::optional<std::string> text;
            if (name == "sysClr") text = attrs::attribute_value(*ev, "lastClr");
            else if (name == "srgbClr") text = attrs::attribute_value(*ev, "val");
            if (auto c = six_hex_digits(std::move(text)); c && !slots[*slot]) slots[*slot] = std::move(c);
            continue;
        }
        if (!start) continue;
        if (!in_scheme) {
            if (name == "clrScheme") in_scheme = true;
            continue;
        }
        for (std::size_t i = 0; i < kThemeSlots.size(); ++i) {
            if (kThemeSlots[i] == name) slot = i;
        }
    }
}

ThemeColors read_theme_colors(const archive::BookArchive& archive, const pelkxl_rels::RelsGraph& workbook_relationships) {
    const pelkxl_rels::Relationship* theme = find_theme_relationship(workbook_relationships);
    if (!theme) return {};
    auto text = read_related_part(archive, theme->target);
    if (!text) return {};
    return read_theme_color_scheme(*text);
}

// ---- Element services.

PhoneticProperties read_phonetic_properties(const xml::Event& tag) {
    return {attrs::attribute_u32(tag, "fontId"), attrs::attribute_value(tag, "type"), attrs::attribute_value(tag, "alignment")};
}

bool is_axis_element(std::string_view local_name) {
    return local_name == "catAx" || local_name == "valAx" || local_name == "serAx" || local_name == "dateAx";
}

}  // namespace pelkxl_reader::xlsx::styles
