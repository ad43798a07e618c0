#pragma once
// Hashing, HMAC and AES through OpenSSL libcrypto; every secret result is a
// SecretBytes.
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <span>

#include "base/bytes.hpp"
#include "pelkxl_crypto/error.hpp"
#include "pelkxl_crypto/header.hpp"
#include "pelkxl_crypto/secret.hpp"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace pelkxl_crypto::detail {

// The digest of the concatenated parts.
SecretBytes digest(HashAlgorithm hash, std::initializer_list<base::ByteView> parts);
// H0 = digest(salt, password); then H = digest(i as u32 LE, H) for each i below spin_count.
SecretBytes iterated_hash(HashAlgorithm hash, base::ByteView salt, base::ByteView password, std::uint32_t spin_count);
// The first n bytes, or the bytes padded with 0x36 up to n.
SecretBytes fit_to_length(base::ByteView bytes, std::size_t n);
// HMAC of `message` under `key`.
SecretBytes hmac_digest(HashAlgorithm hash, base::ByteView key, base::ByteView message);
// Equal length and bytes; reads every byte before deciding.
bool same_bytes(base::ByteView a, base::ByteView b);

std::expected<void, CryptoError> aes_ecb_decrypt_in_place(base::ByteView key, std::span<base::Byte> data);
std::expected<void, CryptoError> aes_cbc_decrypt_in_place(base::ByteView key, base::ByteView iv,
                                                          std::span<base::Byte> data);

// AES-CBC decryption of many runs under one key, each with its own IV.
class CbcDecryptor {
public:
    static std::expected<CbcDecryptor, CryptoError> create(base::ByteView key);
    CbcDecryptor(CbcDecryptor&& other) noexcept : ctx_(other.ctx_) { other.ctx_ = nullptr; }
    CbcDecryptor& operator=(CbcDecryptor&&) = delete;
    ~CbcDecryptor();
    // Decrypts whole blocks from `in` into `out` (same length; may be the same bytes).
    std::expected<void, CryptoError> run(base::ByteView iv, base::ByteView in, std::span<base::Byte> out);

private:
    explicit CbcDecryptor(EVP_CIPHER_CTX* ctx) : ctx_(ctx) {}
    EVP_CIPHER_CTX* ctx_;
};

}  // namespace pelkxl_crypto::detail
