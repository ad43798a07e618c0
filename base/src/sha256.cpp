#include "base/sha256.hpp"

#include <openssl/evp.h>

#include <cstdlib>

namespace base {

struct Sha256::Ctx {
    EVP_MD_CTX* ctx = nullptr;
    Ctx() {
        ctx = EVP_MD_CTX_new();
        if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) std::abort();
    }
    ~Ctx() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(ByteView data) {
    if (!data.empty()) EVP_DigestUpdate(ctx_->ctx, data.data(), data.size());
}

Sha256Digest Sha256::finish() {
    Sha256Digest d{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_->ctx, d.data(), &len);
    EVP_DigestInit_ex(ctx_->ctx, EVP_sha256(), nullptr);
    return d;
}

Sha256Digest sha256(ByteView data) {
    Sha256Digest d{};
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), d.data(), &len, EVP_sha256(), nullptr);
    return d;
}

std::string to_hex(ByteView data) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.resize(data.size() * 2);
    for (std::size_t i = 0; i < data.size(); ++i) {
        out[2 * i] = kHex[data[i] >> 4];
        out[2 * i + 1] = kHex[data[i] & 0xF];
    }
    return out;
}

}  // namespace base
