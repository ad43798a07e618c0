// Guarded reading of relationships parts. "safe" means well-formed; see the
// header for what a caller that follows a target must add.
#include <array>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "grammar_chars.hpp"
#include "normalize.hpp"
#include "pelkxl_rels/package_guard.hpp"

namespace pelkxl_rels::package_guard {

namespace {

using K = PackageGuardVerdict::Kind;

#define ECMA_REL "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
#define MS_REL "http://schemas.microsoft.com/office/"

constexpr std::string_view kHyperlinkType = ECMA_REL "hyperlink";
constexpr std::string_view kExternalLinkPathType = ECMA_REL "externalLinkPath";
constexpr std::string_view kMsExternalLinkPathPrefix = MS_REL "2006/relationships/xlExternalLinkPath/";

constexpr std::array<std::string_view, 2> kOptionalPackageTypes{
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
    ECMA_REL "extended-properties",
};
constexpr std::array<std::string_view, 5> kOptionalWorkbookTypes{
    ECMA_REL "sharedStrings", ECMA_REL "vbaProject", ECMA_REL "connections", ECMA_REL "externalLink",
    MS_REL "2006/relationships/vbaProject",
};
constexpr std::array<std::string_view, 4> kGuardedWorkbookTypes{
    ECMA_REL "theme",
    MS_REL "2017/10/relationships/person",
    "http://www.wps.cn/officeDocument/2020/cellImage",
    "http://www.wps.cn/officeDocument/2021/sharedlinks",
};
constexpr std::array<std::string_view, 3> kGuardedWorksheetTypes{
    ECMA_REL "drawing", ECMA_REL "vmlDrawing", MS_REL "2017/10/relationships/threadedComment",
};

constexpr std::array<std::string_view, 11> kRefusedSchemes{
    "data", "about", "mhtml", "shell", "chrome", "ms-word", "ms-excel", "vbscript", "javascript",
    "ms-officecmd", "ms-powerpoint",
};
constexpr std::array<std::string_view, 4> kNetworkSchemes{"ftp", "ftps", "http", "https"};

template <std::size_t N>
bool holds(const std::array<std::string_view, N>& list, std::string_view s) {
    for (auto x : list) {
        if (x == s) return true;
    }
    return false;
}

bool is_workbook(std::string_view normalised) {
    return normalised == "xl/workbook.xml" || normalised == "xl/workbook.bin";
}

bool is_worksheet(std::string_view normalised) {
    constexpr std::string_view prefix = "xl/worksheets/";
    if (!normalised.starts_with(prefix)) return false;
    const auto rest = normalised.substr(prefix.size());
    return !rest.empty() && rest.find('/') == std::string_view::npos;
}

// The set is keyed by std::string: look up through one reused buffer.
bool known_holds(const std::unordered_set<std::string>& known, std::string_view name) {
    thread_local std::string key;
    key.assign(name);
    return known.contains(key);
}

PackageGuardVerdict known_verdict(const std::unordered_set<std::string>& known, std::string_view path) {
    auto n = detail::normalize_part_name(path);
    if (!n) return K::UnsafeRelationshipTarget;
    return known_holds(known, n->view()) ? K::Safe : K::MissingRelationshipTarget;
}

PackageGuardVerdict internal_target(std::optional<std::string_view> source, std::string_view target,
                                    const std::unordered_set<std::string>& known) {
    if (target.starts_with("//") || target.find('\\') != std::string_view::npos) return K::UnsafeRelationshipTarget;
    if (detail::has_control(target)) return K::UnsafeRelationshipTarget;
    if (target == "/") return K::UnsafeRelationshipTarget;
    std::string path;
    if (target.starts_with('/')) {
        path = target.substr(1);
    } else if (target.starts_with('#')) {
        if (!source) return K::UnsafeRelationshipTarget;
        return known_verdict(known, *source);
    } else {
        const std::size_t slash = source ? source->rfind('/') : std::string_view::npos;
        if (slash != std::string_view::npos && slash != 0) {
            path.reserve(slash + 1 + target.size());
            path.append(source->substr(0, slash)).append("/").append(target);
        } else {
            path = target;
        }
    }
    // Common case: no empty, "." or ".." segment, so the path is already joined.
    bool plain = !path.empty();
    for (std::size_t start = 0; plain;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view seg(path.data() + start,
                                   (slash == std::string::npos ? path.size() : slash) - start);
        if (seg.empty() || seg == "." || seg == "..") plain = false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (plain) return known_verdict(known, path);
    std::vector<std::string_view> kept;
    std::string_view rest(path);
    for (;;) {
        const std::size_t slash = rest.find('/');
        const auto seg = rest.substr(0, slash);
        if (seg == "..") {
            if (kept.empty()) return K::UnsafeRelationshipTarget;
            kept.pop_back();
        } else if (!seg.empty() && seg != ".") {
            kept.push_back(seg);
        }
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    std::string joined;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) joined += '/';
        joined += kept[i];
    }
    return known_verdict(known, joined);
}

PackageGuardVerdict external_path_verdict(std::string_view t, bool hyperlink) {
    if (t.empty()) return K::InvalidRelationship;
    if (t.starts_with('/')) t.remove_prefix(1);
    if (t.empty()) return K::InvalidRelationship;
    if (hyperlink) {
        if (t.ends_with('/')) t.remove_suffix(1);
        if (t.empty()) return K::InvalidRelationship;
    }
    if (t.starts_with('/')) return K::InvalidRelationship;
    for (;;) {
        const std::size_t slash = t.find('/');
        const auto seg = t.substr(0, slash);
        if (seg.empty()) return K::InvalidRelationship;
        if (hyperlink && seg.size() == 2 && seg[1] == ':' && base::ascii::is_alpha(seg[0])) {
            return K::InvalidRelationship;
        }
        if (slash == std::string_view::npos) break;
        t.remove_prefix(slash + 1);
    }
    return K::Safe;
}

PackageGuardVerdict external_reference_verdict(std::string_view t, bool hyperlink) {
    if (t.size() >= 3 && t[1] == ':' && t[2] == '/' && base::ascii::is_alpha(t[0])) return K::InvalidRelationship;
    const std::size_t colon = t.find(':');
    if (colon == std::string_view::npos) return external_path_verdict(t, hyperlink);
    if (colon == 0) return K::InvalidRelationship;
    const auto scheme = t.substr(0, colon);
    if (hyperlink && scheme.find('/') != std::string_view::npos) return external_path_verdict(t, true);
    if (!base::ascii::is_alpha(scheme[0])) return K::InvalidRelationship;
    for (char c : scheme) {
        if (!base::ascii::is_alnum(c) && c != '+' && c != '-' && c != '.') return K::InvalidRelationship;
    }
    const std::string lower = base::ascii::to_lower(scheme);
    if (holds(kRefusedSchemes, lower)) return K::UnsafeExternalRelationshipTarget;
    const auto rest = t.substr(colon + 1);
    if (rest.empty()) return K::InvalidRelationship;
    if (holds(kNetworkSchemes, lower)) {
        const bool malformed = hyperlink ? (!rest.starts_with('/') || rest == "/" || rest == "//")
                                         : (!rest.starts_with("//") || rest == "//");
        if (malformed) return K::InvalidRelationship;
    }
    return K::Safe;
}

PackageGuardVerdict guard_external_target(std::string_view target) {
    auto d = percent_decode_fully(target);
    if (!d) return K::InvalidRelationship;
    if (d->find('\\') != std::string::npos || detail::has_control(*d)) return K::InvalidRelationship;
    return external_reference_verdict(*d, false);
}

std::string percent_decode_lossy(std::string_view text) {
    return base::utf8::lossy(*percent_decode(text, false));
}

PackageGuardVerdict hyperlink_verdict(std::string_view target) {
    std::string t(target);
    if (t.find('%') != std::string::npos) {
        t = percent_decode_lossy(t);
        for (int passes = 1; detail::has_percent_escape(t); ++passes) {
            if (passes == 16) return K::InvalidRelationship;
            t = percent_decode_lossy(t);
        }
    }
    std::string cleaned;
    cleaned.reserve(t.size());
    for (char c : t) {
        if (c == '\t' || c == '\n' || c == '\r') continue;
        cleaned += c == '\\' ? '/' : c;
    }
    if (detail::has_control(cleaned)) return K::InvalidRelationship;
    return external_reference_verdict(cleaned, true);
}

}  // namespace

PackageGuardVerdict guard_relationship_target(std::optional<std::string_view> source, std::string_view target,
                                              std::string_view target_mode,
                                              const std::unordered_set<std::string>& known) {
    if (target_mode == "External") return guard_external_target(target);
    if (target_mode == "Internal") return internal_target(source, target, known);
    return K::InvalidRelationship;
}

PackageGuardVerdict guard_external_workbook_target(std::string_view relationship_type, std::string_view target) {
    const bool link_type =
        relationship_type == kExternalLinkPathType || relationship_type.starts_with(kMsExternalLinkPathPrefix);
    if (link_type && target.find('\\') != std::string_view::npos &&
        base::ascii::starts_with_ignore_case(target, "file:")) {
        std::string slashed(target);
        for (char& c : slashed) {
            if (c == '\\') c = '/';
        }
        return guard_external_target(slashed);
    }
    return guard_external_target(target);
}

bool is_optional_missing_relationship_target(std::optional<std::string_view> source,
                                             std::string_view relationship_type, std::string_view target_mode,
                                             const PackageGuardVerdict& verdict) {
    if (verdict != K::MissingRelationshipTarget || target_mode != "Internal") return false;
    if (!source) return holds(kOptionalPackageTypes, relationship_type);
    auto n = detail::normalize_part_name(*source);
    return n && is_workbook(n->view()) && holds(kOptionalWorkbookTypes, relationship_type);
}

std::expected<RelsGraph, PackageGuardVerdict> parse_guarded_relationships(
    std::string_view xml, std::optional<std::string_view> source, const std::unordered_set<std::string>& known) {
    std::optional<MaybeBorrowed> normalised_source;
    if (source) {
        normalised_source = detail::normalize_part_name(*source);
        if (!normalised_source) return std::unexpected(K::UnsafePartPath);
        if (!known_holds(known, normalised_source->view())) return std::unexpected(K::MissingRelationshipSource);
    }
    // Derived part names: every folder of every known name, each distinct
    // folder looked up in the known set once.
    std::string folder;
    std::unordered_set<std::string_view> folders_seen;
    for (const auto& name : known) {
        for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
            if (!folders_seen.insert(std::string_view(name).substr(0, slash)).second) continue;
            folder.assign(name, 0, slash);
            if (known.contains(folder)) return std::unexpected(K::OpcM1_11DerivedPartName);
        }
    }
    auto graph = RelsGraph::parse(xml);
    if (!graph) return std::unexpected(K::InvalidRelationship);
    std::unordered_set<std::string_view> ids;
    ids.reserve(graph->rels().size());
    for (const auto& rel : graph->rels()) {
        if (rel.id.text().empty() || !ids.insert(rel.id.text()).second) return std::unexpected(K::InvalidRelationship);
        const bool external = rel.target_mode == TargetMode::External;
        const std::string_view mode = external ? "External" : "Internal";
        PackageGuardVerdict v = K::Safe;
        if (external && rel.rel_type == kHyperlinkType) v = hyperlink_verdict(rel.target);
        else if (external) v = guard_external_workbook_target(rel.rel_type, rel.target);
        else v = guard_relationship_target(source, rel.target, "Internal", known);
        if (v.is_safe() || is_optional_missing_relationship_target(source, rel.rel_type, mode, v)) continue;
        if (v == K::MissingRelationshipTarget && !external && normalised_source) {
            const auto s = normalised_source->view();
            if (is_workbook(s) && holds(kGuardedWorkbookTypes, rel.rel_type)) continue;
            if (is_worksheet(s) && holds(kGuardedWorksheetTypes, rel.rel_type)) continue;
        }
        return std::unexpected(v);
    }
    return std::move(*graph);
}

}  // namespace pelkxl_rels::package_guard
