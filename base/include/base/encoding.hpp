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

namespace base::encoding {

enum class Encoding : std::uint8_t {
    utf_8,
    ibm866,
    iso_8859_2,
    iso_8859_3,
    iso_8859_4,
    iso_8859_5,
    iso_8859_6,
    iso_8859_7,
    iso_8859_8,
    iso_8859_8_i,
    iso_8859_10,
    iso_8859_13,
    iso_8859_14,
    iso_8859_15,
    iso_8859_16,
    koi8_r,
    koi8_u,
    macintosh,
    windows_874,
    windows_1250,
    windows_1251,
    windows_1252,
    windows_1253,
    windows_1254,
    windows_1255,
    windows_1256,
    windows_1257,
    windows_1258,
    x_mac_cyrillic,
    gbk,
    gb18030,
    big5,
    euc_jp,
    iso_2022_jp,
    shift_jis,
    euc_kr,
    replacement,
    utf_16be,
    utf_16le,
};

inline constexpr std::size_t encoding_count = static_cast<std::size_t>(Encoding::utf_16le) + 1;

// The Standard's name of the encoding ("windows-1252", "Shift_JIS", ...).
std::string_view name(Encoding e);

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
    Encoding used = Encoding::utf_8;  // output_encoding of the requested encoding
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
