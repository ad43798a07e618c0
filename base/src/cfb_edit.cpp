// The read-write compound file: sector allocation, stream content, directory
// edits and writing the tables back.
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "base/try.hpp"
#include "cfb_image.hpp"

namespace base::cfb {

using namespace detail;

namespace {

std::unexpected<Error> bad(std::string_view detail) { return std::unexpected(Error::invalid(detail)); }

// Edits on the tables of an image whose sectors live in `bytes`.
class Editor {
public:
    Editor(Image& im, Bytes& bytes) : im_(im), bytes_(bytes) {}

    // A sector appended at the end of the buffer, its FAT entry not yet set.
    std::expected<std::uint32_t, Error> append_sector() {
        if (im_.sectors >= kMaxRegular) return bad("file would exceed the largest sector number");
        std::uint32_t s = static_cast<std::uint32_t>(im_.sectors++);
        bytes_.resize(bytes_.size() + im_.sector_size, 0);
        return s;
    }

    // Marks the FAT and DIFAT sectors that the FAT covers.
    void mark_table_sectors() {
        for (std::uint32_t s : im_.fat_sectors)
            if (s < im_.fat.size()) im_.fat[s] = kFatSect;
        for (std::uint32_t s : im_.difat_sectors)
            if (s < im_.fat.size()) im_.fat[s] = kDifSect;
    }

    std::expected<void, Error> add_fat_sector() {
        auto s = append_sector();
        if (!s) return std::unexpected(s.error());
        im_.fat_sectors.push_back(*s);
        im_.fat.resize(im_.fat.size() + im_.per_sector(), kFree);
        // FAT sectors past the header's 109 are listed in DIFAT sectors.
        if (im_.fat_sectors.size() > kHeaderDifat) {
            std::size_t per = im_.per_sector() - 1;
            std::size_t needed = (im_.fat_sectors.size() - kHeaderDifat + per - 1) / per;
            while (im_.difat_sectors.size() < needed) {
                auto d = append_sector();
                if (!d) return std::unexpected(d.error());
                im_.difat_sectors.push_back(*d);
            }
        }
        mark_table_sectors();
        return {};
    }

    // The FAT covers every sector of the buffer.
    std::expected<void, Error> cover_all() {
        while (im_.sectors > im_.fat.size())
            PELK_TRY(add_fat_sector());
        return {};
    }

    // A free sector (the first one, else a new one), marked end of chain.
    std::expected<std::uint32_t, Error> alloc_sector() {
        std::size_t& hint = im_.free_hint;
        for (; hint < im_.fat.size(); ++hint) {
            if (im_.fat[hint] == kFree) {
                std::uint32_t s = static_cast<std::uint32_t>(hint++);
                while (im_.sectors <= s)
                    if (auto a = append_sector(); !a) return std::unexpected(a.error());
                im_.fat[s] = kEnd;
                return s;
            }
        }
        while (im_.sectors >= im_.fat.size())
            PELK_TRY(add_fat_sector());
        auto s = append_sector();
        if (!s) return s;
        im_.fat[*s] = kEnd;
        hint = im_.fat.size();
        return s;
    }

    // Frees the `count` links of a chain of `table` from `start`, stopping early
    // at a number outside the table or an entry that is no link. Links past the
    // stream's size are left alone: they were never checked against the other
    // chains, and the rebuild drops them.
    void free_chain(std::vector<std::uint32_t>& table, std::uint32_t start, std::uint64_t count, std::size_t& hint) {
        std::uint32_t s = start;
        for (std::uint64_t k = 0; k < count && s < table.size(); ++k) {
            std::uint32_t next = table[s];
            if (next == kFatSect || next == kDifSect || next == kFree) break;
            table[s] = kFree;
            hint = std::min<std::size_t>(hint, s);
            s = next;
        }
    }

    std::expected<void, Error> clear_stream(std::uint32_t id) {
        DirEntry& d = im_.dir[id];
        if (d.size > 0) {
            if (im_.is_mini(d)) {
                if (!im_.mini_error.empty()) return bad(im_.mini_error);
                free_chain(im_.minifat, d.start, (d.size + 63) / 64, im_.mini_hint);
            } else {
                free_chain(im_.fat, d.start, (d.size + im_.sector_size - 1) / im_.sector_size, im_.free_hint);
            }
        }
        d.start = kEnd;
        d.size = 0;
        d.dirty = true;
        return {};
    }

