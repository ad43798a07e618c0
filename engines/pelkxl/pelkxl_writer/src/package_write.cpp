// Writing the plan's steps into the archive: byte parts (directly or copied
// from their precompressed archives), the worksheets (on the writing thread
// or prepared by workers in temporary files) and the shared strings.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <thread>

#include <zlib.h>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "pelkxl_writer/emit/sheet_data.hpp"
#include "pelkxl_writer/emit/sheet_xml.hpp"
#include "pelkxl_writer/package.hpp"
#include "pelkxl_writer/xml_escape.hpp"

namespace pelkxl_writer {

namespace {

namespace mw = model::worksheet;
namespace bz = base::zip;

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
constexpr std::size_t kRowBufferBytes = 4194304;
constexpr std::size_t kStoredBelow = 128;

IoError zip_error(const bz::Error& e) { return IoError::other(e.message); }
IoError invalid(std::string text) { return {IoError::Kind::InvalidInput, std::move(text)}; }

bz::NewEntry entry_options(std::string name, ZipTime timestamp, bool deflate = true) {
    return {.name = std::move(name),
            .method = deflate ? bz::Method::Deflated : bz::Method::Stored,
            .level = zip::effective_deflate_level(),
            .modified = timestamp.value_or(bz::DosDateTime::epoch())};
}

std::string sheet_entry_name(std::size_t index) { return fmt::format("xl/worksheets/sheet{}.xml", index + 1); }

std::expected<void, IoError> put(PackageArchive& zip, std::string_view text) {
    if (auto w = zip.write(base::as_bytes(text)); !w) return std::unexpected(zip_error(w.error()));
    return {};
}

// The eager sheet's XML into the open entry.
std::expected<void, IoError> write_eager_body(PackageArchive& zip, const mw::Worksheet& sheet, std::size_t index,
                                              emit::sheet_data::SharedStrings strings) {
    auto head = emit::sheet_xml::emit_head(sheet);
    if (!head) return std::unexpected(invalid(head.error().message));
    std::string buffer(kDeclaration);
    buffer += *head;
    if (sheet.rows.empty() && sheet.dense_rows.empty()) {
        buffer += "<sheetData/>";
    } else {
        if (auto w = put(zip, buffer); !w) return w;
        buffer.clear();
        buffer.reserve(kRowBufferBytes + 65536);
        buffer += "<sheetData>";
        emit::sheet_data::CellContext ctx{strings, &sheet.phonetics};
        mw::MergedCellView view(sheet);
        mw::MergedRow row;
        while (view.next_row(row)) {
            if (auto r = emit::sheet_data::emit_row(buffer, row.row, row.record, row.dense_begin, row.dense_end, ctx);
                !r)
                return std::unexpected(invalid(std::move(r.error())));
            if (buffer.size() >= kRowBufferBytes) {
                if (auto w = put(zip, buffer); !w) return w;
                buffer.clear();
            }
        }
        buffer += "</sheetData>";
    }
    buffer += emit::sheet_xml::emit_tail(sheet, index);
    return put(zip, buffer);
}

// Writes into a file descriptor it does not own.
class FdSink final : public bz::Sink {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    std::expected<void, bz::Error> write(base::ByteView bytes) override {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(bz::Error::io("cannot write temporary file", errno));
            }
            bytes = bytes.subspan(std::size_t(n));
        }
        return {};
    }

private:
    int fd_;
};

// Reads a file descriptor it does not own.
class FdSource final : public bz::Source {
public:
    FdSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    std::uint64_t size() const override { return size_; }
    std::expected<void, bz::Error> read_at(std::uint64_t offset, std::span<base::Byte> out) const override {
        if (offset > size_ || out.size() > size_ - offset)
            return std::unexpected(bz::Error::invalid("read past the end of the temporary file"));
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, off_t(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::unexpected(bz::Error::io("cannot read temporary file", n < 0 ? errno : EIO));
            done += std::size_t(n);
        }
        return {};
    }

private:
    int fd_;
    std::uint64_t size_;
};

