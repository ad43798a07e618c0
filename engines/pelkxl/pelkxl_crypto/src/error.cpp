#include "pelkxl_crypto/error.hpp"

#include <fmt/format.h>

namespace pelkxl_crypto::error {

CryptoError CryptoError::not_encrypted() {
    return {CryptoErrorKind::NotEncrypted, {}, "input is not an encrypted OOXML container"};
}

CryptoError CryptoError::malformed(std::string_view detail) {
    return {CryptoErrorKind::Malformed, std::string(detail), fmt::format("malformed encrypted container: {}", detail)};
}

CryptoError CryptoError::unsupported(std::string_view detail) {
    return {CryptoErrorKind::Unsupported, std::string(detail), fmt::format("unsupported encryption: {}", detail)};
}

CryptoError CryptoError::unsupported_version(std::uint16_t major, std::uint16_t minor) {
    return unsupported(fmt::format("EncryptionInfo version {}.{}", major, minor));
}

CryptoError CryptoError::unsupported_cipher(std::string_view value) {
    return unsupported(fmt::format("cipher algorithm {}", value));
}

CryptoError CryptoError::unsupported_chaining(std::string_view value) {
    return unsupported(fmt::format("cipher chaining {}", value));
}

CryptoError CryptoError::unsupported_hash(std::string_view value) {
    return unsupported(fmt::format("hash algorithm {}", value));
}

CryptoError CryptoError::wrong_password() { return {CryptoErrorKind::WrongPassword, {}, "wrong password"}; }

CryptoError CryptoError::integrity_check_failed() {
    return {CryptoErrorKind::IntegrityCheckFailed, {}, "encrypted package failed its data integrity check"};
}

}  // namespace pelkxl_crypto::error
