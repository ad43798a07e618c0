#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "base/zip.hpp"

namespace base::zip {

struct Archive::Directory {
    EndRecord end;
    std::optional<Zip64Locator> locator;
    std::optional<Zip64EndRecord> zip64;
    std::uint64_t directory_start = 0;
    std::uint64_t directory_end = 0;
    std::uint64_t prefix = 0;
    std::vector<Entry> entries;
    // Per entry: where its local header and data must end (the next local
    // header in file order, or the central directory).
    std::vector<std::uint64_t> limit;
    std::unordered_map<std::string_view, std::size_t> by_name;
};

std::uint32_t crc32(ByteView data, std::uint32_t crc) { return libdeflate_crc32(crc, data.data(), data.size()); }

std::optional<std::uint32_t> Entry::unix_mode() const {
    unsigned host = header.version_made_by >> 8;
    if (host != 3 && host != 19) return std::nullopt;  // Unix, OS X
    std::uint32_t mode = header.external_attributes >> 16;
    if (mode == 0) return std::nullopt;
    return mode;
}

namespace {

// Bytes [offset, offset + n) of the source: a view when it is in memory, else
// read into `scratch`.
std::expected<ByteView, Error> view_at(const Source& src, std::uint64_t offset, std::uint64_t n, Bytes& scratch) {
    if (offset > src.size() || src.size() - offset < n)
        return std::unexpected(Error::invalid("a record lies past the end of the archive"));
    if (auto all = src.contiguous()) return all->subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(n));
    scratch.resize(static_cast<std::size_t>(n));
    if (auto r = src.read_at(offset, scratch); !r) return std::unexpected(r.error());
    return ByteView(scratch);
}

bool has_signature(ByteView v, std::size_t at, std::uint32_t sig) { return v.size() - at >= 4 && get32(v.data() + at) == sig; }

// The message of an invalid-archive error without its "invalid Zip archive: " lead.
std::string_view detail(const Error& e) {
    std::string_view m = e.message;
    constexpr std::string_view lead = "invalid Zip archive: ";
    if (m.starts_with(lead)) m.remove_prefix(lead.size());
    return m;
}

std::string entry_label(const Entry& e) { return fmt::format("entry {} ({})", e.index, e.name); }

}  // namespace

std::expected<Archive, Error> Archive::open(ByteView bytes, const OpenOptions& options) {
    return open(std::make_shared<MemorySource>(bytes), options);
}

std::expected<Archive, Error> Archive::open(SharedBytes bytes, const OpenOptions& options) {
    if (!bytes) return std::unexpected(Error::invalid("no bytes"));
    return open(std::make_shared<MemorySource>(std::move(bytes)), options);
}

