#include "pelkxl_rels/opc_compliance.hpp"

#include "base/ascii.hpp"
#include "base/xml_pull.hpp"
#include "normalize.hpp"
#include "pelkxl_rels/content_types.hpp"
#include "pelkxl_rels/opc_grammar/media_type.hpp"

namespace pelkxl_rels::opc_compliance {

namespace xp = base::xml_pull;
using Kind = PackageGuardVerdict::Kind;
using opc_grammar::GrammarErrorKind;

namespace {

std::unexpected<PackageGuardVerdict> refuse(Kind kind) { return std::unexpected(PackageGuardVerdict(kind)); }

bool is_xml_space(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// One `Default` or `Override` element; appends its pair or gives the verdict.
std::optional<PackageGuardVerdict> read_declaration(const xp::Event& ev, bool is_default, ParsedContentTypes& out) {
    const std::string_view key_name = is_default ? "Extension" : "PartName";
    std::optional<std::string> key, type;
    for (const auto& a : ev.attributes(true)) {
        if (!a) return Kind::OpcInvalidXml;
        if (a->name != key_name && a->name != "ContentType") continue;
        auto value = a->value();
        if (!value) return Kind::OpcInvalidXml;
        (a->name == key_name ? key : type) = std::move(*value);
    }
    if (!key || key->empty() || !type) return Kind::OpcM1_13ContentType;
    if (auto mt = opc_grammar::MediaType::parse(*type); !mt) {
        switch (mt.error().kind) {
            case GrammarErrorKind::MediaTypeWhitespace: return Kind::OpcM1_14ContentTypeWhitespace;
            case GrammarErrorKind::MediaTypeComment: return Kind::OpcM1_15ContentTypeComment;
            default: return Kind::OpcM1_13ContentType;
        }
    }
    if (!is_default && key->front() != '/') return Kind::OpcM1_13ContentType;
    (is_default ? out.defaults : out.overrides).emplace_back(std::move(*key), std::move(*type));
    return std::nullopt;
}

// Every leading '/' removed, then normalised.
std::optional<MaybeBorrowed> override_key(std::string_view part_name) {
    std::size_t start = part_name.find_first_not_of('/');
    return detail::normalize_part_name(start == std::string_view::npos ? std::string_view() : part_name.substr(start));
}

}  // namespace

std::expected<ParsedContentTypes, PackageGuardVerdict> parse_content_types(base::ByteView xml) {
    xp::Options options;
    options.namespaces = true;
    xp::Reader reader(xml, options);
    ParsedContentTypes out;
    std::size_t depth = 0;
    bool root_seen = false;
    for (;;) {
        auto ev = reader.next();
        if (!ev) return refuse(Kind::OpcInvalidXml);
        switch (ev->kind) {
            case xp::EventKind::Start:
            case xp::EventKind::Empty: {
                const xp::Resolved name = reader.resolve_element(ev->name());
                if (name.binding != xp::Binding::Bound || name.uri != content_types::kContentTypesNamespace) {
                    return refuse(Kind::OpcInvalidXml);
                }
                if (depth == 0) {
                    if (root_seen || name.local != "Types") return refuse(Kind::OpcInvalidXml);
                    root_seen = true;
                    if (ev->is_start()) depth = 1;
                } else if (depth == 1) {
                    const bool is_default = name.local == "Default";
                    if (!is_default && name.local != "Override") return refuse(Kind::OpcInvalidXml);
                    if (auto verdict = read_declaration(*ev, is_default, out)) return std::unexpected(*verdict);
                    if (ev->is_start()) depth = 2;
                } else {
                    return refuse(Kind::OpcInvalidXml);
                }
                break;
            }
            case xp::EventKind::End:
                if (depth == 0) return refuse(Kind::OpcInvalidXml);
                --depth;
                break;
            case xp::EventKind::Text:
                for (char c : ev->content) {
                    if (!is_xml_space(c)) return refuse(Kind::OpcInvalidXml);
                }
                break;
            case xp::EventKind::CData:
            case xp::EventKind::GeneralRef:
                return refuse(Kind::OpcInvalidXml);
            case xp::EventKind::DocType:
                return refuse(Kind::OpcM1_18DtdProhibited);
            case xp::EventKind::Comment:
            case xp::EventKind::PI:
            case xp::EventKind::Decl:
                break;
            case xp::EventKind::Eof:
                if (depth != 0 || !root_seen) return refuse(Kind::OpcInvalidXml);
                return out;
        }
    }
}

std::expected<ContentTypeIndex, PackageGuardVerdict> ContentTypeIndex::create(const ParsedContentTypes& declarations) {
    ContentTypeIndex index;
    index.defaults_.reserve(declarations.defaults.size());
    index.overrides_.reserve(declarations.overrides.size());
    for (const auto& [ext, type] : declarations.defaults) {
        if (!index.defaults_.try_emplace(base::ascii::to_lower(ext), type).second) return refuse(Kind::OpcM1_13ContentType);
    }
    for (const auto& [name, type] : declarations.overrides) {
        auto key = override_key(name);
        if (!key) return refuse(Kind::OpcM1_13ContentType);
        if (!index.overrides_.try_emplace(std::move(*key).into_string(), type).second) {
            return refuse(Kind::OpcM1_13ContentType);
        }
    }
    return index;
}

std::optional<std::string_view> ContentTypeIndex::content_type(std::string_view part_name) const {
    auto key = override_key(part_name);
    if (!key) return std::nullopt;
    const std::string_view k = key->view();
    if (!overrides_.empty()) {
        if (auto it = overrides_.find(k); it != overrides_.end()) return it->second;
    }
    const std::size_t slash = k.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? k : k.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || defaults_.empty()) return std::nullopt;
    if (auto it = defaults_.find(last.substr(dot + 1)); it != defaults_.end()) return it->second;
    return std::nullopt;
}

}  // namespace pelkxl_rels::opc_compliance
