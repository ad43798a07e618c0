#include "pelk/detect.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "base/cfb.hpp"
#include "base/utf8.hpp"
#include "base/xml_pull.hpp"
#include "pelkrender_metafile/sniff.hpp"
#include "pelkxl_package/admission.hpp"

namespace pelk::detect {
namespace {

namespace zip = base::zip;
namespace guard = pelkxl_rels::package_guard;
using base::ByteView;
using pelkxl_package::admission::PackagePart;

constexpr std::array<base::Byte, 8> kCfbSignature{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::array<base::Byte, 8> kPngSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

bool starts_with(ByteView bytes, std::span<const base::Byte> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool is_compound_file(ByteView bytes) { return starts_with(bytes, kCfbSignature); }

bool has_pdf_header(ByteView bytes) {
    const std::string_view head = base::as_text(bytes.first(std::min<std::size_t>(bytes.size(), 1024)));
    return head.find("%PDF-") != std::string_view::npos;
}

struct OdfType {
    std::string_view media_type;
    Format format;
};
constexpr std::array<OdfType, 6> kOdfTypes{{
    {"application/vnd.oasis.opendocument.text", Format::Odt},
    {"application/vnd.oasis.opendocument.text-template", Format::Odt},
    {"application/vnd.oasis.opendocument.spreadsheet", Format::Ods},
    {"application/vnd.oasis.opendocument.spreadsheet-template", Format::Ods},
    {"application/vnd.oasis.opendocument.presentation", Format::Odp},
    {"application/vnd.oasis.opendocument.presentation-template", Format::Odp},
}};

std::optional<Format> odf_format(std::string_view media_type) {
    for (const OdfType& t : kOdfTypes)
        if (t.media_type == media_type) return t.format;
    return std::nullopt;
}

struct ContentTypeFormat {
    std::string_view content_type;
    Format format;
};
constexpr std::array<ContentTypeFormat, 15> kMainContentTypes{{
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml", Format::Docx},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml", Format::Docx},
    {"application/vnd.ms-word.document.macroEnabled.main+xml", Format::Docx},
    {"application/vnd.ms-word.template.macroEnabledTemplate.main+xml", Format::Docx},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml", Format::Xlsx},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml", Format::Xlsx},
    {"application/vnd.ms-excel.sheet.macroEnabled.main+xml", Format::Xlsx},
    {"application/vnd.ms-excel.template.macroEnabled.main+xml", Format::Xlsx},
    {"application/vnd.ms-excel.sheet.binary.macroEnabled.main", Format::Xlsb},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml", Format::Pptx},
    {"application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml", Format::Pptx},
    {"application/vnd.openxmlformats-officedocument.presentationml.template.main+xml", Format::Pptx},
    {"application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml", Format::Pptx},
    {"application/vnd.ms-powerpoint.slideshow.macroEnabled.main+xml", Format::Pptx},
    {"application/vnd.ms-powerpoint.template.macroEnabled.main+xml", Format::Pptx},
}};

struct ExtensionFormat {
    std::string_view extension;
    Format format;
};
constexpr std::array<ExtensionFormat, 36> kExtensions{{
    {"docx", Format::Docx}, {"docm", Format::Docx}, {"dotx", Format::Docx}, {"dotm", Format::Docx},
    {"xlsx", Format::Xlsx}, {"xlsm", Format::Xlsx}, {"xltx", Format::Xlsx}, {"xltm", Format::Xlsx},
    {"pptx", Format::Pptx}, {"pptm", Format::Pptx}, {"ppsx", Format::Pptx}, {"ppsm", Format::Pptx},
    {"potx", Format::Pptx}, {"potm", Format::Pptx}, {"xlsb", Format::Xlsb}, {"pdf", Format::Pdf},
    {"odt", Format::Odt},   {"ott", Format::Odt},   {"ods", Format::Ods},   {"ots", Format::Ods},
    {"odp", Format::Odp},   {"otp", Format::Odp},   {"doc", Format::Doc},   {"dot", Format::Doc},
    {"xls", Format::Xls},   {"xlt", Format::Xls},   {"ppt", Format::Ppt},   {"pps", Format::Ppt},
    {"pot", Format::Ppt},   {"csv", Format::Csv},   {"tsv", Format::Tsv},   {"png", Format::Png},
    {"jpg", Format::Jpeg},  {"jpeg", Format::Jpeg}, {"emf", Format::Emf},   {"wmf", Format::Wmf},
}};

// The entry's content, read to at most `limit` bytes; none on a read error or
// when more came.
std::optional<base::Bytes> read_bounded(const zip::Archive& archive, std::size_t index, std::size_t limit) {
    auto reader = archive.open_entry(index);
    if (!reader) return std::nullopt;
    base::Bytes out(limit + 1);
    std::size_t filled = 0;
    while (filled < out.size()) {
        auto n = reader->read(std::span<base::Byte>(out).subspan(filled));
        if (!n) return std::nullopt;
        if (*n == 0) break;
        filled += *n;
    }
    if (filled > limit) return std::nullopt;
    out.resize(filled);
    return out;
}

std::optional<std::string> mimetype_of(const zip::Archive& archive) {
    auto index = archive.find("mimetype");
    if (!index || archive.entry(*index).uncompressed_size > 256) return std::nullopt;
    auto content = read_bounded(archive, *index, 256);
    if (!content || !base::utf8::valid(*content)) return std::nullopt;
    return std::string(base::utf8::trim_white_space(base::as_text(*content)));
}

// Calls `visit` with every start or empty tag until it returns a value; none
// on malformed XML or at the end.
template <class Visit>
std::optional<std::string> scan_tags(std::string_view text, Visit visit) {
    base::xml_pull::Reader reader(text);
    for (;;) {
        auto ev = reader.next();
        if (!ev || ev->kind == base::xml_pull::EventKind::Eof) return std::nullopt;
        if (!ev->is_start() && !ev->is_empty()) continue;
        if (auto found = visit(*ev)) return found;
    }
}

}  // namespace

std::optional<std::string> attribute_value(const base::xml_pull::Event& tag, std::string_view local) {
    for (auto attr : tag.attributes(false)) {
        if (!attr || attr->local_name() != local) continue;
        auto value = attr->value();
        if (!value) return std::nullopt;
        return std::move(*value);
    }
    return std::nullopt;
}

std::string debug_text(const Detection& d) {
    auto fmt = [](std::optional<Format> f) { return f ? std::string(pelkrender_contract::request::name(*f)) : "none"; };
    switch (d.kind) {
    case Detection::Kind::Detected: return "detected(" + fmt(d.format) + ")";
    case Detection::Kind::Mismatch: return "mismatch(" + fmt(d.declared) + ", " + fmt(d.sniffed) + ")";
    case Detection::Kind::Encrypted: return "encrypted";
    case Detection::Kind::Unrecognised: return "unrecognised(" + fmt(d.format) + ")";
    }
    return "?";
}

bool is_encrypted_document(ByteView bytes) {
    if (!is_compound_file(bytes)) return false;
    auto reader = base::cfb::Reader::open(bytes);
    if (!reader) return false;
    auto entry = reader->entry("/EncryptedPackage");
    return entry && entry->type == base::cfb::EntryType::Stream;
}

std::optional<Format> format_of_content_type(std::string_view content_type) {
    for (const ContentTypeFormat& c : kMainContentTypes)
        if (c.content_type == content_type) return c.format;
    return std::nullopt;
}

bool has_entry(const zip::Archive& archive, std::string_view name) { return archive.find(name).has_value(); }

std::optional<Format> sniff(ByteView bytes) {
    if (is_compound_file(bytes)) return std::nullopt;
    if (auto mime = pelkrender_metafile::sniff_mime(bytes)) {
        if (*mime == "image/emf") return Format::Emf;
        if (*mime == "image/wmf") return Format::Wmf;
    }
    if (has_pdf_header(bytes)) return Format::Pdf;
    if (starts_with(bytes, kPngSignature)) return Format::Png;
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return Format::Jpeg;
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != 'K') return std::nullopt;
    auto archive = zip::Archive::open(bytes);
    if (!archive) return std::nullopt;
    if (auto mime = mimetype_of(*archive)) return odf_format(*mime);
    if (has_entry(*archive, "word/document.xml")) return Format::Docx;
    if (has_entry(*archive, "xl/workbook.xml")) return Format::Xlsx;
    if (has_entry(*archive, "xl/workbook.bin")) return Format::Xlsb;
    if (has_entry(*archive, "ppt/presentation.xml")) return Format::Pptx;
    if (auto type = main_part_content_type(bytes)) return format_of_content_type(*type);
    return std::nullopt;
}

