#include "primitives.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace pelkxl_crypto::detail {
namespace {

const EVP_MD* md_of(HashAlgorithm hash) {
    // Fetched once: an implicit fetch on every digest costs more than a short hash.
    static const EVP_MD* const mds[] = {
        EVP_MD_fetch(nullptr, "SHA1", nullptr),
        EVP_MD_fetch(nullptr, "SHA256", nullptr),
        EVP_MD_fetch(nullptr, "SHA384", nullptr),
        EVP_MD_fetch(nullptr, "SHA512", nullptr),
    };
    return mds[static_cast<std::size_t>(hash)];
}

const EVP_CIPHER* cipher_of(std::size_t key_len, bool cbc) {
    static const EVP_CIPHER* const ciphers[] = {
        EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr), EVP_CIPHER_fetch(nullptr, "AES-192-ECB", nullptr),
        EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr), EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr),
        EVP_CIPHER_fetch(nullptr, "AES-192-CBC", nullptr), EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr),
    };
    const std::size_t i = key_len == 16 ? 0 : key_len == 24 ? 1 : 2;
    return ciphers[i + (cbc ? 3 : 0)];
}

struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

bool valid_key(std::size_t n) { return n == 16 || n == 24 || n == 32; }

// Runs whole blocks through an initialised context, in pieces an int can count.
bool update_blocks(EVP_CIPHER_CTX* ctx, const base::Byte* in, base::Byte* out, std::size_t n) {
    constexpr std::size_t kStep = std::size_t{1} << 30;
    while (n) {
        const std::size_t take = std::min(n, kStep);
        int written = 0;
        if (EVP_DecryptUpdate(ctx, out, &written, in, static_cast<int>(take)) != 1 ||
            static_cast<std::size_t>(written) != take)
            return false;
        in += take;
        out += take;
        n -= take;
    }
    return true;
}

[[noreturn]] void library_failure() {
    // OpenSSL refusing a valid key or a digest of valid inputs leaves nothing sound to return.
    std::abort();
}

}  // namespace

SecretBytes digest(HashAlgorithm hash, std::initializer_list<base::ByteView> parts) {
    SecretBytes out(digest_size(hash));
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex2(ctx.get(), md_of(hash), nullptr) != 1) library_failure();
    for (auto p : parts)
        if (EVP_DigestUpdate(ctx.get(), p.data(), p.size()) != 1) library_failure();
    if (EVP_DigestFinal_ex(ctx.get(), out.data(), nullptr) != 1) library_failure();
    return out;
}

SecretBytes iterated_hash(HashAlgorithm hash, base::ByteView salt, base::ByteView password, std::uint32_t spin_count) {
    const std::size_t n = digest_size(hash);
    // [i as u32 LE][H]: each round hashes the whole buffer and writes H back in place.
    SecretBytes buf(4 + n);
    {
        SecretBytes h0 = digest(hash, {salt, password});
        std::memcpy(buf.data() + 4, h0.data(), n);
    }
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx) library_failure();
    const EVP_MD* md = md_of(hash);
    for (std::uint32_t i = 0; i < spin_count; ++i) {
        buf.data()[0] = static_cast<base::Byte>(i);
        buf.data()[1] = static_cast<base::Byte>(i >> 8);
        buf.data()[2] = static_cast<base::Byte>(i >> 16);
        buf.data()[3] = static_cast<base::Byte>(i >> 24);
        if (EVP_DigestInit_ex2(ctx.get(), md, nullptr) != 1 || EVP_DigestUpdate(ctx.get(), buf.data(), 4 + n) != 1 ||
            EVP_DigestFinal_ex(ctx.get(), buf.data() + 4, nullptr) != 1)
            library_failure();
    }
    return SecretBytes::copy_of(buf.view().subspan(4));
}

SecretBytes fit_to_length(base::ByteView bytes, std::size_t n) {
    SecretBytes out(n);
    const std::size_t keep = std::min(n, bytes.size());
    if (keep) std::memcpy(out.data(), bytes.data(), keep);
    std::memset(out.data() + keep, 0x36, n - keep);
    return out;
}

SecretBytes hmac_digest(HashAlgorithm hash, base::ByteView key, base::ByteView message) {
    SecretBytes out(digest_size(hash));
    unsigned int len = 0;
    // HMAC takes an int key length; keys here are digest-sized.
    if (key.size() > INT_MAX ||
        !HMAC(md_of(hash), key.data(), static_cast<int>(key.size()), message.data(), message.size(), out.data(), &len) ||
        len != out.size())
        library_failure();
    return out;
}

bool same_bytes(base::ByteView a, base::ByteView b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::expected<void, CryptoError> aes_ecb_decrypt_in_place(base::ByteView key, std::span<base::Byte> data) {
    if (!valid_key(key.size())) return std::unexpected(CryptoError::malformed("bad AES key length"));
    if (data.size() % 16 != 0) return std::unexpected(CryptoError::malformed("ciphertext is not whole AES blocks"));
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex2(ctx.get(), cipher_of(key.size(), false), key.data(), nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 || !update_blocks(ctx.get(), data.data(), data.data(), data.size()))
        library_failure();
    return {};
}

std::expected<CbcDecryptor, CryptoError> CbcDecryptor::create(base::ByteView key) {
    if (!valid_key(key.size())) return std::unexpected(CryptoError::malformed("bad AES key length"));
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) library_failure();
    CbcDecryptor d(ctx);
    if (EVP_DecryptInit_ex2(ctx, cipher_of(key.size(), true), key.data(), nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1)
        library_failure();
    return d;
}

CbcDecryptor::~CbcDecryptor() { EVP_CIPHER_CTX_free(ctx_); }

std::expected<void, CryptoError> CbcDecryptor::run(base::ByteView iv, base::ByteView in, std::span<base::Byte> out) {
    if (iv.size() != 16) return std::unexpected(CryptoError::malformed("bad AES key or IV length"));
    if (in.size() % 16 != 0) return std::unexpected(CryptoError::malformed("ciphertext is not whole AES blocks"));
    // A new IV keeps the key schedule.
    if (EVP_DecryptInit_ex2(ctx_, nullptr, nullptr, iv.data(), nullptr) != 1 ||
        !update_blocks(ctx_, in.data(), out.data(), in.size()))
        library_failure();
    return {};
}

std::expected<void, CryptoError> aes_cbc_decrypt_in_place(base::ByteView key, base::ByteView iv,
                                                          std::span<base::Byte> data) {
    auto d = CbcDecryptor::create(key);
    if (!d) return std::unexpected(std::move(d.error()));
    return d->run(iv, data, data);
}

}  // namespace pelkxl_crypto::detail
