#include "pelkxl_reader/xlsx/archive.hpp"

#include <limits>
#include <mutex>
#include <new>
#include <type_traits>
#include <unordered_map>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_reader/xlsx/part_names.hpp"

namespace pelkxl_reader::xlsx::archive {

namespace zip = base::zip;
namespace xml = base::xml_pull;
namespace guard = pelkxl_rels::package_guard;
using package_admission::MemberReadFailure;
using package_admission::PackageLimits;
using Verdict = PackageGuardVerdict;

// ---- Directory metadata.

class DirectoryMetadata {
public:
    struct Listing {
        std::expected<std::vector<ZipEntryInfo>, Verdict> entries = std::vector<ZipEntryInfo>{};
        std::vector<guard::ZipEntryMetadata> metadata;  // borrows from entries
        Verdict grammar = Verdict::Kind::Safe;
    };

    // The entries listed and the grammar judged, once.
    const Listing& listing(const zip::Archive& archive) {
        std::call_once(listed_, [&] {
            listing_.entries = package_admission::list_zip_entries(archive);
            if (!listing_.entries) return;
            listing_.metadata = pelkxl_package::admission::borrowed_metadata(*listing_.entries);
            listing_.grammar = guard::guard_part_name_grammar(listing_.metadata, false);
        });
        return listing_;
    }

    // Entries an admission has just listed and found safe under `limits`.
    void seed(std::vector<ZipEntryInfo> entries, const PackageLimits& limits) {
        std::call_once(listed_, [&] {
            listing_.entries = std::move(entries);
            listing_.metadata = pelkxl_package::admission::borrowed_metadata(*listing_.entries);
            listing_.grammar = Verdict::Kind::Safe;
        });
        std::lock_guard lock(mutex_);
        limits_verdict_.emplace(limits, Verdict::Kind::Safe);
    }

    // The guard's limits over every entry; the verdict of the last limits asked is kept.
    Verdict metadata_verdict(const Listing& listing, const PackageLimits& limits) {
        std::lock_guard lock(mutex_);
        if (limits_verdict_ && limits_verdict_->first == limits) return limits_verdict_->second;
        const Verdict v = guard::guard_zip_metadata_with_limits(listing.metadata, limits);
        limits_verdict_.emplace(limits, v);
        return v;
    }

    // The normalised names of the entries and their index, once.
    const guard::KnownPartIndex& known_index(const Listing& listing) {
        std::call_once(indexed_, [&] {
            known_ = guard::known_part_names(listing.metadata);
            index_.emplace(known_);
        });
        return *index_;
    }
    const std::unordered_set<std::string>& known_names(const Listing& listing) {
        known_index(listing);
        return known_;
    }