std::optional<Format> format_from_extension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == "..") return std::nullopt;
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view ext = last.substr(dot + 1);
    if (ext.empty() || !base::utf8::valid(ext)) return std::nullopt;
    const std::string lower = base::ascii::to_lower(ext);
    for (const ExtensionFormat& e : kExtensions)
        if (e.extension == lower) return e.format;
    return std::nullopt;
}

Detection detect(std::string_view path, ByteView bytes, std::optional<Format> declared) {
    if (is_encrypted_document(bytes)) return Detection::encrypted();
    const std::optional<Format> sniffed = sniff(bytes);
    if (declared) {
        if (!sniffed || *sniffed == *declared) return Detection::detected(*declared);
        return Detection::mismatch(*declared, *sniffed);
    }
    if (sniffed) return Detection::detected(*sniffed);
    const std::optional<Format> ext = format_from_extension(path);
    if (!ext) return Detection::unrecognised(std::nullopt);
    switch (*ext) {
    case Format::Doc:
    case Format::Xls:
    case Format::Ppt:
        return is_compound_file(bytes) ? Detection::detected(*ext) : Detection::unrecognised(ext);
    case Format::Csv:
    case Format::Tsv: return Detection::detected(*ext);
    default: return Detection::unrecognised(ext);
    }
}

