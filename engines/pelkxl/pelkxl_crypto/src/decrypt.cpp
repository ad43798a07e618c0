#include "pelkxl_crypto/decrypt.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/try.hpp"
#include "base/utf8.hpp"
#include "pelkxl_cfb/compound.hpp"
#include "pelkxl_crypto/header.hpp"
#include "primitives.hpp"

namespace pelkxl_crypto {
namespace {

using base::Byte;
using base::ByteView;

constexpr std::array<Byte, 8> kSignature{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::string_view kInfoPath = "/EncryptionInfo";
constexpr std::string_view kPackagePath = "/EncryptedPackage";

constexpr std::array<Byte, 8> kVerifierHashInputBlock{0xFE, 0xA7, 0xD2, 0x76, 0x3B, 0x4B, 0x9E, 0x79};
constexpr std::array<Byte, 8> kVerifierHashValueBlock{0xD7, 0xAA, 0x0F, 0x6D, 0x30, 0x61, 0x34, 0x4E};
constexpr std::array<Byte, 8> kKeyValueBlock{0x14, 0x6E, 0x0B, 0xE7, 0xAB, 0xAC, 0xD0, 0xD6};
constexpr std::array<Byte, 8> kHmacKeyBlock{0x5F, 0xB2, 0xAD, 0x01, 0x0C, 0xB9, 0xE1, 0xF6};
constexpr std::array<Byte, 8> kHmacValueBlock{0xA0, 0x67, 0x7F, 0x02, 0xB2, 0x2C, 0x84, 0x33};

constexpr std::size_t kSegment = 4096;
constexpr std::uint64_t kStandardLimit = std::uint64_t{512} << 20;
constexpr std::uint32_t kStandardSpins = 50'000;

std::unexpected<CryptoError> malformed(std::string_view text) { return std::unexpected(CryptoError::malformed(text)); }

std::uint16_t u16_at(ByteView b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }

std::uint64_t u64_at(ByteView b, std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

std::array<Byte, 4> u32_le(std::uint32_t v) {
    return {static_cast<Byte>(v), static_cast<Byte>(v >> 8), static_cast<Byte>(v >> 16), static_cast<Byte>(v >> 24)};
}

std::uint64_t round_up_16(std::uint64_t n) { return n + ((16 - n % 16) % 16); }

struct Streams {
    base::Bytes info;
    base::Bytes package;
};

std::expected<Streams, CryptoError> open_container(ByteView bytes) {
    if (bytes.size() < kSignature.size() || !std::equal(kSignature.begin(), kSignature.end(), bytes.begin()))
        return std::unexpected(CryptoError::not_encrypted());
    auto list = pelkxl_cfb::compound::list_streams(bytes);
    if (!list) return malformed("CFB container does not parse");
    bool has_info = false;
    bool has_package = false;
    for (const auto& s : *list) {
        has_info = has_info || s.path == kInfoPath;
        has_package = has_package || s.path == kPackagePath;
    }
    if (!has_info || !has_package) return std::unexpected(CryptoError::not_encrypted());
    auto info = pelkxl_cfb::compound::read_stream(bytes, kInfoPath);
    if (!info) return malformed("CFB stream does not read");
    auto package = pelkxl_cfb::compound::read_stream(bytes, kPackagePath);
    if (!package) return malformed("CFB stream does not read");
    return Streams{std::move(*info), std::move(*package)};
}

// ---- Agile

std::expected<base::Bytes, CryptoError> decrypt_agile(const base::Bytes& info, base::Bytes package,
                                                      std::string_view password) {
    auto descriptor = read_agile_descriptor(base::as_text(ByteView(info).subspan(8)));
    if (!descriptor) return std::unexpected(std::move(descriptor.error()));
    const KeyParams& key_data = descriptor->key_data;
    const PasswordKey& pk = descriptor->password_key;
    const KeyParams& e = pk.params;

    const std::uint64_t len = package.size();
    if (len < 8) return malformed("EncryptedPackage is shorter than its size header");
    const std::uint64_t stream_size = u64_at(package, 0);
    if (stream_size > len - 8) return malformed("EncryptedPackage declares more bytes than it holds");
    const std::uint64_t s16 = round_up_16(stream_size);
    if (s16 > len - 8) return malformed("EncryptedPackage is not padded to whole AES blocks");

    const SecretBytes pw = password_to_utf16le(password);
    const SecretBytes hn = detail::iterated_hash(e.hash, e.salt, pw.view(), pk.spin_count);
    const SecretBytes iv0 = detail::fit_to_length(e.salt, 16);
    const auto decrypt_key_field = [&](ByteView block, ByteView ciphertext,
                                       std::size_t n) -> std::expected<SecretBytes, CryptoError> {
        const SecretBytes k = detail::fit_to_length(detail::digest(e.hash, {hn.view(), block}).view(), e.key_bits / 8);
        SecretBytes field = SecretBytes::copy_of(ciphertext);
        PELK_TRY(detail::aes_cbc_decrypt_in_place(k.view(), iv0.view(), field.span()));
        if (field.size() < n) return malformed("encrypted key field is shorter than its declared size");
        field.shrink(n);
        return field;
    };
    auto vin = decrypt_key_field(kVerifierHashInputBlock, pk.encrypted_verifier_hash_input, e.salt.size());
    if (!vin) return std::unexpected(std::move(vin.error()));
    auto vhash = decrypt_key_field(kVerifierHashValueBlock, pk.encrypted_verifier_hash_value, digest_size(e.hash));
    if (!vhash) return std::unexpected(std::move(vhash.error()));
    if (!detail::same_bytes(detail::digest(e.hash, {vin->view()}).view(), vhash->view()))
        return std::unexpected(CryptoError::wrong_password());

    auto secret_key = decrypt_key_field(kKeyValueBlock, pk.encrypted_key_value, key_data.key_bits / 8);
    if (!secret_key) return std::unexpected(std::move(secret_key.error()));
    auto decryptor = detail::CbcDecryptor::create(secret_key->view());
    if (!decryptor) return std::unexpected(std::move(decryptor.error()));

    if (descriptor->data_integrity) {
        const std::size_t n = digest_size(key_data.hash);
        const auto decrypt_integrity_field = [&](ByteView block,
                                                 ByteView ciphertext) -> std::expected<SecretBytes, CryptoError> {
            const SecretBytes iv = detail::fit_to_length(detail::digest(key_data.hash, {key_data.salt, block}).view(), 16);
            SecretBytes field = SecretBytes::copy_of(ciphertext);
            PELK_TRY(decryptor->run(iv.view(), field.view(), field.span()));
            if (field.size() < n) return malformed("dataIntegrity field is shorter than hashSize");
            field.shrink(n);
            return field;
        };
        auto hk = decrypt_integrity_field(kHmacKeyBlock, descriptor->data_integrity->encrypted_hmac_key);
        if (!hk) return std::unexpected(std::move(hk.error()));
        auto hv = decrypt_integrity_field(kHmacValueBlock, descriptor->data_integrity->encrypted_hmac_value);
        if (!hv) return std::unexpected(std::move(hv.error()));
        if (!detail::same_bytes(detail::hmac_digest(key_data.hash, hk->view(), package).view(), hv->view()))
            return std::unexpected(CryptoError::integrity_check_failed());
    }

    // The stream's own buffer becomes the output: each segment is decrypted
    // in place and moved 8 bytes forward while it is still in cache.
    for (std::uint64_t at = 0, i = 0; at < s16; at += kSegment, ++i) {
        if (i > 0xFFFF'FFFFu) return malformed("EncryptedPackage has too many segments");
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kSegment, s16 - at));
        const auto index = u32_le(static_cast<std::uint32_t>(i));
        const SecretBytes iv = detail::fit_to_length(detail::digest(key_data.hash, {key_data.salt, index}).view(), 16);
        const std::span<Byte> segment = std::span(package).subspan(static_cast<std::size_t>(8 + at), n);
        PELK_TRY(decryptor->run(iv.view(), segment, segment));
        std::memmove(package.data() + at, segment.data(), n);
    }
    package.resize(static_cast<std::size_t>(stream_size));
    return package;
}

// ---- Standard

SecretBytes standard_key(const StandardHeader& h, std::string_view password) {
    const SecretBytes pw = password_to_utf16le(password);
    const SecretBytes hn = detail::iterated_hash(HashAlgorithm::Sha1, h.salt, pw.view(), kStandardSpins);
    const std::array<Byte, 4> block0{};
    const SecretBytes hf = detail::digest(HashAlgorithm::Sha1, {hn.view(), block0});
    const std::size_t k = h.key_bits / 8;
    SecretBytes key(k);
    const auto derive = [&](Byte pad, std::size_t at, std::size_t count) {
        SecretBytes buf(64);
        std::memset(buf.data(), pad, buf.size());
        for (std::size_t i = 0; i < hf.size(); ++i) buf.data()[i] ^= hf.data()[i];
        const SecretBytes x = detail::digest(HashAlgorithm::Sha1, {buf.view()});
        std::memcpy(key.data() + at, x.data(), count);
    };
    derive(0x36, 0, std::min<std::size_t>(k, 20));
    if (k > 20) derive(0x5C, 20, k - 20);
    return key;
}

std::expected<base::Bytes, CryptoError> decrypt_standard(const base::Bytes& info, base::Bytes package,
                                                         std::string_view password) {
    auto header = parse_standard_header(info);
    if (!header) return std::unexpected(std::move(header.error()));

    const std::uint64_t len = package.size();
    if (len < 8) return malformed("EncryptedPackage is shorter than its size header");
    const std::uint64_t stream_size = u64_at(package, 0);
    if (stream_size > kStandardLimit) return malformed("Standard package exceeds the 512 MiB limit");
    const std::uint64_t c = len - 8;
    const std::uint64_t s16 = round_up_16(stream_size);
    if (c % 16 != 0 || c < s16) return malformed("Standard package ciphertext is truncated or not whole AES blocks");
    if (c > s16 + (stream_size % 16 == 0 ? 16 : 0)) return malformed("Standard package has excess ciphertext");

    const SecretBytes key = standard_key(*header, password);
    SecretBytes verifier(48);
    std::memcpy(verifier.data(), header->encrypted_verifier.data(), 16);
    std::memcpy(verifier.data() + 16, header->encrypted_verifier_hash.data(), 32);
    PELK_TRY(detail::aes_ecb_decrypt_in_place(key.view(), verifier.span()));
    const SecretBytes check = detail::digest(HashAlgorithm::Sha1, {verifier.view().subspan(0, 16)});
    if (!detail::same_bytes(check.view(), verifier.view().subspan(16, 20)))
        return std::unexpected(CryptoError::wrong_password());

    // The stream's own buffer becomes the output.
    std::memmove(package.data(), package.data() + 8, static_cast<std::size_t>(c));
    package.resize(static_cast<std::size_t>(c));
    PELK_TRY(detail::aes_ecb_decrypt_in_place(key.view(), package));
    package.resize(static_cast<std::size_t>(stream_size));
    return package;
}

}  // namespace

SecretBytes password_to_utf16le(std::string_view password) {
    SecretBytes out(2 * password.size());
    std::size_t n = 0;
    const auto put = [&](char32_t unit) {
        out.data()[n++] = static_cast<Byte>(unit);
        out.data()[n++] = static_cast<Byte>(unit >> 8);
    };
    for (std::size_t pos = 0; pos < password.size();) {
        const char32_t c = base::utf8::next(password, pos).value_or(0xFFFD);
        if (c > 0xFFFF) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    out.shrink(n);
    return out;
}

std::expected<base::Bytes, CryptoError> decrypt(ByteView bytes, std::string_view password) {
    auto streams = open_container(bytes);
    if (!streams) return std::unexpected(std::move(streams.error()));
    const base::Bytes& info = streams->info;
    if (info.size() < 4) return malformed("EncryptionInfo is shorter than its version header");
    const std::uint16_t major = u16_at(info, 0);
    const std::uint16_t minor = u16_at(info, 2);
    if (major >= 2 && major <= 4 && minor == 2) return decrypt_standard(info, std::move(streams->package), password);
    if (info.size() < 8) return malformed("EncryptionInfo is shorter than its version header");
    if (major == 4 && minor == 4) return decrypt_agile(info, std::move(streams->package), password);
    if ((major == 3 || major == 4) && minor == 3)
        return std::unexpected(CryptoError::unsupported("ECMA-376 extensible encryption"));
    return std::unexpected(CryptoError::unsupported_version(major, minor));
}

}  // namespace pelkxl_crypto
