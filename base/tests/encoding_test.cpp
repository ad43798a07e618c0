#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "base/ascii.hpp"
#include "base/encoding.hpp"
#include "base/utf8.hpp"

using base::Byte;
using base::Bytes;
using base::encoding::Encoding;
namespace enc = base::encoding;

namespace {

// "82 A0 41" -> bytes
Bytes hex(std::string_view s) {
    Bytes out;
    unsigned v = 0;
    int digits = 0;
    for (char ch : s) {
        if (ch == ' ') continue;
        v = v * 16 + static_cast<unsigned>(base::ascii::is_digit(ch) ? ch - '0' : (ch | 0x20) - 'a' + 10);
        if (++digits == 2) {
            out.push_back(static_cast<Byte>(v));
            v = 0;
            digits = 0;
        }
    }
    return out;
}

std::string show(const Bytes& b) {
    std::string s;
    char buf[4];
    for (Byte x : b) {
        std::snprintf(buf, sizeof buf, "%02X ", x);
        s += buf;
    }
    return s;
}

std::string utf8(std::initializer_list<char32_t> cps) {
    std::string s;
    for (char32_t c : cps) base::utf8::append(s, c);
    return s;
}

const std::string R = "\uFFFD";
constexpr long ok = -1;

struct DecodeCase {
    Encoding e;
    const char* bytes;
    std::string lossy;
    long strict;  // offset of the first error, or ok
};

}  // namespace