    std::expected<void, Error> write_regular(DirEntry& d, ByteView data) {
        std::uint32_t prev = kEnd;
        for (std::size_t off = 0; off < data.size(); off += im_.sector_size) {
            auto s = alloc_sector();
            if (!s) return std::unexpected(s.error());
            if (prev == kEnd)
                d.start = *s;
            else
                im_.fat[prev] = *s;
            prev = *s;
            std::size_t take = std::min<std::size_t>(im_.sector_size, data.size() - off);
            Byte* dst = bytes_.data() + im_.sector_offset(*s);
            std::memcpy(dst, data.data() + off, take);
            if (take < im_.sector_size) std::memset(dst + take, 0, im_.sector_size - take);
        }
        return {};
    }

    // Appends a regular sector to a chain kept in `chain`.
    std::expected<std::uint32_t, Error> extend(std::vector<std::uint32_t>& chain) {
        auto s = alloc_sector();
        if (!s) return s;
        if (!chain.empty()) im_.fat[chain.back()] = *s;
        chain.push_back(*s);
        std::memset(bytes_.data() + im_.sector_offset(*s), 0, im_.sector_size);
        return s;
    }

    std::expected<std::uint32_t, Error> alloc_mini() {
        std::size_t& m = im_.mini_hint;
        while (m < im_.minifat.size() && im_.minifat[m] != kFree) ++m;
        if (m == im_.minifat.size()) {
            if (auto s = extend(im_.minifat_chain); !s) return std::unexpected(s.error());
            im_.minifat.resize(im_.minifat.size() + im_.per_sector(), kFree);
        }
        while (im_.mini_capacity() <= m) {
            bool first = im_.mini_chain.empty();
            auto s = extend(im_.mini_chain);
            if (!s) return std::unexpected(s.error());
            if (first) im_.dir[0].start = *s;
        }
        DirEntry& root = im_.dir[0];
        std::uint64_t end = (static_cast<std::uint64_t>(m) + 1) * 64;
        if (root.size < end) root.size = end;
        root.dirty = true;
        im_.minifat[m] = kEnd;
        return static_cast<std::uint32_t>(m++);
    }

    std::expected<void, Error> write_mini(DirEntry& d, ByteView data) {
        if (!im_.mini_error.empty()) return bad(im_.mini_error);
        std::uint32_t prev = kEnd;
        for (std::size_t off = 0; off < data.size(); off += 64) {
            auto m = alloc_mini();
            if (!m) return std::unexpected(m.error());
            if (prev == kEnd)
                d.start = *m;
            else
                im_.minifat[prev] = *m;
            prev = *m;
            std::uint64_t at = static_cast<std::uint64_t>(*m) * 64;
            Byte* dst = bytes_.data() + im_.sector_offset(im_.mini_chain[at / im_.sector_size]) + at % im_.sector_size;
            std::size_t take = std::min<std::size_t>(64, data.size() - off);
            std::memcpy(dst, data.data() + off, take);
            if (take < 64) std::memset(dst + take, 0, 64 - take);
        }
        return {};
    }

    std::expected<void, Error> set_content(std::uint32_t id, ByteView data) {
        if (im_.major_version == 3 && data.size() > 0xFFFFFFFFull)
            return bad("stream longer than 4 GiB in a version 3 file");
        // Refuse before anything changes when the content cannot be placed.
        if (data.size() > 0 && data.size() < im_.cutoff && !im_.mini_error.empty()) return bad(im_.mini_error);
        PELK_TRY(clear_stream(id));
        DirEntry& d = im_.dir[id];
        d.size = data.size();
        d.dirty = true;
        // Record the size first: is_mini() decides by it.
        std::expected<void, Error> ok = im_.is_mini(d) ? write_mini(d, data) : write_regular(d, data);
        if (!ok) return ok;
        return {};
    }

    std::expected<std::uint32_t, Error> alloc_entry() {
        for (std::size_t& i = im_.entry_hint; i < im_.dir.size(); ++i)
            if (i > 0 && im_.dir[i].type == kTypeUnused) return static_cast<std::uint32_t>(i);
        if (im_.dir.size() + im_.sector_size / kEntryBytes > kMaxRegular) return bad("directory is full");
        auto s = extend(im_.dir_chain);
        if (!s) return std::unexpected(s.error());
        std::uint32_t first = static_cast<std::uint32_t>(im_.dir.size());
        im_.dir.resize(im_.dir.size() + im_.sector_size / kEntryBytes);
        for (std::size_t i = first; i < im_.dir.size(); ++i) im_.dir[i].dirty = true;
        im_.children.resize(im_.dir.size());
        im_.parent.resize(im_.dir.size(), kNoStream);
        im_.children_sorted.resize(im_.dir.size(), true);
        im_.tree_stale.resize(im_.dir.size(), false);
        return first;
    }