    // The first entry whose name equals `wanted` ignoring ASCII case (the
    // folded names indexed once).
    std::optional<std::size_t> find_ignoring_case(const zip::Archive& archive, std::string_view wanted) {
        std::call_once(folded_once_, [&] {
            folded_.reserve(archive.size());
            for (const zip::Entry& e : archive.entries()) folded_.try_emplace(base::ascii::to_lower(e.name), e.index);
        });
        auto it = folded_.find(base::ascii::to_lower(wanted));
        if (it == folded_.end()) return std::nullopt;
        return it->second;
    }

private:
    std::once_flag listed_;
    Listing listing_;
    std::once_flag indexed_;
    std::unordered_set<std::string> known_;
    std::once_flag folded_once_;
    std::unordered_map<std::string, std::size_t> folded_;
    std::optional<guard::KnownPartIndex> index_;
    std::mutex mutex_;
    std::optional<std::pair<PackageLimits, Verdict>> limits_verdict_;
};

BookArchive BookArchive::adopt(zip::Archive archive) {
    return BookArchive(std::move(archive), std::make_shared<DirectoryMetadata>());
}

namespace {

ReaderError unsafe(const Verdict& verdict) {
    return ReaderError::invalid("unsafe OOXML package: " + std::string(verdict.code()));
}

ReaderError read_failure(MemberReadFailure failure) {
    return ReaderError::invalid("unsafe OOXML package: " + std::string(base::wire::name(failure)));
}

ReaderError no_readable_directory() {
    return ReaderError::from(zip::Error::invalid(package_admission::kNoReadableCentralDirectory));
}

std::optional<std::size_t> find_stored_index(const BookArchive& archive, std::string_view wanted) {
    return archive.metadata()->find_ignoring_case(archive.zip(), wanted);
}

// The entry of `name`, opened and guarded; none when absent.
std::expected<std::optional<zip::EntryReader>, ReaderError> open_member(const BookArchive& archive,
                                                                        std::string_view name) {
    const zip::Archive& z = archive.zip();
    std::optional<std::size_t> index = z.find(name);
    if (!index) index = find_stored_index(archive, name);
    if (!index) return std::nullopt;
    auto reader = z.open_entry(*index);
    if (!reader) return std::unexpected(ReaderError::from(reader.error()));
    const zip::Entry& e = z.entry(*index);
    const guard::ZipEntryMetadata one[1] = {{e.name, e.uncompressed_size, e.compressed_size}};
    const PackageLimits limits = PackageLimits::from_legacy_environment();
    if (Verdict v = guard::guard_zip_metadata_with_limits(one, limits); !v.is_safe())
        return std::unexpected(unsafe(v));
    if (Verdict v = guard::guard_part_name_grammar(one, false); !v.is_safe()) return std::unexpected(unsafe(v));
    return std::optional<zip::EntryReader>(std::move(*reader));
}

ReaderError read_error(const zip::Error& e) {
    return read_failure(e.kind == zip::ErrorKind::SizeMismatch ? MemberReadFailure::SizeMismatch
                                                               : MemberReadFailure::ReadRejected);
}

// Reads the rest of the member after what `out` holds, to exactly its
// declared size: a first buffer of at most 8 MiB, growing to at most the
// declared size + 1.
template <class Buffer>
std::expected<void, ReaderError> read_member(zip::EntryReader& reader, std::uint64_t declared, Buffer& out) {
    if (declared == std::numeric_limits<std::uint64_t>::max()) return std::unexpected(read_failure(MemberReadFailure::SizeOverflow));
    if constexpr (std::is_same_v<Buffer, base::Bytes>) {
        if (out.empty() && declared <= kInitialReadBuffer) {
            if (auto r = reader.read_all(out); !r) return std::unexpected(read_error(r.error()));
            return {};
        }
    }
    const std::uint64_t limit = declared + 1;
    std::size_t len = out.size();
    try {
        if (len < declared) out.resize(len + static_cast<std::size_t>(std::min(declared - len, kInitialReadBuffer)));
        for (;;) {
            if (len == out.size()) {
                if (len >= limit) break;
                const std::uint64_t grown = std::min<std::uint64_t>(std::max<std::uint64_t>(len * 2, 65536), limit);
                out.resize(static_cast<std::size_t>(grown));
            }
            auto* at = reinterpret_cast<base::Byte*>(out.data()) + len;
            auto n = reader.read(std::span<base::Byte>(at, out.size() - len));
            if (!n) return std::unexpected(read_error(n.error()));
            if (*n == 0) break;
            len += *n;
        }
    } catch (const std::bad_alloc&) {
        return std::unexpected(read_failure(MemberReadFailure::ReadRejected));
    } catch (const std::length_error&) {
        return std::unexpected(read_failure(MemberReadFailure::ReadRejected));
    }
    out.resize(len);
    if (len != declared) return std::unexpected(read_failure(MemberReadFailure::SizeMismatch));
    return {};
}

enum class Utf16 : std::uint8_t { No, Little, Big };

Utf16 utf16_start(base::ByteView b) {
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) return Utf16::Little;
    if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) return Utf16::Big;
    if (b.size() >= 4 && b[0] == 0x3C && b[1] == 0x00 && b[2] == 0x3F && b[3] == 0x00) return Utf16::Little;
    if (b.size() >= 4 && b[0] == 0x00 && b[1] == 0x3C && b[2] == 0x00 && b[3] == 0x3F) return Utf16::Big;
    return Utf16::No;
}

bool is_xml_member_name(std::string_view name) {
    auto ends = [name](std::string_view ext) {
        return name.size() >= ext.size() && base::ascii::equals_ignore_case(name.substr(name.size() - ext.size()), ext);
    };
    return ends(".xml") || ends(".rels");
}

xml::Options preflight_options(const attributes::XmlDocumentBudget& budget) {
    xml::Options options;
    // The budget decides on depth; the reader only stays one level above it.
    options.max_depth = budget.limit < std::numeric_limits<std::size_t>::max() ? static_cast<std::size_t>(budget.limit) + 1
                                                                               : std::numeric_limits<std::size_t>::max();
    return options;
}

