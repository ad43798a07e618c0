#include <algorithm>
#include <optional>
#include <string>

#include "base/ascii.hpp"
#include "base/try.hpp"
#include "pelkxl_cfb/vba/io.hpp"

namespace pelkxl_cfb::vba::io {

namespace cfb = base::cfb;

namespace {

struct RebuildEntry {
    std::string path;
    bool is_storage = false;
    cfb::Clsid clsid{};
    std::uint32_t state_bits = 0;
    cfb::FileTime created = 0;
    cfb::FileTime modified = 0;
    std::optional<base::Bytes> data;
    std::ptrdiff_t depth = 0;
    std::string key;  // the path in lower case
};

}  // namespace

std::expected<base::Bytes, cfb::Error> rebuild_compound_file(base::Bytes bytes) {
    auto old = cfb::Reader::open(base::ByteView(bytes));
    if (!old) return std::unexpected(std::move(old.error()));
    auto walked = old->walk();
    if (!walked) return std::unexpected(std::move(walked.error()));

    std::vector<RebuildEntry> entries;
    entries.reserve(walked->size());
    for (const cfb::Entry& e : *walked) {
        // A name that does not survive as text would come back under another name.
        if (e.path.replaced) return std::unexpected(cfb::Error::invalid("entry name is not valid UTF-16: " + e.path.text));
        RebuildEntry r;
        r.path = e.path.text;
        r.is_storage = e.type != cfb::EntryType::Stream;
        r.clsid = e.clsid;
        r.state_bits = e.state_bits;
        r.created = e.created;
        r.modified = e.modified;
        r.depth = std::count(r.path.begin(), r.path.end(), '/');
        r.key = base::ascii::to_lower(r.path);
        if (!r.is_storage) {
            auto data = old->read(e.id);
            if (!data) return std::unexpected(std::move(data.error()));
            r.data = std::move(*data);
        }
        entries.push_back(std::move(r));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const RebuildEntry& a, const RebuildEntry& b) {
        if (a.depth != b.depth) return a.depth < b.depth;
        return a.key < b.key;
    });

    auto file = cfb::File::create(old->major_version());
    if (!file) return std::unexpected(std::move(file.error()));
    // Room for the streams, their last sectors and the tables, so that the new
    // file is written without moving its buffer.
    const std::size_t sector = old->major_version() == 4 ? 4096 : 512;
    std::size_t room = 8 * sector;
    for (const auto& e : entries) {
        room += 128;
        if (!e.data) continue;
        const std::size_t size = e.data->size();
        room += size + size / 64 + (size < cfb::kMiniStreamCutoff ? 64 : sector);
    }
    file->reserve(room);
    for (const auto& e : entries)
        if (e.is_storage && e.path != "/")
            PELK_TRY(file->create_storage(e.path));
    for (const auto& e : entries) {
        if (e.is_storage) continue;
        // Two entries at one path would lose one of them: refuse instead.
        PELK_TRY(file->create_stream(e.path, cfb::CreateMode::FailIfExists));
        PELK_TRY(file->write_stream(e.path, *e.data));
    }
    // A new stream's properties are all zero; storages carry the clock's times.
    for (const auto& e : entries) {
        if (e.is_storage)
            PELK_TRY(file->set_clsid(e.path, e.clsid));
        if (e.is_storage || e.state_bits != 0)
            PELK_TRY(file->set_state_bits(e.path, e.state_bits));
        if (e.is_storage || e.created != 0)
            PELK_TRY(file->set_created(e.path, e.created));
        if (e.is_storage || e.modified != 0)
            PELK_TRY(file->set_modified(e.path, e.modified));
    }
    base::Bytes out = file->take_bytes();
    if (auto check = cfb::Reader::open(base::ByteView(out), cfb::Validation::Strict); !check)
        return std::unexpected(std::move(check.error()));
    return out;
}

}  // namespace pelkxl_cfb::vba::io
