#include "base/zip_format.hpp"

#include <fmt/format.h>

namespace base::zip {

std::uint16_t get16(const Byte* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t get32(const Byte* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t get64(const Byte* p) { return get32(p) | (static_cast<std::uint64_t>(get32(p + 4)) << 32); }
void put16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<Byte>(v));
    out.push_back(static_cast<Byte>(v >> 8));
}
void put32(Bytes& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}
void put64(Bytes& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}

namespace {

std::expected<void, Error> check(ByteView at, std::size_t need, std::uint32_t signature, const char* what) {
    if (at.size() < need) return std::unexpected(Error::invalid(fmt::format("{} is truncated", what)));
    if (get32(at.data()) != signature) return std::unexpected(Error::invalid(fmt::format("{} has a bad signature", what)));
    return {};
}

Bytes slice(ByteView v, std::size_t from, std::size_t n) { return Bytes(v.begin() + from, v.begin() + from + n); }

}  // namespace

std::expected<EndRecord, Error> parse_end_record(ByteView at, std::uint64_t position) {
    if (auto c = check(at, kEndRecordSize, kEndRecordSignature, "end of central directory record"); !c)
        return std::unexpected(c.error());
    const Byte* p = at.data();
    EndRecord r;
    r.position = position;
    r.disk = get16(p + 4);
    r.directory_disk = get16(p + 6);
    r.entries_on_disk = get16(p + 8);
    r.total_entries = get16(p + 10);
    r.directory_size = get32(p + 12);
    r.directory_offset = get32(p + 16);
    r.comment_length = get16(p + 20);
    std::size_t have = std::min<std::size_t>(r.comment_length, at.size() - kEndRecordSize);
    r.comment = slice(at, kEndRecordSize, have);
    return r;
}

std::expected<Zip64Locator, Error> parse_zip64_locator(ByteView at, std::uint64_t position) {
    if (auto c = check(at, kZip64LocatorSize, kZip64LocatorSignature, "ZIP64 end of central directory locator"); !c)
        return std::unexpected(c.error());
    const Byte* p = at.data();
    Zip64Locator r;
    r.position = position;
    r.record_disk = get32(p + 4);
    r.record_offset = get64(p + 8);
    r.total_disks = get32(p + 16);
    return r;
}

std::expected<Zip64EndRecord, Error> parse_zip64_end_record(ByteView at, std::uint64_t position) {
    if (auto c = check(at, kZip64EndRecordSize, kZip64EndRecordSignature, "ZIP64 end of central directory record"); !c)
        return std::unexpected(c.error());
    const Byte* p = at.data();
    Zip64EndRecord r;
    r.position = position;
    r.record_size = get64(p + 4);
    r.version_made_by = get16(p + 12);
    r.version_needed = get16(p + 14);
    r.disk = get32(p + 16);
    r.directory_disk = get32(p + 20);
    r.entries_on_disk = get64(p + 24);
    r.total_entries = get64(p + 32);
    r.directory_size = get64(p + 40);
    r.directory_offset = get64(p + 48);
    if (r.record_size < 44) return std::unexpected(Error::invalid("ZIP64 end of central directory record is too small"));
    std::uint64_t ext = r.record_size - 44;
    if (ext > at.size() - kZip64EndRecordSize)
        return std::unexpected(Error::invalid("ZIP64 end of central directory record is truncated"));
    r.extensible_data = slice(at, kZip64EndRecordSize, static_cast<std::size_t>(ext));
    return r;
}

namespace {

template <class Buffer>
std::expected<BasicCentralHeader<Buffer>, Error> parse_central(ByteView at, std::uint64_t position) {
    if (auto c = check(at, kCentralHeaderSize, kCentralHeaderSignature, "central directory header"); !c)
        return std::unexpected(c.error());
    const Byte* p = at.data();
    BasicCentralHeader<Buffer> h;
    h.position = position;
    h.version_made_by = get16(p + 4);
    h.version_needed = get16(p + 6);
    h.flags = get16(p + 8);
    h.method = get16(p + 10);
    h.mod_time = get16(p + 12);
    h.mod_date = get16(p + 14);
    h.crc32 = get32(p + 16);
    h.compressed_size = get32(p + 20);
    h.uncompressed_size = get32(p + 24);
    std::size_t n = get16(p + 28), m = get16(p + 30), k = get16(p + 32);
    h.disk_start = get16(p + 34);
    h.internal_attributes = get16(p + 36);
    h.external_attributes = get32(p + 38);
    h.local_header_offset = get32(p + 42);
    if (at.size() - kCentralHeaderSize < n + m + k) return std::unexpected(Error::invalid("central directory header is truncated"));
    auto part = [&](std::size_t from, std::size_t count) {
        ByteView v = at.subspan(from, count);
        return Buffer(v.begin(), v.end());
    };
    h.name = part(kCentralHeaderSize, n);
    h.extra = part(kCentralHeaderSize + n, m);
    h.comment = part(kCentralHeaderSize + n + m, k);
    return h;
}

}  // namespace

std::expected<CentralHeader, Error> parse_central_header(ByteView at, std::uint64_t position) {
    return parse_central<Bytes>(at, position);
}

std::expected<CentralHeaderView, Error> parse_central_header_view(ByteView at, std::uint64_t position) {
    return parse_central<ByteView>(at, position);
}

std::expected<LocalHeader, Error> parse_local_header(ByteView at, std::uint64_t position) {
    if (auto c = check(at, kLocalHeaderSize, kLocalHeaderSignature, "local file header"); !c)
        return std::unexpected(c.error());
    const Byte* p = at.data();
    LocalHeader h;
    h.position = position;
    h.version_needed = get16(p + 4);
    h.flags = get16(p + 6);
    h.method = get16(p + 8);
    h.mod_time = get16(p + 10);
    h.mod_date = get16(p + 12);
    h.crc32 = get32(p + 14);
    h.compressed_size = get32(p + 18);
    h.uncompressed_size = get32(p + 22);
    std::size_t n = get16(p + 26), m = get16(p + 28);
    if (at.size() - kLocalHeaderSize < n + m) return std::unexpected(Error::invalid("local file header is truncated"));
    h.name = slice(at, kLocalHeaderSize, n);
    h.extra = slice(at, kLocalHeaderSize + n, m);
    return h;
}

std::expected<std::vector<ExtraField>, Error> split_extra(ByteView extra) {
    std::vector<ExtraField> out;
    std::size_t pos = 0;
    while (pos < extra.size()) {
        if (extra.size() - pos < 4) return std::unexpected(Error::invalid("extra field is truncated"));
        std::uint16_t tag = get16(extra.data() + pos);
        std::size_t len = get16(extra.data() + pos + 2);
        if (extra.size() - pos - 4 < len) return std::unexpected(Error::invalid("extra field is truncated"));
        out.push_back({tag, extra.subspan(pos + 4, len)});
        pos += 4 + len;
    }
    return out;
}

Bytes without_zip64(ByteView extra) {
    auto fields = split_extra(extra);
    if (!fields) return Bytes(extra.begin(), extra.end());
    Bytes out;
    for (const auto& f : *fields) {
        if (f.tag == kZip64ExtraTag) continue;
        put16(out, f.tag);
        put16(out, static_cast<std::uint16_t>(f.data.size()));
        out.insert(out.end(), f.data.begin(), f.data.end());
    }
    return out;
}

std::expected<Zip64Extra, Error> read_zip64_extra(ByteView extra, bool need_uncompressed, bool need_compressed,
                                                  bool need_offset, bool need_disk) {
    Zip64Extra z;
    if (!need_uncompressed && !need_compressed && !need_offset && !need_disk) return z;
    auto fields = split_extra(extra);
    if (!fields) return std::unexpected(fields.error());
    for (const auto& f : *fields) {
        if (f.tag != kZip64ExtraTag) continue;
        std::size_t pos = 0;
        auto take64 = [&](std::optional<std::uint64_t>& slot) -> bool {
            if (f.data.size() - pos < 8) return false;
            slot = get64(f.data.data() + pos);
            pos += 8;
            return true;
        };
        bool ok = true;
        if (need_uncompressed) ok = ok && take64(z.uncompressed_size);
        if (need_compressed) ok = ok && take64(z.compressed_size);
        if (need_offset) ok = ok && take64(z.local_header_offset);
        if (ok && need_disk) {
            if (f.data.size() - pos < 4) ok = false;
            else z.disk_start = get32(f.data.data() + pos);
        }
        if (!ok) return std::unexpected(Error::invalid("ZIP64 extra field is too short"));
        return z;
    }
    return std::unexpected(Error::invalid("ZIP64 extra field is missing"));
}

Bytes encode_zip64_extra(const Zip64Extra& z) {
    Bytes body;
    if (z.uncompressed_size) put64(body, *z.uncompressed_size);
    if (z.compressed_size) put64(body, *z.compressed_size);
    if (z.local_header_offset) put64(body, *z.local_header_offset);
    if (z.disk_start) put32(body, *z.disk_start);
    Bytes out;
    put16(out, kZip64ExtraTag);
    put16(out, static_cast<std::uint16_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

void append_end_record(Bytes& out, const EndRecord& r) {
    put32(out, kEndRecordSignature);
    put16(out, r.disk);
    put16(out, r.directory_disk);
    put16(out, r.entries_on_disk);
    put16(out, r.total_entries);
    put32(out, r.directory_size);
    put32(out, r.directory_offset);
    put16(out, static_cast<std::uint16_t>(r.comment.size()));
    out.insert(out.end(), r.comment.begin(), r.comment.end());
}

void append_zip64_locator(Bytes& out, const Zip64Locator& r) {
    put32(out, kZip64LocatorSignature);
    put32(out, r.record_disk);
    put64(out, r.record_offset);
    put32(out, r.total_disks);
}

void append_zip64_end_record(Bytes& out, const Zip64EndRecord& r) {
    put32(out, kZip64EndRecordSignature);
    put64(out, 44 + r.extensible_data.size());
    put16(out, r.version_made_by);
    put16(out, r.version_needed);
    put32(out, r.disk);
    put32(out, r.directory_disk);
    put64(out, r.entries_on_disk);
    put64(out, r.total_entries);
    put64(out, r.directory_size);
    put64(out, r.directory_offset);
    out.insert(out.end(), r.extensible_data.begin(), r.extensible_data.end());
}

void append_central_header(Bytes& out, const CentralHeader& h) {
    put32(out, kCentralHeaderSignature);
    put16(out, h.version_made_by);
    put16(out, h.version_needed);
    put16(out, h.flags);
    put16(out, h.method);
    put16(out, h.mod_time);
    put16(out, h.mod_date);
    put32(out, h.crc32);
    put32(out, h.compressed_size);
    put32(out, h.uncompressed_size);
    put16(out, static_cast<std::uint16_t>(h.name.size()));
    put16(out, static_cast<std::uint16_t>(h.extra.size()));
    put16(out, static_cast<std::uint16_t>(h.comment.size()));
    put16(out, h.disk_start);
    put16(out, h.internal_attributes);
    put32(out, h.external_attributes);
    put32(out, h.local_header_offset);
    out.insert(out.end(), h.name.begin(), h.name.end());
    out.insert(out.end(), h.extra.begin(), h.extra.end());
    out.insert(out.end(), h.comment.begin(), h.comment.end());
}

void append_local_header(Bytes& out, const LocalHeader& h) {
    put32(out, kLocalHeaderSignature);
    put16(out, h.version_needed);
    put16(out, h.flags);
    put16(out, h.method);
    put16(out, h.mod_time);
    put16(out, h.mod_date);
    put32(out, h.crc32);
    put32(out, h.compressed_size);
    put32(out, h.uncompressed_size);
    put16(out, static_cast<std::uint16_t>(h.name.size()));
    put16(out, static_cast<std::uint16_t>(h.extra.size()));
    out.insert(out.end(), h.name.begin(), h.name.end());
    out.insert(out.end(), h.extra.begin(), h.extra.end());
}

std::optional<DosDateTime> DosDateTime::from_fields(int year, int month, int day, int hour, int minute, int second) {
    DosDateTime t;
    if (year < 1980 || year > 2107 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    t.date = static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
    t.time = static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
    if (!t.valid()) return std::nullopt;
    return t;
}

bool DosDateTime::valid() const {
    int m = month(), d = day();
    if (m < 1 || m > 12 || d < 1) return false;
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int y = year();
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    int max = (m == 2 && !leap) ? 28 : kDays[m - 1];
    if (d > max) return false;
    return hour() <= 23 && minute() <= 59 && second() <= 58;
}

}  // namespace base::zip

namespace base::zip {

std::expected<EntryHeaders, Error> make_entry_headers(const EntryRecord& r, std::uint64_t local_offset,
                                                      bool force_zip64) {
    // Each length field holds 16 bits; the header as a whole has no limit.
    if (r.name.size() > kMax16) return std::unexpected(Error::unwritable("File name must be less than 64KiB"));
    if (r.comment.size() > kMax16) return std::unexpected(Error::unwritable("File comment must be less than 64KiB"));
    EntryHeaders h;
    bool sizes64 = force_zip64 || r.compressed_size >= kMax32 || r.uncompressed_size >= kMax32;

    LocalHeader& l = h.local;
    l.position = local_offset;
    l.flags = r.flags;
    l.method = r.method;
    l.mod_time = r.mod_time;
    l.mod_date = r.mod_date;
    l.crc32 = r.crc32;
    l.name = r.name;
    if (sizes64) {
        l.compressed_size = kMax32;
        l.uncompressed_size = kMax32;
        l.extra = encode_zip64_extra({r.uncompressed_size, r.compressed_size, std::nullopt, std::nullopt});
    } else {
        l.compressed_size = static_cast<std::uint32_t>(r.compressed_size);
        l.uncompressed_size = static_cast<std::uint32_t>(r.uncompressed_size);
    }
    l.extra.insert(l.extra.end(), r.local_extra.begin(), r.local_extra.end());

    CentralHeader& c = h.central;
    c.flags = r.flags;
    c.method = r.method;
    c.mod_time = r.mod_time;
    c.mod_date = r.mod_date;
    c.crc32 = r.crc32;
    c.internal_attributes = r.internal_attributes;
    c.external_attributes = r.external_attributes;
    c.name = r.name;
    c.comment = r.comment;
    Zip64Extra z;
    auto fit = [&](std::uint64_t v, std::optional<std::uint64_t>& slot) -> std::uint32_t {
        if (force_zip64 || v >= kMax32) {
            slot = v;
            return kMax32;
        }
        return static_cast<std::uint32_t>(v);
    };
    c.uncompressed_size = fit(r.uncompressed_size, z.uncompressed_size);
    c.compressed_size = fit(r.compressed_size, z.compressed_size);
    c.local_header_offset = fit(local_offset, z.local_header_offset);
    bool central64 = z.uncompressed_size || z.compressed_size || z.local_header_offset;
    if (central64) c.extra = encode_zip64_extra(z);
    c.extra.insert(c.extra.end(), r.central_extra.begin(), r.central_extra.end());
    if (l.extra.size() > kMax16 || c.extra.size() > kMax16)
        return std::unexpected(Error::unwritable("Extra data field would be longer than allowed"));

    std::uint16_t needed = r.version_needed;
    if ((sizes64 || central64) && (needed & 0xFF) < 45) needed = static_cast<std::uint16_t>((needed & 0xFF00) | 45);
    l.version_needed = needed;
    c.version_needed = needed;
    c.version_made_by = r.version_made_by;
    if ((c.version_made_by & 0xFF) < (needed & 0xFF))
        c.version_made_by = static_cast<std::uint16_t>((c.version_made_by & 0xFF00) | (needed & 0xFF));
    return h;
}

Bytes encode_end_records(std::uint64_t entries, std::uint64_t directory_offset, std::uint64_t directory_size,
                         ByteView comment, bool force_zip64) {
    Bytes out;
    bool zip64 = force_zip64 || entries >= kMax16 || directory_offset >= kMax32 || directory_size >= kMax32;
    if (zip64) {
        Zip64EndRecord z;
        z.entries_on_disk = entries;
        z.total_entries = entries;
        z.directory_size = directory_size;
        z.directory_offset = directory_offset;
        std::uint64_t at = directory_offset + directory_size;
        append_zip64_end_record(out, z);
        Zip64Locator loc;
        loc.record_offset = at;
        append_zip64_locator(out, loc);
    }
    EndRecord e;
    auto count = static_cast<std::uint16_t>(force_zip64 || entries >= kMax16 ? kMax16 : entries);
    e.entries_on_disk = count;
    e.total_entries = count;
    e.directory_size = force_zip64 || directory_size >= kMax32 ? kMax32 : static_cast<std::uint32_t>(directory_size);
    e.directory_offset =
        force_zip64 || directory_offset >= kMax32 ? kMax32 : static_cast<std::uint32_t>(directory_offset);
    e.comment.assign(comment.begin(), comment.end());
    append_end_record(out, e);
    return out;
}

}  // namespace base::zip
