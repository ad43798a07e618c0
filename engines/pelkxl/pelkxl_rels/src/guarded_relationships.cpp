// Guarded reading of relationships parts. "safe" means well-formed; see the
// header for what a caller that follows a target must add.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "grammar_chars.hpp"
#include "normalize.hpp"
#include "view_set.hpp"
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

// A flat table of views into a set of distinct names: open addressing with
// the text's address, length and 32 bits of its hash in each slot.
class NameIndex {
public:
    explicit NameIndex(std::size_t count) : slots_(std::bit_ceil(count * 2 + 2)), mask_(slots_.size() - 1) {
        pending_.reserve(count);
    }

    // Queues a name that is not yet in the table; `build` inserts them all,
    // fetching slots ahead of their insertion.
    void add(std::string_view name) { pending_.push_back({name, detail::ViewSet::hash(name)}); }
    void build() {
        constexpr std::size_t kAhead = 16;
        for (std::size_t k = 0; k < pending_.size(); ++k) {
            if (k + kAhead < pending_.size()) __builtin_prefetch(&slots_[pending_[k + kAhead].hash & mask_], 1);
            const auto& [name, h] = pending_[k];
            std::size_t i = h & mask_;
            while (slots_[i].data != nullptr) i = (i + 1) & mask_;
            slots_[i] = Slot{name.data(), static_cast<std::uint32_t>(name.size()), static_cast<std::uint32_t>(h >> 32)};
        }
        pending_ = {};
    }

    void prefetch(std::size_t h) const { __builtin_prefetch(&slots_[h & mask_]); }
    // The text of the name in the hash's first slot, once that slot is near.
    void prefetch_name(std::size_t h) const {
        if (const char* data = slots_[h & mask_].data) __builtin_prefetch(data);
    }

    bool contains(std::string_view name, std::size_t h) const {
        const auto tag = static_cast<std::uint32_t>(h >> 32);
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.data == nullptr) return false;
            if (s.tag == tag && s.size == name.size() && std::memcmp(s.data, name.data(), name.size()) == 0) {
                return true;
            }
        }
    }

private:
    struct Slot {
        const char* data = nullptr;  // nullptr: empty slot (a name's data never is)
        std::uint32_t size = 0;
        std::uint32_t tag = 0;
    };
    struct Pending {
        std::string_view name;
        std::size_t hash;
    };
    std::vector<Slot> slots_;
    std::size_t mask_;
    std::vector<Pending> pending_;
};

// The known part names, looked up in the caller's set or, for many lookups,
// in a flat table of views into that set built once.
class KnownNames {
public:
    explicit KnownNames(const std::unordered_set<std::string>& known) : known_(known) {}

    // Builds the flat table; false when a folder of a known name is itself a
    // known name (a derived part name). Each distinct folder is looked up
    // once; a name in the same folder as the one before it has nothing new.
    bool index_and_check_folders() {
        index_.emplace(known_.size());
        bool indexed = true;  // every name's length fits the table's slots
        std::unordered_set<std::string_view> folders_seen;
        std::string folder;
        std::string_view last_folder;
        for (const auto& name : known_) {
            indexed = indexed && name.size() <= std::numeric_limits<std::uint32_t>::max();
            if (indexed) index_->add(name);
            const std::size_t last_slash = name.rfind('/');
            if (last_slash == std::string::npos) continue;
            const std::string_view whole(name.data(), last_slash);
            if (whole == last_folder) continue;
            for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
                if (!folders_seen.insert(std::string_view(name).substr(0, slash)).second) continue;
                folder.assign(name, 0, slash);
                if (known_.contains(folder)) {
                    index_.reset();  // lookups go to the set
                    return false;
                }
            }
            last_folder = whole;
        }
        if (indexed) index_->build();
        else index_.reset();
        return true;
    }

    bool holds(std::string_view name) const { return holds(name, detail::ViewSet::hash(name)); }
    bool holds(std::string_view name, std::size_t hash) const {
        if (index_) return index_->contains(name, hash);
        return known_holds(known_, name);
    }
    // The flat table, none when lookups go to the set. Fetching ahead goes
    // through this pointer, taken once: GCC 12 drops a prefetch reached
    // through the optional inside the loop.
    const NameIndex* index() const { return index_ ? &*index_ : nullptr; }

private:
    const std::unordered_set<std::string>& known_;
    std::optional<NameIndex> index_;
};

