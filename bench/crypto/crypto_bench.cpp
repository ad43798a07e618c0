// Decrypting a 100 MB agile package, beside a plain OpenSSL AES-256-CBC pass
// over the same ciphertext; and a key derivation of 100,000 SHA-512 spins,
// beside 100,000 plain SHA-512 digests of 68 bytes. Compare the pairs' times.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdlib>

#include "pelkxl_cfb/compound.hpp"
#include "pelkxl_crypto/decrypt.hpp"
#include "test_support/encrypted_package.hpp"

namespace enc = test_support::encrypted;
using base::Bytes;

namespace {

constexpr std::size_t kPackage = 100u << 20;

const Bytes& package_file(bool integrity) {
    static const auto make = [](bool with) {
        Bytes plain(kPackage);
        for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<base::Byte>(i * 2654435761u >> 24);
        return enc::agile({.password = "bench", .spin_count = 1, .integrity = with}, plain).file();
    };
    static const Bytes plain_file = make(false);
    static const Bytes hmac_file = make(true);
    return integrity ? hmac_file : plain_file;
}

void BM_DecryptAgile100MB(benchmark::State& state) {
    const Bytes& file = package_file(state.range(0) != 0);
    for (auto _ : state) {
        auto r = pelkxl_crypto::decrypt(file, "bench");
        if (!r || r->size() != kPackage) std::abort();
        benchmark::DoNotOptimize(r->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackage));
}
BENCHMARK(BM_DecryptAgile100MB)->Arg(0)->Arg(1)->ArgName("hmac")->Unit(benchmark::kMillisecond);

// Reference: one AES-256-CBC pass over 100 MB into a new buffer.
void BM_PlainAes256Cbc100MB(benchmark::State& state) {
    const Bytes key(32, 7), iv(16, 9);
    const Bytes& file = package_file(false);
    const base::ByteView cipher = base::ByteView(file).subspan(0, kPackage);
    for (auto _ : state) {
        Bytes out(kPackage);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int n = 0;
        if (EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) != 1) std::abort();
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        if (EVP_DecryptUpdate(ctx, out.data(), &n, cipher.data(), static_cast<int>(cipher.size())) != 1) std::abort();
        EVP_CIPHER_CTX_free(ctx);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackage));
}
BENCHMARK(BM_PlainAes256Cbc100MB)->Unit(benchmark::kMillisecond);

// For comparison: reading the package stream out of the compound file.
void BM_ReadPackageStream100MB(benchmark::State& state) {
    const Bytes& file = package_file(false);
    for (auto _ : state) {
        auto r = pelkxl_cfb::compound::read_stream(file, "/EncryptedPackage");
        if (!r) std::abort();
        benchmark::DoNotOptimize(r->data());
    }
}
BENCHMARK(BM_ReadPackageStream100MB)->Unit(benchmark::kMillisecond);

// A whole decrypt of a tiny package whose password key spins 100,000 times.
void BM_KeyDerivationSha512x100k(benchmark::State& state) {
    static const Bytes file =
        enc::agile({.password = "bench", .hash = "SHA512", .spin_count = 100'000, .integrity = false}, Bytes(16, 1)).file();
    for (auto _ : state) {
        auto r = pelkxl_crypto::decrypt(file, "bench");
        if (!r) std::abort();
        benchmark::DoNotOptimize(r->data());
    }
}
BENCHMARK(BM_KeyDerivationSha512x100k)->Unit(benchmark::kMillisecond);

// Reference: 100,000 plain SHA-512 digests of 68 bytes.
void BM_PlainSha512x100k(benchmark::State& state) {
    unsigned char buf[68] = {};
    for (auto _ : state) {
        for (int i = 0; i < 100'000; ++i) SHA512(buf, sizeof buf, buf + 4);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_PlainSha512x100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
