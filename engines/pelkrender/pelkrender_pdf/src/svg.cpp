#include "pelkrender_pdf/svg.hpp"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

#include <fmt/format.h>

#include "base/try.hpp"
#include "base/utf8.hpp"
#include "base/xml_pull.hpp"

namespace pelkrender_pdf::image::svg {

namespace ir = pelkrender_ir;
namespace xp = base::xml_pull;

namespace {

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
constexpr std::string_view kRefused = "svg-resource-refused: only bounded base64 PNG image data are loaded";
constexpr std::string_view kNodeLimitText = "svg-resource-limit: nesting or expanded node limit exceeded";
constexpr std::string_view kPngDataPrefix = "data:image/png;base64,";

constexpr std::string_view kAccepted[] = {
    "a",           "g",              "svg",          "use",           "defs",         "path",
    "rect",        "line",           "text",         "desc",          "stop",         "mask",
    "image",       "tspan",          "title",        "style",         "symbol",       "switch",
    "circle",      "marker",         "filter",       "feTile",        "ellipse",      "polygon",
    "pattern",     "feBlend",        "feFuncR",      "feFuncG",       "feFuncB",      "feFuncA",
    "feFlood",     "feMerge",        "polyline",     "textPath",      "metadata",     "clipPath",
    "feOffset",    "feComposite",    "feMergeNode",  "feSpotLight",   "feDropShadow", "feMorphology",
    "fePointLight", "feTurbulence",  "feColorMatrix", "linearGradient", "radialGradient", "feDistantLight",
    "feGaussianBlur", "feConvolveMatrix", "feDiffuseLighting", "feDisplacementMap", "feSpecularLighting",
    "feComponentTransfer"};

struct Attr {
    std::string local;
    std::string value;
};

struct Element {
    std::string local;
    bool svg_ns = false;
    std::vector<Attr> attrs;
    std::string text;  // character data directly inside (style elements)
    std::size_t parent = SIZE_MAX;
    std::vector<std::size_t> children;
    std::size_t start = 0;
    std::size_t end = 0;

