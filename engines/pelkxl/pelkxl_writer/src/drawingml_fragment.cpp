#include "pelkxl_writer/emit/drawingml_fragment.hpp"

#include <fmt/format.h>

#include "base/debug_text.hpp"
#include "base/utf8.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_writer/emit/retained_text_body.hpp"
#include "pelkxl_writer/xml_escape.hpp"
#include "retained_embeds.hpp"

namespace pelkxl_writer::emit {

namespace {

namespace xp = base::xml_pull;

constexpr std::string_view kDrawingMain = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view kDrawingMainStrict = "http://purl.oclc.org/ooxml/drawingml/main";
constexpr std::string_view kRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kRelationshipsStrict = "http://purl.oclc.org/ooxml/officeDocument/relationships";
constexpr std::string_view kSpreadsheetDrawing =
    "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
constexpr std::string_view kSpreadsheetDrawingStrict = "http://purl.oclc.org/ooxml/drawingml/spreadsheetDrawing";

bool is_drawing_main(std::string_view uri) { return uri == kDrawingMain || uri == kDrawingMainStrict; }
bool is_relationships(std::string_view uri) { return uri == kRelationships || uri == kRelationshipsStrict; }

// A blip fill sits inside a drawing part whose root binds a, r and xdr; a
// prefix the fragment leaves undeclared takes that binding.
std::string_view part_binding(std::string_view prefix) {
    if (prefix == "a") return kDrawingMain;
    if (prefix == "r") return kRelationships;
    if (prefix == "xdr") return kSpreadsheetDrawing;
    return {};
}

enum class Fragment : std::uint8_t { BlipFill, TextBody };

// What a walk found at one r:embed attribute.
struct Embed {
    std::string value;         // normalised
    std::size_t raw_start = 0;  // offset of the raw value in the fragment
    std::size_t raw_size = 0;
};

// Where an element sits, for the text body's child checks.
enum class Parent : std::uint8_t { Other, Paragraph, PictureBullet };

// Walks one fragment with the pull reader, checks it and hands every r:embed
// to `on_embed`.
class FragmentWalk {
public:
    FragmentWalk(std::string_view xml, Fragment kind) : xml_(xml), kind_(kind) {}

    template <typename OnEmbed>
    std::expected<void, std::string> run(OnEmbed&& on_embed) {
        xp::Options options;
        options.namespaces = true;
        options.max_depth = drawings::text_body::kMaxRetainedDepth;
        xp::Reader reader(xml_, options);
        bool root_seen = false;
        std::vector<Parent> parents;
        while (true) {
            auto ev = reader.next();
            if (!ev) return std::unexpected(fmt::format("{} is not well-formed XML: {}", what(), ev.error().message));
            switch (ev->kind) {
            case xp::EventKind::Eof:
                if (reader.depth() != 0)
                    return std::unexpected(fmt::format("{} is not well-formed XML: unclosed element", what()));
                if (!root_seen)
                    return std::unexpected(std::string(kind_ == Fragment::TextBody ? "missing DrawingML txBody"
                                                                                   : "blip fill holds no element"));
                return {};
            case xp::EventKind::Decl:
            case xp::EventKind::PI:
            case xp::EventKind::DocType:
                return std::unexpected(fmt::format(
                    "{} must not hold declarations, document types or processing instructions", what()));
            case xp::EventKind::Text:
            case xp::EventKind::CData:
            case xp::EventKind::GeneralRef:
                if (reader.depth() == 0 && !white(*ev))
                    return std::unexpected(fmt::format("{} holds text outside its element", what()));
                break;
            case xp::EventKind::Comment:
            case xp::EventKind::End:
                if (ev->is_end()) parents.pop_back();
                break;
            case xp::EventKind::Start:
            case xp::EventKind::Empty: {
                const bool root = reader.depth() == (ev->is_start() ? 1 : 0);
                if (root && root_seen)
                    return std::unexpected(kind_ == Fragment::TextBody
                                               ? std::string("retained text body must hold exactly one txBody")
                                               : std::string("blip fill must hold exactly one element"));
                const auto element = reader.resolve_element(ev->name());
                if (element.binding == xp::Binding::Unknown && kind_ == Fragment::TextBody)
                    return std::unexpected(undeclared(element.prefix));
                if (root && kind_ == Fragment::TextBody && element.local != "txBody")
                    return std::unexpected(std::string("expected DrawingML txBody"));
                root_seen = true;
                const std::string_view uri =
                    element.binding == xp::Binding::Bound ? element.uri : part_binding(element.prefix);
                const Parent parent = parents.empty() ? Parent::Other : parents.back();
                if (auto checked = check_child(parent, uri, element.local); !checked) return checked;
                if (auto attrs = attributes(reader, *ev, on_embed); !attrs) return attrs;
                if (ev->is_start())
                    parents.push_back(!is_drawing_main(uri) ? Parent::Other
                                      : element.local == "p"      ? Parent::Paragraph
                                      : element.local == "buBlip" ? Parent::PictureBullet
                                                                  : Parent::Other);
                break;
            }
            }
        }
    }

private:
    std::string_view what() const { return kind_ == Fragment::TextBody ? "retained text body" : "blip fill"; }