std::expected<Archive, Error> Archive::open(std::shared_ptr<const Source> source, const OpenOptions& options) {
    if (!source) return std::unexpected(Error::invalid("no source"));
    const Source& src = *source;
    const std::uint64_t size = src.size();
    auto dir = std::make_shared<Directory>();
    if (size < kEndRecordSize) return std::unexpected(Error::invalid("no end of central directory record (too short)"));

    // End record: at the very end when there is no comment, else searched
    // backwards in the last 131,092 bytes.
    const std::uint64_t window = std::min<std::uint64_t>(size, kEndSearchWindow);
    Bytes tail_scratch;
    auto tail = view_at(src, size - window, window, tail_scratch);
    if (!tail) return std::unexpected(tail.error());
    const ByteView w = *tail;
    const std::size_t W = w.size();
    std::optional<std::size_t> found;
    if (has_signature(w, W - kEndRecordSize, kEndRecordSignature) && get16(w.data() + W - 2) == 0) {
        found = W - kEndRecordSize;
    } else {
        for (std::size_t p = W - kEndRecordSize + 1; p-- > 0;) {
            if (has_signature(w, p, kEndRecordSignature) && get16(w.data() + p + 20) == W - kEndRecordSize - p) {
                found = p;
                break;
            }
        }
        if (!found) {
            for (std::size_t p = W - kEndRecordSize + 1; p-- > 0;) {
                if (has_signature(w, p, kEndRecordSignature) && p + kEndRecordSize + get16(w.data() + p + 20) <= W) {
                    found = p;
                    break;
                }
            }
        }
    }
    if (!found) return std::unexpected(Error::invalid("no end of central directory record"));
    const std::size_t p = *found;
    if (W - kEndRecordSize - p - get16(w.data() + p + 20) >= 65536)
        return std::unexpected(Error::invalid("too many bytes after the end of central directory record"));
    const std::uint64_t E = size - window + p;
    auto end = parse_end_record(w.subspan(p), E);
    if (!end) return std::unexpected(end.error());
    dir->end = std::move(*end);
    if (dir->end.disk != 0 || dir->end.directory_disk != 0)
        return std::unexpected(Error::unsupported("multi-disk archives are not supported"));

    std::uint64_t D = E, T = 0, S = 0, O = 0;
    Bytes scratch;
    bool zip64 = false;
    if (E >= kZip64LocatorSize) {
        auto at = view_at(src, E - kZip64LocatorSize, kZip64LocatorSize, scratch);
        if (!at) return std::unexpected(at.error());
        zip64 = get32(at->data()) == kZip64LocatorSignature;
        if (zip64) {
            auto loc = parse_zip64_locator(*at, E - kZip64LocatorSize);
            if (!loc) return std::unexpected(loc.error());
            if (loc->record_disk != 0 || loc->total_disks > 1)
                return std::unexpected(Error::unsupported("multi-disk archives are not supported"));
            dir->locator = *loc;
            const std::uint64_t L = E - kZip64LocatorSize;
            auto signature_at = [&](std::uint64_t z) -> bool {
                if (z > L || L - z < kZip64EndRecordSize) return false;
                Bytes s4;
                auto v = view_at(src, z, 4, s4);
                return v && get32(v->data()) == kZip64EndRecordSignature;
            };
            std::uint64_t Z = loc->record_offset;
            if (!signature_at(Z)) {
                if (L >= kZip64EndRecordSize && signature_at(L - kZip64EndRecordSize)) Z = L - kZip64EndRecordSize;
                else return std::unexpected(Error::invalid("ZIP64 end of central directory record not found"));
            }
            auto rec = view_at(src, Z, L - Z, scratch);
            if (!rec) return std::unexpected(rec.error());
            std::uint64_t record_size = get64(rec->data() + 4);
            if (record_size < 44 || record_size > L - Z - 12 || Z + 12 + record_size != L)
                return std::unexpected(Error::invalid("ZIP64 end of central directory record does not end at its locator"));
            auto z64 = parse_zip64_end_record(*rec, Z);
            if (!z64) return std::unexpected(z64.error());
            if (z64->disk != 0 || z64->directory_disk != 0)
                return std::unexpected(Error::unsupported("multi-disk archives are not supported"));
            if (z64->entries_on_disk != z64->total_entries)
                return std::unexpected(Error::invalid("ZIP64 entry counts disagree"));
            D = Z;
            T = z64->total_entries;
            S = z64->directory_size;
            O = z64->directory_offset;
            dir->zip64 = std::move(*z64);
        }
    }
    if (!zip64) {
        if (dir->end.entries_on_disk != dir->end.total_entries)
            return std::unexpected(Error::invalid("entry counts of the end record disagree"));
        T = dir->end.total_entries;
        S = dir->end.directory_size;
        O = dir->end.directory_offset;
    }

    std::uint64_t C = 0;
    if (options.central_directory_start) {
        C = *options.central_directory_start;
        if (C > D || D - C < S || C < O)
            return std::unexpected(Error::invalid("the given central directory position does not fit the archive"));
    } else {
        if (S > D) return std::unexpected(Error::invalid("central directory size exceeds its position"));
        C = D - S;
        if (O > C) return std::unexpected(Error::invalid("central directory offset lies past the central directory"));
    }
    dir->directory_start = C;
    dir->directory_end = D;
    dir->prefix = C - O;
    if (T > S / kCentralHeaderSize)
        return std::unexpected(Error::invalid(fmt::format("{} entries do not fit a central directory of {} bytes", T, S)));

    Bytes cd_scratch;
    auto cdv = view_at(src, C, S, cd_scratch);
    if (!cdv) return std::unexpected(cdv.error());
    const ByteView cd = *cdv;
    dir->entries.reserve(static_cast<std::size_t>(T));
    std::size_t pos = 0;
    for (std::uint64_t i = 0; i < T; ++i) {
        auto h = parse_central_header(cd.subspan(pos), C + pos);
        if (!h) return std::unexpected(Error::invalid(fmt::format("central directory entry {}: {}", i, detail(h.error()))));
        Entry e;
        e.index = static_cast<std::size_t>(i);
        e.header = std::move(*h);
        pos += static_cast<std::size_t>(e.header.record_size());
        const CentralHeader& c = e.header;
        bool nu = c.uncompressed_size == kMax32, nc = c.compressed_size == kMax32, no = c.local_header_offset == kMax32,
             nd = c.disk_start == kMax16;
        auto z = read_zip64_extra(c.extra, nu, nc, no, nd);
        if (!z) return std::unexpected(Error::invalid(fmt::format("central directory entry {}: {}", i, detail(z.error()))));
        e.zip64 = nu || nc || no || nd;
        e.uncompressed_size = z->uncompressed_size.value_or(c.uncompressed_size);
        e.compressed_size = z->compressed_size.value_or(c.compressed_size);
        std::uint64_t off = z->local_header_offset.value_or(c.local_header_offset);
        if (off > UINT64_MAX - dir->prefix)
            return std::unexpected(Error::invalid(fmt::format("central directory entry {}: bad local header offset", i)));
        e.local_header_offset = dir->prefix + off;
        e.name_is_utf8 = utf8::valid(ByteView(c.name));
        e.name = e.name_is_utf8 ? to_string(c.name) : utf8::from_cp437(c.name);
        dir->entries.push_back(std::move(e));
    }

    // Entries must not share or overlap their local records and data, and all
    // of them lie before the central directory.
    const std::size_t n = dir->entries.size();
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return dir->entries[a].local_header_offset < dir->entries[b].local_header_offset;
    });
    dir->limit.assign(n, C);
    for (std::size_t k = 0; k < n; ++k) {
        const Entry& e = dir->entries[order[k]];
        const std::uint64_t limit = k + 1 < n ? dir->entries[order[k + 1]].local_header_offset : C;
        const std::uint64_t head = kLocalHeaderSize + e.header.name.size();
        const std::uint64_t start = e.local_header_offset;
        if (start > limit || limit - start < head || limit - start - head < e.compressed_size) {
            if (k + 1 < n)
                return std::unexpected(Error::invalid(
                    fmt::format("entries {} and {} overlap", e.index, dir->entries[order[k + 1]].index)));
            return std::unexpected(Error::invalid(fmt::format("{} runs into the central directory", entry_label(e))));
        }
        dir->limit[e.index] = limit;
    }
    for (const Entry& e : dir->entries) dir->by_name.emplace(std::string_view(e.name), e.index);
    return Archive(std::move(source), std::move(dir));
}