    // Puts a storage's children in name order and has its sibling tree laid
    // out again at the next flush.
    void relink(std::uint32_t storage) {
        if (!im_.children_sorted[storage]) {
            auto& kids = im_.children[storage];
            std::stable_sort(kids.begin(), kids.end(), [&](std::uint32_t a, std::uint32_t b) {
                return compare_names(im_.dir[a].name, im_.dir[b].name) < 0;
            });
            im_.children_sorted[storage] = true;
        }
        im_.tree_stale[storage] = true;
    }

    // Adds `id` to the storage's children, after any of an equal name.
    void add_child(std::uint32_t storage, std::uint32_t id) {
        relink(storage);
        auto& kids = im_.children[storage];
        auto at = std::upper_bound(kids.begin(), kids.end(), id, [&](std::uint32_t a, std::uint32_t b) {
            return compare_names(im_.dir[a].name, im_.dir[b].name) < 0;
        });
        kids.insert(at, id);
    }

    // Lays out a storage's sibling tree: balanced, the deepest level red.
    void lay_out_tree(std::uint32_t storage) {
        const auto& kids = im_.children[storage];
        struct Span {
            std::size_t lo, hi, depth;
        };
        std::vector<std::size_t> depth(kids.size());
        std::size_t deepest = 0;
        std::uint32_t root = kNoStream;
        std::vector<std::pair<Span, std::uint32_t*>> work;
        work.push_back({{0, kids.size(), 0}, &root});
        while (!work.empty()) {
            auto [span, slot] = work.back();
            work.pop_back();
            if (span.lo >= span.hi) {
                *slot = kNoStream;
                continue;
            }
            std::size_t mid = span.lo + (span.hi - span.lo) / 2;
            DirEntry& node = im_.dir[kids[mid]];
            *slot = kids[mid];
            node.dirty = true;
            depth[mid] = span.depth;
            deepest = std::max(deepest, span.depth);
            work.push_back({{span.lo, mid, span.depth + 1}, &node.left});
            work.push_back({{mid + 1, span.hi, span.depth + 1}, &node.right});
        }
        for (std::size_t i = 0; i < kids.size(); ++i)
            im_.dir[kids[i]].color = (deepest > 0 && depth[i] == deepest) ? 0 : 1;
        im_.dir[storage].child = root;
        im_.dir[storage].dirty = true;
    }