TEST(Encoding, Decode) {
    const DecodeCase cases[] = {
        // single-byte
        {Encoding::Windows1252, "41 80 81 9F FF", "A\u20AC\u0081\u0178\u00FF", ok},
        {Encoding::Windows874, "DB 41 A1", R + "A\u0E01", 0},
        {Encoding::Iso8859_8I, "E0 D0", "\u05D0" + R, 1},
        {Encoding::Koi8U, "41 42 43 44 45 46 47 48 A4 49", "ABCDEFGH\u0454I", ok},
        {Encoding::XMacCyrillic, "", "", ok},
        // UTF-8: no byte order mark handling, one U+FFFD per maximal subpart
        {Encoding::Utf8, "EF BB BF 41", "\uFEFFA", ok},
        {Encoding::Utf8, "41 C0 80 E2 82", "A" + R + R + R, 1},
        // UTF-16
        {Encoding::Utf16Le, "FF FE 41 00", "\uFEFFA", ok},
        {Encoding::Utf16Le, "3D D8 00 DE", "\U0001F600", ok},
        {Encoding::Utf16Le, "00 D8 41 00", R + "A", 0},
        {Encoding::Utf16Le, "41 00 00 DC", "A" + R, 2},
        {Encoding::Utf16Le, "41 00 42", "A" + R, 2},
        {Encoding::Utf16Le, "41 00 00 D8 42", "A" + R, 2},  // lead surrogate and odd byte: one error
        {Encoding::Utf16Le, "00 D8 00 D8 00 DC", R + "\U00010000", 0},
        {Encoding::Utf16Be, "D8 3D DE 00 00 41", "\U0001F600A", ok},
        {Encoding::Utf16Be, "00", R, 0},
        // replacement
        {Encoding::Replacement, "", "", ok},
        {Encoding::Replacement, "41 42 43", R, 0},
        // Shift_JIS
        {Encoding::ShiftJis, "82 A0 5C 7E 80 A1 DF", "\u3042\\~\u0080\uFF61\uFF9F", ok},
        {Encoding::ShiftJis, "F0 40 F9 FC", "\uE000\uE757", ok},  // user-defined area
        {Encoding::ShiftJis, "41 82", "A" + R, 1},                // lone lead byte at the end
        {Encoding::ShiftJis, "82 41 42", R + "AB", 0},            // an ASCII trail byte is read again
        {Encoding::ShiftJis, "82 A0 82 FD", "\u3042" + R, 2},     // a bad non-ASCII trail is consumed
        {Encoding::ShiftJis, "A0 FD FE FF", R + R + R + R, 0},
        {Encoding::ShiftJis, "85 40", R + "@", 0},               // pointer without a character
        // EUC-JP
        {Encoding::EucJp, "A4 A2 8E A1 8F A2 AF 5C", "\u3042\uFF61\u02D8\\", ok},
        {Encoding::EucJp, "8E E0", R, 0},
        {Encoding::EucJp, "8E 41", R + "A", 0},
        {Encoding::EucJp, "8F A2 41", R + "A", 0},
        {Encoding::EucJp, "8F A2", R, 0},
        {Encoding::EucJp, "41 8F", "A" + R, 1},
        {Encoding::EucJp, "A1 A0 80 FF", R + R + R, 0},
        // ISO-2022-JP
        {Encoding::Iso2022Jp, "1B 24 42 30 21 1B 28 42 41", "\u4E9CA", ok},
        {Encoding::Iso2022Jp, "1B 28 4A 5C 7E 1B 28 49 21 5F", "\u00A5\u203E\uFF61\uFF9F", ok},
        {Encoding::Iso2022Jp, "1B 24 42", "", ok},
        {Encoding::Iso2022Jp, "41 1B 28 42 1B 28 42 41", "A" + R + "A", 4},  // escape after escape
        {Encoding::Iso2022Jp, "1B 24", R + "$", 0},
        {Encoding::Iso2022Jp, "1B 41", R + "A", 0},
        {Encoding::Iso2022Jp, "1B", R, 0},
        {Encoding::Iso2022Jp, "0E 0F", R + R, 0},
        {Encoding::Iso2022Jp, "1B 24 42 30", R, 3},
        {Encoding::Iso2022Jp, "1B 24 42 30 1B 28 42 41", R + "A", 3},
        {Encoding::Iso2022Jp, "1B 24 42 30 0A 41", R + R, 3},  // a newline is no trail byte
        {Encoding::Iso2022Jp, "1B 24 42 0A", R, 3},
        {Encoding::Iso2022Jp, "1B 24 40 0A", R, 3},
        {Encoding::Iso2022Jp, "1B 28 49 60", R, 3},
        // gb18030 and GBK
        {Encoding::Gb18030, "80 A3 A0 A1 A1", "\u20AC\u3000\u3000", ok},
        {Encoding::Gb18030, "81 30 81 30 84 31 A4 39", "\u0080\uFFFF", ok},
        {Encoding::Gb18030, "90 30 81 30 E3 32 9A 35", "\U00010000\U0010FFFF", ok},
        {Encoding::Gb18030, "81 35 F4 37", "\uE7C7", ok},
        {Encoding::Gb18030, "84 31 A5 30 41", R + "A", 0},    // pointer 39420: no character
        {Encoding::Gb18030, "E3 32 9A 36", R, 0},             // past U+10FFFF
        {Encoding::Gb18030, "81 30 41", R + "0A", 0},
        {Encoding::Gb18030, "81 30 81 41", R + "0\u4E04", 0},  // second and third bytes read again
        {Encoding::Gb18030, "81 30 81", R, 0},
        {Encoding::Gb18030, "41 81", "A" + R, 1},
        {Encoding::Gb18030, "FF 81 7F", R + R + "\x7F", 0},
        {Encoding::Gbk, "80 81 30 81 30", "\u20AC\u0080", ok},
        // Big5
        {Encoding::Big5, "88 62 88 64 88 A3 88 A5", "\u00CA\u0304\u00CA\u030C\u00EA\u0304\u00EA\u030C", ok},
        {Encoding::Big5, "A4 40 87 40 FE FE", "\u4E00\u43F0\u79D4", ok},
        {Encoding::Big5, "A4 41", "\u4E59", ok},
        {Encoding::Big5, "87 45 C8 7A", "\U00027267\U000200CC", ok},
        {Encoding::Big5, "80 FF A4", R + R + R, 0},
        {Encoding::Big5, "A1 7F", R + "\x7F", 0},
        {Encoding::Big5, "A3 E1 A3 E2", "\u20AC" + R, 2},  // pointer without a character
        // EUC-KR: the Windows 949 superset
        {Encoding::EucKr, "B0 A1 B1 41", "\uAC00\uCF02", ok},
        {Encoding::EucKr, "80 C9 A1 41", R + R + "A", 0},
        {Encoding::EucKr, "81 40", R + "@", 0},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(std::string(enc::name(c.e)) + ": " + c.bytes);
        Bytes in = hex(c.bytes);
        EXPECT_EQ(enc::decode(in, c.e), c.lossy);
        auto strict = enc::decode_strict(in, c.e);
        if (c.strict == ok) {
            ASSERT_TRUE(strict.has_value()) << "error at " << strict.error().offset;
            EXPECT_EQ(*strict, c.lossy);
        } else {
            ASSERT_FALSE(strict.has_value());
            EXPECT_EQ(strict.error().offset, static_cast<std::size_t>(c.strict));
        }
    }
}