IoError errno_error(std::string_view what, int err) {
    return IoError::other(fmt::format("{}: {}", what, std::strerror(err)));
}

// A new temporary file that no other process can open: unnamed where the
// file system allows, else made with mode 0600 and unlinked at once.
std::expected<int, IoError> temporary_file() {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    int fd = -1;
#ifdef O_TMPFILE
    fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    std::string name = (dir / ".tmpXXXXXX").string();
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno_error("cannot create temporary file", errno));
    ::unlink(name.c_str());
    return fd;
}

std::expected<PreparedSheet, IoError> prepare_sheet(const mw::Worksheet& sheet, std::size_t index,
                                                    const model::shared_strings::SstBuilder& strings,
                                                    ZipTime timestamp) {
    auto fd = temporary_file();
    if (!fd) return std::unexpected(fd.error());
    PreparedSheet prepared(index, *fd);
    FdSink sink(*fd);
    bz::Writer writer(sink);
    PackageArchive zip(writer);
    if (auto s = zip.start_entry(entry_options(sheet_entry_name(index), timestamp)); !s)
        return std::unexpected(zip_error(s.error()));
    if (auto b = write_eager_body(zip, sheet, index, emit::sheet_data::SharedStrings::look_up(strings)); !b)
        return std::unexpected(b.error());
    if (auto f = zip.finish(); !f) return std::unexpected(zip_error(f.error()));
    return prepared;
}

// The body of one sheet XML worker: a failure of any kind becomes the
// sheet's error.
void sheet_xml_worker(const std::vector<mw::Worksheet>& sheets, const model::shared_strings::SstBuilder& strings,
                      std::size_t index, ZipTime timestamp,
                      std::optional<std::expected<PreparedSheet, IoError>>& result) {
    const auto panicked = [&](std::string_view what) {
        result = std::unexpected(
            IoError::other(fmt::format("sheet XML worker panicked while preparing sheet {}: {}", index, what)));
    };
    try {
        result = prepare_sheet(sheets[index], index, strings, timestamp);
    } catch (const std::exception& e) {
        panicked(e.what());
    } catch (...) {
        panicked("non-string panic payload");
    }
}

// The body of one compression worker: each part of its share as the only
// entry of an archive in memory.
void bytes_part_compression_worker(const std::vector<PlannedPart>& plan, std::span<const std::size_t> share,
                                   ZipTime timestamp,
                                   std::span<std::optional<std::expected<base::Bytes, IoError>>> results) {
    for (std::size_t k = 0; k < share.size(); ++k) {
        try {
            const auto* part = std::get_if<PlannedPart::Bytes>(&plan[share[k]].kind);
            if (!part) continue;
            bz::Writer zip;
            zip.reserve(part->data.size() / 2 + 256);
            const bool deflate = part->data.size() >= kStoredBelow;
            if (auto a = zip.add(entry_options(part->name, timestamp, deflate), part->data); !a) {
                results[k] = std::unexpected(zip_error(a.error()));
                continue;
            }
            if (auto f = zip.finish(); !f) {
                results[k] = std::unexpected(zip_error(f.error()));
                continue;
            }
            results[k] = zip.take_bytes();
        } catch (const std::exception& e) {
            results[k] = std::unexpected(IoError::other(e.what()));
        }
    }
}

