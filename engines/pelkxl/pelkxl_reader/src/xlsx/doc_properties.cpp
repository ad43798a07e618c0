#include "pelkxl_reader/xlsx/doc_properties.hpp"

#include <array>

#include "base/utf8.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_reader/xlsx/attributes.hpp"

namespace pelkxl_reader::xlsx::worksheet_features::doc_properties {

namespace xml = base::xml_pull;
namespace attrs = attributes;
using models::ReaderError;

namespace {

constexpr std::string_view kCoreNs = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
constexpr std::string_view kDcNs = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kDcTermsNs = "http://purl.org/dc/terms/";
constexpr std::string_view kExtendedNs = "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";

constexpr std::array<std::string_view, 6> kDcNames = {"title", "subject", "creator", "description", "language", "identifier"};
constexpr std::array<std::string_view, 2> kDcTermsNames = {"created", "modified"};
constexpr std::array<std::string_view, 8> kCoreNames = {"keywords", "lastModifiedBy", "revision", "category",
                                                        "contentStatus", "lastPrinted", "version", "contentType"};

template <std::size_t N>
std::optional<std::string_view> among(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::string_view n : names)
        if (n == name) return n;
    return std::nullopt;
}

// The namespace a core property element of this name must be in.
std::optional<std::string_view> core_namespace(std::string_view local) {
    if (among(kDcNames, local)) return kDcNs;
    if (among(kDcTermsNames, local)) return kDcTermsNs;
    if (among(kCoreNames, local)) return kCoreNs;
    return std::nullopt;
}

std::string_view trim_custom(std::string_view s) {
    constexpr std::string_view kWhite = " \t\r\n";
    const std::size_t first = s.find_first_not_of(kWhite);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kWhite) - first + 1);
}

}  // namespace

std::optional<std::string_view> core_property_key(std::string_view local_name) {
    if (core_namespace(local_name)) {
        if (auto n = among(kDcNames, local_name)) return n;
        if (auto n = among(kDcTermsNames, local_name)) return n;
        return among(kCoreNames, local_name);
    }
    return std::nullopt;
}

std::optional<std::string_view> extended_property_key(std::string_view local_name) {
    if (local_name == "Application") return "application";
    if (local_name == "Company") return "company";
    if (local_name == "Manager") return "manager";
    return std::nullopt;
}

void parse_document_properties(std::string_view bytes, PropertyMap& map, KeyMapper mapper) {
    xml::Options options;
    options.namespaces = true;
    xml::Reader reader(bytes, options);
    enum class Mode { Core, Extended } mode = Mode::Core;
    std::size_t depth = 0;  // open elements
    std::optional<std::string_view> key;  // of the open property (depth 2)
    std::string value;
    bool dropped = false;
    std::array<char, 4> scratch{};
    for (;;) {
        auto ev = reader.next();
        if (!ev || ev->kind == xml::EventKind::Eof) return;
        const xml::Event& e = *ev;
        switch (e.kind) {
            case xml::EventKind::Start:
            case xml::EventKind::Empty: {
                if (depth == 0) {
                    const auto r = reader.resolve_element(e.name());
                    const std::string_view uri = r.binding == xml::Binding::Bound ? r.uri : std::string_view();
                    if (uri == kCoreNs && r.local == "coreProperties") mode = Mode::Core;
                    else if (uri == kExtendedNs && r.local == "Properties") mode = Mode::Extended;
                    else return;
                    if (e.is_empty()) return;
                    depth = 1;
                    break;
                }
                if (depth == 1 && e.is_start()) {
                    const auto r = reader.resolve_element(e.name());
                    const std::string_view uri = r.binding == xml::Binding::Bound ? r.uri : std::string_view();
                    const auto wanted = mode == Mode::Extended ? std::optional<std::string_view>(kExtendedNs) : core_namespace(r.local);
                    if (wanted && uri == *wanted) {
                        key = mapper(r.local);
                        value.clear();
                        dropped = false;
                    }
                }
                if (e.is_start()) ++depth;
                break;
            }
            case xml::EventKind::End:
                --depth;
                if (depth == 1 && key) {
                    const std::string_view trimmed = base::utf8::trim_white_space(value);
                    if (!dropped && !trimmed.empty() && !map.contains(*key)) map.emplace(std::string(*key), std::string(trimmed));
                    key.reset();
                }
                if (depth == 0) return;
                break;
            case xml::EventKind::Text:
            case xml::EventKind::CData:
                if (key && depth == 2) value += e.content;
                break;
            case xml::EventKind::GeneralRef:
                if (key && depth == 2) {
                    auto resolved = attrs::resolve_xml_entity(e.content, scratch);
                    if (resolved) value += *resolved;
                    else dropped = true;
                }
                break;
            default: break;
        }
    }
}

