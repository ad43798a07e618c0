// Parsing the header, allocation tables and directory of a compound file, and
// reading streams through their chains.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "base/try.hpp"
#include "cfb_image.hpp"

namespace base::cfb::detail {

namespace {

constexpr Byte kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

std::unexpected<Error> bad(std::string_view detail) { return std::unexpected(Error::invalid(detail)); }

// Pointer to sector `s` when all of it lies in the bytes.
const Byte* whole_sector(ByteView bytes, const Image& im, std::uint32_t s) {
    std::uint64_t off = im.sector_offset(s);
    if (s >= im.sectors || off + im.sector_size > bytes.size()) return nullptr;
    return bytes.data() + off;
}

// Follows a chain of the FAT from `start` to its end, refusing loops and
// sectors outside the table or the file. Leniently, a chain whose last link
// leads outside the file ends there, as other readers take it.
std::expected<std::vector<std::uint32_t>, Error> follow(const Image& im, std::uint32_t start, std::string_view what,
                                                        bool strict) {
    std::vector<std::uint32_t> chain;
    std::vector<bool> seen(im.fat.size());
    std::uint32_t s = start;
    while (s != kEnd) {
        if (s >= im.fat.size() || s >= im.sectors) {
            if (!strict && !chain.empty()) break;
            return bad(fmt::format("{} chain reaches sector {} outside the file", what, s));
        }
        if (seen[s]) return bad(fmt::format("{} chain loops at sector {}", what, s));
        seen[s] = true;
        chain.push_back(s);
        s = im.fat[s];
    }
    return chain;
}

std::u16string read_name(const Byte* p) {
    std::size_t units = std::min<std::size_t>(get16(p + 64) / 2, 32);
    if (units > 0) --units;  // the length counts the terminating null
    std::u16string name;
    name.reserve(units);
    for (std::size_t i = 0; i < units; ++i) name.push_back(static_cast<char16_t>(get16(p + 2 * i)));
    return name;
}

// Resolves the sibling trees into child lists, iteratively, visiting each
// entry at most once. Leniently, a link to an unused or unknown entry is
// taken as no link.
std::expected<void, Error> resolve_trees(Image& im, bool strict) {
    const std::size_t n = im.dir.size();
    im.children.assign(n, {});
    im.parent.assign(n, kNoStream);
    im.children_sorted.assign(n, false);
    im.tree_stale.assign(n, false);
    std::vector<bool> seen(n);
    seen[0] = true;
    std::vector<std::uint32_t> storages{0};
    std::vector<std::uint32_t> stack;
    while (!storages.empty()) {
        std::uint32_t storage = storages.back();
        storages.pop_back();
        // In-order traversal of the storage's sibling tree.
        std::uint32_t at = im.dir[storage].child;
        stack.clear();
        // True when `id` is a node to visit, false for a link taken as none.
        auto visit = [&](std::uint32_t id, std::uint32_t from) -> std::expected<bool, Error> {
            if (id >= n) return bad(fmt::format("directory entry {} links to entry {} outside the directory", from, id));
            std::uint8_t type = im.dir[id].type;
            if (type != kTypeStorage && type != kTypeStream) {
                if (!strict && type == kTypeUnused) return false;
                return bad(fmt::format("directory entry {} in a sibling tree is not a stream or storage", id));
            }
            if (seen[id]) return bad(fmt::format("directory entry {} is linked more than once", id));
            seen[id] = true;
            return true;
        };
        std::uint32_t from = storage;
        while (at != kNoStream || !stack.empty()) {
            while (at != kNoStream) {
                auto ok = visit(at, from);
                if (!ok) return std::unexpected(std::move(ok.error()));
                if (!*ok) {
                    at = kNoStream;
                    break;
                }
                stack.push_back(at);
                from = at;
                at = im.dir[at].left;
            }
            if (stack.empty()) break;
            std::uint32_t id = stack.back();
            stack.pop_back();
            im.children[storage].push_back(id);
            im.parent[id] = storage;
            if (im.dir[id].type == kTypeStorage) storages.push_back(id);
            from = id;
            at = im.dir[id].right;
        }
    }
    for (std::size_t id = 0; id < n; ++id) {
        const auto& kids = im.children[id];
        im.children_sorted[id] = std::is_sorted(kids.begin(), kids.end(), [&](std::uint32_t a, std::uint32_t b) {
            return compare_names(im.dir[a].name, im.dir[b].name) < 0;
        });
    }
    return {};
}

}  // namespace

std::expected<std::unique_ptr<Image>, Error> parse(ByteView bytes, Validation validation) {
    const bool strict = validation == Validation::Strict;
    if (bytes.size() < 512) return bad(fmt::format("file of {} bytes is shorter than a header", bytes.size()));
    const Byte* h = bytes.data();
    if (std::memcmp(h, kSignature, 8) != 0) return bad("missing signature");
    auto im = std::make_unique<Image>();
    Image& m = *im;
    std::uint16_t major = get16(h + 26);
    std::uint16_t shift = get16(h + 30);
    if (shift != 9 && shift != 12) return bad(fmt::format("sector shift {} is neither 9 nor 12", shift));
    if (get16(h + 32) != 6) return bad(fmt::format("mini sector shift {} is not 6", get16(h + 32)));
    if (strict) {
        if (major != 3 && major != 4) return bad(fmt::format("major version {} is neither 3 nor 4", major));
        if ((major == 3) != (shift == 9))
            return bad(fmt::format("sector shift {} does not match major version {}", shift, major));
        if (get16(h + 28) != 0xFFFE) return bad("byte order mark is not 0xFFFE");
        if (get32(h + 56) != kMiniStreamCutoff) return bad(fmt::format("mini stream cutoff {} is not 4096", get32(h + 56)));
    }
    m.major_version = shift == 12 ? 4 : 3;
    m.sector_size = 1u << shift;
    m.cutoff = get32(h + 56);
    if (bytes.size() < m.sector_size) return bad("file is shorter than its header sector");
    m.sectors = (bytes.size() - m.sector_size + m.sector_size - 1) / m.sector_size;
    if (m.sectors > kMaxRegular) m.sectors = kMaxRegular;

    const std::uint32_t dir_count = get32(h + 40);
    const std::uint32_t fat_count = get32(h + 44);
    const std::uint32_t dir_start = get32(h + 48);
    const std::uint32_t minifat_start = get32(h + 60);
    const std::uint32_t minifat_count = get32(h + 64);
    const std::uint32_t difat_start = get32(h + 68);
    const std::uint32_t difat_count = get32(h + 72);
    if (fat_count > m.sectors)
        return bad(fmt::format("header counts {} FAT sectors in a file of {} sectors", fat_count, m.sectors));

    // DIFAT: 109 entries in the header, then the chain of DIFAT sectors.
    std::vector<std::uint32_t> difat;
    difat.reserve(std::min<std::size_t>(fat_count, kHeaderDifat));
    for (std::size_t i = 0; i < kHeaderDifat; ++i) difat.push_back(get32(h + 76 + 4 * i));
    {
        std::vector<bool> seen(m.sectors);
        std::uint32_t s = difat_start;
        const std::uint32_t per = m.per_sector() - 1;
        while (s != kEnd && s != kFree && (strict || difat.size() < fat_count)) {
            if (strict && m.difat_sectors.size() >= difat_count)
                return bad(fmt::format("DIFAT chain is longer than the {} sectors the header counts", difat_count));
            const Byte* p = whole_sector(bytes, m, s);
            if (!p) return bad(fmt::format("DIFAT chain reaches sector {} outside the file", s));
            if (seen[s]) return bad(fmt::format("DIFAT chain loops at sector {}", s));
            seen[s] = true;
            m.difat_sectors.push_back(s);
            for (std::uint32_t i = 0; i < per; ++i) difat.push_back(get32(p + 4 * i));
            s = get32(p + 4 * per);
        }
        if (strict) {
            if (m.difat_sectors.size() != difat_count)
                return bad(fmt::format("DIFAT chain has {} sectors, the header counts {}", m.difat_sectors.size(), difat_count));
            if (s != kEnd && !(difat_count == 0 && s == kFree))
                return bad("DIFAT chain does not end with an end-of-chain mark");
        }
    }
    // FAT sectors: the header's count, taken from the DIFAT.
    if (difat.size() < fat_count)
        return bad(fmt::format("DIFAT lists {} sectors, the header counts {} FAT sectors", difat.size(), fat_count));
    for (std::size_t i = 0; i < fat_count; ++i) {
        std::uint32_t s = difat[i];
        if (s >= m.sectors) return bad(fmt::format("FAT sector {} lies outside the file", s));
        m.fat_sectors.push_back(s);
    }
    if (strict) {
        for (std::size_t i = fat_count; i < difat.size(); ++i)
            if (difat[i] != kFree) return bad(fmt::format("DIFAT lists more FAT sectors than the header's {}", fat_count));
    }
    m.fat.reserve(static_cast<std::size_t>(fat_count) * m.per_sector());
    for (std::uint32_t s : m.fat_sectors) {
        const Byte* p = whole_sector(bytes, m, s);
        if (!p) return bad(fmt::format("FAT sector {} lies outside the file", s));
        for (std::uint32_t i = 0; i < m.per_sector(); ++i) m.fat.push_back(get32(p + 4 * i));
    }

    // Directory.
    auto dir_chain = follow(m, dir_start, "directory", strict);
    if (!dir_chain) return std::unexpected(std::move(dir_chain.error()));
    if (dir_chain->empty()) return bad("directory is empty");
    if (strict) {
        if (m.major_version == 3 && dir_count != 0)
            return bad(fmt::format("version 3 header counts {} directory sectors", dir_count));
        if (m.major_version == 4 && dir_chain->size() > dir_count)
            return bad(fmt::format("directory chain has {} sectors, the header counts {}", dir_chain->size(), dir_count));
    }
    m.dir_chain = std::move(*dir_chain);
    const std::size_t per_dir = m.sector_size / kEntryBytes;
    m.dir.resize(m.dir_chain.size() * per_dir);
    for (std::size_t k = 0; k < m.dir_chain.size(); ++k) {
        const Byte* sector = whole_sector(bytes, m, m.dir_chain[k]);
        if (!sector) return bad(fmt::format("directory sector {} lies outside the file", m.dir_chain[k]));
        for (std::size_t j = 0; j < per_dir; ++j) {
            const Byte* p = sector + j * kEntryBytes;
            DirEntry& d = m.dir[k * per_dir + j];
            d.type = p[66];
            if (d.type != kTypeStorage && d.type != kTypeStream && d.type != kTypeRoot) {
                d.type = kTypeUnused;
                continue;
            }
            d.name = read_name(p);
            d.color = p[67];
            d.left = get32(p + 68);
            d.right = get32(p + 72);
            d.child = get32(p + 76);
            std::memcpy(d.clsid.data(), p + 80, 16);
            d.state_bits = get32(p + 96);
            d.created = get64(p + 100);
            d.modified = get64(p + 108);
            d.start = get32(p + 116);
            // Version 3 files may leave garbage in the high half of the size.
            d.size = m.major_version == 3 ? get32(p + 120) : get64(p + 120);
        }
    }
    if (m.dir[0].type != kTypeRoot) return bad("first directory entry is not the root");
    PELK_TRY(resolve_trees(m, strict));

    // MiniFAT.
    auto minifat_chain = follow(m, minifat_start == kFree ? kEnd : minifat_start, "MiniFAT", strict);
    if (!minifat_chain) return std::unexpected(std::move(minifat_chain.error()));
    if (strict && minifat_chain->size() != minifat_count)
        return bad(fmt::format("MiniFAT chain has {} sectors, the header counts {}", minifat_chain->size(), minifat_count));
    m.minifat_chain = std::move(*minifat_chain);
    m.minifat.reserve(m.minifat_chain.size() * m.per_sector());
    for (std::uint32_t s : m.minifat_chain) {
        const Byte* p = whole_sector(bytes, m, s);
        if (!p) return bad(fmt::format("MiniFAT sector {} lies outside the file", s));
        for (std::uint32_t i = 0; i < m.per_sector(); ++i) m.minifat.push_back(get32(p + 4 * i));
    }

    // The mini stream: the root's chain. A fault here only matters to small
    // streams, so it is kept and reported when one is read.
    const DirEntry& root = m.dir[0];
    if (root.size > 0) {
        std::uint64_t need = (root.size + m.sector_size - 1) / m.sector_size;
        if (need > m.sectors) {
            m.mini_error = fmt::format("mini stream of {} bytes is larger than the file", root.size);
        } else {
            std::uint32_t s = root.start;
            std::vector<bool> seen(m.fat.size());
            while (m.mini_chain.size() < need) {
                if (s >= m.fat.size() || s >= m.sectors) {
                    m.mini_error = fmt::format("mini stream chain reaches sector {} outside the file", s);
                    break;
                }
                if (seen[s]) {
                    m.mini_error = fmt::format("mini stream chain loops at sector {}", s);
                    break;
                }
                seen[s] = true;
                m.mini_chain.push_back(s);
                s = m.fat[s];
            }
        }
        if (!m.mini_error.empty()) {
            if (strict) return bad(m.mini_error);
            m.mini_chain.clear();
        }
    }
    return im;
}

namespace {

std::expected<const DirEntry*, Error> stream_entry(const Image& im, std::uint32_t id) {
    if (id >= im.dir.size() || im.dir[id].type != kTypeStream) return bad(fmt::format("entry {} is not a stream", id));
    const DirEntry& d = im.dir[id];
    if (im.is_mini(d) && d.size > 0) {
        if (!im.mini_error.empty()) return bad(im.mini_error);
        if (d.size > im.dir[0].size)
            return bad(fmt::format("stream {} of {} bytes is larger than the mini stream", id, d.size));
    }
    return &d;
}

}  // namespace

std::expected<std::size_t, Error> read_at(ByteView bytes, const Image& im, std::uint32_t id, std::uint64_t offset,
                                          std::span<Byte> out) {
    auto entry = stream_entry(im, id);
    if (!entry) return std::unexpected(std::move(entry.error()));
    const DirEntry& d = **entry;
    if (offset >= d.size || out.empty()) return 0;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), d.size - offset));
    const bool mini = im.is_mini(d);
    const std::uint32_t unit = mini ? 64 : im.sector_size;
    const std::vector<std::uint32_t>& table = mini ? im.minifat : im.fat;
    const std::uint64_t limit = mini ? im.mini_capacity() : im.sectors;
    std::uint64_t skip = offset / unit;
    std::uint32_t s = d.start;
    std::uint64_t steps = 0;
    // A chain that comes back to a sector loops, even if the size ends the walk.
    // Short walks (every mini stream) keep their sectors in a small list,
    // long ones in a bitmap.
    const std::size_t bound = static_cast<std::size_t>(std::min<std::uint64_t>(table.size(), limit));
    const std::uint64_t walk = skip + (offset % unit + n + unit - 1) / unit;
    constexpr std::size_t kShortWalk = 64;
    std::uint32_t visited[kShortWalk];
    std::size_t visited_count = 0;
    std::uint32_t highest = 0;
    std::vector<bool> seen(walk > kShortWalk ? bound : 0);
    auto step_ok = [&](std::uint32_t at) -> std::expected<void, Error> {
        if (at >= bound)
            return bad(fmt::format("stream {} of {} bytes: chain breaks at {} {} after {} sectors", id, d.size,
                                   mini ? "mini sector" : "sector", at, steps));
        bool again;
        if (walk > kShortWalk) {
            again = seen[at];
            seen[at] = true;
        } else {
            // A sector above every one seen so far is new: chains mostly ascend.
            again = visited_count > 0 && at <= highest &&
                    std::find(visited, visited + visited_count, at) != visited + visited_count;
            highest = visited_count == 0 ? at : std::max(highest, at);
            visited[visited_count++] = at;
        }
        if (again) return bad(fmt::format("stream {} chain loops at {} {}", id, mini ? "mini sector" : "sector", at));
        return {};
    };
    for (; steps < skip; ++steps) {
        PELK_TRY(step_ok(s));
        s = table[s];
    }
    std::size_t done = 0;
    std::uint64_t in = offset % unit;
    while (done < n) {
        PELK_TRY(step_ok(s));
        std::uint64_t pos;
        if (mini) {
            std::uint64_t at = static_cast<std::uint64_t>(s) * 64;
            pos = im.sector_offset(im.mini_chain[at / im.sector_size]) + at % im.sector_size;
        } else {
            pos = im.sector_offset(s);
        }
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(unit - in, n - done));
        if (pos + in + take > bytes.size())
            return bad(fmt::format("stream {} reaches past the end of the file", id));
        std::memcpy(out.data() + done, bytes.data() + pos + in, take);
        done += take;
        in = 0;
        ++steps;
        if (done < n) s = table[s];
    }
    return done;
}

std::expected<Bytes, Error> read_whole(ByteView bytes, const Image& im, std::uint32_t id) {
    auto entry = stream_entry(im, id);
    if (!entry) return std::unexpected(std::move(entry.error()));
    const DirEntry& d = **entry;
    // The size is checked against what the file can hold before reserving.
    if (!im.is_mini(d) && d.size > im.sectors * im.sector_size)
        return bad(fmt::format("stream {} of {} bytes is larger than the file", id, d.size));
    Bytes out(static_cast<std::size_t>(d.size));
    auto n = read_at(bytes, im, id, 0, out);
    if (!n) return std::unexpected(std::move(n.error()));
    return out;
}

}  // namespace base::cfb::detail
