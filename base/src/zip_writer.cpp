#include <zlib.h>

#include <unordered_set>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "base/zip.hpp"

namespace base::zip {

namespace {

bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// A name for a message: non-ASCII and control bytes as escapes.
std::string escaped(std::string_view name) {
    std::string out;
    for (unsigned char c : name) {
        if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c < 0x20 || c >= 0x7F) out += fmt::format("\\x{:02x}", c);
        else out += static_cast<char>(c);
    }
    return out;
}

// Raw deflate (no zlib header) of `data` at `level`; the output depends only
// on the input and the level.
std::expected<Bytes, Error> deflate_bytes(ByteView data, int level) {
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::unexpected(Error::io("cannot start deflating", ENOMEM));
    Bytes out(static_cast<std::size_t>(deflateBound(&zs, static_cast<uLong>(std::min<std::size_t>(data.size(), 1u << 30)))));
    std::size_t in_pos = 0, out_pos = 0;
    int ret = Z_OK;
    while (ret != Z_STREAM_END) {
        if (zs.avail_in == 0 && in_pos < data.size()) {
            std::size_t n = std::min<std::size_t>(data.size() - in_pos, 1u << 30);
            zs.next_in = const_cast<Byte*>(data.data() + in_pos);
            zs.avail_in = static_cast<uInt>(n);
            in_pos += n;
        }
        if (out_pos == out.size()) out.resize(out.size() + out.size() / 2 + 4096);
        std::size_t room = std::min<std::size_t>(out.size() - out_pos, 1u << 30);
        zs.next_out = out.data() + out_pos;
        zs.avail_out = static_cast<uInt>(room);
        ret = deflate(&zs, in_pos == data.size() && zs.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH);
        out_pos += room - zs.avail_out;
        if (ret == Z_STREAM_ERROR) {
            deflateEnd(&zs);
            return std::unexpected(Error::io("deflate failed", EIO));
        }
    }
    deflateEnd(&zs);
    out.resize(out_pos);
    return out;
}

}  // namespace

struct Writer::State {
    WriterOptions options;
    BufferSink own;
    Sink* sink = nullptr;
    std::uint64_t position = 0;
    std::vector<CentralHeader> central;
    std::unordered_set<std::string> names;
    Bytes comment;
    std::optional<Error> failed;
    bool finished = false;
    Bytes header;
    Bytes scratch;

    std::expected<void, Error> fail(Error e) {
        failed = e;
        return std::unexpected(std::move(e));
    }

    std::expected<void, Error> usable() {
        if (failed) return std::unexpected(*failed);
        if (finished) return std::unexpected(Error::input("the archive is already finished"));
        return {};
    }

    std::expected<void, Error> emit(ByteView bytes) {
        if (auto r = sink->write(bytes); !r) return fail(r.error());
        position += bytes.size();
        return {};
    }

    // A new entry may not take a name already written; raw copies may repeat
    // one, so that an archive holding repeated names can be carried over.
    std::expected<void, Error> claim(const std::string& name) {
        if (names.contains(name)) return std::unexpected(Error::unwritable("Duplicate filename: " + escaped(name)));
        return {};
    }

    std::expected<void, Error> write_entry(const EntryRecord& r, ByteView payload) {
        std::string name(r.name.begin(), r.name.end());
        auto headers = make_entry_headers(r, position, options.force_zip64);
        if (!headers) return std::unexpected(headers.error());
        header.clear();
        append_local_header(header, headers->local);
        if (auto e = emit(header); !e) return e;
        if (auto e = emit(payload); !e) return e;
        central.push_back(std::move(headers->central));
        names.insert(std::move(name));
        return {};
    }
};

Writer::Writer(WriterOptions options) : state_(std::make_unique<State>()) {
    state_->options = options;
    state_->sink = &state_->own;
}

Writer::Writer(Sink& sink, WriterOptions options) : state_(std::make_unique<State>()) {
    state_->options = options;
    state_->sink = &sink;
}

Writer::Writer(Writer&&) noexcept = default;
Writer::~Writer() = default;

void Writer::reserve(std::size_t bytes) { state_->own.bytes().reserve(bytes); }
std::uint64_t Writer::position() const { return state_->position; }

