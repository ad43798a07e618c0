#include "store_verify.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace pelkrender_agent::store::detail {

namespace zip = base::zip;

namespace {

EngineError internal(std::string message) { return EngineError::internal(std::move(message)); }

}  // namespace

std::expected<archive::Archive, EngineError> verify_written(const Revision& rev, const archive::Archive& par,
                                                            base::SharedBytes bytes) {
    auto opened = zip::Archive::open(bytes);
    if (!opened) return std::unexpected(internal(fmt::format("unreadable archive: {}", opened.error().message)));
    const zip::Archive& fresh = *opened;
    std::vector<archive::EntryMeta> recorded;
    recorded.reserve(rev.names.size());
    std::size_t c = 0;
    for (std::size_t i = 0; i < par.entries.size(); ++i) {
        const std::string& name = par.entries[i].name;
        if (auto it = rev.delta.find(name); it != rev.delta.end()) {
            if (!it->second) continue;
            auto meta = archive::check_written(fresh, c, name, *it->second);
            if (!meta) return std::unexpected(std::move(meta.error()));
            recorded.push_back(std::move(*meta));
            ++c;
            continue;
        }
        auto now = archive::entry_at(fresh, c);
        if (!now) return std::unexpected(std::move(now.error()));
        auto was = archive::entry_at(par.reader, i);
        if (!was) return std::unexpected(std::move(was.error()));
        const archive::EntryMeta& a = now->meta;
        const archive::EntryMeta& b = was->meta;
        const char* what = nullptr;
        if (a.name != b.name) what = "name";
        else if (a.crc32 != b.crc32) what = "CRC";
        else if (a.compressed_size != b.compressed_size || a.uncompressed_size != b.uncompressed_size) what = "size";
        else if (a.method != b.method) what = "compression method";
        if (what) return std::unexpected(internal(fmt::format("kept entry {} changed its {}", b.name, what)));
        auto in_range = [](const archive::LocatedEntry& e, const base::Bytes& buf) {
            return e.data_start <= e.data_end && e.data_end <= buf.size();
        };
        const bool same_stream =
            in_range(*now, *bytes) && in_range(*was, *par.bytes) &&
            now->data_end - now->data_start == was->data_end - was->data_start &&
            std::memcmp(bytes->data() + now->data_start, par.bytes->data() + was->data_start,
                        static_cast<std::size_t>(now->data_end - now->data_start)) == 0;
        if (!same_stream) {
            return std::unexpected(internal(fmt::format("kept entry {} changed its stored stream", b.name)));
        }
        recorded.push_back(std::move(now->meta));
        ++c;
    }
    for (const std::string& name : rev.added) {
        auto it = rev.delta.find(name);
        if (it == rev.delta.end() || !it->second) {
            return std::unexpected(internal(fmt::format("added entry {} has no delta bytes", name)));
        }
        auto meta = archive::check_written(fresh, c, name, *it->second);
        if (!meta) return std::unexpected(std::move(meta.error()));
        recorded.push_back(std::move(*meta));
        ++c;
    }
    if (fresh.size() != c) {
        return std::unexpected(internal(fmt::format("archive has {} entries, the revision lists {}", fresh.size(), c)));
    }
    if (auto ok = archive::check_names(recorded, rev.names); !ok) return std::unexpected(std::move(ok.error()));
    archive::Archive out{std::move(recorded), std::move(bytes), std::move(*opened), {}};
    if (rev.digest_text) out.digest.publish(std::make_shared<const std::string>(*rev.digest_text));
    return out;
}

}  // namespace pelkrender_agent::store::detail
