#include "pelkxl_package/repair.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "base/zip.hpp"
#include "pelkxl_rels/rels.hpp"

namespace pelkxl_package::repair {

namespace zip = base::zip;
namespace guard = pelkxl_rels::package_guard;
using base::ByteView;
using Verdict = guard::PackageGuardVerdict;
using Kind = Verdict::Kind;

namespace {

std::unexpected<PackageError> refuse(std::string_view code) {
    return std::unexpected(PackageError::unsafe_code(code));
}
std::unexpected<PackageError> refuse(Verdict v) { return std::unexpected(PackageError::unsafe_package(v)); }

// The relationship types whose relationships may be dropped when their
// target part is missing.
constexpr std::array<std::string_view, 20> kAuxiliaryTypes{
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/printerSettings",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/revisionHeaders",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/revisionLog",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/vbaProject",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/connections",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLink",
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail",
    "http://schemas.microsoft.com/office/2006/relationships/vbaProject",
    "http://schemas.microsoft.com/office/2017/10/relationships/threadedComment",
    "http://schemas.microsoft.com/office/2017/10/relationships/person",
};

constexpr std::array<base::Byte, 8> kCompoundFileSignature{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

bool starts_with_drive(std::string_view s) { return s.size() >= 2 && base::ascii::is_alpha(s[0]) && s[1] == ':'; }

bool is_safe_part_name(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos || starts_with_drive(name))
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        const std::string_view segment = name.substr(start, slash == std::string_view::npos ? name.npos : slash - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

std::optional<Verdict> ratio_fault(std::uint64_t uncompressed, std::uint64_t compressed, const PackageLimits& limits) {
    const bool over = compressed != 0 ? uncompressed / compressed > limits.max_compression_ratio
                                      : uncompressed > limits.max_compression_ratio;
    if (over) return Verdict(Kind::CompressionRatioLimitExceeded);
    return std::nullopt;
}

// A document type or entity declaration opener anywhere, ignoring ASCII case.
// Searches for '!', which XML parts hold far more rarely than '<'.
bool has_declaration(std::string_view text) {
    for (std::size_t at = text.find('!', 1); at != std::string_view::npos; at = text.find('!', at + 1)) {
        if (text[at - 1] != '<') continue;
        const std::string_view rest = text.substr(at + 1);
        if (base::ascii::starts_with_ignore_case(rest, "doctype") || base::ascii::starts_with_ignore_case(rest, "entity"))
            return true;
    }
    return false;
}

bool is_forbidden_control(base::Byte b) { return b <= 0x08 || b == 0x0B || b == 0x0C || (b >= 0x0E && b <= 0x1F); }

// The number of forbidden control bytes. Eight bytes at a time: only words
// holding a byte below 0x20 are counted byte by byte.
std::size_t count_forbidden_controls(base::ByteView bytes) {
    constexpr std::uint64_t kSpaces = 0x2020202020202020ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    std::size_t count = 0;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if (((word - kSpaces) & ~word & kHigh) == 0) continue;
        for (std::size_t k = i; k < i + 8; ++k) count += is_forbidden_control(bytes[k]) ? 1 : 0;
    }
    for (; i < bytes.size(); ++i) count += is_forbidden_control(bytes[i]) ? 1 : 0;
    return count;
}

// Reads the entry's content. The reader stops at the declared size, which
// is at most max_entry_bytes here, so no more than that is ever held.
std::expected<base::Bytes, PackageError> read_content(zip::EntryReader& reader) {
    base::Bytes out;
    if (!reader.read_all(out)) return refuse(error::kInvalidZipDirectory);
    return out;
}

// The source part of a relationships part by this module's rule; none for the
// package relationships.
std::expected<std::optional<std::string>, PackageError> rels_source(std::string_view name) {
    constexpr std::string_view kSuffix = ".rels";
    if (base::ascii::equals_ignore_case(name, "_rels/.rels")) return std::nullopt;
    if (name.starts_with("_rels/")) {
        if (name.size() < 11 || !name.ends_with(kSuffix)) return refuse(Kind::InvalidRelationship);
        return std::string(name.substr(6, name.size() - 6 - kSuffix.size()));
    }
    const std::size_t at = name.rfind("/_rels/");
    if (at == std::string_view::npos) return refuse(Kind::InvalidRelationship);
    const std::string_view file = name.substr(at + 7);
    if (file.size() < 5 || !file.ends_with(kSuffix)) return refuse(Kind::InvalidRelationship);
    std::string source(name.substr(0, at));
    source.push_back('/');
    source.append(file.substr(0, file.size() - kSuffix.size()));
    return source;
}

// Repairs one relationships part; the new content when it changed.
std::expected<std::optional<std::string>, PackageError> repair_rels(const RecoveredMember& member,
                                                                    const std::unordered_set<std::string>& known,
                                                                    const guard::KnownPartIndex& index,
                                                                    std::vector<RepairEntry>& repairs) {
    using pelkxl_rels::TargetMode;
    auto source = rels_source(member.name);
    if (!source) return std::unexpected(std::move(source).error());
    const std::optional<std::string_view> from =
        *source ? std::optional<std::string_view>(**source) : std::nullopt;
    const std::string_view content = base::as_text(member.data);
    auto graph = pelkxl_rels::RelsGraph::parse(content);
    if (!graph) return refuse(Kind::InvalidRelationship);

    pelkxl_rels::RelsGraph rebuilt;
    std::unordered_set<std::string> seen;
    bool changed = false;
    for (const pelkxl_rels::Relationship& rel : graph->rels()) {
        const std::string& id = rel.id.text();
        if (id.empty()) return refuse(Kind::InvalidRelationship);
        if (!seen.insert(id).second) {
            repairs.push_back({member.name, fmt::format("dropped duplicate relationship Id {}", id), kRelsDuplicateId,
                               RepairAction::Dropped});
            changed = true;
            continue;
        }
        std::string target(rel.target);
        if (rel.target_mode == TargetMode::Internal) {
            if (target.find('\\') != std::string::npos) {
                if (target.starts_with("\\\\") || starts_with_drive(target) ||
                    target.find("://") != std::string::npos)
                    return refuse(Kind::UnsafeRelationshipTarget);
                std::ranges::replace(target, '\\', '/');
                const Verdict v = guard::guard_relationship_target(from, target, "Internal", known);
                if (v == Verdict(Kind::UnsafeRelationshipTarget)) return refuse(v);
                repairs.push_back({member.name,
                                   fmt::format("normalized backslash separators in relationship {} target", id),
                                   kRelsBackslashTarget, RepairAction::Normalized});
                changed = true;
            }
            const Verdict v = guard::guard_relationship_target(from, target, "Internal", known);
            if (v == Verdict(Kind::MissingRelationshipTarget) &&
                std::ranges::find(kAuxiliaryTypes, rel.rel_type) != kAuxiliaryTypes.end()) {
                repairs.push_back({member.name,
                                   fmt::format("dropped dangling auxiliary relationship {} ({})", id, target),
                                   kRelsDanglingAuxiliaryTarget, RepairAction::Dropped});
                changed = true;
                continue;
            }
        }
        if (!rebuilt.add_with_id(rel.id, rel.rel_type, target, rel.target_mode))
            return refuse(Kind::InvalidRelationship);
    }
    std::optional<std::string> written;
    if (changed) {
        // Values XML 1.0 cannot carry are refused rather than written.
        auto text = rebuilt.serialize();
        if (!text) return refuse(Kind::InvalidRelationship);
        written = std::move(*text);
    }
    auto checked = guard::parse_guarded_relationships(written ? std::string_view(*written) : content, from, index);
    if (!checked) return refuse(checked.error());
    return written;
}

}  // namespace

std::expected<RepairOutcome, PackageError> repair_xlsx_bytes(ByteView bytes, const PackageLimits& limits) {
    if (bytes.size() >= kCompoundFileSignature.size() &&
        std::ranges::equal(bytes.first(kCompoundFileSignature.size()), kCompoundFileSignature))
        return refuse(error::kEncryptedPackagePresentedAsPlain);
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != 'K') return refuse(error::kWrongFileFormat);
    auto archive = zip::Archive::open(bytes);
    if (!archive) return refuse(error::kInvalidZipDirectory);
    if (archive->size() > limits.max_entries) return refuse(Kind::PartLimitExceeded);