std::string_view custom_value_type(std::string_view local_name) {
    static constexpr std::array<std::string_view, 10> kInts = {"i1", "i2", "i4", "i8", "ui1", "ui2", "ui4", "ui8", "int", "uint"};
    static constexpr std::array<std::string_view, 4> kFloats = {"r4", "r8", "cy", "decimal"};
    if (among(kInts, local_name)) return "int";
    if (among(kFloats, local_name)) return "float";
    if (local_name == "date" || local_name == "filetime") return "datetime";
    if (local_name == "bool") return "bool";
    return "string";
}

std::expected<std::vector<models::CustomPropertyInfo>, ReaderError> parse_custom_properties(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    xml::Reader reader(bytes);
    std::vector<models::CustomPropertyInfo> out;
    std::optional<std::pair<std::string, std::string>> enclosing;  // start tag, name
    std::optional<models::CustomPropertyInfo> property;
    std::size_t property_start = 0;
    std::optional<std::string> link;
    std::size_t depth = 0;  // elements open inside the property
    std::optional<std::size_t> container;  // depth of an open array or vector
    std::optional<std::size_t> collecting;  // depth of the open value element
    bool had_value_element = false;
    std::vector<std::string> values;
    std::string text;
    std::array<char, 4> scratch{};

    auto begin_property = [&](const xml::Event& e) -> std::expected<void, ReaderError> {
        const std::size_t end = reader.position();
        const std::size_t lt = bytes.substr(0, end).rfind('<');
        if (lt == std::string_view::npos)
            return std::unexpected(ReaderError::xml("failed to locate docProps/custom.xml element start"));
        if (!enclosing) return std::unexpected(ReaderError::xml("docProps/custom.xml property has no enclosing root element"));
        const attrs::TagAttributes a(e);
        property.emplace();
        property->name = attrs::attribute_value(a, "name").value_or(std::string());
        link = attrs::attribute_value(a, "linkTarget");
        if (link) property->value_type = "link";
        property->fmtid = attrs::attribute_value(a, "fmtid");
        property->pid = attrs::attribute_u32(a, "pid");
        property_start = lt;
        depth = 0;
        container.reset();
        collecting.reset();
        had_value_element = false;
        values.clear();
        return {};
    };
    auto finish_property = [&] {
        models::CustomPropertyInfo& p = *property;
        if (p.value_type.empty()) p.value_type = "string";
        if (link) {
            p.value = *link;
        } else {
            for (std::size_t i = 0; i < values.size(); ++i) p.value += (i ? "|" : "") + values[i];
        }
        p.xml_fragment = enclosing->first;
        p.xml_fragment += bytes.substr(property_start, reader.position() - property_start);
        p.xml_fragment += "</" + enclosing->second + ">";
        out.push_back(std::move(p));
        property.reset();
    };

    for (;;) {
        auto ev = reader.next();
        if (!ev) return std::unexpected(ReaderError::xml("failed to parse docProps/custom.xml: " + ev.error().message));
        const xml::Event& e = *ev;
        switch (e.kind) {
            case xml::EventKind::Start:
            case xml::EventKind::Empty: {
                const std::string_view local = e.local_name();
                if (!property) {
                    if (local == "property") {
                        if (auto ok = begin_property(e); !ok) return std::unexpected(std::move(ok.error()));
                        if (e.is_empty()) finish_property();
                    } else if (e.is_start()) {
                        enclosing.emplace("<" + std::string(e.content) + ">", std::string(e.name()));
                    }
                    break;
                }
                if (depth == 0 && !had_value_element) {
                    had_value_element = true;
                    property->value_element = std::string(local);
                    if (property->value_type != "link") property->value_type = std::string(custom_value_type(local));
                    if (local == "array" || local == "vector") {
                        if (e.is_start()) container = depth + 1;
                    } else {
                        collecting = depth + 1;
                        text.clear();
                        if (e.is_empty()) {
                            values.push_back({});
                            collecting.reset();
                        }
                    }
                } else if (container && !collecting && local != "variant" && local != "array" && local != "vector") {
                    collecting = depth + 1;
                    text.clear();
                    if (e.is_empty()) {
                        values.push_back({});
                        collecting.reset();
                    }
                }
                if (e.is_start()) ++depth;
                break;
            }
            case xml::EventKind::End: {
                if (!property) {
                    if (e.local_name() == "property")
                        return std::unexpected(ReaderError::xml("docProps/custom.xml property end without start"));
                    break;
                }
                if (depth == 0) {  // the property's own end tag
                    finish_property();
                    break;
                }
                if (collecting && *collecting == depth) {
                    values.emplace_back(trim_custom(text));
                    collecting.reset();
                }
                if (container && *container == depth) container.reset();
                --depth;
                break;
            }
            case xml::EventKind::Text:
            case xml::EventKind::CData:
                if (property && collecting) text += e.content;
                break;
            case xml::EventKind::GeneralRef:
                if (property && collecting) {
                    auto resolved = attrs::resolve_xml_entity(e.content, scratch);
                    if (!resolved) return std::unexpected(ReaderError::xml("custom property text: " + resolved.error().message));
                    text += *resolved;
                }
                break;
            case xml::EventKind::Eof: return out;
            default: break;
        }
    }
}

}  // namespace pelkxl_reader::xlsx::worksheet_features::doc_properties
