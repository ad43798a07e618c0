#include "pelk/convert_variant.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <unordered_set>
#include <utility>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "base/xml_pull.hpp"
#include "pelk/detect.hpp"
#include "pelkxl_rels/package_guard.hpp"

namespace pelk::exec::convert_variant {
namespace {

namespace zip = base::zip;
namespace xml = base::xml_pull;
using base::ascii::equals_ignore_case;

bool starts_with_ignore_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equals_ignore_case(text.substr(0, prefix.size()), prefix);
}

bool is_bookkeeping(std::string_view normalized) {
    return normalized == "[content_types].xml" || normalized == "_rels/.rels";
}

bool callback_attribute(std::string_view local) {
    if (local == "loadImage") return true;
    auto led = [&](std::string_view lead) {
        return local.size() > lead.size() && local.starts_with(lead) && local[lead.size()] >= 'A' &&
               local[lead.size()] <= 'Z';
    };
    return led("on") || led("get");
}

// Whether the custom UI part's markup names a callback; none when unreadable.
std::optional<bool> names_callbacks(std::string_view text) {
    xml::Reader reader(text);
    bool found = false;
    for (;;) {
        auto ev = reader.next();
        if (!ev) return std::nullopt;
        if (ev->kind == xml::EventKind::Eof) return found;
        if (found || !(ev->is_start() || ev->is_empty())) continue;
        for (auto attr : ev->attributes(false))
            if (attr && callback_attribute(attr->local_name())) found = true;
    }
}

bool names_macro(std::string_view text) {
    for (std::string_view needle : {"ppaction://macro", "MACROBUTTON", "FmlaMacro", "fmlaMacro", "macroName="})
        if (text.find(needle) != std::string_view::npos) return true;
    // A blank, then macro=" and a value that does not end at once.
    constexpr std::string_view kMacroAttr = "macro=\"";
    for (std::size_t at = text.find(kMacroAttr); at != std::string_view::npos; at = text.find(kMacroAttr, at + 1)) {
        const std::size_t next = at + kMacroAttr.size();
        if (at > 0 && text[at - 1] == ' ' && next < text.size() && text[next] != '"') return true;
    }
    return false;
}

// The UTF-8 text of an entry read under the package budget into `buffer`;
// none when it cannot be read.
std::optional<std::string_view> entry_text(const zip::Archive& package, std::size_t index, base::Bytes& buffer) {
    const zip::Entry& e = package.entry(index);
    const pelkxl_rels::package_guard::ZipEntryMetadata one{e.name, e.uncompressed_size, e.compressed_size};
    if (!pelkxl_rels::package_guard::guard_zip_metadata_with_limits(std::span(&one, 1), detect::kSniffLimits).is_safe())
        return std::nullopt;
    auto reader = package.open_entry(index, detect::kSniffLimits.max_entry_bytes);
    if (!reader || !reader->read_all(buffer) || !base::utf8::valid(base::as_text(buffer))) return std::nullopt;
    return base::as_text(buffer);
}

}  // namespace

std::string_view family_name(Family f) {
    switch (f) {
    case Family::Docx: return "docx";
    case Family::Xlsx: return "xlsx";
    case Family::Pptx: return "pptx";
    }
    return "";
}

std::string_view plain_content_type(Family f) {
    switch (f) {
    case Family::Docx: return "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
    case Family::Xlsx: return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
    case Family::Pptx: return "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml";
    }
    return "";
}

std::string_view drop_code(DropClass c) {
    switch (c) {
    case DropClass::Macro: return "macro-part-dropped";
    case DropClass::Signature: return "signature-part-dropped";
    case DropClass::CustomUi: return "customui-part-dropped";
    case DropClass::Dependent: return "dependent-part-dropped";
    }
    return "";
}

std::string_view drop_reason(DropClass c) {
    switch (c) {
    case DropClass::Macro: return "it is part of the macro project";
    case DropClass::Signature: return "its signature no longer matches the retyped package";
    case DropClass::CustomUi: return "its ribbon callbacks name macros that are dropped";
    case DropClass::Dependent: return "only a dropped part referred to it";
    }
    return "";
}

std::optional<DropClass> classify_content_type(std::string_view content_type) {
    if (starts_with_ignore_case(content_type, "application/vnd.ms-office.vbaproject") ||
        equals_ignore_case(content_type, "application/vnd.ms-word.vbadata+xml"))
        return DropClass::Macro;
    if (starts_with_ignore_case(content_type, "application/vnd.openxmlformats-package.digital-signature-"))
        return DropClass::Signature;
    return std::nullopt;
}