    std::vector<RecoveredMember> members;
    std::unordered_map<std::string, std::size_t> positions;
    std::vector<RepairEntry> repairs;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < archive->size(); ++i) {
        auto reader = archive->open_entry(i);
        if (!reader) return refuse(error::kInvalidZipDirectory);
        const zip::Entry& entry = archive->entry(i);
        if (!entry.name_is_utf8) return refuse(Kind::UnsafePartPath);
        const std::string& stored = entry.name;
        if ((stored.ends_with('/') || stored.ends_with('\\')) && entry.uncompressed_size == 0) continue;
        std::string name = std::move(guard::zip_entry_part_name(stored)).into_string();
        if (!is_safe_part_name(name)) return refuse(Kind::UnsafePartPath);
        if (stored.find('\\') != std::string::npos) {
            repairs.push_back({name, fmt::format("normalized backslash separator in ZIP entry {}", stored),
                               kBackslashPartName, RepairAction::Normalized});
        }
        const std::uint64_t declared = entry.uncompressed_size;
        if (declared > limits.max_entry_bytes) return refuse(Kind::PartSizeLimitExceeded);
        total = declared > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                           : total + declared;
        if (total > limits.max_total_bytes) return refuse(Kind::TotalSizeLimitExceeded);
        if (auto v = ratio_fault(declared, entry.compressed_size, limits)) return refuse(*v);

        auto content = read_content(*reader);
        if (!content) return std::unexpected(std::move(content).error());
        if (content->size() > limits.max_entry_bytes) return refuse(Kind::PartSizeLimitExceeded);
        if (auto v = ratio_fault(content->size(), entry.compressed_size, limits)) return refuse(*v);

        const std::string lower = base::ascii::to_lower(name);
        if (lower.ends_with(".xml") || lower.ends_with(".rels")) {
            const std::string_view text = base::as_text(*content);
            if (has_declaration(text))
                return refuse(Kind::OpcM1_18DtdProhibited);
            // Counted first: content without control bytes needs no UTF-8 check.
            const std::size_t count = count_forbidden_controls(*content);
            if (count > 0 && base::utf8::valid(text)) {
                std::erase_if(*content, is_forbidden_control);
                repairs.push_back({name, fmt::format("stripped {} illegal XML 1.0 control byte(s)", count),
                                   kInvalidXmlControlChars, RepairAction::Stripped});
            }
        }
        RecoveredMember member{name, std::move(*content), 0, entry.compressed_size};
        member.uncompressed_size = member.data.size();
        if (auto it = positions.find(lower); it != positions.end()) {
            members[it->second] = std::move(member);
            repairs.push_back({name, "dropped superseded duplicate ZIP central-directory entry", kDuplicateZipEntry,
                               RepairAction::Dropped});
        } else {
            positions.emplace(lower, members.size());
            members.push_back(std::move(member));
        }
    }

