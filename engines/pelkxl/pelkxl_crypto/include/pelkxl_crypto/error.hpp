#pragma once
// The one error type of encrypted-package decryption.
#include <cstdint>
#include <string>
#include <string_view>

namespace pelkxl_crypto::error {

enum class CryptoErrorKind : std::uint8_t {
    NotEncrypted,          // not a compound file holding an encrypted package
    Malformed,             // damaged or self-contradicting container
    Unsupported,           // well formed, but outside the accepted schemes
    WrongPassword,         // the verifier refused the password
    IntegrityCheckFailed,  // the package's HMAC does not match
};

struct CryptoError {
    CryptoErrorKind kind = CryptoErrorKind::Malformed;
    // The text a Malformed or Unsupported error carries; empty for the others.
    std::string detail;
    // The complete text.
    std::string message;

    const std::string& to_string() const { return message; }

    // "input is not an encrypted OOXML container"
    static CryptoError not_encrypted();
    // "malformed encrypted container: {detail}"
    static CryptoError malformed(std::string_view detail);
    // "unsupported encryption: {detail}"
    static CryptoError unsupported(std::string_view detail);
    // "unsupported encryption: EncryptionInfo version {major}.{minor}"
    static CryptoError unsupported_version(std::uint16_t major, std::uint16_t minor);
    // "unsupported encryption: cipher algorithm {value}"
    static CryptoError unsupported_cipher(std::string_view value);
    // "unsupported encryption: cipher chaining {value}"
    static CryptoError unsupported_chaining(std::string_view value);
    // "unsupported encryption: hash algorithm {value}"
    static CryptoError unsupported_hash(std::string_view value);
    // "wrong password"
    static CryptoError wrong_password();
    // "encrypted package failed its data integrity check"
    static CryptoError integrity_check_failed();
};

}  // namespace pelkxl_crypto::error
