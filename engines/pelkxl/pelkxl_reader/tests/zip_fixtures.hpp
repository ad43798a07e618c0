#pragma once
// Archives for the tests, written record by record where a test needs a field
// that a well-behaved writer would not write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/zip.hpp"

namespace fixtures {

namespace zip = base::zip;

struct Member {
    std::string name;
    std::string data;
    zip::Method method = zip::Method::Deflated;
};

// A well-formed archive.
inline base::Bytes zip_of(const std::vector<Member>& members) {
    zip::Writer w;
    for (const Member& m : members) EXPECT_TRUE(w.add({.name = m.name, .method = m.method}, base::as_bytes(m.data)));
    EXPECT_TRUE(w.finish());
    return w.take_bytes();
}

// A stored entry's record.
inline zip::EntryRecord stored(std::string_view name, std::string_view data) {
    zip::EntryRecord r;
    r.name = base::to_bytes(name);
    r.crc32 = zip::crc32(base::as_bytes(data));
    r.compressed_size = r.uncompressed_size = data.size();
    return r;
}

// The deflated stream of `data`, with the record of an entry holding it.
inline std::pair<zip::EntryRecord, base::Bytes> deflated(std::string_view name, std::string_view data) {
    auto one = zip_of({{std::string(name), std::string(data)}});
    auto archive = zip::Archive::open(base::share(one));
    EXPECT_TRUE(archive);
    auto raw = archive->read_raw(0);
    zip::EntryRecord r;
    r.name = base::to_bytes(name);
    r.method = 8;
    r.crc32 = zip::crc32(base::as_bytes(data));
    r.compressed_size = raw->size();
    r.uncompressed_size = data.size();
    return {r, *raw};
}

struct Raw {
    std::vector<std::pair<zip::EntryRecord, std::string>> entries;  // record and stored bytes
    std::string prefix;            // before the archive (offsets stay relative to the archive)
    std::string after_directory;   // counted in the directory size
    std::string comment;
    std::string trailing;          // after the comment
    bool zip64 = false;
    std::optional<std::uint16_t> disk;  // the end record's disk number

    base::Bytes bytes() const {
        base::Bytes body, cd;
        for (const auto& [record, data] : entries) {
            auto h = zip::make_entry_headers(record, body.size(), false);
            EXPECT_TRUE(h);
            zip::append_local_header(body, h->local);
            body.insert(body.end(), data.begin(), data.end());
            zip::append_central_header(cd, h->central);
        }
        cd.insert(cd.end(), after_directory.begin(), after_directory.end());
        const std::uint64_t start = body.size();
        body.insert(body.end(), cd.begin(), cd.end());
        base::Bytes tail = zip::encode_end_records(entries.size(), start, cd.size(), base::as_bytes(comment), zip64);
        if (disk) {
            const std::size_t end = tail.size() - zip::kEndRecordSize - comment.size();
            tail[end + 4] = static_cast<base::Byte>(*disk);
        }
        body.insert(body.end(), tail.begin(), tail.end());
        body.insert(body.end(), trailing.begin(), trailing.end());
        base::Bytes out(prefix.begin(), prefix.end());
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
};

// An archive of no entries whose ZIP64 end record declares `count` entries.
inline base::Bytes declaring_entries(std::uint64_t count) {
    base::Bytes out;
    zip::Zip64EndRecord r;
    r.entries_on_disk = r.total_entries = count;
    r.directory_size = 0;
    r.directory_offset = 0;
    zip::append_zip64_end_record(out, r);
    zip::Zip64Locator l;
    l.record_offset = 0;
    zip::append_zip64_locator(out, l);
    zip::EndRecord e;
    e.entries_on_disk = e.total_entries = 0xFFFF;
    e.directory_size = 0;
    e.directory_offset = 0xFFFFFFFF;
    zip::append_end_record(out, e);
    return out;
}

// Sets or clears an environment variable for one scope.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace fixtures
