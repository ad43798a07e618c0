#include "pelkxl_rels/xstring.hpp"

#include <cstring>

#include "base/utf8.hpp"
#include "grammar_chars.hpp"

namespace pelkxl_rels::xstring {

namespace {

// The value of the escape that starts at `i`, or -1.
int escape_at(std::string_view s, std::size_t i) {
    if (s.size() - i < 7 || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return -1;
    int v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const int h = detail::hex_value(s[k]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

// Next byte at or after `i` that may start a change: '_', or CR when
// normalising.
std::size_t next_candidate(std::string_view s, std::size_t i, bool normalize) {
    const char* p = s.data();
    const std::size_t n = s.size();
    if (i >= n) return n;
    const void* u = std::memchr(p + i, '_', n - i);
    std::size_t at = u ? static_cast<std::size_t>(static_cast<const char*>(u) - p) : n;
    if (normalize) {
        const void* r = std::memchr(p + i, '\r', at - i);
        if (r) at = static_cast<std::size_t>(static_cast<const char*>(r) - p);
    }
    return at;
}

// Whether the character at `i` is one that encoding writes as an escape.
bool encodes_at(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20) return true;
    return b == 0xEF && s.size() - i >= 3 && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
           (static_cast<unsigned char>(s[i + 2]) == 0xBE || static_cast<unsigned char>(s[i + 2]) == 0xBF);
}

constexpr char kUpperHex[] = "0123456789ABCDEF";

}  // namespace

MaybeBorrowed decode_escapes(std::string_view s, bool normalize) {
    const std::size_t n = s.size();
    std::size_t i = next_candidate(s, 0, normalize);
    if (i == n) return MaybeBorrowed::borrowed(s);
    std::string out;
    bool changed = false;
    std::size_t copied = 0;
    auto change = [&](std::size_t at) {
        if (!changed) {
            out.reserve(n);
            changed = true;
        }
        out.append(s, copied, at - copied);
    };
    while (i < n) {
        if (s[i] == '\r') {
            change(i);
            out += '\n';
            i += i + 1 < n && s[i + 1] == '\n' ? 2 : 1;
            copied = i;
        } else {
            const int u = escape_at(s, i);
            char32_t c = 0;
            std::size_t len = 0;
            if (u >= 0xD800 && u <= 0xDBFF) {
                const int low = escape_at(s, i + 7 <= n ? i + 7 : n);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    c = 0x10000 + (static_cast<char32_t>(u - 0xD800) << 10) + static_cast<char32_t>(low - 0xDC00);
                    len = 14;
                }
            } else if (u >= 0 && !(u >= 0xDC00 && u <= 0xDFFF)) {
                c = static_cast<char32_t>(u);
                len = 7;
            }
            if (len == 0) {
                ++i;
            } else {
                change(i);
                base::utf8::append(out, c);
                i += len;
                copied = i;
            }
        }
        i = next_candidate(s, i, normalize);
    }
    if (!changed) return MaybeBorrowed::borrowed(s);
    out.append(s, copied);
    return MaybeBorrowed::owned(std::move(out));
}

void decode_scalar(std::string& text, std::size_t from, bool normalize) {
    if (from > text.size() || !base::utf8::is_boundary(text, from)) return;
    auto decoded = decode_escapes(std::string_view(text).substr(from), normalize);
    if (decoded.is_borrowed()) return;
    std::string tail = std::move(decoded).into_string();
    text.resize(from);
    text += tail;
}

MaybeBorrowed encode_attribute(std::string_view s) {
    const std::size_t n = s.size();
    std::string out;
    bool changed = false;
    std::size_t copied = 0;
    auto write = [&](std::size_t at, std::size_t skip, std::string_view with) {
        if (!changed) {
            out.reserve(n + 6);
            changed = true;
        }
        out.append(s, copied, at - copied);
        out += with;
        copied = at + skip;
    };
    for (std::size_t i = 0; i < n;) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b == '_') {
            // "_x" four hex digits, then "_" or a character that is itself
            // written as an escape (whose leading "_" would close this one).
            if (n - i >= 7 && s[i + 1] == 'x' && detail::hex_value(s[i + 2]) >= 0 &&
                detail::hex_value(s[i + 3]) >= 0 && detail::hex_value(s[i + 4]) >= 0 &&
                detail::hex_value(s[i + 5]) >= 0 && (s[i + 6] == '_' || encodes_at(s, i + 6))) {
                write(i, 1, "_x005F_");
                i += 6;  // the digits stay; the closing byte is looked at afresh
                continue;
            }
            ++i;
        } else if (b < 0x20) {
            if (b == '\t') write(i, 1, "_x0009_");
            else if (b == '\n') write(i, 1, "_x000a_");
            else if (b == '\r') write(i, 1, "_x000d_");
            else {
                const char e[] = {'_', 'x', '0', '0', kUpperHex[b >> 4], kUpperHex[b & 15], '_'};
                write(i, 1, std::string_view(e, 7));
            }
            ++i;
        } else if (encodes_at(s, i)) {
            write(i, 3, static_cast<unsigned char>(s[i + 2]) == 0xBE ? "_xFFFE_" : "_xFFFF_");
            i += 3;
        } else {
            ++i;
        }
    }
    if (!changed) return MaybeBorrowed::borrowed(s);
    out.append(s, copied);
    return MaybeBorrowed::owned(std::move(out));
}

}  // namespace pelkxl_rels::xstring