std::optional<DropClass> classify_relationship_type(std::string_view type) {
    const std::string last = last_segment_lower(type);
    if (last == "vbaproject" || last == "wordvbadata" || last == "vbaprojectsignature" ||
        last == "vbaprojectsignaturev3" || last == "vbaprojectsignatureagile")
        return DropClass::Macro;
    if (type.find("/digital-signature/") != std::string_view::npos) return DropClass::Signature;
    return std::nullopt;
}

std::string Text::edited(std::string_view text, std::vector<Edit> edits) {
    std::ranges::stable_sort(edits, [](const Edit& a, const Edit& b) { return a.start < b.start; });
    std::string out;
    out.reserve(text.size());
    std::size_t cursor = 0;
    bool any = false;
    for (const Edit& e : edits) {
        if (e.start > e.end || e.end > text.size()) continue;
        if (any && e.start < cursor) continue;  // overlaps the previous range
        out.append(text.substr(cursor, e.start - cursor));
        out += e.replacement;
        cursor = e.end;
        any = true;
    }
    out.append(text.substr(cursor));
    return out;
}

std::string entry_name_of(const Plan& plan, std::string_view normalized) {
    if (auto it = plan.name_map.find(std::string(normalized)); it != plan.name_map.end())
        return plan.entry_names[it->second];
    return std::string(normalized);
}

std::vector<Warning> dropped_part_warnings(const Plan& plan) {
    std::vector<Warning> out;
    for (const auto& [name, cls] : plan.drops) {
        auto it = plan.name_map.find(name);
        if (it == plan.name_map.end()) continue;
        const std::string& written = plan.entry_names[it->second];
        out.push_back({std::string(drop_code(cls)), fmt::format("dropped {}: {}", written, drop_reason(cls)), written});
    }
    return out;
}