std::expected<void, ReaderError> observe_all(xml::Reader& reader, attributes::XmlDocumentBudget& budget) {
    for (;;) {
        auto event = reader.next();
        if (!event) return std::unexpected(ReaderError::xml("failed to preflight XML: " + event.error().message));
        // Events inside the root that change nothing but the depth are counted
        // here; the budget sees every other one.
        switch (event->kind) {
            case xml::EventKind::Start:
                if (budget.depth != 0 && budget.depth < budget.limit) {
                    ++budget.depth;
                    continue;
                }
                break;
            case xml::EventKind::Empty:
                if (budget.depth != 0 && budget.depth < budget.limit) continue;
                break;
            case xml::EventKind::End:
                if (budget.depth > 1) {
                    --budget.depth;
                    continue;
                }
                break;
            case xml::EventKind::Text: continue;
            default: break;
        }
        if (auto ok = budget.observe(*event); !ok) return ok;
        if (event->kind == xml::EventKind::Eof) return {};
    }
}

// The bytes already read, then the rest of the member.
class MemberByteSource final : public xml::ByteSource {
public:
    MemberByteSource(zip::EntryReader& reader, base::ByteView head) : reader_(reader), head_(head) {}
    std::expected<std::size_t, std::string> read(std::span<base::Byte> out) override {
        if (!head_.empty()) {
            const std::size_t n = std::min(out.size(), head_.size());
            std::copy_n(head_.begin(), n, out.begin());
            head_ = head_.subspan(n);
            return n;
        }
        auto n = reader_.read(out);
        if (!n) return std::unexpected(n.error().message);
        return *n;
    }

private:
    zip::EntryReader& reader_;
    base::ByteView head_;
};

inline constexpr std::size_t kPreflightBuffer = 8192;  // the first fill, for the UTF-16 test
inline constexpr std::size_t kStreamBuffer = 65536;     // the pull reader's buffer when streaming

// A stored member whose bytes lie in memory is parsed where it lies, after
// its CRC-32 is checked: the same outcome as reading it, without the copies.
std::optional<std::expected<void, ReaderError>> preflight_in_place(const zip::Archive& z, const zip::Entry& entry,
                                                                   attributes::XmlDocumentBudget& budget) {
    const auto memory = z.source().contiguous();
    if (!memory || entry.method() != zip::Method::Stored || entry.compressed_size != entry.uncompressed_size)
        return std::nullopt;
    auto range = z.data_range(entry.index);
    if (!range || range->end > memory->size() || range->size() != entry.uncompressed_size) return std::nullopt;
    const base::ByteView bytes = memory->subspan(static_cast<std::size_t>(range->start), static_cast<std::size_t>(range->size()));
    if (zip::crc32(bytes) != entry.crc32()) {
        if (entry.uncompressed_size <= kStreamingThreshold) return std::unexpected(read_failure(MemberReadFailure::ReadRejected));
        return std::unexpected(ReaderError::xml("failed to preflight XML: " + zip::Error::crc().message));
    }
    if (const Utf16 u = utf16_start(bytes); u != Utf16::No) {
        auto text = attributes::decode_utf16_part(u == Utf16::Big, bytes);
        if (!text) return std::unexpected(std::move(text).error());
        return preflight_xml_bytes(base::as_bytes(*text), budget);
    }
    return preflight_xml_bytes(bytes, budget);
}

std::expected<void, ReaderError> preflight_member(const zip::Archive& z, zip::EntryReader& reader,
                                                  const zip::Entry& entry, attributes::XmlDocumentBudget& budget) {
    if (auto done = preflight_in_place(z, entry, budget)) return std::move(*done);
    const std::uint64_t declared = entry.uncompressed_size;
    if (declared <= kStreamingThreshold) {
        base::Bytes whole;
        if (auto ok = read_member(reader, declared, whole); !ok) return ok;
        if (const Utf16 u = utf16_start(whole); u != Utf16::No) {
            auto text = attributes::decode_utf16_part(u == Utf16::Big, whole);
            if (!text) return std::unexpected(std::move(text).error());
            return preflight_xml_bytes(base::as_bytes(*text), budget);
        }
        return preflight_xml_bytes(whole, budget);
    }
    base::Bytes head(kPreflightBuffer);
    std::size_t got = 0;
    while (got < head.size()) {
        auto n = reader.read(std::span<base::Byte>(head).subspan(got));
        if (!n) return std::unexpected(ReaderError::io(n.error().message));
        if (*n == 0) break;
        got += *n;
    }
    head.resize(got);
    if (const Utf16 u = utf16_start(head); u != Utf16::No) {
        if (auto ok = read_member(reader, declared, head); !ok) return ok;
        auto text = attributes::decode_utf16_part(u == Utf16::Big, head);
        if (!text) return std::unexpected(std::move(text).error());
        return preflight_xml_bytes(base::as_bytes(*text), budget);
    }
    MemberByteSource source(reader, head);
    xml::Options options = preflight_options(budget);
    options.buffer_bytes = kStreamBuffer;
    xml::Reader pull(source, options);
    return observe_all(pull, budget);
}

}  // namespace

