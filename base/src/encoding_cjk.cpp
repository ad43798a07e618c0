// Decoders and encoders of the multi-byte encodings: gb18030 and GBK, Big5,
// EUC-JP, ISO-2022-JP, Shift_JIS and EUC-KR.
//
// The decoders read a whole sequence at once instead of keeping a byte-wise
// state; where a byte ends a sequence as an error and is read again (an ASCII
// byte after a lead byte), the step consumes only the bytes before it.
#include "encoding_impl.hpp"
#include "encoding_index.hpp"

namespace base::encoding::detail {

namespace {

bool within(std::uint8_t b, std::uint8_t lo, std::uint8_t hi) { return b >= lo && b <= hi; }

// Code point of a four-byte gb18030 pointer, or 0.
char32_t gb18030_ranges_code_point(std::uint32_t pointer) {
    if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
    if (pointer == 7457) return 0xE7C7;
    const GbRange* begin = index_gb18030_ranges;
    const GbRange* end = index_gb18030_ranges + index_gb18030_ranges_size;
    const GbRange* it = std::upper_bound(begin, end, pointer,
                                         [](std::uint32_t v, const GbRange& r) { return v < r.pointer; });
    --it;  // the first range starts at pointer 0
    return it->code_point + (pointer - it->pointer);
}

std::uint32_t gb18030_ranges_pointer(char32_t c) {
    if (c == 0xE7C7) return 7457;
    const GbRange* begin = index_gb18030_ranges;
    const GbRange* end = index_gb18030_ranges + index_gb18030_ranges_size;
    const GbRange* it = std::upper_bound(begin, end, static_cast<std::uint32_t>(c),
                                         [](std::uint32_t v, const GbRange& r) { return v < r.code_point; });
    --it;
    return it->pointer + (static_cast<std::uint32_t>(c) - it->code_point);
}

// The encoders' index of the first pointer of each code point, built once.
template <const std::uint16_t* Index, std::size_t Size>
const ReverseIndex& first_pointers() {
    static const ReverseIndex r =
        ReverseIndex::build(Index, Size, [](std::size_t) { return false; }, [](char32_t) { return false; });
    return r;
}

// Shift_JIS does not encode the duplicates at pointers 8272 to 8835.
const ReverseIndex& reverse_shift_jis() {
    static const ReverseIndex r = ReverseIndex::build(
        index_jis0208, index_jis0208_size, [](std::size_t p) { return p >= 8272 && p <= 8835; },
        [](char32_t) { return false; });
    return r;
}

// Big5 encodes no pointer below lead byte 0xA1 (the Hong Kong extensions), and
// the last pointer of six code points that appear twice.
const ReverseIndex& reverse_big5() {
    static const ReverseIndex r = ReverseIndex::build(
        index_big5, index_big5_size, [](std::size_t p) { return p < (0xA1 - 0x81) * 157; },
        [](char32_t c) {
            return c == 0x2550 || c == 0x255E || c == 0x2561 || c == 0x256A || c == 0x5341 || c == 0x5345;
        });
    return r;
}

// The UTF-8 of each pointer of an index, for the decoders' common path.
using PackedIndex = std::vector<std::uint32_t>;

PackedIndex pack_index(const std::uint16_t* index, std::size_t size) {
    PackedIndex t(size);
    for (std::size_t i = 0; i < size; ++i) t[i] = pack_utf8(index[i]);
    return t;
}

// The decoders' table of an index, built once.
template <const std::uint16_t* Index, std::size_t Size>
const std::uint32_t* packed() {
    static const PackedIndex t = pack_index(Index, Size);
    return t.data();
}

void two(Bytes& out, unsigned a, unsigned b) {
    out.push_back(static_cast<Byte>(a));
    out.push_back(static_cast<Byte>(b));
}

// Copies the ASCII run at `i`, up to eight bytes at a time; false when the
// byte at `i` is not ASCII.
inline bool copy_ascii(const std::uint8_t* p, std::size_t n, std::size_t& i, Sink& out) {
    if (p[i] >= 0x80) return false;
    if (n - i >= 8)
        i += copy_ascii8(p + i, out);
    else
        out.byte(p[i++]);
    return true;
}

// Encodings of ASCII, a few other single bytes and lead-trail pairs.
// `single(b, out)` writes the character of a byte that stands alone and
// returns true; `is_lead(b)` tells a lead byte; `pair(lead, trail, out)` writes
// the pair's characters and returns true, or false when the pair has none (an
// ASCII trail byte is then read again).
template <bool Strict, typename Single, typename IsLead, typename Pair>
std::size_t decode_pairs(ByteView in, Sink& out, Single single, IsLead is_lead, Pair pair) {
    const std::uint8_t* p = in.data();
    const std::size_t n = in.size();
    std::size_t error = no_error;
    std::size_t i = 0;
    while (i < n) {
        out.ensure();
        if (copy_ascii(p, n, i, out)) continue;
        std::uint8_t b = p[i];
        if (single(b, out)) {
            ++i;
            continue;
        }
        if (!is_lead(b)) {
            if (fail<Strict>(out, error, i)) return error;
            ++i;
            continue;
        }
        if (i + 1 >= n) {
            fail<Strict>(out, error, i);
            return error;
        }
        std::uint8_t t = p[i + 1];
        if (pair(b, t, out)) {
            i += 2;
            continue;
        }
        if (fail<Strict>(out, error, i)) return error;
        i += t < 0x80 ? 1 : 2;
    }
    return error;
}

bool no_single(std::uint8_t, Sink&) { return false; }

}  // namespace

// gb18030 and GBK share the decoder.
template <bool Strict>
std::size_t decode_gb18030(ByteView in, Sink& out) {
    const std::uint8_t* p = in.data();
    const std::size_t n = in.size();
    const std::uint32_t* two_byte = packed<index_gb18030, index_gb18030_size>();
    std::size_t error = no_error;
    std::size_t i = 0;
    while (i < n) {
        out.ensure();
        if (copy_ascii(p, n, i, out)) continue;
        std::uint8_t b = p[i];
        // The common case: a two-byte character.
        if (b != 0x80 && b != 0xFF && i + 1 < n) {
            std::uint8_t t = p[i + 1];
            if (t >= 0x40 && t != 0x7F && t != 0xFF) {
                if (std::uint32_t e = two_byte[(b - 0x81u) * 190 + (t - (t < 0x7F ? 0x40u : 0x41u))]) {
                    out.packed(e);
                    i += 2;
                    continue;
                }
            }
        }
        if (b == 0x80) {
            out.code_point(0x20AC);
            ++i;
            continue;
        }
        if (b == 0xFF) {
            if (fail<Strict>(out, error, i)) return error;
            ++i;
            continue;
        }
        if (i + 1 >= n) {
            if (fail<Strict>(out, error, i)) return error;
            break;
        }
        std::uint8_t b2 = p[i + 1];
        if (within(b2, 0x30, 0x39)) {
            if (i + 2 >= n) {
                if (fail<Strict>(out, error, i)) return error;
                break;
            }
            std::uint8_t b3 = p[i + 2];
            if (!within(b3, 0x81, 0xFE)) {
                if (fail<Strict>(out, error, i)) return error;
                ++i;  // the second and third bytes are read again
                continue;
            }
            if (i + 3 >= n) {
                if (fail<Strict>(out, error, i)) return error;
                break;
            }
            std::uint8_t b4 = p[i + 3];
            if (!within(b4, 0x30, 0x39)) {
                if (fail<Strict>(out, error, i)) return error;
                ++i;
                continue;
            }
            std::uint32_t pointer = (b - 0x81u) * (10 * 126 * 10) + (b2 - 0x30u) * (10 * 126) + (b3 - 0x81u) * 10 +
                                    (b4 - 0x30u);
            char32_t c = gb18030_ranges_code_point(pointer);
            if (c == 0) {
                if (fail<Strict>(out, error, i)) return error;
            } else {
                out.code_point(c);
            }
            i += 4;
            continue;
        }
        char32_t c = 0;
        if (within(b2, 0x40, 0x7E) || within(b2, 0x80, 0xFE)) {
            unsigned offset = b2 < 0x7F ? 0x40 : 0x41;
            c = index_gb18030[(b - 0x81u) * 190 + (b2 - offset)];
        }
        if (c != 0) {
            out.code_point(c);
            i += 2;
            continue;
        }
        if (fail<Strict>(out, error, i)) return error;
        i += b2 < 0x80 ? 1 : 2;
    }
    return error;
}

template <bool Strict>
std::size_t decode_euc_jp(ByteView in, Sink& out) {
    const std::uint8_t* p = in.data();
    const std::size_t n = in.size();
    std::size_t error = no_error;
    std::size_t i = 0;
    while (i < n) {
        out.ensure();
        if (copy_ascii(p, n, i, out)) continue;
        std::uint8_t b = p[i];
        if (b != 0x8E && b != 0x8F && !within(b, 0xA1, 0xFE)) {
            if (fail<Strict>(out, error, i)) return error;
            ++i;
            continue;
        }
        if (i + 1 >= n) {
            if (fail<Strict>(out, error, i)) return error;
            break;
        }
        std::uint8_t t = p[i + 1];
        if (b == 0x8E && within(t, 0xA1, 0xDF)) {
            out.code_point(0xFF61 - 0xA1 + t);
            i += 2;
            continue;
        }
        std::size_t start = i;
        bool jis0212 = false;
        if (b == 0x8F && within(t, 0xA1, 0xFE)) {
            // Three bytes: 0x8F, then a JIS X 0212 lead and trail byte.
            if (i + 2 >= n) {
                if (fail<Strict>(out, error, i)) return error;
                break;
            }
            jis0212 = true;
            b = t;
            t = p[i + 2];
            ++i;
        }
        char32_t c = 0;
        if (within(b, 0xA1, 0xFE) && within(t, 0xA1, 0xFE)) {
            unsigned pointer = (b - 0xA1u) * 94 + (t - 0xA1u);
            c = jis0212 ? index_jis0212[pointer] : index_jis0208[pointer];
        }
        if (c != 0) {
            out.code_point(c);
            i += 2;
            continue;
        }
        if (fail<Strict>(out, error, start)) return error;
        i += t < 0x80 ? 1 : 2;
    }
    return error;
}

template <bool Strict>
std::size_t decode_iso_2022_jp(ByteView in, Sink& out) {
    enum class State : std::uint8_t { ascii, roman, katakana, lead_byte, trail_byte, escape_start, escape };
    const std::uint8_t* p = in.data();
    const std::size_t n = in.size();
    std::size_t error = no_error;
    State state = State::ascii, output_state = State::ascii;
    std::uint8_t lead = 0;
    bool output = false;  // set after an escape sequence, cleared by any output
    std::size_t start = 0;  // first byte of the sequence being read
    std::size_t i = 0;
    for (;;) {
        out.ensure();
        const bool end = i >= n;
        const std::uint8_t b = end ? 0 : p[i];
        switch (state) {
            case State::ascii:
            case State::roman:
            case State::katakana:
            case State::lead_byte:
                if (end) return error;
                if (b == 0x1B) {
                    start = i++;
                    state = State::escape_start;
                    continue;
                }
                output = false;
                ++i;
                if (state == State::lead_byte) {
                    if (within(b, 0x21, 0x7E)) {
                        lead = b;
                        start = i - 1;
                        state = State::trail_byte;
                        continue;
                    }
                } else if (state == State::katakana) {
                    if (within(b, 0x21, 0x5F)) {
                        out.code_point(0xFF61 - 0x21 + b);
                        continue;
                    }
                } else if (b <= 0x7F && b != 0x0E && b != 0x0F) {
                    if (state == State::roman && b == 0x5C)
                        out.code_point(0x00A5);
                    else if (state == State::roman && b == 0x7E)
                        out.code_point(0x203E);
                    else
                        out.byte(b);
                    continue;
                }
                if (fail<Strict>(out, error, i - 1)) return error;
                continue;
            case State::trail_byte: {
                state = State::lead_byte;
                if (end) {
                    if (fail<Strict>(out, error, start)) return error;
                    continue;
                }
                ++i;
                if (b == 0x1B) {
                    state = State::escape_start;
                    if (fail<Strict>(out, error, start)) return error;
                    start = i - 1;
                    continue;
                }
                char32_t c = 0;
                if (within(b, 0x21, 0x7E)) c = index_jis0208[(lead - 0x21u) * 94 + (b - 0x21u)];
                if (c != 0) {
                    out.code_point(c);
                } else if (fail<Strict>(out, error, start)) {
                    return error;
                }
                continue;
            }
            case State::escape_start:
                if (!end && (b == 0x24 || b == 0x28)) {
                    lead = b;
                    state = State::escape;
                    ++i;
                    continue;
                }
                output = false;
                state = output_state;
                if (fail<Strict>(out, error, start)) return error;
                continue;  // the byte is read again
            case State::escape: {
                std::uint8_t l = lead;
                lead = 0;
                bool found = true;
                State next = State::ascii;
                if (end)
                    found = false;
                else if (l == 0x28 && b == 0x42)
                    next = State::ascii;
                else if (l == 0x28 && b == 0x4A)
                    next = State::roman;
                else if (l == 0x28 && b == 0x49)
                    next = State::katakana;
                else if (l == 0x24 && (b == 0x40 || b == 0x42))
                    next = State::lead_byte;
                else
                    found = false;
                if (found) {
                    ++i;
                    state = output_state = next;
                    bool was = output;
                    output = true;
                    if (was && fail<Strict>(out, error, start)) return error;
                    continue;
                }
                --i;  // the escape's second byte and this byte are read again
                output = false;
                state = output_state;
                if (fail<Strict>(out, error, start)) return error;
                continue;
            }
        }
    }
}

template <bool Strict>
std::size_t decode_big5(ByteView in, Sink& out) {
    auto is_lead = [](std::uint8_t b) { return b >= 0x81 && b <= 0xFE; };
    auto pair = [](std::uint8_t lead, std::uint8_t t, Sink& out) {
        if (!within(t, 0x40, 0x7E) && !within(t, 0xA1, 0xFE)) return false;
        unsigned pointer = (lead - 0x81u) * 157 + (t - (t < 0x7F ? 0x40u : 0x62u));
        // Four pointers stand for a letter and a combining mark.
        switch (pointer) {
            case 1133:
            case 1135:
            case 1164:
            case 1166:
                out.code_point(pointer < 1164 ? 0x00CA : 0x00EA);
                out.code_point(pointer == 1133 || pointer == 1164 ? 0x0304 : 0x030C);
                return true;
            default:
                break;
        }
        char32_t c = index_big5[pointer];
        if (c == 0) return false;
        out.code_point(c);
        return true;
    };
    return decode_pairs<Strict>(in, out, no_single, is_lead, pair);
}

template <bool Strict>
std::size_t decode_shift_jis(ByteView in, Sink& out) {
    const std::uint32_t* jis0208 = packed<index_jis0208, index_jis0208_size>();
    auto single = [](std::uint8_t b, Sink& out) {
        if (b == 0x80) {
            out.code_point(0x80);
            return true;
        }
        if (within(b, 0xA1, 0xDF)) {
            out.code_point(0xFF61 - 0xA1 + b);
            return true;
        }
        return false;
    };
    auto is_lead = [](std::uint8_t b) { return within(b, 0x81, 0x9F) || within(b, 0xE0, 0xFC); };
    auto pair = [jis0208](std::uint8_t lead, std::uint8_t t, Sink& out) {
        if (!within(t, 0x40, 0x7E) && !within(t, 0x80, 0xFC)) return false;
        unsigned pointer = (lead - (lead < 0xA0 ? 0x81u : 0xC1u)) * 188 + (t - (t < 0x7F ? 0x40u : 0x41u));
        if (pointer >= 8836 && pointer <= 10715) {  // user-defined area
            out.code_point(0xE000 - 8836 + pointer);
            return true;
        }
        std::uint32_t e = jis0208[pointer];
        if (e == 0) return false;
        out.packed(e);
        return true;
    };
    return decode_pairs<Strict>(in, out, single, is_lead, pair);
}

template <bool Strict>
std::size_t decode_euc_kr(ByteView in, Sink& out) {
    const std::uint32_t* euc_kr = packed<index_euc_kr, index_euc_kr_size>();
    auto is_lead = [](std::uint8_t b) { return b >= 0x81 && b <= 0xFE; };
    auto pair = [euc_kr](std::uint8_t lead, std::uint8_t t, Sink& out) {
        if (!within(t, 0x41, 0xFE)) return false;
        std::uint32_t e = euc_kr[(lead - 0x81u) * 190 + (t - 0x41u)];
        if (e == 0) return false;
        out.packed(e);
        return true;
    };
    return decode_pairs<Strict>(in, out, no_single, is_lead, pair);
}

template std::size_t decode_gb18030<false>(ByteView, Sink&);
template std::size_t decode_gb18030<true>(ByteView, Sink&);
template std::size_t decode_big5<false>(ByteView, Sink&);
template std::size_t decode_big5<true>(ByteView, Sink&);
template std::size_t decode_euc_jp<false>(ByteView, Sink&);
template std::size_t decode_euc_jp<true>(ByteView, Sink&);
template std::size_t decode_iso_2022_jp<false>(ByteView, Sink&);
template std::size_t decode_iso_2022_jp<true>(ByteView, Sink&);
template std::size_t decode_shift_jis<false>(ByteView, Sink&);
template std::size_t decode_shift_jis<true>(ByteView, Sink&);
template std::size_t decode_euc_kr<false>(ByteView, Sink&);
template std::size_t decode_euc_kr<true>(ByteView, Sink&);

bool encode_gb18030(char32_t c, bool gbk, Bytes& out) {
    if (c < 0x80) {
        out.push_back(static_cast<Byte>(c));
        return true;
    }
    if (c == 0xE5E5) return false;
    if (gbk && c == 0x20AC) {
        out.push_back(0x80);
        return true;
    }
    long pointer = first_pointers<index_gb18030, index_gb18030_size>().find(c);
    if (pointer >= 0) {
        unsigned trail = static_cast<unsigned>(pointer % 190);
        two(out, static_cast<unsigned>(pointer / 190) + 0x81, trail + (trail < 0x3F ? 0x40 : 0x41));
        return true;
    }
    if (gbk) return false;
    std::uint32_t q = gb18030_ranges_pointer(c);
    unsigned b1 = q / (10 * 126 * 10);
    q -= b1 * 10 * 126 * 10;
    unsigned b2 = q / (10 * 126);
    q -= b2 * 10 * 126;
    unsigned b3 = q / 10;
    unsigned b4 = q - b3 * 10;
    two(out, b1 + 0x81, b2 + 0x30);
    two(out, b3 + 0x81, b4 + 0x30);
    return true;
}

bool encode_big5(char32_t c, Bytes& out) {
    if (c < 0x80) {
        out.push_back(static_cast<Byte>(c));
        return true;
    }
    long pointer = reverse_big5().find(c);
    if (pointer < 0) return false;
    unsigned trail = static_cast<unsigned>(pointer % 157);
    two(out, static_cast<unsigned>(pointer / 157) + 0x81, trail + (trail < 0x3F ? 0x40 : 0x62));
    return true;
}

bool encode_euc_jp(char32_t c, Bytes& out) {
    if (c < 0x80) {
        out.push_back(static_cast<Byte>(c));
        return true;
    }
    if (c == 0x00A5) {
        out.push_back(0x5C);
        return true;
    }
    if (c == 0x203E) {
        out.push_back(0x7E);
        return true;
    }
    if (c >= 0xFF61 && c <= 0xFF9F) {
        two(out, 0x8E, c - 0xFF61 + 0xA1);
        return true;
    }
    if (c == 0x2212) c = 0xFF0D;
    long pointer = first_pointers<index_jis0208, index_jis0208_size>().find(c);
    if (pointer < 0) return false;
    two(out, static_cast<unsigned>(pointer / 94) + 0xA1, static_cast<unsigned>(pointer % 94) + 0xA1);
    return true;
}

bool encode_shift_jis(char32_t c, Bytes& out) {
    if (c <= 0x80) {
        out.push_back(static_cast<Byte>(c));
        return true;
    }
    if (c == 0x00A5) {
        out.push_back(0x5C);
        return true;
    }
    if (c == 0x203E) {
        out.push_back(0x7E);
        return true;
    }
    if (c >= 0xFF61 && c <= 0xFF9F) {
        out.push_back(static_cast<Byte>(c - 0xFF61 + 0xA1));
        return true;
    }
    if (c == 0x2212) c = 0xFF0D;
    long pointer = reverse_shift_jis().find(c);
    if (pointer < 0) return false;
    unsigned lead = static_cast<unsigned>(pointer / 188);
    unsigned trail = static_cast<unsigned>(pointer % 188);
    two(out, lead + (lead < 0x1F ? 0x81 : 0xC1), trail + (trail < 0x3F ? 0x40 : 0x41));
    return true;
}

bool encode_euc_kr(char32_t c, Bytes& out) {
    if (c < 0x80) {
        out.push_back(static_cast<Byte>(c));
        return true;
    }
    long pointer = first_pointers<index_euc_kr, index_euc_kr_size>().find(c);
    if (pointer < 0) return false;
    two(out, static_cast<unsigned>(pointer / 190) + 0x81, static_cast<unsigned>(pointer % 190) + 0x41);
    return true;
}

namespace {

// Full-width forms of the half-width katakana U+FF61 to U+FF9F.
constexpr char16_t iso_2022_jp_katakana[63] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
    0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
    0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
    0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C,
};

void escape(Bytes& out, Byte a, Byte b) {
    out.push_back(0x1B);
    out.push_back(a);
    out.push_back(b);
}

}  // namespace

