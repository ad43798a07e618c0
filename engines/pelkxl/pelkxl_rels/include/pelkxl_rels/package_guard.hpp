#pragma once
// Package guard: judges a ZIP package's entry list (entry count, declared
// sizes, compression ratios, safe, unique and grammatical part names) before
// any reader trusts it. Every decision is one PackageGuardVerdict.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "pelkxl_rels/opc_grammar.hpp"
#include "pelkxl_rels/text.hpp"

namespace pelkxl_rels::package_guard {

using opc_grammar::GrammarErrorKind;

struct PackageLimits {
    std::uint64_t max_entries = 200000;
    std::uint64_t max_entry_bytes = 536870912;
    std::uint64_t max_total_bytes = 4294967296;
    std::uint64_t max_compression_ratio = 1000;

    // The defaults, each overridden by PELKXL_MAX_ZIP_ENTRIES,
    // PELKXL_MAX_ZIP_ENTRY_BYTES, PELKXL_MAX_ZIP_TOTAL_BYTES and
    // PELKXL_MAX_ZIP_COMPRESSION_RATIO when set to an unsigned decimal ("+"
    // and leading zeros allowed). Read anew on every call; a value that does not
    // parse leaves the default, silently.
    static PackageLimits from_legacy_environment();

    friend bool operator==(const PackageLimits&, const PackageLimits&) = default;
};

inline constexpr std::string_view kMaxEntriesVar = "PELKXL_MAX_ZIP_ENTRIES";
inline constexpr std::string_view kMaxEntryBytesVar = "PELKXL_MAX_ZIP_ENTRY_BYTES";
inline constexpr std::string_view kMaxTotalBytesVar = "PELKXL_MAX_ZIP_TOTAL_BYTES";
inline constexpr std::string_view kMaxCompressionRatioVar = "PELKXL_MAX_ZIP_COMPRESSION_RATIO";

// One archive entry as the guard sees it; the name is borrowed from the caller.
struct ZipEntryMetadata {
    std::string_view name;  // a name ending in '/' is a directory entry
    std::uint64_t uncompressed_size = 0;
    std::uint64_t compressed_size = 0;
};

class PackageGuardVerdict {
public:
    // The verdicts without data, in their fixed order; `PartNameGrammar`
    // carries the grammar fault's kind.
    enum class Kind : std::uint8_t {
        Safe,
        UnsafePartPath,
        DuplicatePartName,
        CaseCollidingPartName,
        DuplicateNormalizedPartName,
        PartLimitExceeded,
        PartSizeLimitExceeded,
        TotalSizeLimitExceeded,
        CompressionRatioLimitExceeded,
        InvalidRelationship,
        MissingRelationshipSource,
        MissingRelationshipTarget,
        UnsafeRelationshipTarget,
        UnsafeExternalRelationshipTarget,
        OpcM1_11DerivedPartName,
        OpcM1_12DuplicatePartName,
        OpcM1_13ContentType,
        OpcM1_14ContentTypeWhitespace,
        OpcM1_15ContentTypeComment,
        OpcM1_18DtdProhibited,
        OpcM4_1CoreProperties,
        OpcM4_2CompatibilityMarkup,
        OpcM4_3DublinCoreRefinement,
        OpcM4_4XmlLang,
        OpcM4_5XsiType,
        OpcInvalidXml,
        NotOfficeXml,
        PartNameGrammar,
    };

    constexpr PackageGuardVerdict(Kind kind) : kind_(kind) {}
    static constexpr PackageGuardVerdict grammar(GrammarErrorKind kind) {
        PackageGuardVerdict v(Kind::PartNameGrammar);
        v.grammar_ = kind;
        return v;
    }

    constexpr Kind kind() const { return kind_; }
    // The carried kind of a grammar verdict.
    constexpr std::optional<GrammarErrorKind> grammar_kind() const {
        if (kind_ != Kind::PartNameGrammar) return std::nullopt;
        return grammar_;
    }
    constexpr bool is_safe() const { return kind_ == Kind::Safe; }
    // Stable code text ("safe", "part_limit_exceeded", ...); for a grammar
    // verdict the carried kind's code.
    std::string_view code() const;

    friend constexpr bool operator==(const PackageGuardVerdict& a, const PackageGuardVerdict& b) {
        return a.kind_ == b.kind_ && (a.kind_ != Kind::PartNameGrammar || a.grammar_ == b.grammar_);
    }

private:
    Kind kind_;
    GrammarErrorKind grammar_ = GrammarErrorKind::PartNameEmpty;
};

// Code texts of the verdicts without data, in Kind order.
extern const std::array<std::string_view, 27> kVerdictCodes;

// The name with every '\' turned into '/'; the input itself when it holds none.
MaybeBorrowed zip_entry_part_name(std::string_view name);

// The form in which part names are compared and looked up: fully
// percent-decoded, a safe relative path before and after decoding, lower-cased
// by the full Unicode mapping. None for an unsafe name (and for one that is
// not UTF-8).
std::optional<std::string> normalized_part_name(std::string_view name);

// Normalised names of every entry that is not a directory and normalises.
std::unordered_set<std::string> known_part_names(std::span<const ZipEntryMetadata> entries);

PackageGuardVerdict guard_zip_metadata_with_limits(std::span<const ZipEntryMetadata> entries,
                                                   const PackageLimits& limits);
// Every entry name (directories, "[Content_Types].xml" and "[trash]/..." aside)
// against the part-name grammar; with `skip` (OpenDocument packages) "safe".
PackageGuardVerdict guard_part_name_grammar(std::span<const ZipEntryMetadata> entries, bool skip);
// The metadata guard, then the grammar guard when the first is "safe".
PackageGuardVerdict guard_parts_with_limits(std::span<const ZipEntryMetadata> entries,
                                            const PackageLimits& limits);

// One percent-decoding pass; a '%' without two hex digits fails the pass when
// `strict`, else it is copied.
std::optional<std::string> percent_decode(std::string_view bytes, bool strict);
// Decoding repeated while "%XX" remains (strict first pass, lenient after, at
// most 16 passes, each result UTF-8); none when it fails or does not settle.
std::optional<std::string> percent_decode_fully(std::string_view text);
// Not empty, no leading '/' or '\', no '\', no C0 or C1 control, and no
// segment that is empty, ".", ".." or holds ':'.
bool is_safe_relative_path(std::string_view text);

}  // namespace pelkxl_rels::package_guard