    static bool white(const xp::Event& ev) {
        if (ev.kind != xp::EventKind::Text) return false;
        for (const char c : ev.content)
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
        return true;
    }

    std::string undeclared(std::string_view prefix) const {
        return fmt::format("{} uses the undeclared prefix {}", what(), base::debug_quoted(prefix));
    }

    std::expected<void, std::string> check_child(Parent parent, std::string_view uri, std::string_view local) const {
        if (kind_ != Fragment::TextBody || parent == Parent::Other) return {};
        if (parent == Parent::PictureBullet) {
            if (is_drawing_main(uri) && local == "blip") return {};
            return std::unexpected(fmt::format("unsupported DrawingML buBlip child {}", local));
        }
        static constexpr std::string_view kParagraphChildren[] = {"pPr", "r", "br", "fld", "endParaRPr"};
        if (is_drawing_main(uri))
            for (const auto name : kParagraphChildren)
                if (name == local) return {};
        // Office Math and the alternate content around it are kept as they stand.
        if (local == "m" || local == "AlternateContent") return {};
        return std::unexpected(fmt::format("unsupported DrawingML p child {}", local));
    }

    template <typename OnEmbed>
    std::expected<void, std::string> attributes(const xp::Reader& reader, const xp::Event& ev, OnEmbed& on_embed) {
        auto attrs = ev.attributes();
        std::expected<xp::Attribute, xp::Error> item;
        while (attrs.next(item)) {
            if (!item) return std::unexpected(fmt::format("{} has a malformed attribute: {}", what(), item.error().message));
            const auto name = xp::split_qname(item->name);
            if (name.has_prefix && name.prefix == "xmlns") {
                if (name.local == "xdr" && kind_ == Fragment::BlipFill) {
                    auto value = item->value();
                    if (!value) return std::unexpected(fmt::format("{} has a malformed attribute: {}", what(), value.error().message));
                    if (*value != kSpreadsheetDrawing && *value != kSpreadsheetDrawingStrict)
                        return std::unexpected(std::string("blip fill rebinds the xdr prefix to another namespace"));
                }
                continue;
            }
            if (!name.has_prefix) continue;
            const auto resolved = reader.resolve_attribute(item->name);
            std::string_view uri;
            if (resolved.binding == xp::Binding::Bound) {
                uri = resolved.uri;
            } else if (resolved.binding == xp::Binding::Unknown) {
                if (kind_ == Fragment::TextBody) return std::unexpected(undeclared(resolved.prefix));
                uri = part_binding(resolved.prefix);
            }
            if (!is_relationships(uri) || resolved.local != "embed") continue;
            auto value = item->value();
            if (!value) return std::unexpected(fmt::format("{} has a malformed attribute: {}", what(), value.error().message));
            Embed embed{std::move(*value), item->value_position, item->raw_value.size()};
            if (auto done = on_embed(std::move(embed)); !done) return done;
        }
        return {};
    }