// Tells whether an id was seen before. Ids "rId<n>" written in their one
// canonical form (decimal, no sign, no leading zero, n small) are told apart
// by n alone, a bit each; every other id goes to a set of texts.
class IdSet {
public:
    explicit IdSet(std::size_t count) : count_(count), bits_((count * 4 + 1024) / 64 + 1) {}

    // False when an equal id is already present.
    bool insert(std::string_view id) {
        if (auto n = canonical_number(id); n && *n / 64 < bits_.size()) {
            std::uint64_t& word = bits_[*n / 64];
            const std::uint64_t bit = std::uint64_t{1} << (*n % 64);
            if (word & bit) return false;
            word |= bit;
            return true;
        }
        if (!others_) others_.emplace(count_);
        return others_->insert(id, detail::ViewSet::hash(id));
    }

private:
    static std::optional<std::size_t> canonical_number(std::string_view id) {
        if (id.size() < 4 || id.size() > 12 || !id.starts_with("rId")) return std::nullopt;
        const std::string_view digits = id.substr(3);
        if (digits[0] == '0' && digits.size() > 1) return std::nullopt;
        std::size_t n = 0;
        for (char c : digits) {
            if (!base::ascii::is_digit(c)) return std::nullopt;
            n = n * 10 + static_cast<std::size_t>(c - '0');
        }
        return n;
    }

    std::size_t count_;
    std::vector<std::uint64_t> bits_;
    std::optional<detail::ViewSet> others_;
};

// Bytes a part name in normal form may hold as they are: printable ASCII
// other than upper-case letters, '%', '\\' and ':'.
constexpr std::array<bool, 256> kPlainBytes = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x7F; ++c) t[c] = !(c >= 'A' && c <= 'Z') && c != '%' && c != '\\' && c != ':';
    return t;
}();

// Whether `text` is a relative part name that normalising leaves as it is:
// plain bytes in segments none of which is empty, "." or "..".
bool is_plain_relative(std::string_view text) {
    if (text.empty()) return false;
    std::size_t seg = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '/') {
            const std::size_t n = i - seg;
            if (n == 0 || (n <= 2 && text[seg] == '.' && (n == 1 || text[seg + 1] == '.'))) return false;
            seg = i + 1;
        } else if (!kPlainBytes[static_cast<unsigned char>(text[i])]) {
            return false;
        }
    }
    return true;
}

PackageGuardVerdict known_verdict(const KnownNames& known, std::string_view path) {
    auto n = detail::normalize_part_name(path);
    if (!n) return K::UnsafeRelationshipTarget;
    return known.holds(n->view()) ? K::Safe : K::MissingRelationshipTarget;
}