    const std::string* attr(std::string_view local_name) const {
        for (const auto& a : attrs)
            if (a.local == local_name) return &a.value;
        return nullptr;
    }
};

struct Tree {
    std::vector<Element> elements;  // document order; [0] is the root
    bool stylesheet_instruction = false;
};

std::expected<Tree, std::string> parse_tree(std::string_view text) {
    xp::Options options;
    options.namespaces = true;
    options.max_depth = 4096;
    xp::Reader reader(text, options);
    Tree tree;
    std::vector<std::size_t> open;
    std::size_t nodes = 0;
    auto xml_error = [](std::string_view m) { return std::unexpected(fmt::format("invalid SVG XML: {}", m)); };
    while (true) {
        auto ev = reader.next();
        if (!ev) return xml_error(ev.error().message);
        if (ev->kind == xp::EventKind::Eof) break;
        switch (ev->kind) {
            case xp::EventKind::DocType: return xml_error("DTD is not allowed");
            case xp::EventKind::End: {
                tree.elements[open.back()].end = ev->end;
                open.pop_back();
                continue;
            }
            case xp::EventKind::Decl: continue;
            case xp::EventKind::PI:
                if (ev->name() == "xml-stylesheet") tree.stylesheet_instruction = true;
                break;
            default: break;
        }
        if (++nodes > kNodeLimit) return xml_error(fmt::format("nodes limit reached: more than {} nodes", kNodeLimit));
        if (ev->kind == xp::EventKind::Text || ev->kind == xp::EventKind::CData) {
            if (open.empty()) continue;
            if (ev->kind == xp::EventKind::CData) {
                tree.elements[open.back()].text += ev->content;
            } else {
                auto t = xp::unescape(ev->content);
                if (!t) return xml_error(t.error().message);
                tree.elements[open.back()].text += *t;
            }
            continue;
        }
        if (ev->kind == xp::EventKind::GeneralRef) {
            auto t = xp::unescape(ev->raw);
            if (!t) return xml_error(t.error().message);
            if (!open.empty()) tree.elements[open.back()].text += *t;
            continue;
        }
        if (!ev->is_tag()) continue;
        if (open.empty() && !tree.elements.empty()) return xml_error("more than one root element");
        Element e;
        const auto resolved = reader.resolve_element(ev->name());
        e.local = std::string(resolved.local);
        e.svg_ns = resolved.binding == xp::Binding::Bound && resolved.uri == kSvgNamespace;
        e.start = ev->start;
        e.end = ev->end;
        for (auto a : ev->attributes()) {
            if (!a) return xml_error(a.error().message);
            if (a->name == "xmlns" || a->prefix() == "xmlns") continue;
            auto v = a->value();
            if (!v) return xml_error(v.error().message);
            e.attrs.push_back(Attr{std::string(a->local_name()), std::move(*v)});
        }
        const std::size_t index = tree.elements.size();
        if (!open.empty()) {
            e.parent = open.back();
            tree.elements[open.back()].children.push_back(index);
        }
        tree.elements.push_back(std::move(e));
        if (ev->is_start()) open.push_back(index);
    }
    if (tree.elements.empty()) return xml_error("no root element");
    return tree;
}

bool base64_symbol(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : 63;
}

// A canonical base64 payload of 1 to kBase64Limit characters.
bool canonical_base64(std::string_view s) {
    if (s.empty() || s.size() > kBase64Limit || s.size() % 4 != 0) return false;
    std::size_t pad = 0;
    while (pad < 2 && s[s.size() - 1 - pad] == '=') ++pad;
    const std::string_view body = s.substr(0, s.size() - pad);
    if (!std::all_of(body.begin(), body.end(), base64_symbol)) return false;
    if (body.empty()) return false;
    const int last = base64_value(body.back());
    if (pad == 1 && (last & 0x3) != 0) return false;
    if (pad == 2 && (last & 0xF) != 0) return false;
    return true;
}

base::Bytes base64_decode(std::string_view s) {
    base::Bytes out;
    out.reserve(s.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    for (const char c : s) {
        if (c == '=') break;
        acc = acc << 6 | static_cast<std::uint32_t>(base64_value(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
        }
    }
    return out;
}

// A url( in CSS text that does not name a local #id.
bool external_css_url(std::string_view css) {
    std::size_t at = 0;
    while (true) {
        std::size_t found = std::string_view::npos;
        for (std::size_t i = at; i + 4 <= css.size(); ++i) {
            if ((css[i] == 'u' || css[i] == 'U') && (css[i + 1] == 'r' || css[i + 1] == 'R') &&
                (css[i + 2] == 'l' || css[i + 2] == 'L') && css[i + 3] == '(') {
                found = i;
                break;
            }
        }
        if (found == std::string_view::npos) return false;
        std::size_t i = found + 4;
        while (i < css.size() && (css[i] == ' ' || css[i] == '\t' || css[i] == '\n' || css[i] == '\r' ||
                                  css[i] == '\f' || css[i] == '"' || css[i] == '\''))
            ++i;
        if (i >= css.size() || css[i] != '#') return true;
        at = i;
    }
}

struct Scan {
    std::map<std::string, std::size_t, std::less<>> ids;
    std::vector<std::size_t> texts;   // text elements in document order
    std::vector<std::size_t> images;  // image elements with their PNG payloads
};

bool has_ancestor(const Tree& t, std::size_t i, std::initializer_list<std::string_view> names) {
    for (std::size_t p = t.elements[i].parent; p != SIZE_MAX; p = t.elements[p].parent)
        for (const auto n : names)
            if (t.elements[p].local == n) return true;
    return false;
}

std::expected<Scan, std::string> pre_scan(const Tree& t) {
    if (t.stylesheet_instruction) return std::unexpected(std::string(kRefused));
    Scan s;
    for (std::size_t i = 0; i < t.elements.size(); ++i) {
        const Element& e = t.elements[i];
        if (const auto* id = e.attr("id")) s.ids[*id] = i;
        const bool image = e.svg_ns && e.local == "image";
        if (image) {
            if (has_ancestor(t, i, {"filter", "pattern", "clipPath"}))
                return std::unexpected(
                    std::string("svg-raster-context-refused: raster patterns, clips and filters are not rendered"));
            if (!e.attr("href")) return std::unexpected(std::string(kRefused));
            s.images.push_back(i);
        }
        for (const auto& a : e.attrs) {
            if (a.local == "href") {
                const bool ok = image ? a.value.starts_with(kPngDataPrefix) &&
                                            canonical_base64(std::string_view(a.value).substr(kPngDataPrefix.size()))
                                      : a.value.starts_with('#');
                if (!ok) return std::unexpected(std::string(kRefused));
            } else if (a.local == "style" && external_css_url(a.value)) {
                return std::unexpected(std::string(kRefused));
            }
        }
        if (e.local == "style" && external_css_url(e.text)) return std::unexpected(std::string(kRefused));
        if (std::find(std::begin(kAccepted), std::end(kAccepted), e.local) == std::end(kAccepted))
            return std::unexpected(fmt::format("svg-unsupported-element: {}", e.local));
        if (e.svg_ns && e.local == "text") s.texts.push_back(i);
    }
    return s;
}

// Element visits with use expansions, bounded in count and depth.
std::expected<void, std::string> svg_node_budget(const Tree& t, const Scan& s, std::size_t i, std::size_t depth,
                                                 std::size_t& remaining) {
    if (remaining == 0 || depth > kDepthLimit) return std::unexpected(std::string(kNodeLimitText));
    --remaining;
    const Element& e = t.elements[i];
    if (e.local == "use") {
        if (const auto* href = e.attr("href"); href && href->starts_with('#')) {
            if (auto it = s.ids.find(std::string_view(*href).substr(1)); it != s.ids.end())
                PELK_TRY(svg_node_budget(t, s, it->second, depth + 1, remaining));
        }
    }
    for (const auto c : e.children) PELK_TRY(svg_node_budget(t, s, c, depth + 1, remaining));
    return {};
}

// Whether an element draws embedded rasters (through its children or the
// element a use names), memoised.
std::expected<bool, std::string> raster_content(const Tree& t, const Scan& s, std::size_t i, std::size_t depth,
                                                std::vector<signed char>& memo) {
    if (depth > kDepthLimit) return std::unexpected(std::string("svg-resource-limit: raster context depth exceeded"));
    if (memo[i] >= 0) return memo[i] == 1;
    const Element& e = t.elements[i];
    bool raster = e.local == "image";
    if (!raster && e.local == "use") {
        if (const auto* href = e.attr("href"); href && href->starts_with('#')) {
            if (auto it = s.ids.find(std::string_view(*href).substr(1)); it != s.ids.end()) {
                PELK_TRY_ASSIGN(raster, raster_content(t, s, it->second, depth + 1, memo));
            }
        }
    }
    for (const auto c : e.children) {
        bool inner = false;
        PELK_TRY_ASSIGN(inner, raster_content(t, s, c, depth + 1, memo));
        raster = raster || inner;
    }
    memo[i] = raster ? 1 : 0;
    return raster;
}

// The value of a presentation property given as an attribute or in the style
// attribute.
std::optional<std::string> property(const Element& e, std::string_view name) {
    std::optional<std::string> value;
    if (const auto* a = e.attr(name)) value = *a;
    if (const auto* style = e.attr("style")) {
        std::string_view rest = *style;
        while (!rest.empty()) {
            const auto semi = rest.find(';');
            std::string_view decl = rest.substr(0, semi);
            rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
            const auto colon = decl.find(':');
            if (colon == std::string_view::npos) continue;
            if (base::utf8::trim_white_space(decl.substr(0, colon)) == name)
                value = std::string(base::utf8::trim_white_space(decl.substr(colon + 1)));
        }
    }
    return value;
}

std::expected<void, std::string> raster_context(const Tree& t, const Scan& s) {
    std::vector<signed char> memo(t.elements.size(), -1);
    for (std::size_t i = 0; i < t.elements.size(); ++i) {
        const Element& e = t.elements[i];
        if (e.local == "image") continue;
        bool raster = false;
        PELK_TRY_ASSIGN(raster, raster_content(t, s, i, 0, memo));
        if (!raster) continue;
        const auto filter = property(e, "filter");
        const auto blend = property(e, "mix-blend-mode");
        if ((filter && *filter != "none") || (blend && *blend != "normal"))
            return std::unexpected(
                std::string("svg-raster-context-refused: raster-bearing filters and blend modes are not rendered"));
    }
    return {};
}

// The bytes librsvg receives: the drawing without its text elements.
std::string without_text(std::string_view text, const Tree& t, const Scan& s) {
    std::string out;
    std::size_t at = 0;
    for (const auto i : s.texts) {
        const Element& e = t.elements[i];
        if (e.start < at) continue;  // inside a text element already cut
        out.append(text.substr(at, e.start - at));
        at = e.end;
    }
    out.append(text.substr(at));
    return out;
}

struct GObjectUnref {
    void operator()(void* p) const { g_object_unref(p); }
};
struct SurfaceDestroy {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDestroy {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

std::string take_error(GError* error, std::string_view fallback) {
    std::string m = error && error->message ? error->message : std::string(fallback);
    if (error) g_error_free(error);
    return m;
}

}  // namespace

bool svg_image_data(SvgResourceBudget& budget, std::string_view media_type, base::ByteView data) {
    std::lock_guard guard(budget.lock);
    auto refuse = [&](std::string message) {
        if (!budget.refusal) budget.refusal = std::move(message);
        return false;
    };
    const std::uint64_t total = budget.bytes + data.size();
    if (data.size() > kRasterBytesLimit || total > kRasterBytesLimit || total < budget.bytes)
        return refuse("svg-resource-limit: embedded raster bytes exceed 16 MiB");
    if (media_type != "image/png") return refuse(std::string(kRefused));
    auto header = png_header_check(data);
    if (!header) {
        if (header.error().starts_with("image-pixel-limit:")) return refuse(header.error());
        return refuse(std::string(kRefused));
    }
    const auto [w, h] = *header;
    if (w == 0 || h == 0) return refuse(std::string(kRefused));
    if (budget.pixels + std::uint64_t{w} * h > kPixelLimit)
        return refuse("image-pixel-limit: SVG embedded rasters exceed combined pixel limit");
    budget.bytes = total;
    budget.pixels += std::uint64_t{w} * h;
    return true;
}

std::expected<Drawing, std::string> rasterise(base::ByteView data, std::string_view locator) {
    if (data.size() > kInputLimit) return std::unexpected(std::string("svg-resource-limit: SVG input exceeds 16 MiB"));
    const std::string_view text = base::as_text(data);
    if (!base::utf8::valid(text))
        return std::unexpected(
            fmt::format("invalid SVG UTF-8: invalid byte sequence at byte {}", base::utf8::first_invalid(text)));
    Tree tree;
    PELK_TRY_ASSIGN(tree, parse_tree(text));
    const Element& root = tree.elements[0];
    if (root.local != "svg" || !root.svg_ns) return std::unexpected(std::string("invalid SVG root element"));
    Scan scan;
    PELK_TRY_ASSIGN(scan, pre_scan(tree));
    std::size_t remaining = kNodeLimit;
    PELK_TRY(svg_node_budget(tree, scan, 0, 0, remaining));

    SvgResourceBudget budget;
    for (const auto i : scan.images) {
        const auto& href = *tree.elements[i].attr("href");
        const base::Bytes png = base64_decode(std::string_view(href).substr(kPngDataPrefix.size()));
        svg_image_data(budget, "image/png", png);
    }
    {
        std::lock_guard guard(budget.lock);
        if (budget.refusal) return std::unexpected(*budget.refusal);
    }
    PELK_TRY(raster_context(tree, scan));

    const std::string stripped = without_text(text, tree, scan);
    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, GObjectUnref> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(stripped.data()), stripped.size(), &error));
    if (!handle) return std::unexpected(fmt::format("invalid SVG: {}", take_error(error, "unreadable drawing")));

    double w = 0, h = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &w, &h)) {
        gboolean has_w = FALSE, has_h = FALSE, has_box = FALSE;
        RsvgLength lw{}, lh{};
        RsvgRectangle box{};
        rsvg_handle_get_intrinsic_dimensions(handle.get(), &has_w, &lw, &has_h, &lh, &has_box, &box);
        if (has_box) {
            w = box.width;
            h = box.height;
        } else {
            w = h = 100;
        }
    }
    auto side = [](double v) {
        const float f = std::ceil(static_cast<float>(v * 2));
        if (!(f > 0)) return std::uint32_t{0};
        if (f >= 4294967295.0f) return std::uint32_t{0xFFFFFFFF};
        return static_cast<std::uint32_t>(f);
    };
    const std::uint32_t pw = side(w), ph = side(h);
    PELK_TRY(pixel_limit_check("SVG", pw, ph));
    if (pw == 0 || ph == 0) return std::unexpected(std::string("invalid SVG raster dimensions"));

