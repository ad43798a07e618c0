#pragma once
// Opens a password-protected OOXML document: a compound file holding the
// EncryptionInfo and EncryptedPackage streams. Standard encryption (AES-ECB,
// SHA-1) and agile encryption (AES-CBC in 4,096-byte segments, SHA-1 or SHA-2,
// optional HMAC) are read; everything else is refused.
#include <expected>
#include <string_view>

#include "base/bytes.hpp"
#include "pelkxl_crypto/error.hpp"
#include "pelkxl_crypto/secret.hpp"

namespace pelkxl_crypto {

// The plain package (exactly StreamSize bytes), or why not. Pure: no state,
// no files; safe to call from any number of threads.
std::expected<base::Bytes, error::CryptoError> decrypt(base::ByteView bytes, std::string_view password);

// The password's UTF-16 code units, 2 bytes each little-endian, no terminator
// (a character beyond U+FFFF is a surrogate pair; ill-formed UTF-8 bytes
// become U+FFFD).
SecretBytes password_to_utf16le(std::string_view password);

}  // namespace pelkxl_crypto
