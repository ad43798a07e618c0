#pragma once
// Writes password-protected OOXML files the way Office does: a compound file
// with the EncryptionInfo and EncryptedPackage streams, for standard
// encryption (AES-ECB, SHA-1) and agile encryption (AES-CBC segments, an XML
// descriptor, optional HMAC). Header only; links OpenSSL libcrypto and the
// compound-file writer. Salts and keys come from a seeded generator, so files
// are reproducible.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/cfb.hpp"
#include "base/utf8.hpp"

namespace test_support::encrypted {

using base::Byte;
using base::Bytes;
using base::ByteView;

inline void fail_if(bool bad) {
    if (bad) std::abort();
}

inline Bytes random_bytes(std::mt19937& rng, std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<Byte>(rng());
    return b;
}

inline void put_u16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<Byte>(v));
    out.push_back(static_cast<Byte>(v >> 8));
}
inline void put_u32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<Byte>(v >> (8 * i)));
}
inline void put_u64(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<Byte>(v >> (8 * i)));
}
inline void append(Bytes& out, ByteView b) { out.insert(out.end(), b.begin(), b.end()); }

inline Bytes utf16le(std::string_view text) {
    Bytes out;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = base::utf8::next(text, pos).value_or(0xFFFD);
        if (c > 0xFFFF) {
            c -= 0x10000;
            put_u16(out, static_cast<std::uint16_t>(0xD800 + (c >> 10)));
            put_u16(out, static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            put_u16(out, static_cast<std::uint16_t>(c));
        }
    }
    return out;
}

// "SHA1", "SHA256", "SHA384", "SHA512".
inline Bytes hash(std::string_view name, std::initializer_list<ByteView> parts) {
    const EVP_MD* md = EVP_get_digestbyname(std::string(name).c_str());
    fail_if(!md);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
    fail_if(EVP_DigestInit_ex(ctx, md, nullptr) != 1);
    for (auto p : parts) fail_if(EVP_DigestUpdate(ctx, p.data(), p.size()) != 1);
    fail_if(EVP_DigestFinal_ex(ctx, out.data(), nullptr) != 1);
    EVP_MD_CTX_free(ctx);
    return out;
}

inline Bytes le32(std::uint32_t v) {
    Bytes b;
    put_u32(b, v);
    return b;
}

inline Bytes spun_hash(std::string_view name, ByteView salt, ByteView password, std::uint32_t spins) {
    const Bytes h0 = hash(name, {salt, password});
    // [i as u32 LE][H], hashed in place with one context.
    Bytes buf(4 + h0.size());
    std::copy(h0.begin(), h0.end(), buf.begin() + 4);
    const EVP_MD* md = EVP_get_digestbyname(std::string(name).c_str());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (std::uint32_t i = 0; i < spins; ++i) {
        for (int k = 0; k < 4; ++k) buf[static_cast<std::size_t>(k)] = static_cast<Byte>(i >> (8 * k));
        fail_if(EVP_DigestInit_ex(ctx, md, nullptr) != 1 || EVP_DigestUpdate(ctx, buf.data(), buf.size()) != 1 ||
                EVP_DigestFinal_ex(ctx, buf.data() + 4, nullptr) != 1);
    }
    EVP_MD_CTX_free(ctx);
    return Bytes(buf.begin() + 4, buf.end());
}

inline Bytes fit(ByteView b, std::size_t n) {
    Bytes out(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(n, b.size())));
    out.resize(n, 0x36);
    return out;
}

inline Bytes zero_pad16(ByteView b) {
    Bytes out(b.begin(), b.end());
    out.resize((out.size() + 15) / 16 * 16, 0);
    return out;
}

// AES encryption of whole blocks, ECB when `iv` is empty, else CBC.
inline Bytes aes_encrypt(ByteView key, ByteView iv, ByteView data) {
    const EVP_CIPHER* c = nullptr;
    const bool cbc = !iv.empty();
    switch (key.size()) {
        case 16: c = cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb(); break;
        case 24: c = cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb(); break;
        default: c = cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb(); break;
    }
    fail_if(data.size() % 16 != 0);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    fail_if(EVP_EncryptInit_ex(ctx, c, nullptr, key.data(), cbc ? iv.data() : nullptr) != 1);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes out(data.size());
    int n = 0;
    if (!data.empty()) fail_if(EVP_EncryptUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size())) != 1);
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

