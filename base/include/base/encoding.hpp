#pragma once
// Legacy text encodings of the WHATWG Encoding Standard: decoders to UTF-8 and
// encoders from UTF-8 for its encodings other than x-user-defined.
//
// Decoding never sniffs or strips a byte order mark. The lossy form replaces
// each error with U+FFFD exactly as the Standard's decoders do (an ASCII byte
// after a bad lead byte is kept); the strict form stops at the first error.
// Encoding is strict: it stops at the first character the encoding cannot
// represent. UTF-16LE, UTF-16BE and replacement encode as UTF-8 (the output
// encoding), which the result reports.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/bytes.hpp"
#include "base/wire.hpp"

namespace base::encoding {

enum class Encoding : std::uint8_t {
    Utf8,
    Ibm866,
    Iso8859_2,
    Iso8859_3,
    Iso8859_4,
    Iso8859_5,
    Iso8859_6,
    Iso8859_7,
    Iso8859_8,
    Iso8859_8I,
    Iso8859_10,
    Iso8859_13,
    Iso8859_14,
    Iso8859_15,
    Iso8859_16,
    Koi8R,
    Koi8U,
    Macintosh,
    Windows874,
    Windows1250,
    Windows1251,
    Windows1252,
    Windows1253,
    Windows1254,
    Windows1255,
    Windows1256,
    Windows1257,
    Windows1258,
    XMacCyrillic,
    Gbk,
    Gb18030,
    Big5,
    EucJp,
    Iso2022Jp,
    ShiftJis,
    EucKr,
    Replacement,
    Utf16Be,
    Utf16Le,
};

inline constexpr std::size_t encoding_count = static_cast<std::size_t>(Encoding::Utf16Le) + 1;

}  // namespace base::encoding

// The Standard's names of the encodings.
template <>
struct base::wire::Names<base::encoding::Encoding> {
    static constexpr std::array<std::string_view, base::encoding::encoding_count> list{
        "UTF-8",        "IBM866",       "ISO-8859-2",   "ISO-8859-3",     "ISO-8859-4",   "ISO-8859-5",
        "ISO-8859-6",   "ISO-8859-7",   "ISO-8859-8",   "ISO-8859-8-I",   "ISO-8859-10",  "ISO-8859-13",
        "ISO-8859-14",  "ISO-8859-15",  "ISO-8859-16",  "KOI8-R",         "KOI8-U",       "macintosh",
        "windows-874",  "windows-1250", "windows-1251", "windows-1252",   "windows-1253", "windows-1254",
        "windows-1255", "windows-1256", "windows-1257", "windows-1258",   "x-mac-cyrillic", "GBK",
        "gb18030",      "Big5",         "EUC-JP",       "ISO-2022-JP",    "Shift_JIS",    "EUC-KR",
        "replacement",  "UTF-16BE",     "UTF-16LE",
    };
};

namespace base::encoding {

// The Standard's name of the encoding ("windows-1252", "Shift_JIS", ...).
constexpr std::string_view name(Encoding e) { return wire::name(e); }

// The encoding an encoder for `e` writes: UTF-8 for UTF-16LE, UTF-16BE and
// replacement, `e` itself otherwise.
Encoding output_encoding(Encoding e);

// Decodes `bytes`, each error becoming U+FFFD. The result is valid UTF-8.
std::string decode(ByteView bytes, Encoding e);

struct DecodeError {
    std::size_t offset = 0;  // byte offset where the first malformed sequence starts
};

// Decodes `bytes`, failing at the first malformed sequence.
std::expected<std::string, DecodeError> decode_strict(ByteView bytes, Encoding e);

struct Encoded {
    Bytes bytes;
    Encoding used = Encoding::Utf8;  // output_encoding of the requested encoding
};

struct EncodeError {
    char32_t character = 0;  // the character that cannot be represented (U+FFFD for ill-formed UTF-8)
    std::size_t offset = 0;  // its byte offset in the text
};

// Encodes UTF-8 `text`, failing at the first character the encoding cannot
// represent. Ill-formed UTF-8 in `text` fails the same way.
std::expected<Encoded, EncodeError> encode(std::string_view text, Encoding e);

// The UTF-16 code units of UTF-8 `text`, two bytes each in the given byte
// order, without a byte order mark. Ill-formed UTF-8 fails as in `encode`.
std::expected<Bytes, EncodeError> encode_utf16(std::string_view text, bool big_endian);

}  // namespace base::encoding