std::size_t Archive::size() const { return dir_->entries.size(); }
const Entry& Archive::entry(std::size_t index) const { return dir_->entries[index]; }
std::span<const Entry> Archive::entries() const { return dir_->entries; }
std::optional<std::size_t> Archive::find(std::string_view name) const {
    auto it = dir_->by_name.find(name);
    if (it == dir_->by_name.end()) return std::nullopt;
    return it->second;
}
std::expected<std::size_t, Error> Archive::index_of(std::string_view name) const {
    if (auto i = find(name)) return *i;
    return std::unexpected(Error::not_found());
}
const EndRecord& Archive::end_record() const { return dir_->end; }
const std::optional<Zip64Locator>& Archive::zip64_locator() const { return dir_->locator; }
const std::optional<Zip64EndRecord>& Archive::zip64_end_record() const { return dir_->zip64; }
const Bytes& Archive::comment() const { return dir_->end.comment; }
std::uint64_t Archive::central_directory_start() const { return dir_->directory_start; }
std::uint64_t Archive::central_directory_end() const { return dir_->directory_end; }
std::uint64_t Archive::prefix_size() const { return dir_->prefix; }
const Source& Archive::source() const { return *source_; }

std::expected<std::uint64_t, Error> Archive::expanded_size(std::uint64_t budget) const {
    std::uint64_t total = 0;
    for (const Entry& e : dir_->entries) {
        if (__builtin_add_overflow(total, e.uncompressed_size, &total)) total = UINT64_MAX;
    }
    if (total > budget) return std::unexpected(Error::total_budget(total, budget));
    return total;
}

