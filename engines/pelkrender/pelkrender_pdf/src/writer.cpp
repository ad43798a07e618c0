#include "pelkrender_pdf/writer.hpp"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "base/numtext.hpp"
#include "base/utf8.hpp"

namespace pelkrender_pdf::writer {

namespace {

constexpr std::size_t kCopyBuffer = 16384;
constexpr std::size_t kOutputBuffer = 65536;
constexpr std::size_t kMaxStreamObjects = 512;
constexpr std::uint64_t kMaxStreamBytes = 262144;

PdfError eof_error() { return PdfError::io(PdfErrorKind::UnexpectedEof, "failed to fill whole buffer"); }

base::ByteView view(std::string_view s) { return base::as_bytes(s); }

}  // namespace

// ---- sinks and spills ----

Status BytesSink::write_all(base::ByteView bytes) {
    out_->insert(out_->end(), bytes.begin(), bytes.end());
    return {};
}

Status Spill::read_exact(std::span<base::Byte> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        auto n = read(buffer.subspan(done));
        if (!n) return std::unexpected(std::move(n).error());
        if (*n == 0) return std::unexpected(eof_error());
        done += *n;
    }
    return {};
}

std::expected<std::size_t, PdfError> MemorySpill::read(std::span<base::Byte> buffer) {
    if (cursor_ >= data_.size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(buffer.size(), data_.size() - cursor_);
    std::memcpy(buffer.data(), data_.data() + cursor_, n);
    cursor_ += n;
    return n;
}

Status MemorySpill::write_all(base::ByteView bytes) {
    if (bytes.empty()) return {};
    if (cursor_ > std::numeric_limits<std::size_t>::max() / 2 - bytes.size())
        return std::unexpected(PdfError::io(PdfErrorKind::Other, "memory spill is too large"));
    const std::size_t end = cursor_ + bytes.size();
    if (data_.size() < end) data_.resize(end);
    std::memcpy(data_.data() + cursor_, bytes.data(), bytes.size());
    cursor_ = end;
    return {};
}

Status MemorySpill::seek(std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::unexpected(
            PdfError::io(PdfErrorKind::InvalidInput, "invalid seek to a negative or overflowing position"));
    cursor_ = offset;
    return {};
}

// ---- compression ----

base::Bytes deflate(base::ByteView data, int level) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    base::Bytes out(size);
    // compress2 only fails for a bad level or too small a buffer, neither of
    // which can happen here.
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level);
    out.resize(size);
    return out;
}

// ---- object streams ----

void ObjectStream::push(std::uint64_t number, base::Bytes body) {
    total += body.size();
    objects.emplace_back(number, std::move(body));
}

Status ObjectStream::write(Sink& sink, std::uint64_t own) {
    std::string header;
    std::uint64_t offset = 0;
    for (const auto& [number, body] : objects) {
        push_integer(header, number);
        header += ' ';
        push_integer(header, offset);
        header += ' ';
        offset += body.size() + 1;
    }
    if (header.empty())
        header = "\n";
    else
        header.back() = '\n';
    base::Bytes data(header.begin(), header.end());
    data.reserve(header.size() + total + objects.size());
    for (const auto& entry : objects) {
        data.insert(data.end(), entry.second.begin(), entry.second.end());
        data.push_back('\n');
    }
    const base::Bytes packed = deflate(data, 6);
    const std::string head = fmt::format(
        "{} 0 obj\n<< /Type /ObjStm /N {} /First {} /Filter /FlateDecode /Length {} >>\nstream\n", own,
        objects.size(), header.size(), packed.size());
    if (auto s = sink.write_all(view(head)); !s) return s;
    if (auto s = sink.write_all(packed); !s) return s;
    if (auto s = sink.write_all(view("\nendstream\nendobj\n")); !s) return s;
    objects.clear();
    total = 0;
    return {};
}

// ---- cross-reference streams ----

XrefTable XrefTable::make(unsigned w, std::size_t row_count) {
    XrefTable t;
    t.w = w;
    t.rows.reserve(row_count * (w + 3));
    return t;
}

void XrefTable::row(std::uint8_t type, std::uint64_t second, std::uint16_t third) {
    rows.push_back(type);
    for (unsigned i = w; i-- > 0;) rows.push_back(static_cast<base::Byte>(i >= 8 ? 0 : second >> (8 * i)));
    rows.push_back(static_cast<base::Byte>(third >> 8));
    rows.push_back(static_cast<base::Byte>(third));
}