    void flush() {
        for (std::size_t id = 0; id < im_.tree_stale.size(); ++id)
            if (im_.tree_stale[id]) {
                lay_out_tree(static_cast<std::uint32_t>(id));
                im_.tree_stale[id] = false;
            }
        (void)cover_all();
        const std::uint32_t per = im_.per_sector();
        for (std::size_t k = 0; k < im_.fat_sectors.size(); ++k) {
            Byte* p = bytes_.data() + im_.sector_offset(im_.fat_sectors[k]);
            for (std::uint32_t i = 0; i < per; ++i) put32(p + 4 * i, im_.fat[k * per + i]);
        }
        for (std::size_t k = 0; k < im_.difat_sectors.size(); ++k) {
            Byte* p = bytes_.data() + im_.sector_offset(im_.difat_sectors[k]);
            for (std::uint32_t i = 0; i + 1 < per; ++i) {
                std::size_t at = kHeaderDifat + k * (per - 1) + i;
                put32(p + 4 * i, at < im_.fat_sectors.size() ? im_.fat_sectors[at] : kFree);
            }
            put32(p + 4 * (per - 1), k + 1 < im_.difat_sectors.size() ? im_.difat_sectors[k + 1] : kEnd);
        }
        for (std::size_t k = 0; k < im_.minifat_chain.size(); ++k) {
            Byte* p = bytes_.data() + im_.sector_offset(im_.minifat_chain[k]);
            for (std::uint32_t i = 0; i < per; ++i) put32(p + 4 * i, im_.minifat[k * per + i]);
        }
        const std::size_t per_dir = im_.sector_size / kEntryBytes;
        for (std::size_t i = 0; i < im_.dir.size(); ++i) {
            DirEntry& d = im_.dir[i];
            if (!d.dirty) continue;
            d.dirty = false;
            Byte* p = bytes_.data() + im_.sector_offset(im_.dir_chain[i / per_dir]) + (i % per_dir) * kEntryBytes;
            std::memset(p, 0, kEntryBytes);
            put32(p + 68, d.type == kTypeUnused ? kNoStream : d.left);
            put32(p + 72, d.type == kTypeUnused ? kNoStream : d.right);
            put32(p + 76, d.type == kTypeUnused ? kNoStream : d.child);
            if (d.type == kTypeUnused) continue;
            for (std::size_t u = 0; u < d.name.size(); ++u) put16(p + 2 * u, d.name[u]);
            put16(p + 64, static_cast<std::uint16_t>(2 * (d.name.size() + 1)));
            p[66] = d.type;
            p[67] = d.color;
            std::memcpy(p + 80, d.clsid.data(), 16);
            put32(p + 96, d.state_bits);
            put64(p + 100, d.created);
            put64(p + 108, d.modified);
            put32(p + 116, d.start);
            put64(p + 120, d.size);
        }
        Byte* h = bytes_.data();
        put16(h + 26, static_cast<std::uint16_t>(im_.major_version));
        put16(h + 28, 0xFFFE);
        put16(h + 30, im_.major_version == 4 ? 12 : 9);
        put16(h + 32, 6);
        put32(h + 40, im_.major_version == 4 ? static_cast<std::uint32_t>(im_.dir_chain.size()) : 0);
        put32(h + 44, static_cast<std::uint32_t>(im_.fat_sectors.size()));
        put32(h + 48, im_.dir_chain.front());
        put32(h + 60, im_.minifat_chain.empty() ? kEnd : im_.minifat_chain.front());
        put32(h + 64, static_cast<std::uint32_t>(im_.minifat_chain.size()));
        put32(h + 68, im_.difat_sectors.empty() ? kEnd : im_.difat_sectors.front());
        put32(h + 72, static_cast<std::uint32_t>(im_.difat_sectors.size()));
        for (std::size_t i = 0; i < kHeaderDifat; ++i)
            put32(h + 76 + 4 * i, i < im_.fat_sectors.size() ? im_.fat_sectors[i] : kFree);
    }

private:
    Image& im_;
    Bytes& bytes_;
};

bool valid_new_name(std::u16string_view name) {
    if (name.empty()) return false;
    for (char16_t c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c == u'!') return false;
    return true;
}

// An editor frees and reuses sectors: a sector shared by two chains would let
// an edit of one overwrite the other. Refuses files where any sector of the
// tables or of a stream belongs to two chains.
std::expected<void, Error> check_disjoint(const Image& im) {
    std::vector<bool> used(im.fat.size());
    std::vector<bool> mini_used(im.minifat.size());
    auto mark = [](std::vector<bool>& set, std::uint32_t s, std::string_view what) -> std::expected<void, Error> {
        if (s >= set.size()) return {};
        if (set[s]) return bad(fmt::format("{} {} belongs to two chains", what, s));
        set[s] = true;
        return {};
    };
    for (const auto* chain : {&im.fat_sectors, &im.difat_sectors, &im.dir_chain, &im.minifat_chain, &im.mini_chain})
        for (std::uint32_t s : *chain)
            PELK_TRY(mark(used, s, "sector"));
    for (std::size_t id = 1; id < im.dir.size(); ++id) {
        const DirEntry& d = im.dir[id];
        if (d.type != kTypeStream || im.parent[id] == kNoStream || d.size == 0) continue;
        const bool mini = im.is_mini(d);
        if (mini && !im.mini_error.empty()) continue;
        const std::vector<std::uint32_t>& table = mini ? im.minifat : im.fat;
        std::vector<bool>& set = mini ? mini_used : used;
        const std::uint64_t unit = mini ? 64 : im.sector_size;
        std::uint64_t count = (d.size + unit - 1) / unit;
        std::uint32_t s = d.start;
        for (std::uint64_t k = 0; k < count && s < table.size(); ++k) {
            PELK_TRY(mark(set, s, mini ? "mini sector" : "sector"));
            s = table[s];
        }
    }
    return {};
}

}  // namespace

File::File(Bytes bytes, std::unique_ptr<Image> image, Clock clock)
    : bytes_(std::move(bytes)), image_(std::move(image)), clock_(std::move(clock)) {
    if (!clock_) clock_ = system_now;
}
File::File(File&&) noexcept = default;
File& File::operator=(File&&) noexcept = default;
File::~File() = default;

std::expected<File, Error> File::open(Bytes bytes, const OpenOptions& options) {
    auto image = parse(ByteView(bytes), options.validation);
    if (!image) return std::unexpected(std::move(image.error()));
    Image& im = **image;
    PELK_TRY(check_disjoint(im));
    // Whole sectors only: a short last sector is padded with zeros.
    bytes.resize(im.header_bytes() + im.sectors * im.sector_size, 0);
    // Table sectors must never be handed out as free.
    for (std::uint32_t s : im.fat_sectors)
        if (s < im.fat.size()) im.fat[s] = kFatSect;
    for (std::uint32_t s : im.difat_sectors)
        if (s < im.fat.size()) im.fat[s] = kDifSect;
    // Table chains that a lenient open ended early end properly once flushed.
    im.fat[im.dir_chain.back()] = kEnd;
    if (!im.minifat_chain.empty()) im.fat[im.minifat_chain.back()] = kEnd;
    return File(std::move(bytes), std::move(*image), options.clock);
}

std::expected<File, Error> File::open_copy(ByteView bytes, const OpenOptions& options) {
    Bytes copy;
    copy.reserve(bytes.size() + bytes.size() / 4 + (std::size_t{1} << 20));
    copy.assign(bytes.begin(), bytes.end());
    return open(std::move(copy), options);
}

std::expected<File, Error> File::create(int major_version, Clock clock) {
    if (major_version != 3 && major_version != 4)
        return std::unexpected(Error::invalid(fmt::format("major version {} is neither 3 nor 4", major_version)));
    auto im = std::make_unique<Image>();
    im->major_version = major_version;
    im->sector_size = major_version == 4 ? 4096 : 512;
    im->sectors = 2;
    Bytes bytes(im->header_bytes() + 2 * im->sector_size, 0);
    static constexpr Byte kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(bytes.data(), kSignature, 8);
    put16(bytes.data() + 24, 0x3E);
    put32(bytes.data() + 56, static_cast<std::uint32_t>(kMiniStreamCutoff));
    im->fat_sectors = {0};
    im->fat.assign(im->per_sector(), kFree);
    im->fat[0] = kFatSect;
    im->fat[1] = kEnd;
    im->dir_chain = {1};
    im->dir.resize(im->sector_size / kEntryBytes);
    for (auto& d : im->dir) d.dirty = true;
    DirEntry& root = im->dir[0];
    root.name = u"Root Entry";
    root.type = kTypeRoot;
    root.color = 1;
    im->children.resize(im->dir.size());
    im->parent.assign(im->dir.size(), kNoStream);
    im->children_sorted.assign(im->dir.size(), true);
    im->tree_stale.assign(im->dir.size(), false);
    File file(std::move(bytes), std::move(im), std::move(clock));
    file.flush();
    return file;
}

int File::major_version() const { return image_->major_version; }

std::expected<std::vector<Entry>, Error> File::walk() const { return image_->walk(bytes_.size()); }

bool File::exists(std::string_view path) const { return entry(path).has_value(); }

std::expected<Entry, Error> File::entry(std::string_view text) const {
    auto at = image_->locate(text);
    if (!at) return std::unexpected(std::move(at.error()));
    return image_->entry_of(at->id);
}

std::expected<Bytes, Error> File::read_stream(std::string_view path) const {
    auto at = image_->locate_stream(path);
    if (!at) return std::unexpected(std::move(at.error()));
    return read_whole(ByteView(bytes_), *image_, at->id);
}

namespace {

// Adds a new entry named by the last step of `path` under its storage.
std::expected<std::uint32_t, Error> add_entry(Image& im, Editor& ed, const Path& path, std::uint8_t type) {
    if (path.names.empty()) return std::unexpected(Error::exists("/"));
    const std::u16string& name = path.names.back();
    if (!valid_new_name(name)) return std::unexpected(Error::invalid_path(fmt::format("bad name in {}", path.text)));
    std::uint32_t parent = 0;
    std::string walked;
    bool replaced = false;
    for (std::size_t i = 0; i + 1 < path.names.size(); ++i) {
        walked += '/';
        append_utf8(walked, path.names[i], replaced);
        parent = im.find_child(parent, path.names[i]);
        if (parent == kNoStream || !im.is_storage(parent)) return std::unexpected(Error::not_found(walked));
    }
    if (im.find_child(parent, name) != kNoStream) return std::unexpected(Error::exists(path.text));
    auto id = ed.alloc_entry();
    if (!id) return id;
    DirEntry& d = im.dir[*id];
    d = DirEntry{};
    d.name = name;
    d.type = type;
    d.dirty = true;
    im.children[*id].clear();
    im.children_sorted[*id] = true;
    ed.add_child(parent, *id);
    im.parent[*id] = parent;
    return id;
}

}  // namespace

std::expected<void, Error> File::create_stream(std::string_view text, CreateMode mode) {
    auto path = parse_path(text);
    if (!path) return std::unexpected(std::move(path.error()));
    Editor ed(*image_, bytes_);
    if (auto id = image_->resolve(*path)) {
        if (mode == CreateMode::FailIfExists) return std::unexpected(Error::exists(path->text));
        if (image_->dir[*id].type != kTypeStream) return std::unexpected(Error::not_a_stream(path->text));
        return ed.clear_stream(*id);
    }
    auto id = add_entry(*image_, ed, *path, kTypeStream);
    if (!id) return std::unexpected(std::move(id.error()));
    return {};
}

std::expected<void, Error> File::write_stream(std::string_view text, ByteView data) {
    auto at = image_->locate_stream(text);
    if (!at) return std::unexpected(std::move(at.error()));
    // The data may point into this file's own buffer, which the write can move.
    const bool inside = !data.empty() && data.data() >= bytes_.data() && data.data() < bytes_.data() + bytes_.size();
    Bytes copy;
    if (inside) {
        copy.assign(data.begin(), data.end());
        data = ByteView(copy);
    }
    Editor ed(*image_, bytes_);
    return ed.set_content(at->id, data);
}

std::expected<void, Error> File::truncate_stream(std::string_view text) { return write_stream(text, {}); }

std::expected<void, Error> File::remove_stream(std::string_view text) {
    auto at = image_->locate_stream(text);
    if (!at) return std::unexpected(std::move(at.error()));
    Editor ed(*image_, bytes_);
    PELK_TRY(ed.clear_stream(at->id));
    std::uint32_t parent = image_->parent[at->id];
    auto& kids = image_->children[parent];
    kids.erase(std::remove(kids.begin(), kids.end(), at->id), kids.end());
    image_->dir[at->id] = DirEntry{};
    image_->dir[at->id].dirty = true;
    image_->parent[at->id] = kNoStream;
    image_->entry_hint = std::min<std::size_t>(image_->entry_hint, at->id);
    ed.relink(parent);
    return {};
}

std::expected<void, Error> File::create_storage(std::string_view text) {
    auto path = parse_path(text);
    if (!path) return std::unexpected(std::move(path.error()));
    if (image_->resolve(*path)) return std::unexpected(Error::exists(path->text));
    Editor ed(*image_, bytes_);
    auto id = add_entry(*image_, ed, *path, kTypeStorage);
    if (!id) return std::unexpected(std::move(id.error()));
    DirEntry& d = image_->dir[*id];
    d.created = d.modified = clock_();
    return {};
}

namespace {

template <class F>
std::expected<void, Error> change(Image& im, std::string_view text, F&& f) {
    auto at = im.locate(text);
    if (!at) return std::unexpected(std::move(at.error()));
    DirEntry& d = im.dir[at->id];
    f(d);
    d.dirty = true;
    return {};
}

}  // namespace

std::expected<void, Error> File::set_clsid(std::string_view path, const Clsid& clsid) {
    return change(*image_, path, [&](DirEntry& d) { d.clsid = clsid; });
}
std::expected<void, Error> File::set_state_bits(std::string_view path, std::uint32_t bits) {
    return change(*image_, path, [&](DirEntry& d) { d.state_bits = bits; });
}
std::expected<void, Error> File::set_created(std::string_view path, FileTime time) {
    return change(*image_, path, [&](DirEntry& d) { d.created = time; });
}
std::expected<void, Error> File::set_modified(std::string_view path, FileTime time) {
    return change(*image_, path, [&](DirEntry& d) { d.modified = time; });
}

void File::reserve(std::size_t bytes) { bytes_.reserve(bytes); }

void File::flush() {
    if (!image_) return;
    Editor ed(*image_, bytes_);
    ed.flush();
}

Bytes File::take_bytes() {
    flush();
    image_.reset();
    return std::move(bytes_);
}

}  // namespace base::cfb
