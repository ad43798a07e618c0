#pragma once
// Classification of input documents by content: signatures, compound files and
// ZIP packages (ODF media type, OOXML entry names and main-part content type),
// the declared format, and the extension where content gives no evidence.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/bytes.hpp"
#include "base/xml_pull.hpp"
#include "base/zip.hpp"
#include "pelkrender_contract/request.hpp"
#include "pelkxl_rels/package_guard.hpp"

namespace pelk::detect {

using Format = pelkrender_contract::request::Format;
using pelkxl_rels::package_guard::PackageGuardVerdict;
using pelkxl_rels::package_guard::PackageLimits;

// The fixed limits a package is sniffed under.
inline constexpr PackageLimits kSniffLimits{200000, 536870912, 4294967296, 1000};

struct Detection {
    enum class Kind : std::uint8_t { Detected, Mismatch, Encrypted, Unrecognised };
    Kind kind = Kind::Unrecognised;
    std::optional<Format> format;    // detected: the format; unrecognised: the extension's
    std::optional<Format> declared;  // mismatch
    std::optional<Format> sniffed;   // mismatch

    static Detection detected(Format f) { return {Kind::Detected, f, {}, {}}; }
    static Detection mismatch(Format declared, Format sniffed) { return {Kind::Mismatch, {}, declared, sniffed}; }
    static Detection encrypted() { return {Kind::Encrypted, {}, {}, {}}; }
    static Detection unrecognised(std::optional<Format> ext) { return {Kind::Unrecognised, ext, {}, {}}; }
    friend bool operator==(const Detection&, const Detection&) = default;
};

std::string debug_text(const Detection& d);

// Content first, then the declared format, then the extension (only for
// compound files, csv and tsv). Reads nothing but its arguments.
Detection detect(std::string_view path, base::ByteView bytes, std::optional<Format> declared);
// An OLE compound file holding an "/EncryptedPackage" stream.
bool is_encrypted_document(base::ByteView bytes);
// The format the content shows, or none.
std::optional<Format> sniff(base::ByteView bytes);
std::optional<Format> format_from_extension(std::string_view path);
// The entity-decoded value of the tag's first attribute of this local name
// (unsplittable attributes skipped); none when absent or undecodable.
std::optional<std::string> attribute_value(const base::xml_pull::Event& tag, std::string_view local);
// The main-part content types an OOXML package may declare.
std::optional<Format> format_of_content_type(std::string_view content_type);
// The trimmed "mimetype" member of a ZIP package (at most 256 bytes).
std::optional<std::string> odf_mimetype(base::ByteView bytes);
// The content type an OOXML package declares for its main part.
std::optional<std::string> main_part_content_type(base::ByteView bytes);

inline constexpr std::string_view kInvalidZipDirectory = "invalid_zip_directory";
inline constexpr std::string_view kMemberSizeOverflow = "member_size_overflow";
inline constexpr std::string_view kMemberReadRejected = "member_read_rejected";
inline constexpr std::string_view kMemberSizeMismatch = "member_size_mismatch";

// A package that could not be opened: "invalid_zip_directory" and the guard
// verdict behind it, if any.
struct PackageOpenRefusal {
    std::string_view code = kInvalidZipDirectory;
    std::optional<PackageGuardVerdict> verdict;
};

// A member that could not be read: one of the member codes, a guard verdict
// or the archive reader's error.
struct MemberReadRefusal {
    std::variant<std::string_view, PackageGuardVerdict, base::zip::Error> reason;
    std::string member;
    // The code text: the member code, the verdict's code or the reader's message.
    std::string code() const;
};

// Opens a ZIP package under the package guard: the strict directory walk, the
// size and ratio checks, and the part-name grammar of an OPC or ODF package.
// The archive borrows `bytes`.
std::expected<base::zip::Archive, PackageOpenRefusal> open_admitted_package(base::ByteView bytes,
                                                                             const PackageLimits& limits = kSniffLimits);

// Whether the archive holds an entry of exactly this decoded name.
bool has_entry(const base::zip::Archive& archive, std::string_view name);

// The member's UTF-8 text (exact name, else the first ASCII case-insensitive
// match), none when absent, or a refusal.
std::expected<std::optional<std::string>, MemberReadRefusal> read_member_text(const base::zip::Archive& archive,
                                                                              std::string_view name,
                                                                              const PackageLimits& limits);

}  // namespace pelk::detect