std::expected<std::optional<Plan>, EngineError> plan_variant_conversion(const zip::Archive& package,
                                                                        ContentTypes content_types,
                                                                        RelationshipSet package_relationships,
                                                                        std::string_view main_part,
                                                                        const Variant& variant) {
    Plan plan{package, package.comment(), {}, {}, std::move(content_types), {}, normalize_part_name(main_part), {},
              variant, {}};
    plan.entry_names.reserve(package.size());
    plan.name_map.reserve(package.size());
    for (const zip::Entry& e : package.entries()) {
        if (!e.name_is_utf8) return std::unexpected(EngineError::invalid_input("non-UTF-8 ZIP entry name"));
        plan.entry_names.push_back(e.name);
        if (!e.name.ends_with('/')) plan.name_map.try_emplace(normalize_part_name(e.name), e.index);
    }
    if (plan.entry_names.empty() || !plan.name_map.contains(plan.main_part)) return std::nullopt;
    plan.main_part_written = entry_name_of(plan, plan.main_part);

    plan.relationship_sets.push_back(std::move(package_relationships));
    for (const std::string& name : plan.entry_names) {
        if (!base::ascii::to_lower(name).ends_with(".rels") || equals_ignore_case(name, "_rels/.rels")) continue;
        auto text = read_part_text(package, name);
        if (!text) return std::unexpected(text.error());
        if (!*text) continue;
        auto set = read_relationships(name, std::move((*text)->text));
        if (!set) return std::unexpected(set.error());
        if (*set) plan.relationship_sets.push_back(std::move(**set));
    }

    if (variant.family == Family::Xlsx) {
        bool macro_sheet = false;
        for (const auto& [name, index] : plan.name_map) {
            const auto type = content_type_of(plan.content_types, name);
            if (!type) continue;
            const std::string lower = base::ascii::to_lower(*type);
            if (lower == "application/vnd.ms-excel.macrosheet+xml" || lower == "application/vnd.ms-excel.intlmacrosheet+xml")
                macro_sheet = true;
        }
        for (const RelationshipSet& set : plan.relationship_sets)
            for (const Relationship& rel : set.relationships) {
                const std::string last = last_segment_lower(rel.type);
                if (last == "xlmacrosheet" || last == "xlintlmacrosheet") macro_sheet = true;
            }
        if (macro_sheet)
            return std::unexpected(EngineError::unsupported(
                "the workbook has an Excel 4.0 macro sheet, which a plain xlsx cannot carry; it is not converted"));
    }

    for (const auto& [name, index] : plan.name_map)
        if (auto type = content_type_of(plan.content_types, name))
            if (auto cls = classify_content_type(*type)) plan.drops.try_emplace(name, *cls);

    std::set<std::string> custom_ui;
    for (const RelationshipSet& set : plan.relationship_sets)
        for (const Relationship& rel : set.relationships) {
            if (!rel.target || !plan.name_map.contains(*rel.target)) continue;
            if (auto cls = classify_relationship_type(rel.type)) plan.drops.try_emplace(*rel.target, *cls);
            if (variant.macro_enabled &&
                (rel.type.ends_with("/ui/extensibility") || rel.type.ends_with("/ui/userCustomization")))
                custom_ui.insert(*rel.target);
        }
    for (const std::string& candidate : custom_ui) {
        if (plan.drops.contains(candidate)) continue;
        auto text = read_part_text(package, entry_name_of(plan, candidate));
        if (!text || !*text) continue;
        if (names_callbacks((*text)->text).value_or(false)) plan.drops.try_emplace(candidate, DropClass::CustomUi);
    }

    // Dependents: a part that only dropped parts refer to is dropped too.
    // `refs` counts the references from the package relationships and from
    // parts that are kept; dropping a part takes its references away.
    std::unordered_map<std::string, std::vector<std::size_t>> sets_of;
    std::unordered_map<std::string, std::size_t> refs;
    for (std::size_t i = 0; i < plan.relationship_sets.size(); ++i) {
        const RelationshipSet& set = plan.relationship_sets[i];
        if (set.source) sets_of[*set.source].push_back(i);
        if (set.source && plan.drops.contains(*set.source)) continue;
        for (const Relationship& rel : set.relationships)
            if (rel.target) ++refs[*rel.target];
    }
    auto eligible = [&](const std::string& t) {
        return plan.name_map.contains(t) && !plan.drops.contains(t) && t != plan.main_part && !is_bookkeeping(t);
    };
    std::vector<std::string> work;
    for (const auto& [name, cls] : plan.drops) work.push_back(name);
    while (!work.empty()) {
        const std::string dropped = std::move(work.back());
        work.pop_back();
        auto sets = sets_of.find(dropped);
        if (sets == sets_of.end()) continue;
        for (std::size_t i : sets->second)
            for (const Relationship& rel : plan.relationship_sets[i].relationships) {
                if (!rel.target || !eligible(*rel.target) || refs[*rel.target] != 0) continue;
                plan.drops.try_emplace(*rel.target, DropClass::Dependent);
                // The new dropped part's own references no longer count.
                if (auto own = sets_of.find(*rel.target); own != sets_of.end())
                    for (std::size_t j : own->second)
                        for (const Relationship& r : plan.relationship_sets[j].relationships)
                            if (r.target && refs[*r.target] > 0) --refs[*r.target];
                work.push_back(*rel.target);
            }
    }

    for (std::string_view kept : {std::string_view(plan.main_part), std::string_view("[content_types].xml"),
                                  std::string_view("_rels/.rels")})
        if (plan.drops.contains(std::string(kept)))
            return std::unexpected(EngineError::invalid_input(fmt::format(
                "the package's {} would be dropped with the macro project", entry_name_of(plan, kept))));
    return plan;
}

