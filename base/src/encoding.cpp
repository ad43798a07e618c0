#include "base/encoding.hpp"

#include <array>

#include "base/utf8.hpp"
#include "encoding_impl.hpp"
#include "encoding_index.hpp"

namespace base::encoding {

using namespace detail;

namespace {

// The single-byte encodings run from IBM866 to x-mac-cyrillic in the enum;
// ISO-8859-8-I shares the index of ISO-8859-8.
constexpr const std::uint16_t* single_byte_indexes[] = {
    index_ibm866,       index_iso_8859_2,   index_iso_8859_3,   index_iso_8859_4,    index_iso_8859_5,
    index_iso_8859_6,   index_iso_8859_7,   index_iso_8859_8,   index_iso_8859_8,    index_iso_8859_10,
    index_iso_8859_13,  index_iso_8859_14,  index_iso_8859_15,  index_iso_8859_16,   index_koi8_r,
    index_koi8_u,       index_macintosh,    index_windows_874,  index_windows_1250,  index_windows_1251,
    index_windows_1252, index_windows_1253, index_windows_1254, index_windows_1255,  index_windows_1256,
    index_windows_1257, index_windows_1258, index_x_mac_cyrillic,
};
constexpr std::size_t first_single_byte = static_cast<std::size_t>(Encoding::Ibm866);
constexpr std::size_t single_byte_count = std::size(single_byte_indexes);
static_assert(first_single_byte + single_byte_count == static_cast<std::size_t>(Encoding::Gbk));

bool is_single_byte(Encoding e) {
    auto i = static_cast<std::size_t>(e);
    return i >= first_single_byte && i < first_single_byte + single_byte_count;
}

// UTF-8 of each byte 0x80 to 0xFF, packed as Sink::packed takes it; 0 where
// the index has no entry.
using Utf8Table = std::array<std::uint32_t, 128>;

constexpr Utf8Table utf8_table(const std::uint16_t* index) {
    Utf8Table t{};
    for (std::size_t i = 0; i < 128; ++i) t[i] = pack_utf8(index[i]);
    return t;
}

constexpr auto utf8_tables = [] {
    std::array<Utf8Table, single_byte_count> all{};
    for (std::size_t i = 0; i < single_byte_count; ++i) all[i] = utf8_table(single_byte_indexes[i]);
    return all;
}();

template <bool Strict>
std::size_t decode_single_byte(ByteView in, const Utf8Table& table, Sink& out) {
    const std::uint8_t* p = in.data();
    const std::size_t n = in.size();
    std::size_t error = no_error;
    std::size_t i = 0;
    auto one = [&](std::size_t at) {
        std::uint8_t b = p[at];
        if (b < 0x80) {
            out.byte(b);
        } else if (std::uint32_t e = table[b - 0x80]) {
            out.packed(e);
        } else if (fail<Strict>(out, error, at)) {
            return false;
        }
        return true;
    };
    // ASCII up to eight bytes at a time, then the byte that ends the run.
    while (n - i >= 8) {
        out.ensure();
        i += copy_ascii8(p + i, out);
        if (i < n && p[i] >= 0x80) {
            if (!one(i)) return error;
            ++i;
        }
    }
    out.ensure();
    for (; i < n; ++i)
        if (!one(i)) return error;
    return error;
}

template <bool Strict>
std::size_t decode_utf16(ByteView in, bool big_endian, Sink& out) {
    const std::uint8_t* p = in.data();
    const std::size_t n = in.size();
    std::size_t error = no_error;
    auto unit = [&](std::size_t at) -> char32_t {
        return big_endian ? (char32_t{p[at]} << 8) | p[at + 1] : (char32_t{p[at + 1]} << 8) | p[at];
    };
    std::size_t i = 0;
    while (i + 1 < n) {
        out.ensure();
        char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 3 >= n) {  // a lead surrogate at the end, perhaps with an odd byte
                fail<Strict>(out, error, i);
                return error;
            }
            char32_t v = unit(i + 2);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                out.code_point(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                i += 4;
                continue;
            }
            if (fail<Strict>(out, error, i)) return error;
            i += 2;  // the next unit is read again
            continue;
        }
        if (u >= 0xDC00 && u <= 0xDFFF) {
            if (fail<Strict>(out, error, i)) return error;
        } else {
            out.code_point(u);
        }
        i += 2;
    }
    if (i < n) {
        out.ensure();
        if (fail<Strict>(out, error, i)) return error;
    }
    return error;
}

// Room the output is likely to need: one byte per byte for mostly-ASCII
// single-byte text, three per two bytes for CJK text and UTF-16.
std::size_t size_hint(ByteView in, Encoding e) {
    std::size_t n = in.size();
    return is_single_byte(e) ? n + n / 8 : n + n / 2;
}

template <bool Strict>
std::size_t run_decoder(ByteView in, Encoding e, Sink& out) {
    if (is_single_byte(e))
        return decode_single_byte<Strict>(in, utf8_tables[static_cast<std::size_t>(e) - first_single_byte], out);
    switch (e) {
        case Encoding::Gbk:
        case Encoding::Gb18030:
            return decode_gb18030<Strict>(in, out);
        case Encoding::Big5:
            return decode_big5<Strict>(in, out);
        case Encoding::EucJp:
            return decode_euc_jp<Strict>(in, out);
        case Encoding::Iso2022Jp:
            return decode_iso_2022_jp<Strict>(in, out);
        case Encoding::ShiftJis:
            return decode_shift_jis<Strict>(in, out);
        case Encoding::EucKr:
            return decode_euc_kr<Strict>(in, out);
        case Encoding::Utf16Be:
            return decode_utf16<Strict>(in, true, out);
        case Encoding::Utf16Le:
            return decode_utf16<Strict>(in, false, out);
        default:
            return no_error;  // UTF-8 and replacement are handled by the callers
    }
}