    std::string_view xml_;
    Fragment kind_;
};

// Copies the fragment with the raw values of the given embeds replaced.
struct Rewriter {
    std::string_view xml;
    std::string out{};
    std::size_t copied = 0;
    void replace(std::size_t start, std::size_t size, std::string_view id) {
        out.append(xml.substr(copied, start - copied));
        out += xml_escape::markup_attr(id);
        copied = start + size;
    }
    std::string finish() {
        out.append(xml.substr(copied));
        return std::move(out);
    }
};

}  // namespace

namespace drawingml_fragment {

void push_no_fill(std::string& out) { out += "<a:noFill/>"; }

std::expected<std::string, std::string> blip_fill_text(std::vector<std::uint8_t> bytes) {
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!base::utf8::valid(view)) return std::unexpected(std::string("blip fill is not UTF-8"));
    return std::string(view);
}

std::expected<std::string, std::string> bind_blip_embed(std::string_view fragment, std::string_view id) {
    Rewriter rewriter{fragment};
    bool bound = false;
    FragmentWalk walk(fragment, Fragment::BlipFill);
    auto walked = walk.run([&](Embed embed) -> std::expected<void, std::string> {
        rewriter.replace(embed.raw_start, embed.raw_size, id);
        bound = true;
        return {};
    });
    if (!walked) return std::unexpected(std::move(walked.error()));
    if (!bound) return std::unexpected(std::string("blip fill has no r:embed to bind"));
    const std::string text = rewriter.finish();
    return blip_fill_text(std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace drawingml_fragment

namespace drawings::text_body {

std::expected<std::vector<RetainedEmbed>, std::string> scan_retained_text_body(std::string_view xml) {
    std::vector<RetainedEmbed> embeds;
    FragmentWalk walk(xml, Fragment::TextBody);
    auto walked = walk.run([&](Embed embed) -> std::expected<void, std::string> {
        embeds.push_back({std::move(embed.value), embed.raw_start, embed.raw_size});
        return {};
    });
    if (!walked) return std::unexpected(std::move(walked.error()));
    return embeds;
}

std::expected<std::string, std::string> rebind_embeds(std::string_view xml, const std::vector<RetainedEmbed>& embeds,
                                                      const std::map<std::string, std::string>& ids) {
    Rewriter rewriter{xml};
    rewriter.out.reserve(xml.size() + 16);
    for (const auto& embed : embeds) {
        const auto found = ids.find(embed.reference);
        if (found == ids.end()) return std::unexpected(std::string("missing retained text image binding"));
        rewriter.replace(embed.start, embed.size, found->second);
    }
    return rewriter.finish();
}

std::expected<std::vector<std::string>, std::string> validate_retained_text_body(std::string_view xml) {
    auto embeds = scan_retained_text_body(xml);
    if (!embeds) return std::unexpected(std::move(embeds.error()));
    std::vector<std::string> references;
    references.reserve(embeds->size());
    for (auto& embed : *embeds) references.push_back(std::move(embed.reference));
    return references;
}

std::expected<std::string, std::string> bind_retained_text_body(std::string_view xml,
                                                                const std::map<std::string, std::string>& ids) {
    const auto embeds = scan_retained_text_body(xml);
    if (!embeds) return std::unexpected(embeds.error());
    return rebind_embeds(xml, *embeds, ids);
}

std::expected<TextXmlNode, std::string> parse_text_xml(std::string_view xml) {
    xp::Options options;
    options.namespaces = true;
    options.max_depth = kMaxRetainedDepth;
    xp::Reader reader(xml, options);
    TextXmlNode root;
    bool root_seen = false;
    std::vector<TextXmlNode*> open;
    std::array<char, 4> scratch{};
    while (true) {
        auto ev = reader.next();
        if (!ev) return std::unexpected(fmt::format("DrawingML text is not well-formed XML: {}", ev.error().message));
        switch (ev->kind) {
        case xp::EventKind::Eof:
            if (!root_seen) return std::unexpected(std::string("DrawingML text holds no element"));
            if (!open.empty()) return std::unexpected(std::string("DrawingML text is not well-formed XML: unclosed element"));
            return root;
        case xp::EventKind::Text:
        case xp::EventKind::CData:
            if (!open.empty()) open.back()->text += ev->content;
            break;
        case xp::EventKind::GeneralRef: {
            auto text = xp::resolve_reference(ev->content, scratch);
            if (!text) return std::unexpected(fmt::format("DrawingML text is not well-formed XML: {}", text.error().message));
            if (!open.empty()) open.back()->text += *text;
            break;
        }
        case xp::EventKind::End:
            open.pop_back();
            break;
        case xp::EventKind::Start:
        case xp::EventKind::Empty: {
            TextXmlNode* node;
            if (open.empty()) {
                if (root_seen) return std::unexpected(std::string("DrawingML text must hold exactly one element"));
                root_seen = true;
                node = &root;
            } else {
                node = &open.back()->children.emplace_back();
            }
            const auto element = reader.resolve_element(ev->name());
            node->name = std::string(element.local);
            if (element.binding == xp::Binding::Bound) node->namespace_uri = std::string(element.uri);
            auto attrs = ev->attributes();
            std::expected<xp::Attribute, xp::Error> item;
            while (attrs.next(item)) {
                if (!item) return std::unexpected(fmt::format("DrawingML text has a malformed attribute: {}", item.error().message));
                if (item->name == "xmlns" || item->prefix() == "xmlns") continue;
                auto value = item->value();
                if (!value) return std::unexpected(fmt::format("DrawingML text has a malformed attribute: {}", value.error().message));
                node->attributes.emplace_back(std::string(item->name), std::move(*value));
            }
            if (ev->is_start()) open.push_back(node);
            break;
        }
        default:
            break;
        }
    }
}

}  // namespace drawings::text_body

}  // namespace pelkxl_writer::emit