std::expected<LocalHeader, Error> Archive::local_header(std::size_t index) const {
    if (index >= size()) return std::unexpected(Error::not_found());
    const Entry& e = dir_->entries[index];
    const std::uint64_t limit = dir_->limit[index];
    const std::uint64_t off = e.local_header_offset;
    Bytes scratch;
    auto fixed = view_at(*source_, off, kLocalHeaderSize, scratch);
    if (!fixed) return std::unexpected(fixed.error());
    if (get32(fixed->data()) != kLocalHeaderSignature) return std::unexpected(Error::invalid("Invalid local file header"));
    const std::uint64_t whole = kLocalHeaderSize + get16(fixed->data() + 26) + get16(fixed->data() + 28);
    if (limit - off < whole)
        return std::unexpected(Error::invalid(fmt::format("Unexpected end of local file header of {}", entry_label(e))));
    auto all = view_at(*source_, off, whole, scratch);
    if (!all) return std::unexpected(all.error());
    auto h = parse_local_header(*all, off);
    if (!h) return std::unexpected(h.error());
    auto disagree = [&](const char* what) {
        return std::unexpected(
            Error::invalid(fmt::format("local header of {} disagrees with the central directory ({})", entry_label(e), what)));
    };
    if (h->name != e.header.name) return disagree("name");
    if (h->method != e.header.method) return disagree("compression method");
    if (!(e.header.flags & kFlagDataDescriptor)) {
        if (h->crc32 != e.header.crc32) return disagree("CRC-32");
        bool nu = h->uncompressed_size == kMax32, nc = h->compressed_size == kMax32;
        std::uint64_t lu = h->uncompressed_size, lc = h->compressed_size;
        if (nu || nc) {
            auto z = read_zip64_extra(h->extra, true, true, false, false);
            if (!z) z = read_zip64_extra(h->extra, nu, nc, false, false);
            if (!z) return disagree("ZIP64 sizes");
            if (nu) lu = *z->uncompressed_size;
            if (nc) lc = *z->compressed_size;
        }
        if (lu != e.uncompressed_size || lc != e.compressed_size) return disagree("sizes");
    }
    return h;
}

std::expected<DataRange, Error> Archive::data_range(std::size_t index) const {
    auto h = local_header(index);
    if (!h) return std::unexpected(h.error());
    const Entry& e = dir_->entries[index];
    const std::uint64_t start = e.local_header_offset + h->record_size();
    const std::uint64_t limit = dir_->limit[index];
    if (limit - start < e.compressed_size)
        return std::unexpected(Error::invalid(fmt::format("data of {} runs into the next record", entry_label(e))));
    return DataRange{start, start + e.compressed_size};
}

std::expected<Bytes, Error> Archive::read_raw(std::size_t index) const {
    auto r = data_range(index);
    if (!r) return std::unexpected(r.error());
    Bytes out(static_cast<std::size_t>(r->size()));
    if (auto ok = source_->read_at(r->start, out); !ok) return std::unexpected(ok.error());
    return out;
}

// ---- entry reading ----

struct EntryReader::State {
    std::shared_ptr<const Source> source;
    std::shared_ptr<const void> keep;  // the directory the entry lives in
    const Entry* entry = nullptr;
    DataRange range;
    std::uint64_t next_in = 0;  // absolute position of the next unread stored byte
    bool deflated = false;
    bool z_ready = false;
    z_stream zs{};
    Bytes in_buffer;
    std::optional<ByteView> memory;
    std::uint64_t out_total = 0;
    std::uint32_t crc = 0;
    bool done = false;
    bool checked = true;  // size and CRC-32 compared with the entry at the end
    std::optional<Error> failed;

    ~State() {
        if (z_ready) inflateEnd(&zs);
    }

    std::expected<std::size_t, Error> fail(Error e) {
        failed = e;
        return std::unexpected(std::move(e));
    }

    std::expected<std::size_t, Error> finish_checks() {
        if (!checked) {
            done = true;
            return 0;
        }
        if (out_total != entry->uncompressed_size)
            return fail(Error::size(fmt::format("{} holds {} bytes, its header declares {}", entry_label(*entry), out_total,
                                                entry->uncompressed_size)));
        if (crc != entry->crc32()) return fail(Error::crc());
        done = true;
        return 0;
    }