    std::vector<guard::ZipEntryMetadata> metadata;
    metadata.reserve(members.size());
    for (const RecoveredMember& m : members) metadata.push_back({m.name, m.uncompressed_size, m.compressed_size});
    if (Verdict v = guard::guard_parts_with_limits(metadata, limits); !v.is_safe()) return refuse(v);
    const std::unordered_set<std::string> known = guard::known_part_names(metadata);
    const guard::KnownPartIndex index(known);  // built once for every relationships part

    for (RecoveredMember& m : members) {
        if (!base::ascii::to_lower(m.name).ends_with(".rels")) continue;
        auto rewritten = repair_rels(m, known, index, repairs);
        if (!rewritten) return std::unexpected(std::move(rewritten).error());
        if (*rewritten) {
            m.data = base::to_bytes(**rewritten);
            m.uncompressed_size = m.data.size();
        }
    }

    RepairOutcome outcome;
    if (repairs.empty()) {
        outcome.bytes.assign(bytes.begin(), bytes.end());
        return outcome;
    }
    zip::Writer writer;
    writer.reserve(bytes.size());
    for (const RecoveredMember& m : members) {
        if (!writer.add({.name = m.name}, m.data)) return refuse(error::kRepairRepackFailed);
    }
    if (!writer.finish()) return refuse(error::kRepairRepackFailed);
    outcome.bytes = writer.take_bytes();
    outcome.repairs = std::move(repairs);
    outcome.repaired = true;
    return outcome;
}

}  // namespace pelkxl_package::repair