std::expected<BookArchive, ReaderError> open_book_archive(const workbook_bytes::BookSource& source) {
    const base::ByteView view = source.view();
    auto place = package_admission::scan_zip_directory(view);
    if (!place) {
        if (place.error().is_unreadable()) return std::unexpected(no_readable_directory());
        return std::unexpected(unsafe(*place.error().verdict));
    }
    auto opened = zip::Archive::open(workbook_bytes::ZipSource::over(source), {.central_directory_start = place->start});
    if (!opened) return std::unexpected(no_readable_directory());
    auto entries = package_admission::list_zip_entries(*opened);
    if (!entries) return std::unexpected(unsafe(entries.error()));
    const PackageLimits limits = PackageLimits::from_legacy_environment();
    if (Verdict v = guard::guard_parts_with_limits(pelkxl_package::admission::borrowed_metadata(*entries), limits);
        !v.is_safe())
        return std::unexpected(unsafe(v));
    auto metadata = std::make_shared<DirectoryMetadata>();
    metadata->seed(std::move(*entries), limits);
    return BookArchive(std::move(*opened), std::move(metadata));
}

std::vector<std::string> entry_names(const BookArchive& archive) {
    std::vector<std::string> out;
    out.reserve(archive.zip().size());
    for (const zip::Entry& e : archive.zip().entries()) out.push_back(e.name);
    return out;
}

std::optional<std::string> find_stored_part_name(const BookArchive& archive, std::string_view wanted) {
    auto index = find_stored_index(archive, wanted);
    if (!index) return std::nullopt;
    return archive.zip().entry(*index).name;
}

std::expected<std::optional<base::Bytes>, ReaderError> read_guarded_member(const BookArchive& archive,
                                                                           std::string_view name) {
    auto reader = open_member(archive, name);
    if (!reader) return std::unexpected(std::move(reader).error());
    if (!*reader) return std::nullopt;
    base::Bytes out;
    if (auto ok = read_member(**reader, (*reader)->entry().uncompressed_size, out); !ok)
        return std::unexpected(std::move(ok).error());
    return out;
}

std::expected<std::optional<std::string>, ReaderError> open_guarded_member(const BookArchive& archive,
                                                                           std::string_view name) {
    auto reader = open_member(archive, name);
    if (!reader) return std::unexpected(std::move(reader).error());
    if (!*reader) return std::nullopt;
    const std::uint64_t declared = (*reader)->entry().uncompressed_size;
    std::string text;
    if (declared <= kInitialReadBuffer) {
        base::Bytes bytes;
        if (auto ok = read_member(**reader, declared, bytes); !ok) return std::unexpected(std::move(ok).error());
        text.assign(base::as_text(bytes));
    } else if (auto ok = read_member(**reader, declared, text); !ok) {
        return std::unexpected(std::move(ok).error());
    }
    if (auto ok = guard_utf16_worksheet(base::as_bytes(text)); !ok) return std::unexpected(std::move(ok).error());
    if (!base::utf8::valid(text)) return std::unexpected(read_failure(MemberReadFailure::ReadRejected));
    return text;
}

std::expected<base::Bytes, ReaderError> require_guarded_member(const BookArchive& archive, std::string_view name) {
    auto bytes = read_guarded_member(archive, name);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    if (!*bytes) return std::unexpected(ReaderError::missing_part(std::string(name)));
    return std::move(**bytes);
}

std::expected<std::string, ReaderError> require_guarded_text(const BookArchive& archive, std::string_view name) {
    auto text = open_guarded_member(archive, name);
    if (!text) return std::unexpected(std::move(text).error());
    if (!*text) return std::unexpected(ReaderError::missing_part(std::string(name)));
    return std::move(**text);
}

std::expected<void, ReaderError> guard_utf16_worksheet(base::ByteView bytes) {
    const Utf16 u = utf16_start(bytes);
    if (u == Utf16::No) return {};
    auto text = attributes::decode_utf16_part(u == Utf16::Big, bytes);
    if (!text) return std::unexpected(std::move(text).error());
    auto budget = attributes::XmlDocumentBudget::from_environment();
    if (auto ok = preflight_xml_bytes(base::as_bytes(*text), budget); !ok) return ok;
    return std::unexpected(read_failure(MemberReadFailure::ReadRejected));
}