std::expected<PlainPackage, EngineError> write_plain_package(const Plan& plan) {
    const zip::Archive& package = plan.package;
    std::unordered_set<std::string> skip;
    for (const auto& [name, cls] : plan.drops)
        if (auto it = plan.name_map.find(name); it != plan.name_map.end()) skip.insert(plan.entry_names[it->second]);
    std::unordered_map<std::string, std::string> edited_parts;  // name as written -> new text
    for (const RelationshipSet& set : plan.relationship_sets) {
        if (set.source && plan.drops.contains(*set.source)) {
            skip.insert(set.part_name);
            continue;
        }
        std::vector<Text::Edit> edits;
        for (const Relationship& rel : set.relationships)
            if (classify_relationship_type(rel.type) || (rel.target && plan.drops.contains(*rel.target)))
                edits.push_back({rel.start, rel.end, {}});
        if (!edits.empty()) edited_parts[set.part_name] = Text::edited(set.text, std::move(edits));
    }

    // [Content_Types].xml: the main part retyped, macro and signature types
    // and dropped parts' overrides removed.
    const std::string_view plain = plain_content_type(plan.variant.family);
    const ContentTypes& types = plan.content_types;
    auto types_text = read_part_text(package, "[Content_Types].xml");
    if (!types_text) return std::unexpected(types_text.error());
    if (!*types_text)
        return std::unexpected(EngineError::invalid_input(fmt::format("unreadable part {}: {}", "[Content_Types].xml", "absent")));
    const std::string& old_types = (*types_text)->text;
    std::vector<Text::Edit> type_edits;
    bool retyped = false;
    for (const ScannedElement& e : types.elements) {
        const std::string* type = e.attribute("ContentType");
        if (e.local_name == "Override") {
            const std::string* part = e.attribute("PartName");
            const std::string name = part ? normalize_part_name(*part) : std::string();
            if (part && name == plan.main_part) {
                type_edits.push_back({e.start, e.end,
                                      fmt::format("<{}Override PartName=\"{}\" ContentType=\"{}\"/>", types.prefix,
                                                  escape_attribute(*part), plain)});
                retyped = true;
            } else if ((type && classify_content_type(*type)) || (part && plan.drops.contains(name))) {
                type_edits.push_back({e.start, e.end, {}});
            }
        } else if (type && classify_content_type(*type)) {
            type_edits.push_back({e.start, e.end, {}});
        }
    }
    if (!retyped)
        type_edits.push_back({types.root_end, types.root_end,
                              fmt::format("<{}Override PartName=\"/{}\" ContentType=\"{}\"/>", types.prefix,
                                          escape_attribute(plan.main_part_written), plain)});
    std::string new_types = Text::edited(old_types, std::move(type_edits));
    auto check = read_content_types(new_types);
    if (!check) return std::unexpected(check.error());
    if (content_type_of(*check, plan.main_part) != plain)
        return std::unexpected(EngineError::internal(
            fmt::format("the plain package does not type {} as {}", plan.main_part_written, plain)));
    if ((*types_text)->bom_removed) new_types.insert(0, "\xEF\xBB\xBF");
    edited_parts[entry_name_of(plan, "[content_types].xml")] = std::move(new_types);

    PlainPackage out;
    out.warnings.push_back({"ooxml-variant-retyped",
                            fmt::format("converted a .{} package to a plain .{} package: its main part {} is retyped as {}",
                                        plan.variant.extension, family_name(plan.variant.family), plan.main_part_written,
                                        plain),
                            plan.main_part_written});
    for (Warning& w : dropped_part_warnings(plan)) out.warnings.push_back(std::move(w));
    if (plan.variant.macro_enabled) {
        std::size_t named = 0;
        base::Bytes buffer;
        for (std::size_t i = 0; i < plan.entry_names.size(); ++i) {
            const std::string& name = plan.entry_names[i];
            if (skip.contains(name)) continue;
            const std::string lower = base::ascii::to_lower(name);
            if (lower == "[content_types].xml" || !(lower.ends_with(".xml") || lower.ends_with(".vml"))) continue;
            auto text = entry_text(package, i, buffer);
            if (!text || !names_macro(*text)) continue;
            if (++named <= kMacroReferenceWarnings)
                out.warnings.push_back({"macro-reference-kept",
                                        fmt::format("{} still names a macro, which is not in the plain package", name), name});
        }
        if (named > kMacroReferenceWarnings)
            out.warnings.push_back({"macro-reference-kept",
                                    fmt::format("{} more parts still name a macro, which is not in the plain package",
                                                named - kMacroReferenceWarnings),
                                    std::nullopt});
    }

    zip::Writer writer;
    writer.reserve(static_cast<std::size_t>(package.central_directory_end() - package.prefix_size()) + 4096);
    if (auto r = writer.set_comment(plan.comment); !r)
        return std::unexpected(EngineError::internal(fmt::format("zip comment: {}", r.error().message)));
    for (std::size_t i = 0; i < plan.entry_names.size(); ++i) {
        const std::string& name = plan.entry_names[i];
        if (skip.contains(name)) continue;
        if (auto it = edited_parts.find(name); it != edited_parts.end()) {
            const zip::Entry& e = package.entry(i);
            zip::NewEntry entry;
            entry.name = name;
            entry.method = e.method() == zip::Method::Stored ? zip::Method::Stored : zip::Method::Deflated;
            entry.modified = e.modified().valid() ? e.modified() : zip::DosDateTime::epoch();
            if (auto mode = e.unix_mode()) entry.unix_mode = *mode;
            if (auto r = writer.add(entry, base::as_bytes(it->second)); !r)
                return std::unexpected(EngineError::internal(fmt::format("writing {}: {}", name, r.error().message)));
            continue;
        }
        if (auto r = writer.copy_raw(package, i); !r)
            return std::unexpected(EngineError::internal(fmt::format("copying ZIP entry {}: {}", name, r.error().message)));
    }
    if (auto r = writer.finish(); !r)
        return std::unexpected(EngineError::internal(fmt::format("finishing the package: {}", r.error().message)));
    out.bytes = writer.take_bytes();
    return out;
}

}  // namespace pelk::exec::convert_variant