std::optional<std::string> odf_mimetype(ByteView bytes) {
    auto archive = zip::Archive::open(bytes);
    if (!archive) return std::nullopt;
    return mimetype_of(*archive);
}

std::optional<std::string> main_part_content_type(ByteView bytes) {
    auto archive = open_admitted_package(bytes, kSniffLimits);
    if (!archive) return std::nullopt;
    auto rels = read_member_text(*archive, "_rels/.rels", kSniffLimits);
    if (!rels || !*rels) return std::nullopt;
    auto types = read_member_text(*archive, "[Content_Types].xml", kSniffLimits);
    if (!types || !*types) return std::nullopt;

    auto target = scan_tags(**rels, [](const base::xml_pull::Event& ev) -> std::optional<std::string> {
        if (ev.local_name() != "Relationship") return std::nullopt;
        auto type = attribute_value(ev, "Type");
        if (!type || !type->ends_with("/officeDocument")) return std::nullopt;
        if (attribute_value(ev, "TargetMode") == "External") return std::nullopt;
        return attribute_value(ev, "Target");
    });
    if (!target) return std::nullopt;
    const std::size_t lead = target->find_first_not_of('/');
    const std::string part = "/" + (lead == std::string::npos ? std::string() : target->substr(lead));

    if (auto over = scan_tags(**types, [&](const base::xml_pull::Event& ev) -> std::optional<std::string> {
            if (ev.local_name() != "Override") return std::nullopt;
            auto name = attribute_value(ev, "PartName");
            if (!name || !base::ascii::equals_ignore_case(*name, part)) return std::nullopt;
            return attribute_value(ev, "ContentType");
        }))
        return over;
    const std::size_t dot = part.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    const std::string_view ext = std::string_view(part).substr(dot + 1);
    return scan_tags(**types, [&](const base::xml_pull::Event& ev) -> std::optional<std::string> {
        if (ev.local_name() != "Default") return std::nullopt;
        auto extension = attribute_value(ev, "Extension");
        if (!extension || !base::ascii::equals_ignore_case(*extension, ext)) return std::nullopt;
        return attribute_value(ev, "ContentType");
    });
}

