#pragma once
// Package guard: judges a ZIP package's entry list (entry count, declared
// sizes, compression ratios, safe, unique and grammatical part names) before
// any reader trusts it. Every decision is one PackageGuardVerdict.
#include <array>
#include <expected>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>

#include "base/wire.hpp"
#include "pelkxl_rels/opc_grammar.hpp"
#include "pelkxl_rels/rels.hpp"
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

// One decision of a guard: one of the verdicts without data (`Kind`), or the
// grammar verdict that carries the kind of a part-name grammar fault.
class PackageGuardVerdict {
public:
    // The verdicts without data, in their fixed order.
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
    };

    constexpr PackageGuardVerdict(Kind kind) : value_(kind) {}
    static constexpr PackageGuardVerdict grammar(GrammarErrorKind kind) { return PackageGuardVerdict(kind); }

    // The verdict without data; none for a grammar verdict.
    constexpr std::optional<Kind> kind() const {
        if (const Kind* k = std::get_if<Kind>(&value_)) return *k;
        return std::nullopt;
    }
    // The carried kind of a grammar verdict.
    constexpr std::optional<GrammarErrorKind> grammar_kind() const {
        if (const GrammarErrorKind* g = std::get_if<GrammarErrorKind>(&value_)) return *g;
        return std::nullopt;
    }
    constexpr bool is_safe() const { return value_ == std::variant<Kind, GrammarErrorKind>(Kind::Safe); }
    // Stable code text ("safe", "part_limit_exceeded", ...); for a grammar
    // verdict the carried kind's code.
    constexpr std::string_view code() const;

    friend constexpr bool operator==(const PackageGuardVerdict&, const PackageGuardVerdict&) = default;

private:
    constexpr explicit PackageGuardVerdict(GrammarErrorKind kind) : value_(kind) {}
    std::variant<Kind, GrammarErrorKind> value_;
};

}  // namespace pelkxl_rels::package_guard

template <>
struct base::wire::Names<pelkxl_rels::package_guard::PackageGuardVerdict::Kind> {
    static constexpr std::array<std::string_view, 27> list{
        "safe",
        "unsafe_part_path",
        "duplicate_part_name",
        "case_colliding_part_name",
        "duplicate_normalized_part_name",
        "part_limit_exceeded",
        "part_size_limit_exceeded",
        "total_size_limit_exceeded",
        "compression_ratio_limit_exceeded",
        "invalid_relationship",
        "missing_relationship_source",
        "missing_relationship_target",
        "unsafe_relationship_target",
        "unsafe_external_relationship_target",
        "opc_m1_11_derived_part_name",
        "opc_m1_12_duplicate_part_name",
        "opc_m1_13_content_type",
        "opc_m1_14_content_type_whitespace",
        "opc_m1_15_content_type_comment",
        "opc_m1_18_dtd_prohibited",
        "opc_m4_1_core_properties",
        "opc_m4_2_compatibility_markup",
        "opc_m4_3_dublin_core_refinement",
        "opc_m4_4_xml_lang",
        "opc_m4_5_xsi_type",
        "opc_invalid_xml",
        "not_office_xml",
    };
};

namespace pelkxl_rels::package_guard {

constexpr std::string_view PackageGuardVerdict::code() const {
    if (const GrammarErrorKind* g = std::get_if<GrammarErrorKind>(&value_)) return opc_grammar::code(*g);
    return base::wire::name(std::get<Kind>(value_));
}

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

// ---- Guarded relationships.
//
// "safe" here means well-formed, never safe to follow: external schemes are
// refused only from a short list (data, javascript, shell, ms-word, ...), so
// file:, ms-msdt:, search-ms: and relative paths with ".." all pass. A caller
// that opens an external target must apply its own allow-list (http, https,
// mailto) and confine file access to a folder the user chose.

// The relationships part of `source` (none for "_rels/.rels") parsed, with
// every relationship judged against the known (normalised) part names; the
// first verdict not accepted is the result. Missing parts are accepted only
// for the well-known optional relationships of the package and the workbook.
std::expected<RelsGraph, PackageGuardVerdict> parse_guarded_relationships(
    std::string_view xml, std::optional<std::string_view> source, const std::unordered_set<std::string>& known);

// The known part names indexed once, for guarding every relationships part
// of one package: a flat lookup table and whether a folder of a known name is
// itself a known name. Refers to `known`, which must outlive the index
// unchanged.
class KnownPartIndex {
public:
    explicit KnownPartIndex(const std::unordered_set<std::string>& known);
    KnownPartIndex(KnownPartIndex&&) noexcept;
    KnownPartIndex& operator=(KnownPartIndex&&) noexcept;
    ~KnownPartIndex();

    bool contains(std::string_view name) const;

private:
    friend std::expected<RelsGraph, PackageGuardVerdict> parse_guarded_relationships(
        std::string_view, std::optional<std::string_view>, const KnownPartIndex&);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// As above, with the names indexed beforehand; the same results.
std::expected<RelsGraph, PackageGuardVerdict> parse_guarded_relationships(std::string_view xml,
                                                                           std::optional<std::string_view> source,
                                                                           const KnownPartIndex& known);
// One target; `target_mode` is the text "Internal" or "External".
PackageGuardVerdict guard_relationship_target(std::optional<std::string_view> source, std::string_view target,
                                              std::string_view target_mode,
                                              const std::unordered_set<std::string>& known);
// An external target; file: links of external workbook types may use '\'.
PackageGuardVerdict guard_external_workbook_target(std::string_view relationship_type, std::string_view target);
// Whether a missing internal target of this type may be missing.
bool is_optional_missing_relationship_target(std::optional<std::string_view> source,
                                             std::string_view relationship_type, std::string_view target_mode,
                                             const PackageGuardVerdict& verdict);

}  // namespace pelkxl_rels::package_guard