    std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(pw), static_cast<int>(ph)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return std::unexpected(std::string("invalid SVG raster dimensions"));
    {
        std::unique_ptr<cairo_t, ContextDestroy> cr(cairo_create(surface.get()));
        cairo_scale(cr.get(), 2, 2);
        const RsvgRectangle viewport{0, 0, w, h};
        if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error))
            return std::unexpected(fmt::format("invalid SVG: {}", take_error(error, "rendering failed")));
    }
    cairo_surface_flush(surface.get());

    Drawing out;
    RasterImage& image = out.image;
    image.components = 3;
    image.bits = 8;
    image.width = pw;
    image.height = ph;
    image.samples.resize(std::size_t{pw} * ph * 4);
    const std::uint8_t* pixels = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (std::uint32_t y = 0; y < ph; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + std::size_t(y) * stride);
        std::uint8_t* dst = image.samples.data() + std::size_t{y} * pw * 4;
        for (std::uint32_t x = 0; x < pw; ++x, dst += 4) {
            const std::uint32_t p = row[x];
            const std::uint8_t a = p >> 24;
            std::uint8_t c[3] = {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                 static_cast<std::uint8_t>(p)};
            if (a != 255) {
                for (auto& v : c) {
                    if (a == 0) {
                        v = 0;
                    } else {
                        const double s = v / (a / 255.0) + 0.5;
                        v = static_cast<std::uint8_t>(std::min(255.0, std::trunc(s)));
                    }
                }
            }
            dst[0] = c[0];
            dst[1] = c[1];
            dst[2] = c[2];
            dst[3] = a;
        }
    }
    image.alpha = split_alpha(image.samples, 3, 1);
    for (std::size_t k = 0; k < scan.texts.size(); ++k)
        out.omissions.push_back(ir::document::Omission{fmt::format("{}/svg/text[{}]", locator, k), "svg_text",
                                                       "SVG text is not rendered by the PDF image decoder",
                                                       ir::document::Severity::Warning});
    return out;
}

}  // namespace pelkrender_pdf::image::svg