    std::expected<std::size_t, Error> read(std::span<Byte> out) {
        if (failed) return std::unexpected(*failed);
        if (done || out.empty()) return 0;
        if (!deflated) {
            std::uint64_t left = range.end - next_in;
            if (left == 0) return finish_checks();
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, out.size()));
            if (auto r = source->read_at(next_in, out.first(n)); !r) return fail(r.error());
            next_in += n;
            crc = crc32(ByteView(out.data(), n), crc);
            out_total += n;
            if (next_in == range.end) {
                if (auto c = finish_checks(); !c) return c;
            }
            return n;
        }
        // No stored bytes at all read as empty content, as inflaters do.
        if (range.size() == 0) return finish_checks();
        for (;;) {
            if (zs.avail_in == 0 && next_in < range.end) {
                std::uint64_t left = range.end - next_in;
                if (memory) {
                    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 30));
                    zs.next_in = const_cast<Byte*>(memory->data() + next_in);
                    zs.avail_in = static_cast<uInt>(n);
                    next_in += n;
                } else {
                    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, in_buffer.size()));
                    if (auto r = source->read_at(next_in, std::span<Byte>(in_buffer).first(n)); !r) return fail(r.error());
                    zs.next_in = in_buffer.data();
                    zs.avail_in = static_cast<uInt>(n);
                    next_in += n;
                }
            }
            const bool input_left = zs.avail_in > 0 || next_in < range.end;
            std::size_t room = std::min<std::size_t>(out.size(), 1u << 30);
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(room);
            int ret = inflate(&zs, Z_NO_FLUSH);
            std::size_t produced = room - zs.avail_out;
            if (produced > 0) {
                crc = crc32(ByteView(out.data(), produced), crc);
                out_total += produced;
                if (checked && out_total > entry->uncompressed_size) return fail(Error::too_large());
            }
            if (ret == Z_STREAM_END) {
                if (auto c = finish_checks(); !c) return c;
                return produced;
            }
            if (ret == Z_DATA_ERROR || ret == Z_NEED_DICT || ret == Z_MEM_ERROR || ret == Z_STREAM_ERROR)
                return fail(Error::corrupt_deflate());
            if (produced > 0) return produced;
            if (!input_left || (ret == Z_BUF_ERROR && zs.avail_in == 0 && next_in >= range.end))
                return fail(Error::incomplete_deflate());
        }
    }
};

namespace {

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

libdeflate_decompressor* decompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(libdeflate_alloc_decompressor());
    return d.get();
}

// Whole-buffer decompression is tried when the declared size is within this
// many times the stored size (or small): the output is allocated up front, so
// a size that deflate data rarely reaches goes through the streaming reader,
// which grows its buffer only as content arrives.
constexpr std::uint64_t kWholeRatio = 64;
constexpr std::uint64_t kWholeAlways = 64u << 20;

}  // namespace

std::expected<void, Error> EntryReader::read_all(Bytes& out) {
    State& s = *state_;
    const Entry& e = *s.entry;
    const bool untouched = !s.failed && !s.done && s.out_total == 0 && s.next_in == s.range.start;
    const std::uint64_t declared = s.checked ? e.uncompressed_size : UINT64_MAX;
    const bool whole = untouched && s.checked && s.source->contiguous() && declared <= std::numeric_limits<std::size_t>::max() / 2 &&
                       (declared <= kWholeAlways || declared / kWholeRatio <= s.range.size());
    if (whole) {
        const ByteView stored = s.source->contiguous()->subspan(static_cast<std::size_t>(s.range.start),
                                                                 static_cast<std::size_t>(s.range.size()));
        if (s.deflated) out.resize(static_cast<std::size_t>(declared));
        else out.assign(stored.begin(), stored.end());
        bool fits = !s.deflated;
        libdeflate_decompressor* d = s.deflated ? decompressor() : nullptr;
        if (s.deflated && !stored.empty() && d) {
            std::size_t got = 0;
            fits = libdeflate_deflate_decompress(d, stored.data(), stored.size(), out.data(), out.size(),
                                                 &got) == LIBDEFLATE_SUCCESS &&
                   got == out.size();
        }
        if (fits) {
            s.out_total = declared;
            s.crc = crc32(out);
            s.next_in = s.range.end;
            if (auto c = s.finish_checks(); !c) return std::unexpected(c.error());
            return {};
        }
        // Bad or unusual data: the streaming reader tells exactly what is wrong.
    }
    // Start with the declared size, but never more than 64 MiB nor more than
    // deflate could expand the stored bytes to (about 1032:1), so a lying
    // size costs nothing up front; larger content grows the buffer.
    const std::uint64_t stored_size = s.range.size();
    const std::uint64_t most =
        !s.deflated ? stored_size : stored_size > (UINT64_MAX - 1024) / 1032 ? UINT64_MAX : stored_size * 1032 + 1024;
    const std::size_t first = static_cast<std::size_t>(std::min({declared, kWholeAlways, most})) + 1;
    out.resize(first);
    std::size_t filled = 0;
    for (;;) {
        if (filled == out.size()) {
            // Room for the declared size plus one byte, enough to see a lying size.
            const std::uint64_t limit = declared == UINT64_MAX ? UINT64_MAX : declared + 1;
            out.resize(static_cast<std::size_t>(
                std::max<std::uint64_t>(out.size() + 1, std::min<std::uint64_t>(std::uint64_t{out.size()} * 2, limit))));
        }
        auto n = s.read(std::span<Byte>(out).subspan(filled));
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        filled += *n;
    }
    out.resize(filled);
    return {};
}