// Starts threads through `spawn(i)` for i < n; all are joined before this
// returns. False when a thread could not be started.
template <typename F>
bool run_scoped(std::size_t n, F&& spawn) {
    std::vector<std::jthread> threads;
    try {
        threads.reserve(n);
        for (std::size_t i = 0; i < n; ++i) threads.emplace_back([&spawn, i] { spawn(i); });
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

std::expected<void, IoError> copy_prepared(PackageArchive& zip, const PreparedSheet& prepared) {
    struct stat st{};
    if (::fstat(prepared.fd(), &st) != 0) return std::unexpected(errno_error("cannot read temporary file", errno));
    auto archive = bz::Archive::open(std::make_shared<FdSource>(prepared.fd(), std::uint64_t(st.st_size)));
    if (!archive) return std::unexpected(zip_error(archive.error()));
    auto at = archive->index_of(sheet_entry_name(prepared.index()));
    if (!at) return std::unexpected(zip_error(at.error()));
    if (auto c = zip.copy_raw(*archive, *at); !c) return std::unexpected(zip_error(c.error()));
    return {};
}

bool needs_preserve(std::string_view text) {
    const auto white = [](char32_t c) {
        return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
               (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
               c == 0x3000;
    };
    if (text.empty()) return false;
    // The first and last characters, decoded leniently (the table holds UTF-8).
    const auto decode = [](std::string_view s) -> char32_t {
        const auto b0 = static_cast<unsigned char>(s[0]);
        if (b0 < 0x80 || s.size() < 2) return b0;
        const auto cont = [&](std::size_t i) { return char32_t(static_cast<unsigned char>(s[i]) & 0x3F); };
        if (b0 < 0xE0) return (char32_t(b0 & 0x1F) << 6) | cont(1);
        if (b0 < 0xF0 && s.size() >= 3) return (char32_t(b0 & 0x0F) << 12) | (cont(1) << 6) | cont(2);
        return 0xFFFD;
    };
    std::size_t last = text.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
    return white(decode(text)) || white(decode(text.substr(last)));
}

}  // namespace

struct PackageArchive::Open {
    bz::EntryRecord record;
    z_stream zs{};
    bool deflating = false;
    base::Bytes out;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;

    Open() = default;
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;
    ~Open() {
        if (deflating) deflateEnd(&zs);
    }

    // Feeds `data` through the compressor (or ends its stream).
    std::expected<void, bz::Error> pump(base::ByteView data, bool finish) {
        std::size_t in_pos = 0;
        for (;;) {
            if (zs.avail_in == 0 && in_pos < data.size()) {
                const std::size_t n = std::min<std::size_t>(data.size() - in_pos, 1u << 30);
                zs.next_in = const_cast<base::Byte*>(data.data() + in_pos);
                zs.avail_in = static_cast<uInt>(n);
                in_pos += n;
            }
            const bool last_input = in_pos == data.size() && zs.avail_in == 0;
            if (!finish && last_input) return {};
            const std::size_t used = out.size();
            const std::size_t room = std::max<std::size_t>(65536, used / 4);
            out.resize(used + room);
            zs.next_out = out.data() + used;
            zs.avail_out = static_cast<uInt>(room);
            const int ret = deflate(&zs, finish && last_input ? Z_FINISH : Z_NO_FLUSH);
            out.resize(used + room - zs.avail_out);
            if (ret == Z_STREAM_ERROR) return std::unexpected(bz::Error::io("deflate failed", EIO));
            if (ret == Z_STREAM_END) return {};
        }
    }
};

PackageArchive::PackageArchive(bz::Writer& zip) : zip_(zip) {}
PackageArchive::~PackageArchive() = default;

std::expected<void, bz::Error> PackageArchive::add(const bz::NewEntry& entry, base::ByteView data) {
    if (auto c = close_open(); !c) return c;
    return zip_.add(entry, data);
}

std::expected<void, bz::Error> PackageArchive::copy_raw(const bz::Archive& from, std::size_t index) {
    if (auto c = close_open(); !c) return c;
    return zip_.copy_raw(from, index);
}

std::expected<void, bz::Error> PackageArchive::start_entry(const bz::NewEntry& entry) {
    if (auto c = close_open(); !c) return c;
    if (entry.name.empty()) return std::unexpected(bz::Error::input("empty entry name"));
    auto open = std::make_unique<Open>();
    bz::EntryRecord& r = open->record;
    r.name = base::Bytes(entry.name.begin(), entry.name.end());
    if (base::utf8::valid(entry.name))
        for (unsigned char c : entry.name)
            if (c >= 0x80) r.flags |= bz::kFlagUtf8;
    r.method = static_cast<std::uint16_t>(entry.method);
    r.version_needed = entry.method == bz::Method::Deflated ? 20 : 10;
    r.mod_time = entry.modified.time;
    r.mod_date = entry.modified.date;
    r.external_attributes = entry.unix_mode << 16;
    if (entry.method == bz::Method::Deflated) {
        if (deflateInit2(&open->zs, entry.level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return std::unexpected(bz::Error::io("cannot start deflating", ENOMEM));
        open->deflating = true;
    } else if (entry.method != bz::Method::Stored) {
        return std::unexpected(bz::Error::input("compression method cannot be written"));
    }
    open_ = std::move(open);
    return {};
}

std::expected<void, bz::Error> PackageArchive::write(base::ByteView data) {
    if (!open_) return std::unexpected(bz::Error::input("no entry is open for writing"));
    open_->crc = bz::crc32(data, open_->crc);
    open_->size += data.size();
    if (!open_->deflating) {
        open_->out.insert(open_->out.end(), data.begin(), data.end());
        return {};
    }
    return open_->pump(data, false);
}

std::expected<void, bz::Error> PackageArchive::finish() {
    if (auto c = close_open(); !c) return c;
    return zip_.finish();
}

// The open entry as a one-entry archive in memory, copied raw.
std::expected<void, bz::Error> PackageArchive::close_open() {
    if (!open_) return {};
    std::unique_ptr<Open> e = std::move(open_);
    if (e->deflating)
        if (auto d = e->pump({}, true); !d) return d;
    e->record.crc32 = e->crc;
    e->record.uncompressed_size = e->size;
    e->record.compressed_size = e->out.size();
    auto headers = bz::make_entry_headers(e->record, 0, false);
    if (!headers) return std::unexpected(headers.error());
    base::Bytes one;
    bz::append_local_header(one, headers->local);
    one.insert(one.end(), e->out.begin(), e->out.end());
    e->out = {};
    const std::uint64_t directory = one.size();
    bz::append_central_header(one, headers->central);
    const base::Bytes end = bz::encode_end_records(1, directory, one.size() - directory, {}, false);
    one.insert(one.end(), end.begin(), end.end());
    auto archive = bz::Archive::open(base::ByteView(one));
    if (!archive) return std::unexpected(archive.error());
    return zip_.copy_raw(*archive, 0);
}

PreparedSheet& PreparedSheet::operator=(PreparedSheet&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        index_ = other.index_;
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

PreparedSheet::~PreparedSheet() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<std::vector<PreparedSheet>, IoError> prepare_eager_sheet_batch(
    const std::vector<mw::Worksheet>& sheets, const std::vector<std::size_t>& indices,
    const model::shared_strings::SstBuilder& strings, ZipTime timestamp) {
    std::vector<std::optional<std::expected<PreparedSheet, IoError>>> results(indices.size());
    const bool spawned = run_scoped(indices.size(), [&](std::size_t k) {
        sheet_xml_worker(sheets, strings, indices[k], timestamp, results[k]);
    });
    if (!spawned) return std::unexpected(IoError::other("failed to spawn thread"));
    std::vector<PreparedSheet> out;
    out.reserve(indices.size());
    for (auto& r : results) {
        if (!r) return std::unexpected(IoError::other("sheet XML worker exited early"));
        if (!*r) return std::unexpected(std::move(r->error()));
        out.push_back(std::move(**r));
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.index() < b.index(); });
    return out;
}

std::expected<std::vector<std::pair<std::size_t, base::Bytes>>, IoError> precompress_bytes_ops(
    const std::vector<PlannedPart>& plan, const std::vector<std::size_t>& positions, std::size_t workers,
    ZipTime timestamp) {
    std::vector<std::optional<std::expected<base::Bytes, IoError>>> results(positions.size());
    workers = std::max<std::size_t>(1, std::min(workers, positions.size()));
    const std::size_t chunk = positions.empty() ? 1 : (positions.size() + workers - 1) / workers;
    const std::size_t shares = positions.empty() ? 0 : (positions.size() + chunk - 1) / chunk;
    const bool spawned = run_scoped(shares, [&](std::size_t w) {
        const std::size_t from = w * chunk, n = std::min(chunk, positions.size() - from);
        bytes_part_compression_worker(plan, std::span(positions).subspan(from, n), timestamp,
                                      std::span(results).subspan(from, n));
    });
    if (!spawned) return std::unexpected(IoError::other("failed to spawn thread"));
    std::vector<std::pair<std::size_t, base::Bytes>> out;
    out.reserve(positions.size());
    for (std::size_t k = 0; k < positions.size(); ++k) {
        if (!results[k]) return std::unexpected(IoError::other("bytes part compression worker exited early"));
        if (!*results[k]) return std::unexpected(std::move(results[k]->error()));
        out.emplace_back(positions[k], std::move(**results[k]));
    }
    return out;
}

std::expected<void, IoError> start_worksheet_entry(PackageArchive& zip, std::size_t sheet_index, ZipTime timestamp) {
    if (auto s = zip.start_entry(entry_options(sheet_entry_name(sheet_index), timestamp)); !s)
        return std::unexpected(zip_error(s.error()));
    return {};
}

std::expected<void, IoError> emit_streaming_to(PackageArchive& zip, const mw::Worksheet& sheet, std::size_t sheet_index,
                                               ZipTime timestamp) {
    if (!sheet.streaming) return std::unexpected(IoError::other("emit_streaming_to requires sheet.streaming = Some"));
    if (auto s = start_worksheet_entry(zip, sheet_index, timestamp); !s) return s;
    auto head = emit::sheet_xml::emit_head(sheet);
    if (!head) return std::unexpected(invalid(head.error().message));
    std::string text(kDeclaration);
    text += *head;
    const auto& store = *sheet.streaming;
    if (store.last_row() == 0) {
        text += "<sheetData/>";
    } else {
        text += "<sheetData>";
        if (auto w = put(zip, text); !w) return w;
        text.clear();
        if (!store.finalized()) return std::unexpected(IoError::other("streaming sheet not finalized"));
        std::optional<IoError> failed;
        auto body = store.read_body([&](std::string_view piece) {
            if (!failed)
                if (auto w = put(zip, piece); !w) failed = w.error();
        });
        if (failed) return std::unexpected(*failed);
        if (!body) return std::unexpected(IoError::other(body.error()));
        text += "</sheetData>";
    }
    text += emit::sheet_xml::emit_tail(sheet, sheet_index);
    return put(zip, text);
}

std::expected<void, IoError> emit_worksheets(PackageArchive& zip, model::workbook::Workbook& workbook,
                                             bool strings_preinterned, std::size_t workers, ZipTime timestamp) {
    auto& sheets = workbook.sheets;
    if (!strings_preinterned || workers < 2) {
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            if (sheets[i].streaming) {
                if (auto r = emit_streaming_to(zip, sheets[i], i, timestamp); !r) return r;
                continue;
            }
            if (auto s = start_worksheet_entry(zip, i, timestamp); !s) return s;
            const auto strings = strings_preinterned
                                     ? emit::sheet_data::SharedStrings::look_up(workbook.shared_strings)
                                     : emit::sheet_data::SharedStrings::intern(workbook.shared_strings);
            if (auto b = write_eager_body(zip, sheets[i], i, strings); !b) return b;
        }
        return {};
    }
    std::vector<std::size_t> eager;
    for (std::size_t i = 0; i < sheets.size(); ++i)
        if (!sheets[i].streaming) eager.push_back(i);
    std::size_t next = 0;
    for (std::size_t at = 0; at < eager.size();) {
        const std::size_t n = std::min(workers, eager.size() - at);
        const std::vector<std::size_t> batch(eager.begin() + std::ptrdiff_t(at), eager.begin() + std::ptrdiff_t(at + n));
        at += n;
        auto prepared = prepare_eager_sheet_batch(sheets, batch, workbook.shared_strings, timestamp);
        if (!prepared) return std::unexpected(prepared.error());
        std::size_t k = 0;
        for (; next <= batch.back(); ++next) {
            if (sheets[next].streaming) {
                if (auto r = emit_streaming_to(zip, sheets[next], next, timestamp); !r) return r;
                continue;
            }
            if (auto c = copy_prepared(zip, (*prepared)[k]); !c) return c;
            // The temporary file goes as soon as its entry is in the package.
            (*prepared)[k] = PreparedSheet(next, -1);
            ++k;
        }
    }
    for (; next < sheets.size(); ++next)
        if (auto r = emit_streaming_to(zip, sheets[next], next, timestamp); !r) return r;
    return {};
}

std::expected<void, IoError> emit_shared_strings(PackageArchive& zip, const model::workbook::Workbook& workbook,
                                                 ZipTime timestamp) {
    if (auto s = zip.start_entry(entry_options("xl/sharedStrings.xml", timestamp)); !s)
        return std::unexpected(zip_error(s.error()));
    constexpr std::size_t kBuffer = 65536;
    const auto& table = workbook.shared_strings;
    std::string buffer(kDeclaration);
    buffer.reserve(kBuffer * 2);
    constexpr std::string_view kNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    if (table.size() == 0) {
        buffer += fmt::format("<sst xmlns=\"{}\" count=\"0\" uniqueCount=\"0\"/>", kNs);
        return put(zip, buffer);
    }
    buffer += fmt::format("<sst xmlns=\"{}\" count=\"{}\" uniqueCount=\"{}\">", kNs, table.reference_count,
                          std::uint32_t(table.size()));
    for (const auto& text : table.strings()) {
        buffer += needs_preserve(text) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
        xml_escape::push_escaped_text(buffer, text);
        buffer += "</t></si>";
        if (buffer.size() >= kBuffer) {
            if (auto w = put(zip, buffer); !w) return w;
            buffer.clear();
        }
    }
    buffer += "</sst>";
    return put(zip, buffer);
}

std::expected<void, IoError> write_package_part(PackageArchive& zip, std::size_t ordinal, const PlannedPart& part,
                                                model::workbook::Workbook& workbook, ZipTime timestamp,
                                                PrecompressedParts& precompressed) {
    if (const auto* w = std::get_if<PlannedPart::Worksheets>(&part.kind))
        return emit_worksheets(zip, workbook, w->strings_preinterned, w->workers, timestamp);
    if (std::holds_alternative<PlannedPart::SharedStrings>(part.kind))
        return emit_shared_strings(zip, workbook, timestamp);
    const auto& bytes = std::get<PlannedPart::Bytes>(part.kind);
    if (auto found = precompressed.extract(ordinal)) {
        const base::Bytes archive_bytes = std::move(found.mapped());
        auto archive = bz::Archive::open(base::ByteView(archive_bytes));
        if (!archive) return std::unexpected(zip_error(archive.error()));
        auto at = archive->index_of(bytes.name);
        if (!at) return std::unexpected(zip_error(at.error()));
        if (auto c = zip.copy_raw(*archive, *at); !c) return std::unexpected(zip_error(c.error()));
        return {};
    }
    const bool deflate = bytes.data.size() >= kStoredBelow;
    if (auto a = zip.add(entry_options(bytes.name, timestamp, deflate), bytes.data); !a)
        return std::unexpected(zip_error(a.error()));
    return {};
}

}  // namespace pelkxl_writer