std::string MemberReadRefusal::code() const {
    if (const auto* c = std::get_if<std::string_view>(&reason)) return std::string(*c);
    if (const auto* v = std::get_if<PackageGuardVerdict>(&reason)) return std::string(v->code());
    return std::get<zip::Error>(reason).message;
}

std::expected<zip::Archive, PackageOpenRefusal> open_admitted_package(ByteView bytes, const PackageLimits& limits) {
    auto refuse = [](std::optional<PackageGuardVerdict> verdict = std::nullopt) {
        return std::unexpected(PackageOpenRefusal{kInvalidZipDirectory, verdict});
    };
    auto place = pelkxl_package::admission::walk_directory(bytes, limits);
    if (!place) {
        if (const auto* unsafe = std::get_if<pelkxl_package::error::UnsafePackage>(&place.error().kind))
            return refuse(unsafe->verdict);
        return refuse();
    }
    auto archive = zip::Archive::open(bytes, {.central_directory_start = place->start});
    if (!archive) return refuse();
    std::vector<PackagePart> parts;
    parts.reserve(archive->size());
    for (const zip::Entry& e : archive->entries()) parts.push_back({e.name, e.uncompressed_size, e.compressed_size});
    const auto metadata = pelkxl_package::admission::borrowed_metadata(parts);
    if (PackageGuardVerdict v = guard::guard_zip_metadata_with_limits(metadata, limits); !v.is_safe()) return refuse(v);
    const bool opc = std::ranges::any_of(archive->entries(), [](const zip::Entry& e) {
        return base::ascii::equals_ignore_case(e.name, "[Content_Types].xml");
    });
    auto odf = pelkxl_package::admission::is_odf_package(*archive);
    if (!odf || (!opc && !*odf)) return refuse();
    if (PackageGuardVerdict v = guard::guard_part_name_grammar(metadata, *odf); !v.is_safe()) return refuse(v);
    return std::move(*archive);
}

std::expected<std::optional<std::string>, MemberReadRefusal> read_member_text(const zip::Archive& archive,
                                                                              std::string_view name,
                                                                              const PackageLimits& limits) {
    std::optional<std::size_t> index = archive.find(name);
    if (!index) {
        for (const zip::Entry& e : archive.entries()) {
            if (base::ascii::equals_ignore_case(e.name, name)) {
                index = e.index;
                break;
            }
        }
    }
    if (!index) return std::nullopt;
    const zip::Entry& entry = archive.entry(*index);
    auto refuse = [&](auto reason) { return std::unexpected(MemberReadRefusal{reason, std::string(name)}); };
    const guard::ZipEntryMetadata one{entry.name, entry.uncompressed_size, entry.compressed_size};
    if (PackageGuardVerdict v = guard::guard_zip_metadata_with_limits(std::span(&one, 1), limits); !v.is_safe())
        return refuse(v);
    if (entry.uncompressed_size == std::numeric_limits<std::uint64_t>::max()) return refuse(kMemberSizeOverflow);
    auto reader = archive.open_entry(*index);
    if (!reader) return refuse(reader.error());
    const std::uint64_t size = entry.uncompressed_size;
    std::string text;
    text.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, 8388608)));
    std::array<base::Byte, 65536> chunk;
    std::uint64_t total = 0;
    for (;;) {
        const std::uint64_t room = size + 1 - total;
        if (room == 0) break;
        auto n = reader->read(std::span(chunk).first(static_cast<std::size_t>(std::min<std::uint64_t>(room, chunk.size()))));
        if (!n) return refuse(kMemberReadRejected);
        if (*n == 0) break;
        text.append(base::as_text(std::span(chunk).first(*n)));
        total += *n;
    }
    if (!base::utf8::valid(text)) return refuse(kMemberReadRejected);
    if (total != size) return refuse(kMemberSizeMismatch);
    return text;
}

}  // namespace pelk::detect