// The verdict on an internal target; `finish` judges the joined path (no
// empty, "." or ".." segment left) against the known names.
template <typename Finish>
PackageGuardVerdict internal_target(std::optional<std::string_view> source, std::string_view target,
                                    Finish&& finish) {
    if (target.starts_with("//") || target.find('\\') != std::string_view::npos) return K::UnsafeRelationshipTarget;
    if (detail::has_control(target)) return K::UnsafeRelationshipTarget;
    if (target == "/") return K::UnsafeRelationshipTarget;
    thread_local std::string path;
    path.clear();
    if (target.starts_with('/')) {
        path = target.substr(1);
    } else if (target.starts_with('#')) {
        if (!source) return K::UnsafeRelationshipTarget;
        return finish(*source);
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
    if (plain) return finish(path);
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
    return finish(joined);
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
    if (target_mode == "Internal") {
        const KnownNames names(known);
        return internal_target(source, target, [&](std::string_view path) { return known_verdict(names, path); });
    }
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

struct KnownPartIndex::Impl {
    explicit Impl(const std::unordered_set<std::string>& known) : names(known) {
        derived = !names.index_and_check_folders();
    }
    KnownNames names;
    bool derived = false;  // a folder of a known name is a known name
};

KnownPartIndex::KnownPartIndex(const std::unordered_set<std::string>& known)
    : impl_(std::make_unique<Impl>(known)) {}
KnownPartIndex::KnownPartIndex(KnownPartIndex&&) noexcept = default;
KnownPartIndex& KnownPartIndex::operator=(KnownPartIndex&&) noexcept = default;
KnownPartIndex::~KnownPartIndex() = default;

bool KnownPartIndex::contains(std::string_view name) const { return impl_->names.holds(name); }

std::expected<RelsGraph, PackageGuardVerdict> parse_guarded_relationships(
    std::string_view xml, std::optional<std::string_view> source, const std::unordered_set<std::string>& known) {
    return parse_guarded_relationships(xml, source, KnownPartIndex(known));
}

std::expected<RelsGraph, PackageGuardVerdict> parse_guarded_relationships(std::string_view xml,
                                                                           std::optional<std::string_view> source,
                                                                           const KnownPartIndex& known) {
    const KnownNames& names = known.impl_->names;
    std::optional<MaybeBorrowed> normalised_source;
    if (source) {
        normalised_source = detail::normalize_part_name(*source);
        if (!normalised_source) return std::unexpected(K::UnsafePartPath);
        if (!names.holds(normalised_source->view())) return std::unexpected(K::MissingRelationshipSource);
    }
    // Derived part names: found once, when the index was built.
    if (known.impl_->derived) return std::unexpected(K::OpcM1_11DerivedPartName);
    auto graph = RelsGraph::parse(xml);
    if (!graph) return std::unexpected(K::InvalidRelationship);
    // Internal targets resolved first, so that the lookups in order below
    // can fetch their table slots some relationships ahead.
    struct Resolved {
        PackageGuardVerdict verdict = K::Safe;  // unless `lookup`
        bool lookup = false;                    // look name [at, at + size) of `joined` up
        std::size_t at = 0, size = 0, hash = 0;
    };
    const auto& rels = graph->rels();
    std::vector<Resolved> resolved(rels.size());
    std::string joined;
    // A plain relative target joined to a plain source folder is already a
    // normal part name: it is looked up as it stands.
    std::string_view folder;
    if (const std::size_t slash = source ? source->rfind('/') : std::string_view::npos;
        slash != std::string_view::npos && slash != 0) {
        folder = source->substr(0, slash);
    }
    const bool plain_folder = folder.empty() || is_plain_relative(folder);
    for (std::size_t k = 0; k < rels.size(); ++k) {
        if (rels[k].target_mode == TargetMode::External) continue;
        Resolved& r = resolved[k];
        if (const std::string_view t = rels[k].target; plain_folder && is_plain_relative(t) && t[0] != '#') {
            r.lookup = true;
            r.at = joined.size();
            if (!folder.empty()) joined.append(folder).append(1, '/');
            joined += t;
            r.size = joined.size() - r.at;
            r.hash = detail::ViewSet::hash(std::string_view(joined).substr(r.at));
            continue;
        }
        r.verdict = internal_target(source, rels[k].target, [&](std::string_view path) -> PackageGuardVerdict {
            auto n = detail::normalize_part_name(path);
            if (!n) return K::UnsafeRelationshipTarget;
            r.lookup = true;
            r.at = joined.size();
            r.size = n->view().size();
            r.hash = detail::ViewSet::hash(n->view());
            joined += n->view();
            return K::Safe;
        });
    }
    constexpr std::size_t kAhead = 32;
    const NameIndex* const table = names.index();
    if (table) {
        for (std::size_t k = 0; k < std::min(kAhead, rels.size()); ++k) {
            if (resolved[k].lookup) table->prefetch(resolved[k].hash);
        }
    }
    IdSet ids(rels.size());
    for (std::size_t k = 0; k < rels.size(); ++k) {
        const Relationship& rel = rels[k];
        if (table && k + kAhead < rels.size() && resolved[k + kAhead].lookup) {
            table->prefetch(resolved[k + kAhead].hash);
        }
        if (table && k + kAhead / 2 < rels.size() && resolved[k + kAhead / 2].lookup) {
            table->prefetch_name(resolved[k + kAhead / 2].hash);
        }
        const std::string& id = rel.id.text();
        if (id.empty() || !ids.insert(id)) return std::unexpected(K::InvalidRelationship);
        const bool external = rel.target_mode == TargetMode::External;
        const std::string_view mode = external ? "External" : "Internal";
        PackageGuardVerdict v = K::Safe;
        if (external && rel.rel_type == kHyperlinkType) v = hyperlink_verdict(rel.target);
        else if (external) v = guard_external_workbook_target(rel.rel_type, rel.target);
        else if (const Resolved& r = resolved[k]; !r.lookup) v = r.verdict;
        else v = names.holds(std::string_view(joined).substr(r.at, r.size), r.hash) ? K::Safe : K::MissingRelationshipTarget;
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
