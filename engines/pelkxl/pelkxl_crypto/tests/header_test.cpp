#include "pelkxl_crypto/header.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_support/encrypted_package.hpp"

namespace {

namespace enc = test_support::encrypted;
namespace xp = base::xml_pull;
using base::Bytes;
using pelkxl_crypto::error::CryptoErrorKind;

// A minimal standard info: version, Flags, HeaderSize, header body, verifier region.
Bytes standard_info(std::uint16_t major, std::uint16_t minor, std::uint32_t flags, std::uint32_t header_flags,
                    std::string_view csp) {
    Bytes body = enc::standard_header_body(256, csp);
    for (int i = 0; i < 4; ++i) body[static_cast<std::size_t>(i)] = static_cast<base::Byte>(header_flags >> (8 * i));
    Bytes info;
    enc::put_u16(info, major);
    enc::put_u16(info, minor);
    enc::put_u32(info, flags);
    enc::put_u32(info, static_cast<std::uint32_t>(body.size()));
    enc::append(info, body);
    enc::put_u32(info, 16);
    info.resize(info.size() + 32, 0x11);
    enc::put_u32(info, 20);
    info.resize(info.size() + 32, 0x22);
    return info;
}

TEST(StandardHeader, AcceptedForms) {
    // Empty CSP name (HeaderSize 34); flag bits outside the checked ones make no difference.
    for (std::uint32_t extra : {0u, 0x01u, 0x02u, 0x40u, 0x80000000u}) {
        auto h = pelkxl_crypto::parse_standard_header(standard_info(3, 2, 0x24 | extra, 0x24, ""));
        ASSERT_TRUE(h.has_value()) << h.error().to_string();
        EXPECT_EQ(h->key_bits, 256u);
        EXPECT_EQ(h->salt[0], 0x11);
        EXPECT_EQ(h->encrypted_verifier_hash[31], 0x22);
    }
    auto surrogate = pelkxl_crypto::parse_standard_header(standard_info(2, 2, 0x24, 0x24, "CSP \xF0\x9F\x98\x80"));
    EXPECT_TRUE(surrogate.has_value());
    for (auto [major, minor] : {std::pair{1, 2}, std::pair{5, 2}, std::pair{4, 4}}) {
        auto bad = pelkxl_crypto::parse_standard_header(standard_info(static_cast<std::uint16_t>(major),
                                                                      static_cast<std::uint16_t>(minor), 0x24, 0x24, ""));
        ASSERT_FALSE(bad.has_value());
        EXPECT_EQ(bad.error().detail, "invalid Standard encryption version");
    }
}

pelkxl_crypto::AttributeList attributes(std::string_view tag) {
    xp::Reader reader(tag);
    auto ev = reader.next();
    EXPECT_TRUE(ev.has_value());
    auto list = pelkxl_crypto::read_attributes(*ev);
    EXPECT_TRUE(list.has_value()) << list.error().to_string();
    return list.value_or(pelkxl_crypto::AttributeList{});
}

TEST(KeyParams, AttributeForms) {
    const std::string common =
        "cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA256\" blockSize=\"16\" "
        "hashSize=\"32\" saltSize=\"16\" ";
    // Spaces and '+' around a size; a salt over several lines; a prefixed attribute; entities decoded.
    auto p = pelkxl_crypto::read_key_params(
        attributes("<k " + common + "keyBits=\" +192\t\" x:saltValue=\"AAECAwQF\r\n BgcICQoL&#x0A;DA0ODw==\"/>"));
    ASSERT_TRUE(p.has_value()) << p.error().to_string();
    EXPECT_EQ(p->key_bits, 192u);
    EXPECT_EQ(p->hash, pelkxl_crypto::HashAlgorithm::Sha256);
    ASSERT_EQ(p->salt.size(), 16u);
    EXPECT_EQ(p->salt[15], 15);

    struct Case {
        std::string attrs;
        CryptoErrorKind kind;
        std::string detail;
    };
    const Case cases[] = {
        // blockSize is read before keyBits.
        {"cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA1\" keyBits=\"7\"",
         CryptoErrorKind::Malformed, "EncryptionInfo element misses a required attribute"},
        {common + "keyBits=\"128\" saltValue=\"AAECAwQFBgcICQoLDA0ODw\"", CryptoErrorKind::Malformed,
         "EncryptionInfo has invalid base64"},
        {common + "keyBits=\"128\" saltValue=\"AAECAwQFBgcICQoLDA0ODx==\"", CryptoErrorKind::Malformed,
         "EncryptionInfo has invalid base64"},
        {common + "keyBits=\"128\" saltValue=\"\"", CryptoErrorKind::Malformed, "saltSize does not match saltValue"},
        {common + "keyBits=\"18446744073709551616\" saltValue=\"AA==\"", CryptoErrorKind::Malformed,
         "EncryptionInfo has a non-numeric size attribute"},
        {common + "keyBits=\"\" saltValue=\"AA==\"", CryptoErrorKind::Malformed,
         "EncryptionInfo has a non-numeric size attribute"},
        {common + "keyBits=\" + \" saltValue=\"AA==\"", CryptoErrorKind::Malformed,
         "EncryptionInfo has a non-numeric size attribute"},
        {common + "keyBits=\"++128\" saltValue=\"AA==\"", CryptoErrorKind::Malformed,
         "EncryptionInfo has a non-numeric size attribute"},
        {"cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"sha1\"", CryptoErrorKind::Unsupported,
         "hash algorithm sha1"},
        {"cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"MD5\"", CryptoErrorKind::Unsupported,
         "hash algorithm MD5"},
        {"cipherAlgorithm=\"DES\"", CryptoErrorKind::Unsupported, "cipher algorithm DES"},
        {"cipherChaining=\"ChainingModeCBC\"", CryptoErrorKind::Malformed, "EncryptionInfo element misses a required attribute"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attrs);
        auto r = pelkxl_crypto::read_key_params(attributes("<k " + c.attrs + "/>"));
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, c.kind);
        EXPECT_EQ(r.error().detail, c.detail);
    }
}

}  // namespace