EntryReader::EntryReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;
EntryReader::~EntryReader() = default;
const Entry& EntryReader::entry() const { return *state_->entry; }

std::expected<std::size_t, Error> EntryReader::read(std::span<Byte> out) { return state_->read(out); }

std::expected<EntryReader, Error> Archive::open_entry(std::size_t index, std::uint64_t budget) const {
    if (index >= size()) return std::unexpected(Error::not_found());
    const Entry& e = dir_->entries[index];
    if (e.encrypted()) return std::unexpected(Error::encrypted());
    if (e.method() != Method::Stored && e.method() != Method::Deflated) return std::unexpected(Error::method(e.method_code()));
    if (e.uncompressed_size > budget) return std::unexpected(Error::budget(e.uncompressed_size, budget));
    auto r = data_range(index);
    if (!r) return std::unexpected(r.error());
    if (e.method() == Method::Stored && e.compressed_size != e.uncompressed_size)
        return std::unexpected(Error::size(fmt::format("stored {} records {} bytes stored and {} bytes uncompressed",
                                                       entry_label(e), e.compressed_size, e.uncompressed_size)));
    auto s = std::make_unique<EntryReader::State>();
    s->source = source_;
    s->keep = dir_;
    s->entry = &e;
    s->range = *r;
    s->next_in = r->start;
    s->deflated = e.method() == Method::Deflated;
    if (s->deflated) {
        s->memory = source_->contiguous();
        if (!s->memory) s->in_buffer.resize(65536);
        if (inflateInit2(&s->zs, -MAX_WBITS) != Z_OK)
            return std::unexpected(Error::io("cannot start inflating", ENOMEM));
        s->z_ready = true;
    }
    return EntryReader(std::move(s));
}

EntryReader EntryReader::over_range(std::shared_ptr<const Source> source, DataRange range, bool deflated) {
    auto entry = std::make_shared<Entry>();
    entry->compressed_size = range.size();
    entry->header.method = static_cast<std::uint16_t>(deflated ? Method::Deflated : Method::Stored);
    auto s = std::make_unique<State>();
    s->entry = entry.get();
    s->keep = std::move(entry);
    s->source = std::move(source);
    s->range = range;
    s->next_in = range.start;
    s->checked = false;
    s->deflated = deflated;
    if (deflated) {
        s->memory = s->source->contiguous();
        if (s->memory && range.end > s->memory->size()) s->memory.reset();  // the read reports the short source
        if (!s->memory) s->in_buffer.resize(32768);
        if (inflateInit2(&s->zs, -MAX_WBITS) != Z_OK) s->failed = Error::io("cannot start inflating", ENOMEM);
        else s->z_ready = true;
    }
    return EntryReader(std::move(s));
}

std::expected<Bytes, Error> Archive::read(std::size_t index, std::uint64_t budget) const {
    auto reader = open_entry(index, budget);
    if (!reader) return std::unexpected(reader.error());
    Bytes out;
    if (auto ok = reader->read_all(out); !ok) return std::unexpected(ok.error());
    return out;
}

std::expected<std::uint64_t, Error> Archive::read_to(std::size_t index, Sink& sink, std::uint64_t budget) const {
    auto reader = open_entry(index, budget);
    if (!reader) return std::unexpected(reader.error());
    Bytes buffer(65536);
    std::uint64_t total = 0;
    for (;;) {
        auto n = reader->read(buffer);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return total;
        if (auto w = sink.write(ByteView(buffer).first(*n)); !w) return std::unexpected(w.error());
        total += *n;
    }
}

}  // namespace base::zip
