#pragma once
// Descriptions of an encryption: the fixed header of standard encryption, the
// attribute readers and cipher parameters of the agile XML descriptor, and the
// descriptor walk itself.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.hpp"
#include "base/xml_pull.hpp"
#include "pelkxl_crypto/error.hpp"

namespace pelkxl_crypto {

using error::CryptoError;

enum class HashAlgorithm : std::uint8_t { Sha1, Sha256, Sha384, Sha512 };

// 20, 32, 48 or 64.
std::size_t digest_size(HashAlgorithm hash);
// "SHA1", "SHA256", "SHA384" or "SHA512", exactly; anything else is none.
std::optional<HashAlgorithm> hash_algorithm_from_name(std::string_view name);

struct StandardHeader {
    std::array<base::Byte, 16> salt{};
    std::array<base::Byte, 16> encrypted_verifier{};
    std::array<base::Byte, 32> encrypted_verifier_hash{};
    std::uint32_t key_bits = 0;  // 128, 192 or 256
};

// The whole EncryptionInfo stream of a standard-encrypted file.
std::expected<StandardHeader, CryptoError> parse_standard_header(base::ByteView info);

// One attribute: the local part of its name and its decoded value.
struct AttributeValue {
    std::string name;
    std::string value;
};
using AttributeList = std::vector<AttributeValue>;

// The attributes of one start or empty-element tag, in document order.
std::expected<AttributeList, CryptoError> read_attributes(const base::xml_pull::Event& element);
// Required attributes (the first of that local name).
std::expected<base::Bytes, CryptoError> base64_attribute(const AttributeList& list, std::string_view name);
std::expected<std::uint64_t, CryptoError> size_attribute(const AttributeList& list, std::string_view name);
std::expected<std::string_view, CryptoError> hash_attribute(const AttributeList& list);

struct KeyParams {
    base::Bytes salt;  // at least one byte
    std::uint32_t key_bits = 0;
    HashAlgorithm hash = HashAlgorithm::Sha1;
};

std::expected<KeyParams, CryptoError> read_key_params(const AttributeList& list);

// Agile encryption: the password key encryptor and the integrity fields.
struct PasswordKey {
    KeyParams params;
    std::uint32_t spin_count = 0;  // at most kMaxSpinCount
    base::Bytes encrypted_verifier_hash_input;
    base::Bytes encrypted_verifier_hash_value;
    base::Bytes encrypted_key_value;
};

struct DataIntegrity {
    base::Bytes encrypted_hmac_key;
    base::Bytes encrypted_hmac_value;
};

struct AgileDescriptor {
    KeyParams key_data;
    PasswordKey password_key;
    std::optional<DataIntegrity> data_integrity;
};

inline constexpr std::uint32_t kMaxSpinCount = 10'000'000;
inline constexpr std::string_view kPasswordKeyEncryptorUri =
    "http://schemas.microsoft.com/office/2006/keyEncryptor/password";

// The XML descriptor (EncryptionInfo from byte 8).
std::expected<AgileDescriptor, CryptoError> read_agile_descriptor(std::string_view xml);

}  // namespace pelkxl_crypto