namespace {

struct EncodeCase {
    Encoding e;
    std::string text;
    const char* bytes;  // nullptr when the text is refused
    char32_t refused = 0;
    std::size_t offset = 0;
};

}  // namespace

TEST(Encoding, Encode) {
    const EncodeCase cases[] = {
        {Encoding::Windows1252, "A\u20AC\u0081\u00FF", "41 80 81 FF"},
        {Encoding::Windows1252, "ab\u0416", nullptr, 0x0416, 2},
        {Encoding::Windows1251, "\u0416", "C6"},
        {Encoding::Iso8859_8I, "\u05D0", "E0"},
        {Encoding::Windows874, "\U0001F600", nullptr, 0x1F600, 0},
        {Encoding::Macintosh, "", ""},
        // output encoding UTF-8
        {Encoding::Utf8, "\uFEFFA\U0001F600", "EF BB BF 41 F0 9F 98 80"},
        {Encoding::Utf16Le, "A\u00E9", "41 C3 A9"},
        {Encoding::Replacement, "A", "41"},
        // ill-formed UTF-8 is refused, never passed on
        {Encoding::Windows1252, "A\xC3", nullptr, 0xFFFD, 1},
        {Encoding::Utf8, "A\xFF", nullptr, 0xFFFD, 1},
        // Shift_JIS
        {Encoding::ShiftJis, "\u0080\u00A5\u203E\uFF61\u2212\u3042", "80 5C 7E A1 81 7C 82 A0"},
        {Encoding::ShiftJis, "\uE000", nullptr, 0xE000, 0},  // decodes, never encoded
        {Encoding::ShiftJis, "\u2170", "FA 40"},              // not the duplicate at EE EF
        {Encoding::ShiftJis, "\u00A6", nullptr, 0x00A6, 0},
        // EUC-JP
        {Encoding::EucJp, "\u00A5\u203E\uFF61\u2212\u3042", "5C 7E 8E A1 A1 DD A4 A2"},
        {Encoding::EucJp, "\u02D8", nullptr, 0x02D8, 0},  // JIS X 0212 decodes only
        {Encoding::EucJp, "\u2170", "FC F1"},              // first pointer, unlike Shift_JIS
        // ISO-2022-JP
        {Encoding::Iso2022Jp, "a\u00A5b\u4E9C\uFF61c", "61 1B 28 4A 5C 62 1B 24 42 30 21 21 23 1B 28 42 63"},
        {Encoding::Iso2022Jp, "\u00A5", "1B 28 4A 5C 1B 28 42"},
        {Encoding::Iso2022Jp, "\\\u00A5\\", "5C 1B 28 4A 5C 1B 28 42 5C"},
        {Encoding::Iso2022Jp, "\uFF9E\u2212", "1B 24 42 21 2B 21 5D 1B 28 42"},
        // half-width katakana are written as their full-width forms
        {Encoding::Iso2022Jp, "\uFF76\uFF66\uFF9D\uFF70\uFF9F", "1B 24 42 25 2B 25 72 25 73 21 3C 21 2C 1B 28 42"},
        {Encoding::Iso2022Jp, "a\x0E", nullptr, 0x0E, 1},
        {Encoding::Iso2022Jp, "\u00A5\x1B", nullptr, 0x1B, 2},
        {Encoding::Iso2022Jp, "\u3042\x0F", nullptr, 0x0F, 3},
        {Encoding::Iso2022Jp, "\u00E9", nullptr, 0xE9, 0},
        // gb18030 and GBK
        {Encoding::Gb18030, "\u20AC\u3000\u0080\uE7C7\U00010000\U0010FFFF", "A2 E3 A1 A1 81 30 81 30 81 35 F4 37 90 30 81 30 E3 32 9A 35"},
        {Encoding::Gb18030, "\uFFFF", "84 31 A4 39"},
        {Encoding::Gb18030, "\uE5E5", nullptr, 0xE5E5, 0},
        {Encoding::Gbk, "\u20AC\u4E04\u4E8A", "80 81 41 81 7E"},
        {Encoding::Gbk, "\u0080", nullptr, 0x80, 0},
        {Encoding::Gbk, "\uE5E5", nullptr, 0xE5E5, 0},
        // Big5: no Hong Kong extensions below lead 0xA1; the last of two pointers for six characters
        {Encoding::Big5, "\u4E00\u2550\u255E\u2561\u256A\u5341\u5345", "A4 40 F9 F9 F9 E9 F9 EB F9 EA A4 51 A4 CA"},
        {Encoding::Big5, "\u43F0", nullptr, 0x43F0, 0},
        {Encoding::Big5, "\u00CA", nullptr, 0x00CA, 0},
        {Encoding::Big5, "\U00027267", nullptr, 0x27267, 0},
        {Encoding::Big5, "\U000200CC", "C8 7A"},
        {Encoding::Big5, "\u79D4", "FE FE"},
        // EUC-KR
        {Encoding::EucKr, "\uAC00\uCF02", "B0 A1 B1 41"},
        {Encoding::EucKr, "\u20AC", "A2 E6"},
        {Encoding::EucKr, "\u00C0", nullptr, 0x00C0, 0},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(std::string(enc::name(c.e)) + ": " + c.text);
        auto r = enc::encode(c.text, c.e);
        if (c.bytes) {
            ASSERT_TRUE(r.has_value()) << "refused U+" << std::hex << static_cast<unsigned>(r.error().character);
            EXPECT_EQ(show(r->bytes), show(hex(c.bytes)));
            EXPECT_EQ(r->used, enc::output_encoding(c.e));
        } else {
            ASSERT_FALSE(r.has_value()) << show(r->bytes);
            EXPECT_EQ(r.error().character, c.refused);
            EXPECT_EQ(r.error().offset, c.offset);
        }
    }
}