// Single-byte encoder tables: (code point, byte) sorted by code point.
struct SingleByteReverse {
    std::array<std::pair<char16_t, std::uint8_t>, 128> entries{};
    std::size_t size = 0;
};

const SingleByteReverse& single_byte_reverse(Encoding e) {
    static const auto all = [] {
        std::array<SingleByteReverse, single_byte_count> r{};
        for (std::size_t k = 0; k < single_byte_count; ++k) {
            for (std::size_t i = 0; i < 128; ++i)
                if (char16_t c = single_byte_indexes[k][i])
                    r[k].entries[r[k].size++] = {c, static_cast<std::uint8_t>(0x80 + i)};
            std::sort(r[k].entries.begin(), r[k].entries.begin() + static_cast<std::ptrdiff_t>(r[k].size));
        }
        return r;
    }();
    return all[static_cast<std::size_t>(e) - first_single_byte];
}

bool encode_single_byte(char32_t c, const SingleByteReverse& r, Bytes& out) {
    if (c < 0x80) {
        out.push_back(static_cast<Byte>(c));
        return true;
    }
    if (c > 0xFFFF) return false;
    auto end = r.entries.begin() + static_cast<std::ptrdiff_t>(r.size);
    auto it = std::lower_bound(r.entries.begin(), end, static_cast<char16_t>(c),
                               [](const std::pair<char16_t, std::uint8_t>& e, char16_t v) { return e.first < v; });
    if (it == end || it->first != c) return false;
    out.push_back(it->second);
    return true;
}

}  // namespace

Encoding output_encoding(Encoding e) {
    switch (e) {
        case Encoding::Utf16Be:
        case Encoding::Utf16Le:
        case Encoding::Replacement:
            return Encoding::Utf8;
        default:
            return e;
    }
}

std::string decode(ByteView bytes, Encoding e) {
    if (e == Encoding::Utf8) return utf8::lossy(bytes);
    if (e == Encoding::Replacement) return bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD");
    Sink out(size_hint(bytes, e));
    run_decoder<false>(bytes, e, out);
    return out.take();
}

std::expected<std::string, DecodeError> decode_strict(ByteView bytes, Encoding e) {
    if (e == Encoding::Utf8) {
        std::size_t bad = utf8::first_invalid(as_text(bytes));
        if (bad != std::string_view::npos) return std::unexpected(DecodeError{bad});
        return std::string(as_text(bytes));
    }
    if (e == Encoding::Replacement) {
        if (!bytes.empty()) return std::unexpected(DecodeError{0});
        return std::string();
    }
    Sink out(size_hint(bytes, e));
    std::size_t bad = run_decoder<true>(bytes, e, out);
    if (bad != no_error) return std::unexpected(DecodeError{bad});
    return out.take();
}

std::expected<Encoded, EncodeError> encode(std::string_view text, Encoding e) {
    Encoded result;
    result.used = output_encoding(e);
    if (result.used == Encoding::Utf8) {
        std::size_t bad = utf8::first_invalid(text);
        if (bad != std::string_view::npos) return std::unexpected(EncodeError{0xFFFD, bad});
        result.bytes = to_bytes(text);
        return result;
    }
    Bytes& out = result.bytes;
    out.reserve(text.size());
    Iso2022JpEncoder iso_2022_jp;
    const SingleByteReverse* single = is_single_byte(e) ? &single_byte_reverse(e) : nullptr;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t at = pos;
        auto c = utf8::next(text, pos);
        if (!c) return std::unexpected(EncodeError{0xFFFD, at});
        bool ok = false;
        if (single) {
            ok = encode_single_byte(*c, *single, out);
        } else {
            switch (e) {
                case Encoding::Gbk:
                    ok = encode_gb18030(*c, true, out);
                    break;
                case Encoding::Gb18030:
                    ok = encode_gb18030(*c, false, out);
                    break;
                case Encoding::Big5:
                    ok = encode_big5(*c, out);
                    break;
                case Encoding::EucJp:
                    ok = encode_euc_jp(*c, out);
                    break;
                case Encoding::Iso2022Jp:
                    ok = iso_2022_jp.put(*c, out);
                    break;
                case Encoding::ShiftJis:
                    ok = encode_shift_jis(*c, out);
                    break;
                case Encoding::EucKr:
                    ok = encode_euc_kr(*c, out);
                    break;
                default:
                    break;
            }
        }
        if (!ok) return std::unexpected(EncodeError{*c, at});
    }
    if (e == Encoding::Iso2022Jp) iso_2022_jp.finish(out);
    return result;
}

std::expected<Bytes, EncodeError> encode_utf16(std::string_view text, bool big_endian) {
    Bytes out;
    out.reserve(text.size() * 2);
    auto unit = [&](char32_t u) {
        Byte hi = static_cast<Byte>(u >> 8), lo = static_cast<Byte>(u & 0xFF);
        out.push_back(big_endian ? hi : lo);
        out.push_back(big_endian ? lo : hi);
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t at = pos;
        auto c = utf8::next(text, pos);
        if (!c) return std::unexpected(EncodeError{0xFFFD, at});
        if (*c < 0x10000) {
            unit(*c);
        } else {
            unit(0xD800 + ((*c - 0x10000) >> 10));
            unit(0xDC00 + ((*c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

}  // namespace base::encoding