inline std::string base64(ByteView b) {
    std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), b.data(), static_cast<int>(b.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// A compound file holding the two streams (under other names when asked).
inline Bytes compound(ByteView info, ByteView package, std::string_view info_name = "/EncryptionInfo",
                      std::string_view package_name = "/EncryptedPackage") {
    auto file = base::cfb::File::create(3, [] { return base::cfb::FileTime{0}; });
    fail_if(!file);
    for (auto [name, data] : {std::pair{info_name, info}, std::pair{package_name, package}}) {
        fail_if(!file->create_stream(name, base::cfb::CreateMode::FailIfExists));
        fail_if(!file->write_stream(name, data));
    }
    return file->take_bytes();
}

// ---- Standard encryption

struct Standard {
    std::string password = "Password1234_";
    std::uint32_t key_bits = 128;
    std::uint16_t major = 4;
    std::uint32_t seed = 1;
};

struct Streams {
    Bytes info;
    Bytes package;
    Bytes file() const { return compound(info, package); }
};

inline Bytes standard_key(const Standard& s, ByteView salt) {
    const Bytes hn = spun_hash("SHA1", salt, utf16le(s.password), 50'000);
    const Bytes hf = hash("SHA1", {hn, le32(0)});
    Bytes key;
    for (Byte pad : {Byte{0x36}, Byte{0x5C}}) {
        Bytes buf(64, pad);
        for (std::size_t i = 0; i < 20; ++i) buf[i] ^= hf[i];
        append(key, hash("SHA1", {buf}));
    }
    key.resize(s.key_bits / 8);
    return key;
}

// The header fields from Flags through the CSP name (HeaderSize bytes).
inline Bytes standard_header_body(std::uint32_t key_bits, std::string_view csp = "Microsoft Enhanced RSA and AES Cryptographic Provider") {
    Bytes h;
    put_u32(h, 0x24);                                        // Flags
    put_u32(h, 0);                                           // SizeExtra
    put_u32(h, 0x660E + (key_bits - 128) / 64);              // AlgID
    put_u32(h, 0x8004);                                      // AlgIDHash
    put_u32(h, key_bits);                                    // KeySize
    put_u32(h, 0x18);                                        // ProviderType
    put_u32(h, 0);                                           // Reserved1
    put_u32(h, 0);                                           // Reserved2
    append(h, utf16le(csp));
    put_u16(h, 0);
    return h;
}

// The whole stream pair; `plain` of any length.
inline Streams standard(const Standard& s, ByteView plain) {
    std::mt19937 rng(s.seed);
    const Bytes salt = random_bytes(rng, 16);
    const Bytes key = standard_key(s, salt);
    const Bytes verifier = random_bytes(rng, 16);
    Bytes verifier_hash = hash("SHA1", {verifier});
    verifier_hash.resize(32, 0);
    Streams out;
    const Bytes body = standard_header_body(s.key_bits);
    put_u16(out.info, s.major);
    put_u16(out.info, 2);
    put_u32(out.info, 0x24);
    put_u32(out.info, static_cast<std::uint32_t>(body.size()));
    append(out.info, body);
    put_u32(out.info, 16);
    append(out.info, salt);
    append(out.info, aes_encrypt(key, {}, verifier));
    put_u32(out.info, 20);
    append(out.info, aes_encrypt(key, {}, verifier_hash));
    put_u64(out.package, plain.size());
    append(out.package, aes_encrypt(key, {}, zero_pad16(plain)));
    return out;
}

// ---- Agile encryption

struct Agile {
    std::string password = "Password1234_";
    std::string hash = "SHA512";  // of both the key data and the password key
    std::uint32_t key_bits = 256;
    std::uint32_t spin_count = 1000;
    std::size_t salt_size = 16;
    bool integrity = true;
    std::uint32_t seed = 1;
};

inline std::string agile_cipher_attrs(std::string_view hash_name, std::uint32_t key_bits, ByteView salt) {
    const std::size_t hash_size = hash_name == "SHA1" ? 20 : hash_name == "SHA256" ? 32 : hash_name == "SHA384" ? 48 : 64;
    return "saltSize=\"" + std::to_string(salt.size()) + "\" blockSize=\"16\" keyBits=\"" + std::to_string(key_bits) +
           "\" hashSize=\"" + std::to_string(hash_size) +
           "\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"" + std::string(hash_name) +
           "\" saltValue=\"" + base64(salt) + "\"";
}

inline Bytes agile_info(std::string_view xml) {
    Bytes info{0x04, 0x00, 0x04, 0x00, 0x40, 0x00, 0x00, 0x00};
    append(info, base::as_bytes(xml));
    return info;
}

struct AgileStreams {
    std::string xml;  // the descriptor; info is agile_info(xml)
    Bytes package;
    Bytes info() const { return agile_info(xml); }
    Bytes file() const { return compound(info(), package); }
};

inline AgileStreams agile(const Agile& a, ByteView plain) {
    std::mt19937 rng(a.seed);
    const std::string& h = a.hash;
    const std::size_t key_len = a.key_bits / 8;
    const Bytes key_salt = random_bytes(rng, a.salt_size);
    const Bytes pw_salt = random_bytes(rng, a.salt_size);
    const Bytes secret = random_bytes(rng, key_len);
    const Bytes verifier_input = random_bytes(rng, a.salt_size);

    // Password key encryptor.
    const Bytes hn = spun_hash(h, pw_salt, utf16le(a.password), a.spin_count);
    const Bytes iv0 = fit(pw_salt, 16);
    const auto field = [&](std::initializer_list<Byte> block, ByteView value) {
        const Bytes k = fit(hash(h, {hn, Bytes(block)}), key_len);
        return aes_encrypt(k, iv0, zero_pad16(value));
    };
    const Bytes enc_input = field({0xFE, 0xA7, 0xD2, 0x76, 0x3B, 0x4B, 0x9E, 0x79}, verifier_input);
    const Bytes enc_value = field({0xD7, 0xAA, 0x0F, 0x6D, 0x30, 0x61, 0x34, 0x4E}, hash(h, {verifier_input}));
    const Bytes enc_key = field({0x14, 0x6E, 0x0B, 0xE7, 0xAB, 0xAC, 0xD0, 0xD6}, secret);

    // Package: 4,096-byte segments, IV from the key-data salt and the segment number.
    AgileStreams out;
    put_u64(out.package, plain.size());
    const Bytes padded = zero_pad16(plain);
    for (std::size_t at = 0, i = 0; at < padded.size(); at += 4096, ++i) {
        const std::size_t n = std::min<std::size_t>(4096, padded.size() - at);
        const Bytes iv = fit(hash(h, {key_salt, le32(static_cast<std::uint32_t>(i))}), 16);
        append(out.package, aes_encrypt(secret, iv, ByteView(padded).subspan(at, n)));
    }

    std::string integrity;
    if (a.integrity) {
        const Bytes hmac_key = random_bytes(rng, hash(h, {}).size());
        const EVP_MD* md = EVP_get_digestbyname(h.c_str());
        Bytes hmac_value(hmac_key.size());
        unsigned int len = 0;
        HMAC(md, hmac_key.data(), static_cast<int>(hmac_key.size()), out.package.data(), out.package.size(),
             hmac_value.data(), &len);
        const auto integrity_field = [&](std::initializer_list<Byte> block, ByteView value) {
            const Bytes iv = fit(hash(h, {key_salt, Bytes(block)}), 16);
            return aes_encrypt(secret, iv, zero_pad16(value));
        };
        integrity = "<dataIntegrity encryptedHmacKey=\"" +
                    base64(integrity_field({0x5F, 0xB2, 0xAD, 0x01, 0x0C, 0xB9, 0xE1, 0xF6}, hmac_key)) +
                    "\" encryptedHmacValue=\"" +
                    base64(integrity_field({0xA0, 0x67, 0x7F, 0x02, 0xB2, 0x2C, 0x84, 0x33}, hmac_value)) + "\"/>";
    }
    out.xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
              "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
              "xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\" "
              "xmlns:c=\"http://schemas.microsoft.com/office/2006/keyEncryptor/certificate\">"
              "<keyData " + agile_cipher_attrs(h, a.key_bits, key_salt) + "/>" + integrity +
              "<keyEncryptors><keyEncryptor uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
              "<p:encryptedKey spinCount=\"" + std::to_string(a.spin_count) + "\" " +
              agile_cipher_attrs(h, a.key_bits, pw_salt) + " encryptedVerifierHashInput=\"" + base64(enc_input) +
              "\" encryptedVerifierHashValue=\"" + base64(enc_value) + "\" encryptedKeyValue=\"" + base64(enc_key) +
              "\"/></keyEncryptor></keyEncryptors></encryption>";
    return out;
}

}  // namespace test_support::encrypted