std::expected<pelkxl_rels::RelsGraph, Verdict> parse_guarded_part_relationships(
    const BookArchive& archive, std::string_view xml_text, std::optional<std::string_view> source) {
    DirectoryMetadata& meta = *archive.metadata();
    const DirectoryMetadata::Listing& listing = meta.listing(archive.zip());
    if (!listing.entries) return std::unexpected(listing.entries.error());
    const PackageLimits limits = PackageLimits::from_legacy_environment();
    if (Verdict v = meta.metadata_verdict(listing, limits); !v.is_safe()) return std::unexpected(v);
    if (!listing.grammar.is_safe()) return std::unexpected(listing.grammar);
    return guard::parse_guarded_relationships(xml_text, source, meta.known_index(listing));
}

std::expected<pelkxl_rels::RelsGraph, ReaderError> parse_part_relationships(const BookArchive& archive,
                                                                            std::string_view xml_text,
                                                                            std::optional<std::string_view> source) {
    auto guarded = parse_guarded_part_relationships(archive, xml_text, source);
    if (guarded) return std::move(*guarded);
    const Verdict verdict = guarded.error();
    if (verdict != Verdict(Verdict::Kind::MissingRelationshipTarget)) return std::unexpected(unsafe(verdict));
    const ReaderError plain = unsafe(verdict);
    auto graph = pelkxl_rels::RelsGraph::parse(xml_text);
    if (!graph) return std::unexpected(plain);
    DirectoryMetadata& meta = *archive.metadata();
    const DirectoryMetadata::Listing& listing = meta.listing(archive.zip());
    const auto& known = meta.known_names(listing);
    const guard::KnownPartIndex& index = meta.known_index(listing);
    const std::string_view from = source.value_or("");
    const std::size_t slash = from.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : from.substr(0, slash + 1);
    for (const pelkxl_rels::Relationship& rel : graph->rels()) {
        if (rel.target_mode != pelkxl_rels::TargetMode::Internal) continue;
        const Verdict v = guard::guard_relationship_target(source, rel.target, "Internal", known);
        if (v != verdict || guard::is_optional_missing_relationship_target(source, rel.rel_type, "Internal", v))
            continue;
        // The guard excuses more missing targets than the optional ones (a
        // worksheet's drawing, for one): name only a relationship it refuses alone.
        pelkxl_rels::RelsGraph alone;
        if (!alone.add_with_id(rel.id, rel.rel_type, rel.target, rel.target_mode)) continue;
        auto text = alone.serialize();
        if (!text) continue;
        if (auto judged = guard::parse_guarded_relationships(*text, source, index); judged || judged.error() != verdict)
            continue;
        return std::unexpected(ReaderError::invalid(plain.message + ": target " +
                                                    pelkxl_rels::resolve_target(folder, rel.target) + " from " +
                                                    std::string(from)));
    }
    return std::unexpected(plain);
}

std::expected<std::optional<pelkxl_rels::RelsGraph>, ReaderError> read_part_relationships(const BookArchive& archive,
                                                                                          std::string_view part) {
    if (part.empty() || (part.size() > 15 && part.starts_with("xl/dialogsheets/"))) return std::nullopt;
    auto text = open_guarded_member(archive, part_names::rels_part_name(part));
    if (!text) return std::unexpected(std::move(text).error());
    if (!*text) return std::nullopt;
    auto graph = parse_part_relationships(archive, **text, part);
    if (!graph) return std::unexpected(std::move(graph).error());
    return std::optional<pelkxl_rels::RelsGraph>(std::move(*graph));
}

std::expected<void, ReaderError> preflight_xml_bytes(base::ByteView bytes, attributes::XmlDocumentBudget& budget) {
    xml::Reader reader(bytes, preflight_options(budget));
    return observe_all(reader, budget);
}

std::expected<void, ReaderError> preflight_package_xml(const BookArchive& archive,
                                                       const std::unordered_set<std::string>& deferred) {
    auto budget = attributes::XmlDocumentBudget::from_environment();
    const zip::Archive& z = archive.zip();
    for (const zip::Entry& entry : z.entries()) {
        auto reader = z.open_entry(entry.index);
        if (!reader) return std::unexpected(ReaderError::from(reader.error()));
        const std::string& name = entry.name;
        if (!is_xml_member_name(name)) continue;
        if (name == "xl/sharedStrings.xml" || name == "xl/workbook.xml" || deferred.contains(name)) continue;
        budget.reset();
        auto ok = preflight_member(z, *reader, entry, budget);
        if (ok) continue;
        ReaderError e = std::move(ok).error();
        if (e.kind == ReaderError::Kind::Xml) return std::unexpected(ReaderError::xml("in part " + name + ": " + e.message));
        return std::unexpected(std::move(e));
    }
    return {};
}

}  // namespace pelkxl_reader::xlsx::archive