std::expected<void, Error> Writer::add(const NewEntry& entry, ByteView data) {
    State& s = *state_;
    if (auto u = s.usable(); !u) return u;
    if (entry.name.empty()) return std::unexpected(Error::input("empty entry name"));
    if (entry.method != Method::Stored && entry.method != Method::Deflated)
        return std::unexpected(
            Error::input(fmt::format("compression method {} cannot be written", static_cast<unsigned>(entry.method))));
    if (entry.method == Method::Deflated && (entry.level < 0 || entry.level > 9))
        return std::unexpected(Error::input(fmt::format("compression level {} is not between 0 and 9", entry.level)));
    if (auto c = s.claim(entry.name); !c) return c;

    const bool directory = entry.name.back() == '/';
    std::uint32_t mode = entry.unix_mode;
    if (directory && (mode & 0170000) != 0040000) mode = 0040755;

    EntryRecord r;
    r.name = to_bytes(entry.name);
    if (!is_ascii(entry.name) && utf8::valid(entry.name)) r.flags |= kFlagUtf8;
    r.method = static_cast<std::uint16_t>(entry.method);
    r.version_needed = entry.method == Method::Deflated || directory ? 20 : 10;
    r.version_made_by = 0x0314;  // Unix, 2.0
    r.mod_time = entry.modified.time;
    r.mod_date = entry.modified.date;
    r.crc32 = crc32(data);
    r.uncompressed_size = data.size();
    r.external_attributes = (mode << 16) | (directory ? 0x10u : 0u);
    ByteView payload = data;
    Bytes compressed;
    if (entry.method == Method::Deflated) {
        auto d = deflate_bytes(data, entry.level);
        if (!d) return s.fail(d.error());
        compressed = std::move(*d);
        payload = compressed;
    }
    r.compressed_size = payload.size();
    return s.write_entry(r, payload);
}

std::expected<void, Error> Writer::copy_raw(const Archive& from, std::size_t index) {
    if (index >= from.size()) return std::unexpected(Error::not_found());
    const Entry& e = from.entry(index);
    return copy_raw(from, index, as_text(e.raw_name()));
}

std::expected<void, Error> Writer::copy_raw(const Archive& from, std::size_t index, std::string_view new_name) {
    State& s = *state_;
    if (auto u = s.usable(); !u) return u;
    if (index >= from.size()) return std::unexpected(Error::not_found());
    if (new_name.empty()) return std::unexpected(Error::input("empty entry name"));
    const Entry& e = from.entry(index);
    auto local = from.local_header(index);
    if (!local) return std::unexpected(local.error());
    auto range = from.data_range(index);
    if (!range) return std::unexpected(range.error());

    const CentralHeader& c = e.header;
    EntryRecord r;
    r.name = to_bytes(new_name);
    r.version_made_by = c.version_made_by;
    r.version_needed = c.version_needed;
    // Sizes and CRC go into the local header, so no data descriptor follows.
    r.flags = static_cast<std::uint16_t>(c.flags & ~kFlagDataDescriptor);
    if (r.name != c.name && !is_ascii(new_name)) {
        if (utf8::valid(new_name)) r.flags |= kFlagUtf8;
        else r.flags &= static_cast<std::uint16_t>(~kFlagUtf8);
    }
    r.method = c.method;
    r.mod_time = c.mod_time;
    r.mod_date = c.mod_date;
    r.crc32 = c.crc32;
    r.compressed_size = e.compressed_size;
    r.uncompressed_size = e.uncompressed_size;
    r.internal_attributes = c.internal_attributes;
    r.external_attributes = c.external_attributes;
    r.local_extra = without_zip64(local->extra);
    r.central_extra = without_zip64(c.extra);
    r.comment = c.comment;

    ByteView payload;
    if (auto all = from.source().contiguous()) {
        payload = all->subspan(static_cast<std::size_t>(range->start), static_cast<std::size_t>(range->size()));
    } else {
        s.scratch.resize(static_cast<std::size_t>(range->size()));
        if (auto rd = from.source().read_at(range->start, s.scratch); !rd) return std::unexpected(rd.error());
        payload = s.scratch;
    }
    auto w = s.write_entry(r, payload);
    s.scratch.clear();
    return w;
}

std::expected<void, Error> Writer::set_comment(ByteView comment) {
    State& s = *state_;
    if (auto u = s.usable(); !u) return u;
    if (comment.size() > kMax16) return std::unexpected(Error::input("archive comment longer than 65,535 bytes"));
    s.comment.assign(comment.begin(), comment.end());
    return {};
}

std::expected<void, Error> Writer::finish() {
    State& s = *state_;
    if (auto u = s.usable(); !u) return u;
    const std::uint64_t start = s.position;
    Bytes cd;
    for (const auto& h : s.central) append_central_header(cd, h);
    if (auto e = s.emit(cd); !e) return e;
    Bytes tail = encode_end_records(s.central.size(), start, cd.size(), s.comment, s.options.force_zip64);
    if (auto e = s.emit(tail); !e) return e;
    s.finished = true;
    return {};
}

Bytes Writer::take_bytes() { return state_->own.take(); }

Bytes empty_archive() {
    Bytes out;
    append_end_record(out, EndRecord{});
    return out;
}

}  // namespace base::zip
