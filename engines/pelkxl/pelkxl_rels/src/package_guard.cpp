#include "pelkxl_rels/package_guard.hpp"

#include <cstdlib>
#include <deque>
#include <limits>

#include "base/ascii.hpp"
#include "base/numtext.hpp"
#include "base/utf8.hpp"
#include "base/ascii.hpp"
#include "grammar_chars.hpp"
#include "normalize.hpp"
#include "part_name_check.hpp"
#include "unicode_lower.hpp"
#include "view_set.hpp"

namespace pelkxl_rels::package_guard {

namespace {

void read_limit(std::string_view var, std::uint64_t& limit) {
    const char* value = std::getenv(std::string(var).c_str());
    if (value == nullptr) return;
    std::string_view text(value);
    if (!base::utf8::valid(text)) return;
    // One optional '+', then digits only; no white space, no '-'.
    if (auto n = base::numtext::parse_u64(text, base::numtext::IntGrammar{.allow_plus = true})) limit = *n;
}

constexpr int kMaxDecodingPasses = 16;

}  // namespace

PackageLimits PackageLimits::from_legacy_environment() {
    PackageLimits limits;
    read_limit(kMaxEntriesVar, limits.max_entries);
    read_limit(kMaxEntryBytesVar, limits.max_entry_bytes);
    read_limit(kMaxTotalBytesVar, limits.max_total_bytes);
    read_limit(kMaxCompressionRatioVar, limits.max_compression_ratio);
    return limits;
}

MaybeBorrowed zip_entry_part_name(std::string_view name) {
    std::size_t first = name.find('\\');
    if (first == std::string_view::npos) return MaybeBorrowed::borrowed(name);
    std::string out(name);
    for (std::size_t i = first; i < out.size(); ++i) {
        if (out[i] == '\\') out[i] = '/';
    }
    return MaybeBorrowed::owned(std::move(out));
}

std::optional<std::string> percent_decode(std::string_view bytes, bool strict) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '%') {
            int hi = i + 2 < bytes.size() ? detail::hex_value(bytes[i + 1]) : -1;
            int lo = hi >= 0 ? detail::hex_value(bytes[i + 2]) : -1;
            if (lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
            if (strict) return std::nullopt;
        }
        out.push_back(bytes[i]);
    }
    return out;
}

std::optional<std::string> percent_decode_fully(std::string_view text) {
    if (text.find('%') == std::string_view::npos) return std::string(text);
    auto current = percent_decode(text, true);
    if (!current || !base::utf8::valid(*current)) return std::nullopt;
    int passes = 1;
    while (detail::has_percent_escape(*current)) {
        if (passes == kMaxDecodingPasses) return std::nullopt;
        current = percent_decode(*current, false);
        ++passes;
        if (!base::utf8::valid(*current)) return std::nullopt;
    }
    return current;
}