base::Bytes XrefTable::into_predicted() const {
    const std::size_t n = w + 3;
    const std::size_t count = rows.size() / n;
    base::Bytes out;
    out.reserve(count * (n + 1));
    for (std::size_t r = 0; r < count; ++r) {
        out.push_back(2);
        for (std::size_t c = 0; c < n; ++c) {
            const base::Byte above = r == 0 ? 0 : rows[(r - 1) * n + c];
            out.push_back(static_cast<base::Byte>(rows[r * n + c] - above));
        }
    }
    return out;
}

// ---- hashing sink ----

HashingSink::HashingSink(Sink& inner) : inner_(&inner) { buffer_.reserve(kOutputBuffer); }

Status HashingSink::write_all(base::ByteView bytes) {
    if (hashing_) sha_.update(bytes);
    count_ += bytes.size();
    if (buffer_.size() + bytes.size() > kOutputBuffer) {
        if (!buffer_.empty()) {
            if (auto s = inner_->write_all(buffer_); !s) return s;
            buffer_.clear();
        }
        if (bytes.size() >= kOutputBuffer) return inner_->write_all(bytes);
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return {};
}

Status HashingSink::flush() {
    if (!buffer_.empty()) {
        if (auto s = inner_->write_all(buffer_); !s) return s;
        buffer_.clear();
    }
    return inner_->flush();
}

base::Sha256Digest HashingSink::finish_digest() {
    hashing_ = false;
    return sha_.finish();
}

// ---- the object writer ----

Pdf::Pdf(std::unique_ptr<Spill> spill) : spill_(std::move(spill)) {}

std::uint64_t Pdf::reserve() {
    objects_.emplace_back();
    return objects_.size();
}

void Pdf::put(std::uint64_t number, std::span<const base::ByteView> pieces) {
    std::uint64_t length = 0;
    for (const auto& p : pieces) length += p.size();
    const std::uint64_t start = position_;
    if (!error_) {
        if (auto s = spill_->seek(position_); !s) {
            error_ = std::move(s).error();
        } else {
            for (const auto& p : pieces) {
                if (auto w = spill_->write_all(p); !w) {
                    error_ = std::move(w).error();
                    break;
                }
                position_ += p.size();
            }
        }
    }
    objects_.at(number - 1) = SpillRange{start, length};
}

std::uint64_t Pdf::add_object(std::string_view body) {
    const auto n = reserve();
    write_object(n, body);
    return n;
}

void Pdf::write_object(std::uint64_t number, std::string_view body) {
    const base::ByteView pieces[] = {view(body)};
    put(number, pieces);
}

void Pdf::write_stream(std::uint64_t number, std::string_view entries, base::ByteView data) {
    const std::string head = entries.empty()
                                 ? fmt::format("<< /Length {} >>\nstream\n", data.size())
                                 : fmt::format("<< {} /Length {} >>\nstream\n", entries, data.size());
    const base::ByteView pieces[] = {view(head), data, view("\nendstream")};
    put(number, pieces);
}

void Pdf::write_deflated(std::uint64_t number, std::string_view entries, base::ByteView data, int level) {
    const base::Bytes packed = deflate(data, level);
    const std::string e =
        entries.empty() ? std::string("/Filter /FlateDecode") : fmt::format("{} /Filter /FlateDecode", entries);
    write_stream(number, e, packed);
}

std::uint64_t Pdf::append_raw(base::ByteView bytes) {
    const std::uint64_t start = position_;
    if (!error_) {
        if (auto s = spill_->seek(position_); !s) {
            error_ = std::move(s).error();
        } else if (auto w = spill_->write_all(bytes); !w) {
            error_ = std::move(w).error();
        } else {
            position_ += bytes.size();
        }
    }
    return start;
}

Status Pdf::read_at(std::uint64_t offset, std::span<base::Byte> destination) {
    if (auto e = check_io()) return std::unexpected(std::move(*e));
    Status s = spill_->seek(offset);
    if (s) s = spill_->read_exact(destination);
    if (!s) {
        error_ = s.error();
        return s;
    }
    return {};
}

void Pdf::mark_packable(std::uint64_t start, std::uint64_t end) {
    if (start >= end) return;
    if (!packable_.empty() && packable_.back().second == start) {
        packable_.back().second = end;
        return;
    }
    packable_.emplace_back(start, end);
}

std::optional<PdfError> Pdf::check_io() const {
    if (!error_) return std::nullopt;
    return PdfError::io(error_->kind(), error_->to_string());
}

Status Pdf::finish_into(Sink& sink, const FinishInfo& info) && {
    auto ranges = packable_;
    if (ranges.size() <= 20) {
        for (std::size_t i = 1; i < ranges.size(); ++i)
            for (std::size_t j = i; j > 0 && ranges[j - 1].first > ranges[j].first; --j)
                std::swap(ranges[j - 1], ranges[j]);
    } else {
        std::sort(ranges.begin(), ranges.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    HashingSink out(sink);
    static constexpr base::Byte kHeader[] = {'%', 'P', 'D', 'F', '-', '1', '.', '7', '\n',
                                             '%', 0xE2, 0xE3, 0xCF, 0xD3, '\n'};
    if (auto s = out.write_all(kHeader); !s) return s;

    const std::uint64_t n_objects = objects_.size();
    std::vector<Location> locations;
    locations.reserve(n_objects);
    std::vector<std::uint64_t> stream_offsets;
    ObjectStream pending;
    base::Bytes copy(kCopyBuffer);
    std::size_t cursor = 0;

    auto flush_stream = [&]() -> Status {
        stream_offsets.push_back(out.count());
        const std::uint64_t own = n_objects + stream_offsets.size();
        return pending.write(out, own);
    };

    for (std::uint64_t k = 1; k <= n_objects; ++k) {
        const auto& entry = objects_[k - 1];
        if (!entry) return std::unexpected(PdfError::io(PdfErrorKind::InvalidData, "uninitialized PDF object"));
        if (auto s = spill_->seek(entry->offset); !s) return s;
        while (cursor < ranges.size() && ranges[cursor].second <= k) ++cursor;
        const bool packable = cursor < ranges.size() && ranges[cursor].first <= k && k < ranges[cursor].second;
        if (packable) {
            if (entry->length > std::numeric_limits<std::size_t>::max() / 2)
                return std::unexpected(PdfError::io(PdfErrorKind::Other, "PDF object is too large"));
            base::Bytes body(entry->length);
            if (auto s = spill_->read_exact(body); !s) return s;
            static constexpr std::string_view kEnd = "endstream";
            if (body.size() >= kEnd.size() &&
                std::memcmp(body.data() + body.size() - kEnd.size(), kEnd.data(), kEnd.size()) == 0)
                return std::unexpected(PdfError::io(PdfErrorKind::InvalidInput, "a stream object cannot be packed"));
            if (n_objects + stream_offsets.size() > 4294967294ull)
                return std::unexpected(PdfError::io(PdfErrorKind::Other, "too many PDF objects"));
            locations.emplace_back(Packed{static_cast<std::uint16_t>(pending.objects.size()),
                                          static_cast<std::uint32_t>(n_objects + stream_offsets.size() + 1)});
            pending.push(k, std::move(body));
            if (pending.objects.size() >= kMaxStreamObjects || pending.total >= kMaxStreamBytes)
                if (auto s = flush_stream(); !s) return s;
            continue;
        }
        locations.emplace_back(InFile{out.count()});
        if (auto s = out.write_all(fmt::format("{} 0 obj\n", k)); !s) return s;
        std::uint64_t left = entry->length;
        while (left > 0) {
            const std::size_t piece = std::min<std::uint64_t>(left, copy.size());
            if (auto s = spill_->read_exact(std::span(copy.data(), piece)); !s) return s;
            if (auto s = out.write_all(base::ByteView(copy.data(), piece)); !s) return s;
            left -= piece;
        }
        if (auto s = out.write_all(std::string_view("\nendobj\n")); !s) return s;
    }
    if (!pending.objects.empty())
        if (auto s = flush_stream(); !s) return s;

    const std::uint64_t startxref = out.count();
    const std::string id = hex(base::ByteView(out.finish_digest().data(), 16));
    const std::string id_text = fmt::format(" /ID [<{}> <{}>]", id, id);

    if (!stream_offsets.empty()) {
        const std::uint64_t size = n_objects + stream_offsets.size() + 2;
        const std::uint64_t largest = std::max(size, startxref);
        unsigned w = 0;
        for (std::uint64_t v = largest; v != 0; v >>= 8) ++w;
        if (w == 0) w = 1;
        XrefTable table = XrefTable::make(w, size);
        table.row(0, 0, 65535);
        for (const auto& loc : locations) {
            if (const auto* p = std::get_if<Packed>(&loc))
                table.row(2, p->stream, p->index);
            else
                table.row(1, std::get<InFile>(loc).offset, 0);
        }
        for (const auto off : stream_offsets) table.row(1, off, 0);
        table.row(1, startxref, 0);
        const base::Bytes packed = deflate(table.into_predicted(), 6);
        const std::string head = fmt::format(
            "{} 0 obj\n<< /Type /XRef /Size {} /W [1 {} 2] /Root {} 0 R{}{} /Filter /FlateDecode /DecodeParms << "
            "/Predictor 12 /Columns {} >> /Length {} >>\nstream\n",
            size - 1, size, w, info.root, info.info_text, id_text, w + 3, packed.size());
        if (auto s = out.write_all(head); !s) return s;
        if (auto s = out.write_all(packed); !s) return s;
        if (auto s = out.write_all(fmt::format("\nendstream\nendobj\nstartxref\n{}\n%%EOF\n", startxref)); !s)
            return s;
    } else {
        std::string table = fmt::format("xref\n0 {}\n0000000000 65535 f \n", n_objects + 1);
        table.reserve(table.size() + 20 * n_objects + 128);
        for (const auto& loc : locations) table += fmt::format("{:010} 00000 n \n", std::get<InFile>(loc).offset);
        table += fmt::format("trailer\n<< /Size {} /Root {} 0 R{}{} >>\nstartxref\n{}\n%%EOF\n", n_objects + 1,
                             info.root, info.info_text, id_text, startxref);
        if (auto s = out.write_all(table); !s) return s;
    }
    return out.flush();
}

// ---- syntax ----

void push_integer(std::string& out, std::uint64_t v) {
    char buf[24];
    auto r = fmt::format_to_n(buf, sizeof buf, "{}", v);
    out.append(buf, r.size);
}

double push_real(std::string& out, double x) {
    const double a = std::fabs(x) * 1000000.0;
    if (a < 1e15 && std::fabs(a - std::trunc(a) - 0.5) > a * 0x1p-50) {
        const double r = std::round(a);
        const auto ri = static_cast<std::uint64_t>(r);
        const bool negative = x < 0 && ri != 0;
        if (negative) out += '-';
        push_integer(out, ri / 1000000);
        std::uint64_t f = ri % 1000000;
        if (f != 0) {
            char digits[7];
            fmt::format_to(digits, "{:06}", f);
            std::size_t len = 6;
            while (digits[len - 1] == '0') --len;
            out += '.';
            out.append(digits, len);
        }
        const double v = r / 1000000.0;
        return negative ? -v : v;
    }
    // Values that are not finite have no decimal form: write 0.
    if (!std::isfinite(x)) {
        out += '0';
        return 0.0;
    }
    std::string t = base::numtext::plain(x);
    if (t.find('.') != std::string::npos) {
        while (t.back() == '0') t.pop_back();
        if (t.back() == '.') t.pop_back();
    }
    if (t == "-0") t = "0";
    out += t;
    auto back = base::numtext::parse_f64(t, base::numtext::kPlainFloat);
    return back ? *back : 0.0;
}

std::string real(double x) {
    std::string s;
    push_real(s, x);
    return s;
}

void push_triple(std::string& out, double a, double b, double c) {
    push_real(out, a);
    out += ' ';
    push_real(out, b);
    out += ' ';
    push_real(out, c);
}

void push_matrix(std::string& out, double a, double b, double c, double d, double e, double f) {
    push_triple(out, a, b, c);
    out += ' ';
    push_triple(out, d, e, f);
}

std::string rect(double a, double b, double c, double d) {
    std::string s;
    push_real(s, a);
    s += ' ';
    push_triple(s, b, c, d);
    return s;
}

std::string text_string(std::string_view text) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u <= 0x7E;
    });
    std::string out;
    if (ascii) {
        out.reserve(text.size() + 2);
        out += '(';
        for (const char c : text) {
            if (c == '(' || c == ')' || c == '\\') out += '\\';
            out += c;
        }
        out += ')';
        return out;
    }
    out = "<FEFF";
    auto unit = [&](unsigned u) { out += fmt::format("{:04X}", u); };
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = base::utf8::next(text, pos).value_or(U'\uFFFD');
        if (c > 0xFFFF) {
            const char32_t v = c - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        } else {
            unit(c);
        }
    }
    out += '>';
    return out;
}

std::string hex(base::ByteView bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const auto b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::string name(std::string_view bytes) {
    static constexpr std::string_view kDelimiters = "#%()/<>[]{}";
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out = "/";
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b <= 0x20 || b >= 0x7F || kDelimiters.find(ch) != std::string_view::npos) {
            out += '#';
            out += kDigits[b >> 4];
            out += kDigits[b & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string refs(std::span<const std::uint64_t> numbers) {
    std::string out;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i) out += ' ';
        push_integer(out, numbers[i]);
        out += " 0 R";
    }
    return out;
}

}  // namespace pelkrender_pdf::writer
