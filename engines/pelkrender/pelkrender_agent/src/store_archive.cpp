#include <fmt/format.h>

#include <algorithm>

#include "pelkrender_agent/package.hpp"
#include "pelkrender_agent/store/archive.hpp"

namespace pelkrender_agent::store::archive {

namespace zip = base::zip;

namespace {

EngineError zip_error(std::string_view message) { return EngineError::internal(fmt::format("zip: {}", message)); }

EntryMeta meta_of(const zip::Entry& e) {
    EntryMeta m;
    m.name = e.name;
    m.compressed_size = e.compressed_size;
    m.uncompressed_size = e.uncompressed_size;
    switch (e.method()) {
        case zip::Method::Stored: m.method = Stored{}; break;
        case zip::Method::Deflated: m.method = Deflated{}; break;
        default: m.method = OtherMethod{e.method_code()};
    }
    m.crc32 = e.crc32();
    return m;
}

}  // namespace

std::expected<std::optional<base::Bytes>, EngineError> rewrite(
    base::ByteView parent, std::span<const std::string> names,
    const std::function<Decision(std::string_view)>& lookup, std::span<const Addition> additions) {
    std::vector<Decision> decisions;
    decisions.reserve(names.size());
    bool changed = !additions.empty();
    for (const std::string& name : names) {
        decisions.push_back(lookup(name));
        if (!std::holds_alternative<Keep>(decisions.back())) changed = true;
    }
    if (!changed) return std::nullopt;

    auto archive = zip::Archive::open(parent);
    if (!archive) return std::unexpected(zip_error(archive.error().message));
    if (archive->size() != names.size()) {
        return std::unexpected(
            zip_error(fmt::format("{} names given for an archive of {} entries", names.size(), archive->size())));
    }
    // Room for the whole result, so the buffer is never moved while written:
    // new content can deflate to slightly more than its size, and every
    // added entry brings two headers.
    std::size_t grow = 0;
    for (const Decision& d : decisions) {
        if (auto* r = std::get_if<Replace>(&d)) grow += r->bytes.size() + r->bytes.size() / 1000 + 64;
    }
    for (const Addition& a : additions) grow += a.bytes.size() + a.bytes.size() / 1000 + 2 * a.name.size() + 256;

    zip::Writer writer;
    writer.reserve(parent.size() + grow + 4096);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Decision& d = decisions[i];
        if (std::holds_alternative<Delete>(d)) continue;
        if (std::holds_alternative<Keep>(d)) {
            if (auto ok = writer.copy_raw(*archive, i); !ok) return std::unexpected(zip_error(ok.error().message));
            continue;
        }
        const zip::Entry& e = archive->entry(i);
        zip::NewEntry ne;
        ne.name = base::to_string(e.raw_name());
        ne.method = e.method() == zip::Method::Stored ? zip::Method::Stored : zip::Method::Deflated;
        ne.level = 6;
        ne.modified = e.modified().valid() ? e.modified() : zip::DosDateTime::epoch();
        if (auto mode = e.unix_mode()) ne.unix_mode = *mode;
        if (auto ok = writer.add(ne, std::get<Replace>(d).bytes); !ok) {
            return std::unexpected(zip_error(ok.error().message));
        }
    }
    for (const Addition& a : additions) {
        zip::NewEntry ne;
        ne.name = std::string(a.name);
        ne.method = zip::Method::Deflated;
        ne.level = 6;
        ne.modified = zip::DosDateTime::epoch();
        ne.unix_mode = 0100644;
        if (auto ok = writer.add(ne, a.bytes); !ok) return std::unexpected(zip_error(ok.error().message));
    }
    if (auto ok = writer.set_comment(archive->comment()); !ok) return std::unexpected(zip_error(ok.error().message));
    if (auto ok = writer.finish(); !ok) return std::unexpected(zip_error(ok.error().message));
    return writer.take_bytes();
}

std::expected<LocatedEntry, EngineError> entry_at(const zip::Archive& archive, std::size_t index) {
    if (index >= archive.size()) {
        return std::unexpected(
            EngineError::internal(fmt::format("entry {}: the archive has {} entries", index, archive.size())));
    }
    auto header = archive.local_header(index);
    if (!header) return std::unexpected(EngineError::internal(fmt::format("entry {}: {}", index, header.error().message)));
    const zip::Entry& e = archive.entry(index);
    LocatedEntry out{meta_of(e), 0, 0};
    if (__builtin_add_overflow(e.local_header_offset, header->record_size(), &out.data_start)) {
        return std::unexpected(EngineError::internal(fmt::format("entry {} has no data offset", e.name)));
    }
    if (__builtin_add_overflow(out.data_start, e.compressed_size, &out.data_end)) {
        return std::unexpected(EngineError::internal(fmt::format("entry {} ends past u64", e.name)));
    }
    return out;
}

std::expected<base::Bytes, EngineError> read_entry(const zip::Archive& archive, std::size_t index) {
    if (index >= archive.size()) {
        return std::unexpected(EngineError::internal(
            fmt::format("unreadable ZIP entry {}: the archive has {} entries", index, archive.size())));
    }
    // Held whole in memory, so within the budget of a package read.
    auto reader = archive.open_entry(index, package::kEntryBudget);
    if (!reader) {
        return std::unexpected(
            EngineError::internal(fmt::format("unreadable ZIP entry {}: {}", index, reader.error().message)));
    }
    const zip::Entry& e = archive.entry(index);
    base::Bytes out;
    if (auto ok = reader->read_all(out); !ok) {
        return std::unexpected(
            EngineError::internal(fmt::format("corrupt ZIP entry {}: {}", e.name, ok.error().message)));
    }
    return out;
}

std::expected<EntryMeta, EngineError> check_written(const zip::Archive& archive, std::size_t index,
                                                    std::string_view name, base::ByteView bytes) {
    if (index >= archive.size()) {
        return std::unexpected(
            EngineError::internal(fmt::format("entry {}: the archive has {} entries", index, archive.size())));
    }
    const zip::Entry& e = archive.entry(index);
    if (e.name != name) {
        return std::unexpected(EngineError::internal(fmt::format("entry {} is {}, expected {}", index, e.name, name)));
    }
    auto content = read_entry(archive, index);
    if (!content) return std::unexpected(std::move(content.error()));
    if (content->size() != e.uncompressed_size || !std::ranges::equal(*content, bytes)) {
        return std::unexpected(
            EngineError::internal(fmt::format("written entry {} does not inflate to its delta bytes", name)));
    }
    return meta_of(e);
}

std::expected<void, EngineError> check_names(std::span<const EntryMeta> entries, std::span<const std::string> names) {
    const bool same = entries.size() == names.size() &&
                      std::ranges::equal(entries, names, [](const EntryMeta& m, const std::string& n) {
                          return m.name == n;
                      });
    if (!same) return std::unexpected(EngineError::internal("the entry list differs from the revision's names"));
    return {};
}

}  // namespace pelkrender_agent::store::archive
