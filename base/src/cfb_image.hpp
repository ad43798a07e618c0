#pragma once
// The parsed tables of a compound file, shared by the reader and the editor.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "base/cfb.hpp"

namespace base::cfb::detail {

inline constexpr std::uint32_t kFree = 0xFFFFFFFF;
inline constexpr std::uint32_t kEnd = 0xFFFFFFFE;
inline constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
inline constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
inline constexpr std::uint32_t kMaxRegular = 0xFFFFFFFA;
inline constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
inline constexpr std::size_t kHeaderDifat = 109;
inline constexpr std::size_t kEntryBytes = 128;
inline constexpr std::size_t kMaxNameUnits = 31;

// Object types as stored.
inline constexpr std::uint8_t kTypeUnused = 0;
inline constexpr std::uint8_t kTypeStorage = 1;
inline constexpr std::uint8_t kTypeStream = 2;
inline constexpr std::uint8_t kTypeRoot = 5;

inline std::uint16_t get16(const Byte* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t get32(const Byte* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t get64(const Byte* p) { return get32(p) | (static_cast<std::uint64_t>(get32(p + 4)) << 32); }
inline void put16(Byte* p, std::uint16_t v) {
    p[0] = static_cast<Byte>(v);
    p[1] = static_cast<Byte>(v >> 8);
}
inline void put32(Byte* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<Byte>(v >> (8 * i));
}
inline void put64(Byte* p, std::uint64_t v) {
    put32(p, static_cast<std::uint32_t>(v));
    put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

struct DirEntry {
    std::u16string name;
    std::uint8_t type = kTypeUnused;
    std::uint8_t color = 1;  // 0 red, 1 black
    std::uint32_t left = kNoStream;
    std::uint32_t right = kNoStream;
    std::uint32_t child = kNoStream;
    Clsid clsid{};
    std::uint32_t state_bits = 0;
    FileTime created = 0;
    FileTime modified = 0;
    std::uint32_t start = kEnd;
    std::uint64_t size = 0;
    bool dirty = false;  // to be written by the next flush
};

struct Located {
    Path path;
    std::uint32_t id = 0;
};

struct Image {
    int major_version = 3;
    std::uint32_t sector_size = 512;
    std::uint64_t cutoff = kMiniStreamCutoff;
    std::uint64_t sectors = 0;  // sectors present in the buffer (a partial last one counts)

    std::vector<std::uint32_t> fat;            // fat_sectors.size() * sector_size / 4 entries
    std::vector<std::uint32_t> fat_sectors;    // in DIFAT order
    std::vector<std::uint32_t> difat_sectors;  // the DIFAT chain
    std::vector<std::uint32_t> dir_chain;
    std::vector<DirEntry> dir;
    std::vector<std::uint32_t> minifat_chain;
    std::vector<std::uint32_t> minifat;  // minifat_chain.size() * sector_size / 4 entries
    std::vector<std::uint32_t> mini_chain;  // regular sectors of the mini stream
    std::string mini_error;                 // why the mini stream is unusable, if it is

    // Where the editor's searches for a free sector, mini sector and slot resume.
    std::size_t free_hint = 0;
    std::size_t mini_hint = 0;
    std::size_t entry_hint = 1;

    // Sibling trees resolved: children in tree order per storage, parent per entry.
    std::vector<std::vector<std::uint32_t>> children;
    std::vector<std::uint32_t> parent;
    // Per storage: its children are in name order (found by binary search);
    // its sibling tree must be laid out again at the next flush.
    std::vector<bool> children_sorted;
    std::vector<bool> tree_stale;

    std::size_t header_bytes() const { return sector_size; }
    std::uint64_t sector_offset(std::uint32_t s) const { return (static_cast<std::uint64_t>(s) + 1) * sector_size; }
    std::uint32_t per_sector() const { return sector_size / 4; }
    std::uint64_t mini_capacity() const { return static_cast<std::uint64_t>(mini_chain.size()) * (sector_size / 64); }
    bool is_mini(const DirEntry& e) const { return e.type == kTypeStream && e.size < cutoff; }
    bool is_storage(std::uint32_t id) const {
        return id < dir.size() && (dir[id].type == kTypeStorage || dir[id].type == kTypeRoot);
    }

    // The slot at `path`, or not found.
    std::expected<std::uint32_t, Error> resolve(const Path& path) const;
    // The parsed path and its slot; locate_stream also requires a stream.
    std::expected<Located, Error> locate(std::string_view text) const;
    std::expected<Located, Error> locate_stream(std::string_view text) const;
    // The child of `storage` whose name compares equal to `name`.
    std::uint32_t find_child(std::uint32_t storage, std::u16string_view name) const;
    Path path_of(std::uint32_t id) const;
    Entry entry_of(std::uint32_t id) const;
    std::expected<std::vector<Entry>, Error> walk(std::size_t input_length) const;
};

std::expected<std::unique_ptr<Image>, Error> parse(ByteView bytes, Validation validation);

std::expected<std::size_t, Error> read_at(ByteView bytes, const Image& image, std::uint32_t id,
                                          std::uint64_t offset, std::span<Byte> out);
std::expected<Bytes, Error> read_whole(ByteView bytes, const Image& image, std::uint32_t id);

// Path text of UTF-16 names; sets `replaced` when a unit was not valid UTF-16.
void append_utf8(std::string& out, std::u16string_view name, bool& replaced);

}  // namespace base::cfb::detail
