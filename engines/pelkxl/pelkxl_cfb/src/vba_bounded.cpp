#include <limits>
#include <unordered_map>

#include "pelkxl_cfb/codepage.hpp"
#include "pelkxl_cfb/ovba.hpp"
#include "pelkxl_cfb/vba/io.hpp"
#include "vba_text.hpp"

namespace pelkxl_cfb::vba::io {

namespace {

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::string_view kChainError = "Invalid VBA directory chain or more than 8192 directory slots";

std::unexpected<Error> project(std::string_view message) { return std::unexpected(Error::project(std::string(message))); }

std::uint32_t le32(base::ByteView b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::size_t saturating_add(std::size_t a, std::uint64_t b) {
    constexpr auto max = std::numeric_limits<std::size_t>::max();
    return b > max - a ? max : a + static_cast<std::size_t>(b);
}

// The header and, for large inputs, the directory chain, on the raw bytes.
bool directory_within_bounds(base::ByteView b) {
    if (b.size() < 32) return false;
    const unsigned shift = static_cast<unsigned>(b[30] | (b[31] << 8));
    if (shift != 9 && shift != 12) return false;
    const std::size_t sector = std::size_t{1} << shift;
    if (b.size() < sector) return false;
    const std::size_t whole = b.size() / sector;
    if (whole - 1 < le32(b, 44) || whole - 1 < le32(b, 72)) return false;
    if (b.size() < kDirectoryWalkFrom) return true;

    // Sector n lies at (n + 1) * sector; it must lie wholly inside the input.
    auto inside = [&](std::uint32_t n) { return std::uint64_t{n} + 2 <= whole; };
    auto at = [&](std::uint32_t n) { return (static_cast<std::size_t>(n) + 1) * sector; };
    const std::size_t per_fat = sector / 4;
    const std::size_t per_difat = per_fat - 1;
    auto fat_sector = [&](std::size_t index) -> std::optional<std::uint32_t> {
        if (index < 109) return le32(b, 76 + 4 * index);
        std::size_t k = index - 109;
        std::uint32_t difat = le32(b, 68);
        for (std::size_t hop = k / per_difat; ; --hop) {
            if (!inside(difat)) return std::nullopt;
            if (hop == 0) return le32(b, at(difat) + 4 * (k % per_difat));
            difat = le32(b, at(difat) + sector - 4);
        }
    };
    std::size_t slots = 0;
    std::uint32_t n = le32(b, 48);
    while (n != kEndOfChain) {
        if (!inside(n)) return false;
        slots += sector / 128;
        if (slots > kMaxDirectorySlots) return false;
        auto fat = fat_sector(n / per_fat);
        if (!fat || !inside(*fat)) return false;
        n = le32(b, at(*fat) + 4 * (n % per_fat));
    }
    return true;
}

}  // namespace

std::expected<BoundedProject, Error> open_bounded_vba_project(base::ByteView bytes) {
    if (!directory_within_bounds(bytes)) return project(kChainError);
    // An exact copy: listing only reads it; an edit that needs more room grows it.
    auto file = base::cfb::File::open(base::Bytes(bytes.begin(), bytes.end()));
    if (!file) return std::unexpected(Error::container(std::move(file.error())));
    auto entries = file->walk();
    if (!entries) return std::unexpected(Error::container(std::move(entries.error())));
    if (auto limits = check_compound_inventory(*entries, bytes.size()); !limits)
        return std::unexpected(std::move(limits.error()));
    for (std::string_view path : {"/VBA/dir", "/PROJECT", "/PROJECTwm"}) {
        if (path == "/PROJECTwm" && !file->exists(path)) continue;
        auto entry = file->entry(path);
        if (!entry) return std::unexpected(Error::container(std::move(entry.error())));
        if (entry->type != base::cfb::EntryType::Stream)
            return std::unexpected(Error::container(base::cfb::Error::not_a_stream(path)));
        if (entry->size > kMaxMetadataBytes) return project("VBA project metadata exceeds its size limit");
    }
    auto stream = file->read_stream("/VBA/dir");
    if (!stream) return std::unexpected(Error::container(std::move(stream.error())));
    auto dir = ovba::decompress_ovba_stream(*stream, kMaxMetadataBytes);
    if (!dir) return project(dir.error());
    auto info = model::parse_project_information(*dir);
    if (!info) return project(info.error());
    return BoundedProject{std::move(*dir), std::move(*file), bytes.size(), info->code_page};
}

std::expected<void, Error> check_compound_inventory(const std::vector<base::cfb::Entry>& entries,
                                                    std::size_t input_length) {
    std::size_t path_bytes = 0;
    std::size_t stream_bytes = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        path_bytes = saturating_add(path_bytes, e.path.text.size());
        if (e.path.names.size() + 1 > kMaxPathComponents || path_bytes > kMaxPathBytes)
            return project("VBA compound paths exceed 32 components or 1 MiB in total");
        if (e.type == base::cfb::EntryType::Stream) stream_bytes = saturating_add(stream_bytes, e.size);
        if (i >= kMaxEntries || stream_bytes > input_length)
            return project("VBA compound-file inventory exceeds its size limit");
    }
    return {};
}

std::expected<std::vector<std::string>, Error> find_signature_streams(const base::cfb::File& file) {
    auto entries = file.walk();
    if (!entries) return std::unexpected(Error::container(std::move(entries.error())));
    std::vector<std::string> out;
    for (const auto& e : *entries)
        if (e.type == base::cfb::EntryType::Stream && is_signature_stream(e.path.text)) out.push_back(e.path.text);
    return out;
}

std::expected<std::vector<model::VbaModuleRecord>, Error> check_module_identities(base::ByteView dir,
                                                                                   std::size_t module_count) {
    if (module_count > kMaxModules) return project("VBA project contains too many modules");
    auto records = model::parse_dir_modules(dir);
    if (!records) return project(records.error());
    std::unordered_map<std::string, std::size_t> seen;
    for (const auto& r : *records) {
        const std::string_view s = r.stream_name;
        const bool unsafe_stream = s.empty() || s.find_first_of(std::string_view("\0/\\", 3)) != std::string_view::npos ||
                                   s == "." || s == "..";
        const std::string name_upper = vba::detail::full_upper(r.name);
        const std::string stream_upper = vba::detail::full_upper(r.stream_name);
        if (r.irregular || r.name.empty() || unsafe_stream ||
            (r.name_unicode && vba::detail::full_upper(*r.name_unicode) != name_upper) ||
            (r.stream_name_unicode && vba::detail::full_upper(*r.stream_name_unicode) != stream_upper))
            return project("Ambiguous VBA module identity");
        for (const std::string* key : {&name_upper, &stream_upper}) {
            auto [it, added] = seen.emplace(*key, r.index);
            if (!added && it->second != r.index) return project("Ambiguous VBA module or stream name");
        }
    }
    return std::move(*records);
}

std::expected<std::string, Error> read_bounded_module_source(const base::cfb::File& file,
                                                             const model::VbaModuleRecord& record,
                                                             std::uint16_t code_page, std::size_t limit) {
    auto stream = file.read_stream("/VBA/" + record.stream_name);
    if (!stream) return std::unexpected(Error::container(std::move(stream.error())));
    if (stream->size() < record.text_offset) return project("VBA module source offset exceeds its stream length");
    const bool utf16 = code_page == 1200 || code_page == 1201;
    const std::size_t out_limit = utf16 && limit <= std::numeric_limits<std::size_t>::max() / 2 ? 2 * limit : limit;
    auto source = ovba::decompress_ovba_stream(base::ByteView(*stream).subspan(record.text_offset), out_limit);
    if (!source) return project(source.error());
    auto text = decode_project_text(*source, code_page);
    if (!text) return project(text.error());
    if (text->size() > limit) return project("Decoded VBA source exceeds its size limit");
    return std::move(*text);
}

}  // namespace pelkxl_cfb::vba::io
