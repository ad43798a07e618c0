#pragma once
// The package archive of a book: its admission, and the guarded reads through
// which readers reach members and relationships, and the XML preflight of
// every member.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/bytes.hpp"
#include "base/zip.hpp"
#include "pelkxl_reader/package_admission.hpp"
#include "pelkxl_reader/workbook_bytes.hpp"
#include "pelkxl_reader/xlsx/attributes.hpp"
#include "pelkxl_reader/xlsx/models.hpp"
#include "pelkxl_rels/package_guard.hpp"
#include "pelkxl_rels/rels.hpp"

namespace pelkxl_reader::xlsx::archive {

using models::ReaderError;
using package_admission::PackageGuardVerdict;
using package_admission::ZipEntryInfo;

// What one archive's directory gives every guarded read and does not depend
// on the package limits: the entry list, the part-name grammar verdict and
// the known part names, each found once. Shared by the copies of an archive;
// safe to use from several threads.
class DirectoryMetadata;

// An opened package archive and its shared directory metadata. Copies share
// both.
class BookArchive {
public:
    // An archive opened elsewhere, without admission; the metadata is found on demand.
    static BookArchive adopt(base::zip::Archive archive);

    const base::zip::Archive& zip() const { return zip_; }
    const std::shared_ptr<DirectoryMetadata>& metadata() const { return metadata_; }

private:
    friend std::expected<BookArchive, ReaderError> open_book_archive(const workbook_bytes::BookSource& source);
    BookArchive(base::zip::Archive zip, std::shared_ptr<DirectoryMetadata> metadata)
        : zip_(std::move(zip)), metadata_(std::move(metadata)) {}
    base::zip::Archive zip_;
    std::shared_ptr<DirectoryMetadata> metadata_;
};

// Admits the raw directory (entry count against PELKXL_MAX_ZIP_ENTRIES before
// any header, repeated names, a trailing signature record only), opens the
// archive over the source and guards every entry with the package limits.
// "unsafe OOXML package: {verdict}", or "invalid Zip archive: no readable
// central directory".
std::expected<BookArchive, ReaderError> open_book_archive(const workbook_bytes::BookSource& source);

// The entry names in directory order (UTF-8, else code page 437).
std::vector<std::string> entry_names(const BookArchive& archive);

// The first stored name equal to `wanted` ignoring ASCII case.
std::optional<std::string> find_stored_part_name(const BookArchive& archive, std::string_view wanted);

// A member found by name (then ignoring ASCII case), guarded with the package
// limits read now, read to exactly its declared size. None when absent.
std::expected<std::optional<base::Bytes>, ReaderError> read_guarded_member(const BookArchive& archive,
                                                                           std::string_view name);
// As read_guarded_member, as UTF-8 text: UTF-16 and invalid UTF-8 refused.
std::expected<std::optional<std::string>, ReaderError> open_guarded_member(const BookArchive& archive,
                                                                           std::string_view name);
// Absent gives "missing workbook part: {name}".
std::expected<base::Bytes, ReaderError> require_guarded_member(const BookArchive& archive, std::string_view name);
std::expected<std::string, ReaderError> require_guarded_text(const BookArchive& archive, std::string_view name);

// Fails bytes that start as UTF-16 (FF FE, FE FF, 3C 00 3F 00, 00 3C 00 3F):
// with the decoding error, the preflight error of the decoded text, or
// "unsafe OOXML package: member_read_rejected".
std::expected<void, ReaderError> guard_utf16_worksheet(base::ByteView bytes);

// The relationships of `source` (none for the package relationships) judged
// against the whole archive: its entries listed, the guard's limits (read
// now) and part-name grammar, internal targets against the known part names.
std::expected<pelkxl_rels::RelsGraph, PackageGuardVerdict> parse_guarded_part_relationships(
    const BookArchive& archive, std::string_view xml, std::optional<std::string_view> source);
// As above, the verdicts shown as "unsafe OOXML package: {}"; a missing
// required target names itself: "{message}: target {resolved} from {source}".
std::expected<pelkxl_rels::RelsGraph, ReaderError> parse_part_relationships(const BookArchive& archive,
                                                                            std::string_view xml,
                                                                            std::optional<std::string_view> source);
// The relationships part of `part` read and parsed; none when it is absent,
// for an empty name and for dialog sheets.
std::expected<std::optional<pelkxl_rels::RelsGraph>, ReaderError> read_part_relationships(const BookArchive& archive,
                                                                                          std::string_view part);

// Every member opened once; every XML member (".xml" or ".rels" in any ASCII
// case) but the workbook, the shared strings and `deferred` parsed under one
// XML document budget. XML faults read "in part {}: {}".
std::expected<void, ReaderError> preflight_package_xml(const BookArchive& archive,
                                                       const std::unordered_set<std::string>& deferred);
// One document in memory, every event observed by `budget`; a reader error
// reads "failed to preflight XML: {}".
std::expected<void, ReaderError> preflight_xml_bytes(base::ByteView bytes, attributes::XmlDocumentBudget& budget);

// Members above this are preflighted streaming.
inline constexpr std::uint64_t kStreamingThreshold = 1048576;
// The first buffer of a member read never exceeds this.
inline constexpr std::uint64_t kInitialReadBuffer = 8388608;

}  // namespace pelkxl_reader::xlsx::archive
