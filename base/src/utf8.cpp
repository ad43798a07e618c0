#include "base/utf8.hpp"

namespace base::utf8 {

namespace {

// Length of the well-formed sequence starting at p, or 0 with `bad` set to the
// length of the maximal ill-formed subpart (at least 1).
std::size_t seq_len(const unsigned char* p, std::size_t avail, std::size_t& bad, char32_t& cp) {
    unsigned char c = p[0];
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 3;
        cp = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 4;
        cp = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t i = 1; i < need; ++i) {
        if (i >= avail) {
            bad = i;
            return 0;
        }
        unsigned char b = p[i];
        unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
        if (b < l || b > h) {
            bad = i;
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    return need;
}

}  // namespace

std::size_t first_invalid(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0, n = s.size();
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        std::size_t bad = 0;
        char32_t cp;
        std::size_t l = seq_len(p + i, n - i, bad, cp);
        if (l == 0) return i;
        i += l;
    }
    return std::string_view::npos;
}

bool valid(std::string_view s) { return first_invalid(s) == std::string_view::npos; }

std::string lossy(ByteView b) {
    std::string out;
    out.reserve(b.size());
    std::size_t i = 0, n = b.size();
    while (i < n) {
        std::size_t bad = 0;
        char32_t cp;
        std::size_t l = seq_len(b.data() + i, n - i, bad, cp);
        if (l == 0) {
            out += "\xEF\xBF\xBD";
            i += bad;
        } else {
            out.append(reinterpret_cast<const char*>(b.data() + i), l);
            i += l;
        }
    }
    return out;
}

std::optional<char32_t> next(std::string_view s, std::size_t& pos) {
    if (pos >= s.size()) return std::nullopt;
    std::size_t bad = 0;
    char32_t cp;
    std::size_t l = seq_len(reinterpret_cast<const unsigned char*>(s.data()) + pos, s.size() - pos, bad, cp);
    if (l == 0) {
        ++pos;
        return std::nullopt;
    }
    pos += l;
    return cp;
}

void append(std::string& out, char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::size_t scalar_count(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::size_t utf16_len(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80) ++n;
        if (c >= 0xF0) ++n;  // four-byte sequences need a surrogate pair
    }
    return n;
}

std::size_t utf16_offset(std::string_view s, std::size_t byte) {
    if (byte > s.size()) byte = s.size();
    return utf16_len(s.substr(0, byte));
}

std::optional<std::size_t> byte_offset_of_utf16(std::string_view s, std::size_t units) {
    std::size_t u = 0, i = 0;
    while (i < s.size() && u < units) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        std::size_t w = len == 4 ? 2 : 1;
        if (u + w > units) return std::nullopt;  // inside a surrogate pair
        u += w;
        i += len;
    }
    if (u != units) return std::nullopt;
    return i > s.size() ? s.size() : i;
}

std::size_t detail::white_space_at_non_ascii(std::string_view s, std::size_t pos) {
    std::size_t end = pos;
    const auto c = next(s, end);
    return c && is_white_space(*c) ? end - pos : 0;
}

std::string_view trim_white_space(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        const std::size_t n = white_space_at(s, start);
        if (n == 0) break;
        start += n;
    }
    std::size_t end = s.size();
    while (end > start) {
        // Step back to the start of the last character.
        std::size_t k = end - 1;
        while (k > start && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80 && end - k < 4) --k;
        const std::size_t n = white_space_at(s, k);
        if (n == 0 || k + n != end) break;
        end = k;
    }
    return s.substr(start, end - start);
}

bool is_boundary(std::string_view s, std::size_t byte) {
    if (byte == 0 || byte == s.size()) return true;
    if (byte > s.size()) return false;
    return (static_cast<unsigned char>(s[byte]) & 0xC0) != 0x80;
}

std::string from_cp437(ByteView b) {
    static constexpr char16_t kHigh[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
        0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
        0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
        0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
        0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
        0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
        0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
        0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
        0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
        0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
        0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
    std::string out;
    out.reserve(b.size() * 2);
    for (Byte c : b) {
        if (c < 0x80)
            out.push_back(static_cast<char>(c));
        else
            append(out, kHigh[c - 0x80]);
    }
    return out;
}

}  // namespace base::utf8
