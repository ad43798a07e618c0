#include "pelkxl_crypto/header.hpp"

#include <array>

#include "base/numtext.hpp"
#include "base/utf8.hpp"
#include "base64.hpp"

namespace pelkxl_crypto {
namespace {

namespace xp = base::xml_pull;

std::uint16_t u16_at(base::ByteView b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t u32_at(base::ByteView b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

constexpr std::uint32_t kCryptoApi = 0x04;
constexpr std::uint32_t kDocProps = 0x08;
constexpr std::uint32_t kExternal = 0x10;
constexpr std::uint32_t kAes = 0x20;

constexpr std::uint32_t kAlgAes128 = 0x660E;
constexpr std::uint32_t kAlgAes256 = 0x6610;
constexpr std::uint32_t kAlgSha1 = 0x8004;

// The CSP name: UTF-16 units from offset 44 up to (not including) `end`.
bool valid_csp_name(base::ByteView info, std::size_t end) {
    for (std::size_t at = 44; at < end; at += 2) {
        const std::uint16_t u = u16_at(info, at);
        if (u == 0) return false;
        if (u >= 0xDC00 && u <= 0xDFFF) return false;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (at + 2 >= end) return false;
            const std::uint16_t low = u16_at(info, at + 2);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            at += 2;
        }
    }
    return true;
}

const AttributeValue* find(const AttributeList& list, std::string_view name) {
    for (const auto& a : list)
        if (a.name == name) return &a;
    return nullptr;
}

std::expected<const AttributeValue*, CryptoError> required(const AttributeList& list, std::string_view name) {
    const AttributeValue* a = find(list, name);
    if (!a) return std::unexpected(CryptoError::malformed("EncryptionInfo element misses a required attribute"));
    return a;
}

// White space (Unicode) trimmed from both ends.
std::string_view trim(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        const std::size_t n = base::utf8::white_space_at(s, b);
        if (!n) break;
        b += n;
    }
    std::size_t e = s.size();
    while (e > b) {
        // Step back to the start of the last character.
        std::size_t c = e - 1;
        while (c > b && (static_cast<unsigned char>(s[c]) & 0xC0) == 0x80) --c;
        const std::size_t n = base::utf8::white_space_at(s, c);
        if (n != e - c) break;
        e = c;
    }
    return s.substr(b, e - b);
}

}  // namespace

std::size_t digest_size(HashAlgorithm hash) {
    constexpr std::array<std::size_t, 4> sizes{20, 32, 48, 64};
    return sizes[static_cast<std::size_t>(hash)];
}

std::optional<HashAlgorithm> hash_algorithm_from_name(std::string_view name) {
    if (name == "SHA1") return HashAlgorithm::Sha1;
    if (name == "SHA256") return HashAlgorithm::Sha256;
    if (name == "SHA384") return HashAlgorithm::Sha384;
    if (name == "SHA512") return HashAlgorithm::Sha512;
    return std::nullopt;
}

std::expected<StandardHeader, CryptoError> parse_standard_header(base::ByteView info) {
    const std::size_t n = info.size();
    const auto malformed = [](std::string_view text) { return std::unexpected(CryptoError::malformed(text)); };
    constexpr std::string_view kTruncated = "truncated Standard EncryptionInfo";
    if (n < 4) return malformed("invalid Standard encryption version");
    const std::uint16_t major = u16_at(info, 0);
    const std::uint16_t minor = u16_at(info, 2);
    if (major < 2 || major > 4 || minor != 2) return malformed("invalid Standard encryption version");
    if (n < 8) return malformed(kTruncated);
    const std::uint32_t flags = u32_at(info, 4);
    if (flags & kExternal) return std::unexpected(CryptoError::unsupported("external encryption provider"));
    if (n < 12) return malformed(kTruncated);
    const std::uint32_t header_size = u32_at(info, 8);
    if (header_size < 34 || header_size > 65'536) return malformed("invalid Standard encryption header size");
    if (n - 12 < header_size) return malformed("truncated Standard encryption header");
    const std::uint32_t header_flags = u32_at(info, 12);
    constexpr std::uint32_t kChecked = kCryptoApi | kDocProps | kExternal | kAes;
    if ((flags & kChecked) != (header_flags & kChecked)) return malformed("inconsistent Standard encryption flags");
    if ((flags & (kCryptoApi | kDocProps | kAes)) != (kCryptoApi | kAes))
        return std::unexpected(
            CryptoError::unsupported("Standard encryption requires AES/CryptoAPI without document properties"));
    if (u32_at(info, 16) != 0) return malformed("Standard encryption SizeExtra is not zero");
    const std::uint32_t alg = u32_at(info, 20);
    if (alg < kAlgAes128 || alg > kAlgAes256)
        return std::unexpected(CryptoError::unsupported("Standard encryption requires AES-128, AES-192 or AES-256"));
    if (u32_at(info, 24) != kAlgSha1)
        return std::unexpected(CryptoError::unsupported("Standard encryption requires SHA-1"));
    const std::uint32_t key_size = u32_at(info, 28);
    if (key_size != 128 + 64 * (alg - kAlgAes128)) return malformed("Standard AES algorithm and key size disagree");
    const std::size_t header_end = 12 + std::size_t{header_size};
    if (header_size % 2 != 0 || u16_at(info, header_end - 2) != 0)
        return malformed("Standard CSP name is not null-terminated UTF-16");
    if (!valid_csp_name(info, header_end - 2)) return malformed("invalid Standard CSP name");
    const std::size_t v = n - header_end;
    const std::size_t at = header_end;
    if (v < 4) return malformed(kTruncated);
    if (u32_at(info, at) != 16) return malformed("Standard verifier salt size is not 16");
    if (v < 40) return malformed(kTruncated);
    if (u32_at(info, at + 36) != 20) return malformed("Standard verifier hash size is not 20");
    if (v < 72) return malformed(kTruncated);
    if (v > 72) return malformed("trailing Standard EncryptionInfo bytes");
    StandardHeader h;
    std::copy_n(info.begin() + static_cast<std::ptrdiff_t>(at + 4), 16, h.salt.begin());
    std::copy_n(info.begin() + static_cast<std::ptrdiff_t>(at + 20), 16, h.encrypted_verifier.begin());
    std::copy_n(info.begin() + static_cast<std::ptrdiff_t>(at + 40), 32, h.encrypted_verifier_hash.begin());
    h.key_bits = key_size;
    return h;
}

std::expected<AttributeList, CryptoError> read_attributes(const xp::Event& element) {
    AttributeList list;
    auto attrs = element.attributes(true);
    std::expected<xp::Attribute, xp::Error> a;
    while (attrs.next(a)) {
        if (!a) return std::unexpected(CryptoError::malformed("EncryptionInfo has a malformed attribute"));
        auto value = xp::unescape(a->raw_value);
        if (!value) return std::unexpected(CryptoError::malformed("EncryptionInfo has a malformed attribute value"));
        list.push_back({std::string(a->local_name()), std::move(*value)});
    }
    return list;
}

std::expected<base::Bytes, CryptoError> base64_attribute(const AttributeList& list, std::string_view name) {
    auto a = required(list, name);
    if (!a) return std::unexpected(std::move(a.error()));
    auto bytes = detail::decode_base64((*a)->value);
    if (!bytes) return std::unexpected(CryptoError::malformed("EncryptionInfo has invalid base64"));
    return std::move(*bytes);
}

std::expected<std::uint64_t, CryptoError> size_attribute(const AttributeList& list, std::string_view name) {
    auto a = required(list, name);
    if (!a) return std::unexpected(std::move(a.error()));
    const std::string_view text = trim((*a)->value);
    // An optional '+' and decimal digits; a '-' is refused for unsigned values.
    auto value = base::numtext::parse_u64(text);
    if (!value) return std::unexpected(CryptoError::malformed("EncryptionInfo has a non-numeric size attribute"));
    return *value;
}

std::expected<std::string_view, CryptoError> hash_attribute(const AttributeList& list) {
    auto a = required(list, "hashAlgorithm");
    if (!a) return std::unexpected(std::move(a.error()));
    return std::string_view((*a)->value);
}

std::expected<KeyParams, CryptoError> read_key_params(const AttributeList& list) {
    const auto malformed = [](std::string_view text) { return std::unexpected(CryptoError::malformed(text)); };
    auto cipher = required(list, "cipherAlgorithm");
    if (!cipher) return std::unexpected(std::move(cipher.error()));
    if ((*cipher)->value != "AES") return std::unexpected(CryptoError::unsupported_cipher((*cipher)->value));
    auto chaining = required(list, "cipherChaining");
    if (!chaining) return std::unexpected(std::move(chaining.error()));
    if ((*chaining)->value != "ChainingModeCBC") return std::unexpected(CryptoError::unsupported_chaining((*chaining)->value));
    auto hash_name = hash_attribute(list);
    if (!hash_name) return std::unexpected(std::move(hash_name.error()));
    const auto hash = hash_algorithm_from_name(*hash_name);
    if (!hash) return std::unexpected(CryptoError::unsupported_hash(*hash_name));
    auto block_size = size_attribute(list, "blockSize");
    if (!block_size) return std::unexpected(std::move(block_size.error()));
    if (*block_size != 16) return malformed("AES blockSize is not 16");
    auto key_bits = size_attribute(list, "keyBits");
    if (!key_bits) return std::unexpected(std::move(key_bits.error()));
    if (*key_bits != 128 && *key_bits != 192 && *key_bits != 256) return malformed("AES keyBits is not 128, 192 or 256");
    auto hash_size = size_attribute(list, "hashSize");
    if (!hash_size) return std::unexpected(std::move(hash_size.error()));
    if (*hash_size != digest_size(*hash)) return malformed("hashSize does not match hashAlgorithm");
    auto salt = base64_attribute(list, "saltValue");
    if (!salt) return std::unexpected(std::move(salt.error()));
    if (salt->empty()) return malformed("saltSize does not match saltValue");
    auto salt_size = size_attribute(list, "saltSize");
    if (!salt_size) return std::unexpected(std::move(salt_size.error()));
    if (*salt_size != salt->size()) return malformed("saltSize does not match saltValue");
    return KeyParams{std::move(*salt), static_cast<std::uint32_t>(*key_bits), *hash};
}

std::expected<AgileDescriptor, CryptoError> read_agile_descriptor(std::string_view xml) {
    const auto malformed = [](std::string_view text) { return std::unexpected(CryptoError::malformed(text)); };
    constexpr std::string_view kRepeats = "EncryptionInfo repeats an element";
    xp::Reader reader(xml);
    bool encryption_seen = false;
    std::optional<KeyParams> key_data;
    std::optional<PasswordKey> password_key;
    std::optional<DataIntegrity> data_integrity;
    std::optional<std::string> encryptor_uri;
    bool other_encryptor_seen = false;
    for (;;) {
        auto ev = reader.next();
        if (!ev) return malformed("EncryptionInfo XML is not well formed");
        if (ev->kind == xp::EventKind::Eof) break;
        if (ev->kind == xp::EventKind::End) {
            if (ev->local_name() == "keyEncryptor") encryptor_uri.reset();
            continue;
        }
        if (ev->kind != xp::EventKind::Start && ev->kind != xp::EventKind::Empty) continue;
        const std::string_view name = ev->local_name();
        if (name == "encryption") {
            encryption_seen = true;
        } else if (name == "keyData") {
            auto attrs = read_attributes(*ev);
            if (!attrs) return std::unexpected(std::move(attrs.error()));
            auto params = read_key_params(*attrs);
            if (!params) return std::unexpected(std::move(params.error()));
            if (key_data) return malformed(kRepeats);
            key_data = std::move(*params);
        } else if (name == "keyEncryptor") {
            auto attrs = read_attributes(*ev);
            if (!attrs) return std::unexpected(std::move(attrs.error()));
            auto uri = required(*attrs, "uri");
            if (!uri) return std::unexpected(std::move(uri.error()));
            if ((*uri)->value != kPasswordKeyEncryptorUri) other_encryptor_seen = true;
            encryptor_uri = (*uri)->value;
        } else if (name == "encryptedKey") {
            if (encryptor_uri != kPasswordKeyEncryptorUri) continue;
            auto attrs = read_attributes(*ev);
            if (!attrs) return std::unexpected(std::move(attrs.error()));
            auto params = read_key_params(*attrs);
            if (!params) return std::unexpected(std::move(params.error()));
            auto spins = size_attribute(*attrs, "spinCount");
            if (!spins) return std::unexpected(std::move(spins.error()));
            if (*spins > kMaxSpinCount) return malformed("spinCount exceeds 10,000,000");
            auto hash_input = base64_attribute(*attrs, "encryptedVerifierHashInput");
            if (!hash_input) return std::unexpected(std::move(hash_input.error()));
            auto hash_value = base64_attribute(*attrs, "encryptedVerifierHashValue");
            if (!hash_value) return std::unexpected(std::move(hash_value.error()));
            auto key_value = base64_attribute(*attrs, "encryptedKeyValue");
            if (!key_value) return std::unexpected(std::move(key_value.error()));
            if (password_key) return malformed(kRepeats);
            password_key = PasswordKey{std::move(*params), static_cast<std::uint32_t>(*spins), std::move(*hash_input),
                                       std::move(*hash_value), std::move(*key_value)};
        } else if (name == "dataIntegrity") {
            auto attrs = read_attributes(*ev);
            if (!attrs) return std::unexpected(std::move(attrs.error()));
            auto hmac_key = base64_attribute(*attrs, "encryptedHmacKey");
            if (!hmac_key) return std::unexpected(std::move(hmac_key.error()));
            auto hmac_value = base64_attribute(*attrs, "encryptedHmacValue");
            if (!hmac_value) return std::unexpected(std::move(hmac_value.error()));
            if (data_integrity) return malformed(kRepeats);
            data_integrity = DataIntegrity{std::move(*hmac_key), std::move(*hmac_value)};
        }
    }
    if (!encryption_seen) return malformed("EncryptionInfo has no encryption element");
    if (!key_data) return malformed("EncryptionInfo has no keyData");
    if (!password_key) {
        if (other_encryptor_seen)
            return std::unexpected(CryptoError::unsupported("no password key encryptor (certificate only)"));
        return malformed("EncryptionInfo has no password key encryptor");
    }
    return AgileDescriptor{std::move(*key_data), std::move(*password_key), std::move(data_integrity)};
}

}  // namespace pelkxl_crypto