bool Iso2022JpEncoder::put(char32_t c, Bytes& out) {
    if (state_ != State::jis0208 && (c == 0x0E || c == 0x0F || c == 0x1B)) return false;
    if (state_ == State::ascii && c < 0x80) {
        out.push_back(static_cast<Byte>(c));
        return true;
    }
    if (state_ == State::roman && ((c < 0x80 && c != 0x5C && c != 0x7E) || c == 0x00A5 || c == 0x203E)) {
        out.push_back(c == 0x00A5 ? 0x5C : c == 0x203E ? 0x7E : static_cast<Byte>(c));
        return true;
    }
    if (c < 0x80) {
        escape(out, 0x28, 0x42);
        state_ = State::ascii;
        return put(c, out);
    }
    if (c == 0x00A5 || c == 0x203E) {
        escape(out, 0x28, 0x4A);
        state_ = State::roman;
        return put(c, out);
    }
    if (c == 0x2212) c = 0xFF0D;
    if (c >= 0xFF61 && c <= 0xFF9F) c = iso_2022_jp_katakana[c - 0xFF61];
    long pointer = first_pointers<index_jis0208, index_jis0208_size>().find(c);
    if (pointer < 0) return false;
    if (state_ != State::jis0208) {
        escape(out, 0x24, 0x42);
        state_ = State::jis0208;
    }
    two(out, static_cast<unsigned>(pointer / 94) + 0x21, static_cast<unsigned>(pointer % 94) + 0x21);
    return true;
}

void Iso2022JpEncoder::finish(Bytes& out) {
    if (state_ != State::ascii) {
        escape(out, 0x28, 0x42);
        state_ = State::ascii;
    }
}

}  // namespace base::encoding::detail