TEST(Encoding, NamesAndOutputEncodings) {
    struct Row {
        Encoding e;
        std::string_view name;
        Encoding output;
    };
    const Row rows[] = {
        {Encoding::Utf8, "UTF-8", Encoding::Utf8},
        {Encoding::Windows1252, "windows-1252", Encoding::Windows1252},
        {Encoding::Iso8859_8I, "ISO-8859-8-I", Encoding::Iso8859_8I},
        {Encoding::XMacCyrillic, "x-mac-cyrillic", Encoding::XMacCyrillic},
        {Encoding::ShiftJis, "Shift_JIS", Encoding::ShiftJis},
        {Encoding::Big5, "Big5", Encoding::Big5},
        {Encoding::Gbk, "GBK", Encoding::Gbk},
        {Encoding::Replacement, "replacement", Encoding::Utf8},
        {Encoding::Utf16Be, "UTF-16BE", Encoding::Utf8},
        {Encoding::Utf16Le, "UTF-16LE", Encoding::Utf8},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(enc::name(r.e), r.name);
        EXPECT_EQ(enc::output_encoding(r.e), r.output) << r.name;
    }
}

TEST(Encoding, Utf16Bytes) {
    EXPECT_EQ(show(*enc::encode_utf16("A\u00E9\U0001F600", false)), show(hex("41 00 E9 00 3D D8 00 DE")));
    EXPECT_EQ(show(*enc::encode_utf16("A\u00E9\U0001F600", true)), show(hex("00 41 00 E9 D8 3D DE 00")));
    EXPECT_EQ(show(*enc::encode_utf16("\uFEFF", false)), show(hex("FF FE")));
    auto bad = enc::encode_utf16("ab\xED\xA0\x80", false);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().offset, 2u);
}

// Every byte that strict single-byte decoding accepts encodes back to itself.
TEST(Encoding, SingleByteRoundTrip) {
    for (std::size_t i = 0; i < enc::encoding_count; ++i) {
        auto e = static_cast<Encoding>(i);
        if (e == Encoding::Utf8 || static_cast<std::size_t>(e) >= static_cast<std::size_t>(Encoding::Gbk)) continue;
        SCOPED_TRACE(enc::name(e));
        int accepted = 0;
        for (unsigned b = 0; b < 256; ++b) {
            Bytes one{static_cast<Byte>(b)};
            auto text = enc::decode_strict(one, e);
            if (!text) {
                EXPECT_GE(b, 0x80u);
                EXPECT_EQ(enc::decode(one, e), R);
                continue;
            }
            ++accepted;
            auto back = enc::encode(*text, e);
            ASSERT_TRUE(back.has_value()) << b;
            EXPECT_EQ(show(back->bytes), show(one));
        }
        EXPECT_GE(accepted, 128 + 83);  // ISO-8859-6 has the most holes
    }
}