bool is_safe_relative_path(std::string_view text) {
    if (text.empty() || text.front() == '/' || text.front() == '\\') return false;
    if (text.find('\\') != std::string_view::npos || detail::has_control(text)) return false;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = text.find('/', start);
        std::string_view seg = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (seg.empty() || seg == "." || seg == ".." || seg.find(':') != std::string_view::npos) return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

std::optional<std::string> normalized_part_name(std::string_view name) {
    auto n = detail::normalize_part_name(name);
    if (!n) return std::nullopt;
    return std::move(*n).into_string();
}

std::unordered_set<std::string> known_part_names(std::span<const ZipEntryMetadata> entries) {
    std::unordered_set<std::string> names;
    names.reserve(entries.size());
    for (const auto& e : entries) {
        if (!e.name.empty() && e.name.back() == '/') continue;
        if (auto n = detail::normalize_part_name(e.name)) names.insert(std::move(*n).into_string());
    }
    return names;
}

PackageGuardVerdict guard_zip_metadata_with_limits(std::span<const ZipEntryMetadata> entries,
                                                   const PackageLimits& limits) {
    using Kind = PackageGuardVerdict::Kind;
    if (entries.size() > limits.max_entries) return Kind::PartLimitExceeded;
    detail::ViewSet exact(entries.size()), lowered(entries.size()), normalized(entries.size());
    // Owned lower-cased and normalised names that differ from the entry names.
    std::deque<std::string> owned;
    auto keep = [&owned](MaybeBorrowed&& text) -> std::string_view {
        if (text.is_borrowed()) return text.view();
        return owned.emplace_back(std::move(text).into_string());
    };
    std::uint64_t total = 0;
    for (const auto& e : entries) {
        if (!e.name.empty() && e.name.back() == '/') {
            if (e.uncompressed_size != 0) return Kind::UnsafePartPath;
            if (!detail::normalize_part_name(e.name.substr(0, e.name.size() - 1))) return Kind::UnsafePartPath;
            continue;
        }
        auto norm = detail::normalize_part_name(e.name);
        if (!norm) return Kind::UnsafePartPath;
        const std::size_t name_hash = detail::ViewSet::hash(e.name);
        if (!exact.insert(e.name, name_hash)) return Kind::DuplicatePartName;
        // The hash of a text equal to the name is the name's.
        auto hash_of = [&](std::string_view text) {
            return text.data() == e.name.data() && text.size() == e.name.size() ? name_hash
                                                                                 : detail::ViewSet::hash(text);
        };
        std::string_view norm_view;
        std::size_t norm_hash;
        if (e.name.find('%') == std::string_view::npos) {
            // Nothing to decode: the normalised name is the lower-cased name.
            norm_view = keep(std::move(*norm));
            norm_hash = hash_of(norm_view);
            if (!lowered.insert(norm_view, norm_hash)) return Kind::CaseCollidingPartName;
        } else {
            const std::string_view lower = keep(detail::unicode_lower(e.name));
            if (!lowered.insert(lower, hash_of(lower))) return Kind::CaseCollidingPartName;
            norm_view = keep(std::move(*norm));
            norm_hash = hash_of(norm_view);
        }
        if (!normalized.insert(norm_view, norm_hash)) return Kind::DuplicateNormalizedPartName;
        if (e.uncompressed_size > limits.max_entry_bytes) return Kind::PartSizeLimitExceeded;
        if (e.uncompressed_size > 0) {
            if (e.compressed_size == 0) return Kind::CompressionRatioLimitExceeded;
            std::uint64_t product = 0;
            if (!__builtin_mul_overflow(e.compressed_size, limits.max_compression_ratio, &product) &&
                e.uncompressed_size > product) {
                return Kind::CompressionRatioLimitExceeded;
            }
        }
        if (__builtin_add_overflow(total, e.uncompressed_size, &total)) {
            total = std::numeric_limits<std::uint64_t>::max();
        }
        if (total > limits.max_total_bytes) return Kind::TotalSizeLimitExceeded;
    }
    return Kind::Safe;
}

PackageGuardVerdict guard_part_name_grammar(std::span<const ZipEntryMetadata> entries, bool skip) {
    if (skip || entries.empty()) return PackageGuardVerdict::Kind::Safe;
    std::string buffer;
    for (const auto& e : entries) {
        if (!e.name.empty() && e.name.back() == '/') continue;
        if (base::ascii::equals_ignore_case(e.name, "[Content_Types].xml")) continue;
        if (base::ascii::starts_with_ignore_case(e.name, "[trash]/")) continue;
        buffer.assign(1, '/');
        buffer += e.name;
        if (auto err = opc_grammar::part_name::check(buffer)) return PackageGuardVerdict::grammar(err->kind);
    }
    return PackageGuardVerdict::Kind::Safe;
}

PackageGuardVerdict guard_parts_with_limits(std::span<const ZipEntryMetadata> entries,
                                            const PackageLimits& limits) {
    auto verdict = guard_zip_metadata_with_limits(entries, limits);
    if (!verdict.is_safe()) return verdict;
    return guard_part_name_grammar(entries, false);
}

}  // namespace pelkxl_rels::package_guard

namespace pelkxl_rels::detail {

std::optional<MaybeBorrowed> normalize_part_name(std::string_view name) {
    using package_guard::is_safe_relative_path;
    if (!base::utf8::valid(name) || !is_safe_relative_path(name)) return std::nullopt;
    if (name.find('%') == std::string_view::npos) return unicode_lower(name);
    auto decoded = package_guard::percent_decode_fully(name);
    if (!decoded || !is_safe_relative_path(*decoded)) return std::nullopt;
    auto lower = unicode_lower(*decoded);
    if (lower.is_borrowed()) return MaybeBorrowed::owned(std::move(*decoded));
    return lower;
}

}  // namespace pelkxl_rels::detail
