#include "pelk/package_parts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/ascii.hpp"
#include "pelk/detect.hpp"
#include "pelkxl_package/path.hpp"
#include "pelkxl_rels/rels.hpp"

namespace pelk::exec::convert_variant {
namespace {

namespace xml = base::xml_pull;

bool is_rels_root(std::string_view name) { return base::ascii::equals_ignore_case(name, "_rels/.rels"); }

}  // namespace

std::expected<std::optional<PartText>, EngineError> read_part_text(const base::zip::Archive& package,
                                                                   std::string_view part_name) {
    auto text = detect::read_member_text(package, part_name, detect::kSniffLimits);
    if (!text) return std::unexpected(EngineError::invalid_input(fmt::format("unreadable part {}: {}", part_name, text.error().code())));
    if (!*text) return std::nullopt;
    PartText out{std::move(**text), false};
    if (out.text.starts_with("\xEF\xBB\xBF")) {
        out.text.erase(0, 3);
        out.bom_removed = true;
    }
    return out;
}

std::string normalize_part_name(std::string_view name) {
    const std::size_t lead = name.find_first_not_of('/');
    return base::ascii::to_lower(lead == std::string_view::npos ? std::string_view() : name.substr(lead));
}

std::vector<ScannedAttribute> scan_attributes(const xml::Event& tag) {
    std::vector<ScannedAttribute> out;
    for (auto attr : tag.attributes(false)) {
        if (!attr) continue;
        auto value = attr->value();
        out.push_back({std::string(attr->local_name()), value ? std::move(*value) : std::string()});
    }
    return out;
}

const std::string* ScannedElement::attribute(std::string_view local) const {
    for (const ScannedAttribute& a : attributes)
        if (a.local_name == local) return &a.value;
    return nullptr;
}

std::expected<ElementScan, std::string> scan_elements(std::string_view text, std::string_view first,
                                                      std::string_view second) {
    ElementScan out;
    xml::Reader reader(text);
    std::size_t depth = 0;
    bool root_seen = false;
    bool top_level_seen = false;
    std::vector<std::pair<std::size_t, std::size_t>> open;  // depth of a recorded start tag, its index
    auto wanted = [&](std::string_view local) { return local == first || (!second.empty() && local == second); };
    for (;;) {
        auto ev = reader.next();
        if (!ev) return std::unexpected(ev.error().message);
        if (ev->kind == xml::EventKind::Eof) break;
        if (ev->is_start() || ev->is_empty()) {
            if (depth == 0) {
                // The reader lets a second top-level element through.
                if (top_level_seen) return std::unexpected(std::string("more than one root element"));
                top_level_seen = true;
            }
            if (ev->is_start()) ++depth;
            const std::string_view local = ev->local_name();
            if (!wanted(local)) continue;
            out.elements.push_back({std::string(local), std::string(ev->name()), scan_attributes(*ev), ev->start,
                                    ev->is_empty() ? ev->end : ev->start});
            if (ev->is_start()) open.emplace_back(depth, out.elements.size() - 1);
        } else if (ev->is_end()) {
            if (!open.empty() && open.back().first == depth) {
                out.elements[open.back().second].end = ev->end;
                open.pop_back();
            }
            if (depth > 0) --depth;
            if (depth == 0) {
                root_seen = true;
                out.root_end = ev->start;
            }
        }
    }
    if (!root_seen || depth != 0) return std::unexpected(std::string("missing or unclosed root element"));
    return out;
}

std::expected<ContentTypes, EngineError> read_content_types(std::string_view text) {
    auto scan = scan_elements(text, "Default", "Override");
    if (!scan)
        return std::unexpected(
            EngineError::invalid_input(fmt::format("invalid XML in {}: {}", "[Content_Types].xml", scan.error())));
    ContentTypes table;
    table.root_end = scan->root_end;
    table.elements = std::move(scan->elements);
    if (!table.elements.empty()) {
        const std::string& q = table.elements.front().qualified_name;
        const std::size_t colon = q.find(':');
        if (colon != std::string::npos) table.prefix = q.substr(0, colon + 1);
    }
    for (const ScannedElement& e : table.elements) {
        const std::string* type = e.attribute("ContentType");
        if (!type) continue;
        if (e.local_name == "Default") {
            if (const std::string* ext = e.attribute("Extension")) table.defaults.try_emplace(base::ascii::to_lower(*ext), *type);
        } else if (const std::string* part = e.attribute("PartName")) {
            table.overrides.try_emplace(normalize_part_name(*part), *type);
        }
    }
    return table;
}

std::optional<std::string> content_type_of(const ContentTypes& table, std::string_view normalized_part) {
    if (auto it = table.overrides.find(std::string(normalized_part)); it != table.overrides.end()) return it->second;
    const std::size_t slash = normalized_part.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? normalized_part : normalized_part.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    if (auto it = table.defaults.find(std::string(last.substr(dot + 1))); it != table.defaults.end()) return it->second;
    return std::nullopt;
}

std::expected<std::optional<RelationshipSet>, EngineError> read_relationships(std::string_view part_name,
                                                                              std::string text) {
    RelationshipSet set;
    set.part_name = std::string(part_name);
    if (!is_rels_root(part_name)) {
        auto source = pelkxl_package::path::relationship_source_part(part_name);
        if (!source) return std::nullopt;
        set.source = normalize_part_name(*source);
    }
    auto scan = scan_elements(text, "Relationship");
    if (!scan)
        return std::unexpected(EngineError::invalid_input(fmt::format("invalid XML in {}: {}", part_name, scan.error())));
    std::string folder;
    if (set.source) {
        const std::size_t slash = set.source->rfind('/');
        if (slash != std::string::npos) folder = set.source->substr(0, slash + 1);
    }
    set.relationships.reserve(scan->elements.size());
    for (const ScannedElement& e : scan->elements) {
        Relationship rel;
        rel.start = e.start;
        rel.end = e.end;
        if (const std::string* type = e.attribute("Type")) rel.type = *type;
        const std::string* mode = e.attribute("TargetMode");
        if (mode && base::ascii::equals_ignore_case(*mode, "External")) {
            rel.external = true;
        } else if (const std::string* raw = e.attribute("Target")) {
            std::string target = *raw;
            std::ranges::replace(target, '\\', '/');
            if (const std::size_t hash = target.find('#'); hash != std::string::npos) target.resize(hash);
            if (!target.empty()) {
                const bool from_root = target.starts_with('/') || target.starts_with("xl/");
                std::string resolved = base::ascii::to_lower(pelkxl_rels::resolve_target(from_root ? "" : folder, target));
                if (!resolved.empty()) rel.target = std::move(resolved);
            }
        }
        set.relationships.push_back(std::move(rel));
    }
    set.text = std::move(text);
    return set;
}

std::string escape_attribute(std::string_view text) { return xml::escape(text, /*apostrophe=*/false); }

std::string last_segment_lower(std::string_view text) {
    const std::size_t slash = text.rfind('/');
    return base::ascii::to_lower(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

}  // namespace pelk::exec::convert_variant