// Large input: the output buffer grows while decoding.
TEST(Encoding, LongInputs) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "ab\u00E9\u3042\u4E00 ";
    for (Encoding e : {Encoding::ShiftJis, Encoding::EucJp, Encoding::Iso2022Jp, Encoding::Gb18030,
                       Encoding::EucKr}) {
        SCOPED_TRACE(enc::name(e));
        std::string sample = e == Encoding::EucKr ? "" : text;
        if (e == Encoding::EucKr)
            for (int i = 0; i < 20000; ++i) sample += "ab\u3042\u4E00\uAC00 ";
        if (e == Encoding::ShiftJis || e == Encoding::EucJp || e == Encoding::Iso2022Jp) {
            sample.clear();
            for (int i = 0; i < 20000; ++i) sample += "ab\u3042\u4E00\u3002 ";
        }
        auto bytes = enc::encode(sample, e);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_TRUE(enc::decode(bytes->bytes, e) == sample);
    }
    Bytes latin(300000, 0xE9);
    EXPECT_EQ(enc::decode(latin, Encoding::Windows1252).size(), 600000u);
}

// Every pointer of every multi-byte index, checked against the index data the
// tables are generated from: each decodes to its code point (or, without one,
// to an error), and each code point encodes to the pointer the encoder picks.
namespace {

const char* const index_file = "/usr/share/javascript/text-encoding/encoding-indexes.js";

const std::string& index_text() {
    static const std::string text = [] {
        std::ifstream f(index_file, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }();
    return text;
}

// The numbers of one index (nested arrays flattened), -1 for null.
std::vector<long> index_numbers(std::string_view name) {
    const std::string& t = index_text();
    std::size_t at = t.find("\"" + std::string(name) + "\":[");
    if (at == std::string::npos) return {};
    at = t.find('[', at);
    std::vector<long> out;
    int depth = 0;
    for (std::size_t i = at; i < t.size(); ++i) {
        char c = t[i];
        if (c == '[') {
            ++depth;
        } else if (c == ']') {
            if (--depth == 0) break;
        } else if (c == 'n') {
            out.push_back(-1);
            i += 3;
        } else if (base::ascii::is_digit(c)) {
            long v = 0;
            while (base::ascii::is_digit(t[i])) v = v * 10 + (t[i++] - '0');
            --i;
            out.push_back(v);
        }
    }
    return out;
}

Bytes pair(unsigned a, unsigned b) { return {static_cast<Byte>(a), static_cast<Byte>(b)}; }

struct Family {
    Encoding e;
    const char* index;
    std::size_t pointers;          // pointers the encoding reaches
    Bytes (*sequence)(std::size_t);
    Bytes prefix, suffix;          // around a run of two-byte characters (ISO-2022-JP)
    bool ascii_trail_read_again;  // an error keeps an ASCII trail byte
    std::string (*special)(std::size_t);  // what the decoder gives instead of the index, or ""
    bool (*encodable)(std::size_t);
    bool (*keep_last)(char32_t);
};

std::string none(std::size_t) { return {}; }
bool every(std::size_t) { return true; }
bool first(char32_t) { return false; }

Bytes sjis(std::size_t p) {
    unsigned l = static_cast<unsigned>(p / 188), t = static_cast<unsigned>(p % 188);
    return pair(l + (l < 0x1F ? 0x81 : 0xC1), t + (t < 0x3F ? 0x40 : 0x41));
}
Bytes eucjp(std::size_t p) { return pair(static_cast<unsigned>(p / 94) + 0xA1, static_cast<unsigned>(p % 94) + 0xA1); }
Bytes eucjp0212(std::size_t p) {
    Bytes b{0x8F};
    for (Byte x : eucjp(p)) b.push_back(x);
    return b;
}
Bytes jis(std::size_t p) { return pair(static_cast<unsigned>(p / 94) + 0x21, static_cast<unsigned>(p % 94) + 0x21); }
Bytes euckr(std::size_t p) { return pair(static_cast<unsigned>(p / 190) + 0x81, static_cast<unsigned>(p % 190) + 0x41); }
Bytes gb(std::size_t p) {
    unsigned t = static_cast<unsigned>(p % 190);
    return pair(static_cast<unsigned>(p / 190) + 0x81, t + (t < 0x3F ? 0x40 : 0x41));
}
Bytes big5(std::size_t p) {
    unsigned t = static_cast<unsigned>(p % 157);
    return pair(static_cast<unsigned>(p / 157) + 0x81, t + (t < 0x3F ? 0x40 : 0x62));
}

void append(Bytes& to, const Bytes& b) { to.insert(to.end(), b.begin(), b.end()); }

void check_family(const Family& f) {
    SCOPED_TRACE(std::string(enc::name(f.e)) + " with index " + f.index);
    std::vector<long> index = index_numbers(f.index);
    ASSERT_GE(index.size(), f.pointers);

    // Decoding: all pointers in one input, and the pointers with a character
    // in one input that strict decoding accepts.
    Bytes all = f.prefix, valid = f.prefix;
    std::string expect_all, expect_valid;
    for (std::size_t p = 0; p < f.pointers; ++p) {
        Bytes seq = f.sequence(p);
        append(all, seq);
        std::string special = f.special(p);
        if (!special.empty() || index[p] >= 0) {
            std::string text = special.empty() ? utf8({static_cast<char32_t>(index[p])}) : special;
            expect_all += text;
            expect_valid += text;
            append(valid, seq);
        } else {
            expect_all += R;
            if (f.ascii_trail_read_again && seq.back() < 0x80) expect_all += static_cast<char>(seq.back());
        }
    }
    append(all, f.suffix);
    append(valid, f.suffix);
    EXPECT_TRUE(enc::decode(all, f.e) == expect_all);
    auto strict = enc::decode_strict(valid, f.e);
    ASSERT_TRUE(strict.has_value()) << "error at " << strict.error().offset;
    EXPECT_TRUE(*strict == expect_valid);

    // Encoding: each code point to its first (or last) encodable pointer; code
    // points found only at other pointers are refused.
    std::map<char32_t, std::size_t> chosen;
    std::set<char32_t> others;
    for (std::size_t p = 0; p < f.pointers; ++p) {
        if (index[p] < 0 || !f.special(p).empty()) continue;
        auto c = static_cast<char32_t>(index[p]);
        if (!f.encodable(p)) {
            others.insert(c);
            continue;
        }
        if (!chosen.contains(c) || f.keep_last(c)) chosen[c] = p;
    }
    std::string text;
    Bytes expect = f.prefix;
    for (auto [c, p] : chosen) {
        base::utf8::append(text, c);
        append(expect, f.sequence(p));
    }
    append(expect, f.suffix);
    auto encoded = enc::encode(text, f.e);
    ASSERT_TRUE(encoded.has_value()) << "refused U+" << std::hex << static_cast<unsigned>(encoded.error().character);
    EXPECT_TRUE(encoded->bytes == expect);
    for (char32_t c : others) {
        if (chosen.contains(c)) continue;
        EXPECT_FALSE(enc::encode(utf8({c}), f.e).has_value()) << std::hex << static_cast<unsigned>(c);
    }
}

}  // namespace

TEST(EncodingIndex, EveryPointerDecodesAndEncodesBack) {
    if (index_text().empty()) GTEST_SKIP() << index_file << " is not installed";
    const Family families[] = {
        {Encoding::ShiftJis, "jis0208", 11280, sjis, {}, {}, true,
         [](std::size_t p) { return p >= 8836 && p <= 10715 ? utf8({static_cast<char32_t>(0xE000 - 8836 + p)}) : ""; },
         [](std::size_t p) { return p < 8272 || p > 8835; }, first},
        {Encoding::EucJp, "jis0208", 94 * 94, eucjp, {}, {}, true, none, every, first},
        {Encoding::Iso2022Jp, "jis0208", 94 * 94, jis, hex("1B 24 42"), hex("1B 28 42"), false, none, every, first},
        {Encoding::EucKr, "euc-kr", 23940, euckr, {}, {}, true, none, every, first},
        {Encoding::Gb18030, "gb18030", 23940, gb, {}, {}, true, none, every, first},
        {Encoding::Big5, "big5", 19782, big5, {}, {}, true,
         [](std::size_t p) -> std::string {
             switch (p) {
                 case 1133: return "\u00CA\u0304";
                 case 1135: return "\u00CA\u030C";
                 case 1164: return "\u00EA\u0304";
                 case 1166: return "\u00EA\u030C";
                 default: return "";
             }
         },
         [](std::size_t p) { return p >= (0xA1 - 0x81) * 157; },
         [](char32_t c) {
             return c == 0x2550 || c == 0x255E || c == 0x2561 || c == 0x256A || c == 0x5341 || c == 0x5345;
         }},
    };
    for (const Family& f : families) check_family(f);
}

// JIS X 0212 decodes in EUC-JP; its characters that JIS X 0208 lacks are refused.
TEST(EncodingIndex, EucJpJisX0212DecodesOnly) {
    if (index_text().empty()) GTEST_SKIP() << index_file << " is not installed";
    std::vector<long> jis0212 = index_numbers("jis0212");
    std::vector<long> jis0208 = index_numbers("jis0208");
    ASSERT_EQ(jis0212.size(), 94u * 94u);
    std::set<long> in0208(jis0208.begin(), jis0208.end());
    Bytes all;
    std::string expect;
    std::size_t refused = 0;
    for (std::size_t p = 0; p < jis0212.size(); ++p) {
        append(all, eucjp0212(p));
        if (jis0212[p] < 0) {
            expect += R;
            continue;
        }
        auto c = static_cast<char32_t>(jis0212[p]);
        expect += utf8({c});
        if (!in0208.contains(jis0212[p]) && refused++ % 50 == 0) {
            EXPECT_FALSE(enc::encode(utf8({c}), Encoding::EucJp).has_value()) << std::hex << static_cast<unsigned>(c);
        }
    }
    EXPECT_TRUE(enc::decode(all, Encoding::EucJp) == expect);
}

// The four-byte gb18030 sequences of the basic plane carry, in order, every
// code point above ASCII that the two-byte index lacks (U+E5E5 aside, and
// U+E7C7 at pointer 7457).
TEST(EncodingIndex, Gb18030FourByteRanges) {
    if (index_text().empty()) GTEST_SKIP() << index_file << " is not installed";
    std::vector<long> index = index_numbers("gb18030");
    std::set<long> two_byte(index.begin(), index.end());
    auto four = [](std::uint32_t p) {
        Bytes b(4);
        b[0] = static_cast<Byte>(p / 12600 + 0x81);
        b[1] = static_cast<Byte>(p / 1260 % 10 + 0x30);
        b[2] = static_cast<Byte>(p / 10 % 126 + 0x81);
        b[3] = static_cast<Byte>(p % 10 + 0x30);
        return b;
    };
    std::vector<char32_t> order;
    for (char32_t c = 0x80; c <= 0xFFFF; ++c)
        if (!(c >= 0xD800 && c <= 0xDFFF) && c != 0xE5E5 && c != 0xE7C7 && !two_byte.contains(static_cast<long>(c)))
            order.push_back(c);
    order.insert(order.begin() + 7457, 0xE7C7);  // U+1E3F took its place in the two-byte index
    ASSERT_EQ(order.size(), 39420u);
    std::string text;
    Bytes bytes;
    for (std::uint32_t pointer = 0; pointer < order.size(); ++pointer) {
        base::utf8::append(text, order[pointer]);
        append(bytes, four(pointer));
    }
    auto decoded = enc::decode_strict(bytes, Encoding::Gb18030);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().offset;
    EXPECT_TRUE(*decoded == text);
    auto encoded = enc::encode(text, Encoding::Gb18030);
    ASSERT_TRUE(encoded.has_value());
    EXPECT_TRUE(encoded->bytes == bytes);

    // The supplementary planes follow from pointer 189000.
    text.clear();
    bytes.clear();
    for (char32_t c = 0x10000; c <= 0x10FFFF; c += 0x3FF) {
        base::utf8::append(text, c);
        append(bytes, four(189000 + (c - 0x10000)));
    }
    EXPECT_TRUE(enc::decode(bytes, Encoding::Gb18030) == text);
    EXPECT_TRUE(enc::encode(text, Encoding::Gb18030)->bytes == bytes);
}
