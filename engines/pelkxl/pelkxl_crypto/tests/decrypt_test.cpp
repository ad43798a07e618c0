#include "pelkxl_crypto/decrypt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pelkxl_crypto/header.hpp"
#include "test_support/encrypted_package.hpp"

namespace {

namespace enc = test_support::encrypted;
using base::Byte;
using base::Bytes;
using pelkxl_crypto::decrypt;
using pelkxl_crypto::error::CryptoErrorKind;
using Kind = CryptoErrorKind;

Bytes plain_bytes(std::size_t n, unsigned seed = 3) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<Byte>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return b;
}

std::string replace_first(std::string s, std::string_view from, std::string_view to) {
    const auto at = s.find(from);
    if (at == std::string::npos) ADD_FAILURE() << "no " << from;
    else s.replace(at, from.size(), to);
    return s;
}

void set_u32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<Byte>(v >> (8 * i));
}
void set_u64(Bytes& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<Byte>(v >> (8 * i));
}

// Generated once: the standard key derivation always spins 50,000 times.
const enc::Streams& standard_128() {
    static const enc::Streams s = enc::standard({}, plain_bytes(100));
    return s;
}
const enc::AgileStreams& agile_512() {
    static const enc::AgileStreams s = enc::agile({.spin_count = 10}, plain_bytes(5000));
    return s;
}
constexpr std::string_view kPassword = "Password1234_";

void expect_error(const Bytes& file, Kind kind, std::string_view detail, std::string_view password = kPassword) {
    auto r = decrypt(file, password);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, kind) << r.error().to_string();
    EXPECT_EQ(r.error().detail, detail) << r.error().to_string();
}

TEST(Decrypt, StandardRoundTripsEachKeySize) {
    for (std::uint32_t bits : {128u, 192u, 256u}) {
        for (std::uint16_t major : {std::uint16_t{2}, std::uint16_t{4}}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, version " << major);
            const Bytes plain = plain_bytes(1000 + bits);
            const auto s = enc::standard({.key_bits = bits, .major = major}, plain);
            auto r = decrypt(s.file(), kPassword);
            ASSERT_TRUE(r.has_value()) << r.error().to_string();
            EXPECT_EQ(*r, plain);
            expect_error(s.file(), Kind::WrongPassword, "", "password1234_");
        }
    }
}

TEST(Decrypt, AgileRoundTripsEachHashAndKeySize) {
    struct Case {
        const char* hash;
        std::uint32_t bits;
        bool integrity;
        std::size_t size;
    };
    const Case cases[] = {
        {"SHA1", 128, true, 4097},  {"SHA1", 256, false, 0},    {"SHA256", 192, true, 4096},
        {"SHA256", 256, false, 17}, {"SHA384", 128, false, 16}, {"SHA384", 256, true, 9000},
        {"SHA512", 192, true, 1},   {"SHA512", 256, true, 8192},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hash << " " << c.bits << " integrity " << c.integrity << " size " << c.size);
        const Bytes plain = plain_bytes(c.size);
        const auto a = enc::agile({.hash = c.hash, .key_bits = c.bits, .spin_count = 3, .integrity = c.integrity}, plain);
        auto r = decrypt(a.file(), kPassword);
        ASSERT_TRUE(r.has_value()) << r.error().to_string();
        EXPECT_EQ(*r, plain);
        expect_error(a.file(), Kind::WrongPassword, "", "Password1234");
    }
}

TEST(Decrypt, SecondSegmentUsesBlockNumberOne) {
    // 4,097 bytes: segments of 4,096 and 16 bytes. Swapping the two segments'
    // IVs would garble the second; its last plain byte must come back.
    const Bytes plain = plain_bytes(4097, 9);
    const auto a = enc::agile({.spin_count = 0, .integrity = false}, plain);
    ASSERT_EQ(a.package.size(), 8u + 4096 + 16);
    auto r = decrypt(a.file(), kPassword);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(*r, plain);
}

TEST(Decrypt, SpinCountBounds) {
    // 0 derives from H0 alone.
    const Bytes plain = plain_bytes(40);
    const auto a = enc::agile({.hash = "SHA1", .key_bits = 128, .spin_count = 0}, plain);
    auto r = decrypt(a.file(), kPassword);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(*r, plain);
    // The cap itself is accepted, one more is refused (the descriptor alone
    // decides; ten million rounds take seconds and belong in the benchmark).
    const auto capped = pelkxl_crypto::read_agile_descriptor(replace_first(a.xml, "spinCount=\"0\"", "spinCount=\"10000000\""));
    ASSERT_TRUE(capped.has_value()) << capped.error().to_string();
    EXPECT_EQ(capped->password_key.spin_count, 10'000'000u);
    const auto over = pelkxl_crypto::read_agile_descriptor(replace_first(a.xml, "spinCount=\"0\"", "spinCount=\" 10000001 \""));
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().detail, "spinCount exceeds 10,000,000");
}

TEST(Decrypt, PasswordsBeyondTheBasicPlane) {
    const auto units = pelkxl_crypto::password_to_utf16le("a\xF0\x9F\x98\x80\xC3\xA9");
    const Bytes expected{0x61, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0xE9, 0x00};
    EXPECT_EQ(Bytes(units.view().begin(), units.view().end()), expected);
    EXPECT_EQ(units.capacity(), 14u);  // twice the text's bytes

    const Bytes plain = plain_bytes(33);
    const std::string pw = "p\xF0\x9F\x98\x80w";
    const auto a = enc::agile({.password = pw, .spin_count = 2}, plain);
    auto r = decrypt(a.file(), pw);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(*r, plain);
    // The empty password is derived and verified like any other.
    expect_error(a.file(), Kind::WrongPassword, "", "");
}

TEST(Decrypt, StandardExtraBlockRule) {
    const Bytes plain = plain_bytes(32);
    auto s = enc::standard({.seed = 5}, plain);
    // One whole extra block after a block-aligned package is tolerated.
    Bytes extra = s.package;
    extra.insert(extra.end(), 16, 0xAB);
    auto r = decrypt(enc::compound(s.info, extra), kPassword);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(*r, plain);
    // Not after an unaligned one: 33 plain bytes in 64 ciphertext bytes.
    Bytes unaligned = extra;
    unaligned.insert(unaligned.end(), 16, 0xAB);
    set_u64(unaligned, 0, 33);
    expect_error(enc::compound(s.info, unaligned), Kind::Malformed, "Standard package has excess ciphertext");
    // Exactly 512 MiB passes the size rule (and fails the next one here).
    Bytes big = s.package;
    set_u64(big, 0, std::uint64_t{512} << 20);
    expect_error(enc::compound(s.info, big), Kind::Malformed,
                 "Standard package ciphertext is truncated or not whole AES blocks");
}

TEST(Decrypt, EmptyPackageAfterVerification) {
    const auto a = enc::agile({.spin_count = 1}, {});
    auto r = decrypt(a.file(), kPassword);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_TRUE(r->empty());
    const auto s = enc::standard({}, {});
    auto rs = decrypt(s.file(), kPassword);
    ASSERT_TRUE(rs.has_value()) << rs.error().to_string();
    EXPECT_TRUE(rs->empty());
}

TEST(Decrypt, NotEncryptedInputs) {
    const auto& s = standard_128();
    const std::vector<Bytes> inputs{
        {},
        Bytes{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A},
        base::to_bytes("PK\x03\x04 a zip package"),
        enc::compound(s.info, s.package, "/EncryptionInfo", "/Workbook"),
        enc::compound(s.info, s.package, "/encryptioninfo", "/EncryptedPackage"),
    };
    for (const auto& in : inputs) {
        auto r = decrypt(in, kPassword);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, Kind::NotEncrypted);
        EXPECT_EQ(r.error().to_string(), "input is not an encrypted OOXML container");
    }
}

// Every text an input can reach through decrypt, each from one fault.
TEST(Decrypt, EachRefusalText) {
    const auto& s = standard_128();
    const auto& a = agile_512();
    // Offsets in the standard info: HeaderSize at 8, the verifier region after it.
    const std::size_t hs = 12 + 140;
    const auto std_info = [&](auto edit) {
        Bytes info = s.info;
        edit(info);
        return enc::compound(info, s.package);
    };
    const auto std_package = [&](auto edit) {
        Bytes p = s.package;
        edit(p);
        return enc::compound(s.info, p);
    };
    const auto xml = [&](std::string_view from, std::string_view to) {
        return enc::compound(enc::agile_info(replace_first(a.xml, from, to)), a.package);
    };
    const auto agile_package = [&](auto edit) {
        Bytes p = a.package;
        edit(p);
        return enc::compound(a.info(), p);
    };
    const auto info_bytes = [&](Bytes info) { return enc::compound(info, a.package); };
    const std::string key_data_open = "<keyData ";
    struct Case {
        Bytes file;
        Kind kind;
        std::string detail;
    };
    Bytes bad_cfb(4096, 0);
    std::memcpy(bad_cfb.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    const std::vector<Case> cases{
        {bad_cfb, Kind::Malformed, "CFB container does not parse"},
        {info_bytes({0x04, 0x00, 0x04}), Kind::Malformed, "EncryptionInfo is shorter than its version header"},
        {info_bytes({0x04, 0x00, 0x04, 0x00, 0x40, 0x00, 0x00}), Kind::Malformed,
         "EncryptionInfo is shorter than its version header"},
        {info_bytes({0x03, 0x00, 0x02, 0x00, 0x24, 0x00}), Kind::Malformed, "truncated Standard EncryptionInfo"},
        {info_bytes({0x04, 0x00, 0x03, 0x00, 0x40, 0x00, 0x00, 0x00}), Kind::Unsupported, "ECMA-376 extensible encryption"},
        {info_bytes({0x03, 0x00, 0x03, 0x00, 0x40, 0x00, 0x00, 0x00}), Kind::Unsupported, "ECMA-376 extensible encryption"},
        {info_bytes({0x01, 0x00, 0x02, 0x00, 0x40, 0x00, 0x00, 0x00}), Kind::Unsupported, "EncryptionInfo version 1.2"},
        // Agile descriptor.
        {xml("</keyEncryptors>", "</keyEncryptor>"), Kind::Malformed, "EncryptionInfo XML is not well formed"},
        {xml("<keyEncryptors>", "<keyEncryptors>" + std::string(a.xml.substr(a.xml.find("<keyData "),
                                                                           a.xml.find("/>", a.xml.find("<keyData ")) + 2 -
                                                                               a.xml.find("<keyData ")))),
         Kind::Malformed, "EncryptionInfo repeats an element"},
        {xml("spinCount=\"10\"", "spinCount=\"10000001\""), Kind::Malformed, "spinCount exceeds 10,000,000"},
        {xml("<encryption ", "<encryptions "), Kind::Malformed, "EncryptionInfo XML is not well formed"},
        {enc::compound(enc::agile_info(replace_first(replace_first(a.xml, "<encryption ", "<encryptions "),
                                                     "</encryption>", "</encryptions>")),
                       a.package),
         Kind::Malformed, "EncryptionInfo has no encryption element"},
        {xml("<keyData ", "<keyDatum "), Kind::Malformed, "EncryptionInfo has no keyData"},
        {xml("<p:encryptedKey ", "<p:encryptedKeys "), Kind::Malformed, "EncryptionInfo has no password key encryptor"},
        {xml("keyEncryptor/password\">", "keyEncryptor/certificate\">"), Kind::Unsupported,
         "no password key encryptor (certificate only)"},
        // Attribute readers and cipher parameters.
        {xml("<keyData saltSize=\"16\" blockSize=\"16\" ", "<keyData saltSize=\"16\" "), Kind::Malformed,
         "EncryptionInfo element misses a required attribute"},
        {xml("<keyData ", "<keyData keyBits=\"256\" "), Kind::Malformed, "EncryptionInfo has a malformed attribute"},
        {xml("<keyData ", "<keyData keyBits "), Kind::Malformed, "EncryptionInfo has a malformed attribute"},
        {xml("<keyData ", "<keyData x=\"&bogus;\" "), Kind::Malformed, "EncryptionInfo has a malformed attribute value"},
        {xml("<keyData ", "<keyData x=\"&#0;\" "), Kind::Malformed, "EncryptionInfo has a malformed attribute value"},
        {xml("==\"/>", "\"/>"), Kind::Malformed, "EncryptionInfo has invalid base64"},
        {xml("keyBits=\"256\"", "keyBits=\"256.0\""), Kind::Malformed, "EncryptionInfo has a non-numeric size attribute"},
        {xml("keyBits=\"256\"", "keyBits=\"-256\""), Kind::Malformed, "EncryptionInfo has a non-numeric size attribute"},
        {xml("blockSize=\"16\"", "blockSize=\"32\""), Kind::Malformed, "AES blockSize is not 16"},
        {xml("keyBits=\"256\"", "keyBits=\"512\""), Kind::Malformed, "AES keyBits is not 128, 192 or 256"},
        {xml("hashSize=\"64\"", "hashSize=\"20\""), Kind::Malformed, "hashSize does not match hashAlgorithm"},
        {xml("saltSize=\"16\"", "saltSize=\"15\""), Kind::Malformed, "saltSize does not match saltValue"},
        {xml("cipherAlgorithm=\"AES\"", "cipherAlgorithm=\"aes\""), Kind::Unsupported, "cipher algorithm aes"},
        {xml("ChainingModeCBC", "ChainingModeCFB"), Kind::Unsupported, "cipher chaining ChainingModeCFB"},
        {xml("hashAlgorithm=\"SHA512\"", "hashAlgorithm=\"SHA-256\""), Kind::Unsupported, "hash algorithm SHA-256"},
        // Agile package and keys.
        {agile_package([](Bytes& p) { p.resize(7); }), Kind::Malformed, "EncryptedPackage is shorter than its size header"},
        {agile_package([](Bytes& p) { set_u64(p, 0, p.size() - 7); }), Kind::Malformed,
         "EncryptedPackage declares more bytes than it holds"},
        {agile_package([](Bytes& p) { p.resize(8 + 5000); }), Kind::Malformed,
         "EncryptedPackage is not padded to whole AES blocks"},
        {xml("encryptedVerifierHashInput=\"", "encryptedVerifierHashInput=\"\" x=\""), Kind::Malformed,
         "encrypted key field is shorter than its declared size"},
        {xml("encryptedKeyValue=\"", "encryptedKeyValue=\"AAAA\" x=\""), Kind::Malformed,
         "ciphertext is not whole AES blocks"},
        {xml("encryptedHmacKey=\"", "encryptedHmacKey=\"\" x=\""), Kind::Malformed,
         "dataIntegrity field is shorter than hashSize"},
        // Standard package.
        {std_package([](Bytes& p) { set_u64(p, 0, (std::uint64_t{512} << 20) + 1); }), Kind::Malformed,
         "Standard package exceeds the 512 MiB limit"},
        {std_package([](Bytes& p) { p.pop_back(); }), Kind::Malformed,
         "Standard package ciphertext is truncated or not whole AES blocks"},
        {std_package([](Bytes& p) { p.resize(p.size() - 16); }), Kind::Malformed,
         "Standard package ciphertext is truncated or not whole AES blocks"},
        {std_package([](Bytes& p) { p.insert(p.end(), 16, 0); }), Kind::Malformed, "Standard package has excess ciphertext"},
        {std_package([](Bytes& p) { p.resize(7); }), Kind::Malformed, "EncryptedPackage is shorter than its size header"},
        // Standard header, in the order of its checks.
        {std_info([](Bytes& i) { i.resize(7); }), Kind::Malformed, "truncated Standard EncryptionInfo"},
        {std_info([](Bytes& i) { set_u32(i, 4, 0x34); }), Kind::Unsupported, "external encryption provider"},
        {std_info([](Bytes& i) { i.resize(11); }), Kind::Malformed, "truncated Standard EncryptionInfo"},
        {std_info([](Bytes& i) { set_u32(i, 8, 33); }), Kind::Malformed, "invalid Standard encryption header size"},
        {std_info([](Bytes& i) { set_u32(i, 8, 65'537); }), Kind::Malformed, "invalid Standard encryption header size"},
        {std_info([](Bytes& i) { set_u32(i, 8, 65'536); }), Kind::Malformed, "truncated Standard encryption header"},
        {std_info([](Bytes& i) { set_u32(i, 12, 0x04); }), Kind::Malformed, "inconsistent Standard encryption flags"},
        {std_info([](Bytes& i) { set_u32(i, 4, 0x2C), set_u32(i, 12, 0x2C); }), Kind::Unsupported,
         "Standard encryption requires AES/CryptoAPI without document properties"},
        {std_info([](Bytes& i) { set_u32(i, 16, 4); }), Kind::Malformed, "Standard encryption SizeExtra is not zero"},
        {std_info([](Bytes& i) { set_u32(i, 20, 0x6801); }), Kind::Unsupported,
         "Standard encryption requires AES-128, AES-192 or AES-256"},
        {std_info([](Bytes& i) { set_u32(i, 24, 0x8003); }), Kind::Unsupported, "Standard encryption requires SHA-1"},
        {std_info([](Bytes& i) { set_u32(i, 28, 0); }), Kind::Malformed, "Standard AES algorithm and key size disagree"},
        {std_info([](Bytes& i) { set_u32(i, 8, 139); }), Kind::Malformed, "Standard CSP name is not null-terminated UTF-16"},
        {std_info([](Bytes& i) { i[hs - 2] = 'x'; }), Kind::Malformed, "Standard CSP name is not null-terminated UTF-16"},
        {std_info([](Bytes& i) { i[50] = 0, i[51] = 0; }), Kind::Malformed, "invalid Standard CSP name"},
        {std_info([](Bytes& i) { i[50] = 0x00, i[51] = 0xD8; }), Kind::Malformed, "invalid Standard CSP name"},
        {std_info([](Bytes& i) { i[50] = 0x00, i[51] = 0xDC; }), Kind::Malformed, "invalid Standard CSP name"},
        {std_info([&](Bytes& i) { i.resize(hs + 3); }), Kind::Malformed, "truncated Standard EncryptionInfo"},
        {std_info([&](Bytes& i) { set_u32(i, hs, 20), i.resize(hs + 4); }), Kind::Malformed,
         "Standard verifier salt size is not 16"},
        {std_info([&](Bytes& i) { i.resize(hs + 39); }), Kind::Malformed, "truncated Standard EncryptionInfo"},
        {std_info([&](Bytes& i) { set_u32(i, hs + 36, 32); }), Kind::Malformed, "Standard verifier hash size is not 20"},
        {std_info([&](Bytes& i) { i.resize(hs + 71); }), Kind::Malformed, "truncated Standard EncryptionInfo"},
        {std_info([&](Bytes& i) { i.push_back(0); }), Kind::Malformed, "trailing Standard EncryptionInfo bytes"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i << ": " << cases[i].detail);
        expect_error(cases[i].file, cases[i].kind, cases[i].detail);
    }
}

TEST(Decrypt, StreamThatDoesNotRead) {
    // The package's directory entry claims more bytes than its sector chain holds.
    const auto& a = agile_512();
    Bytes file = a.file();
    const Bytes name = enc::utf16le("EncryptedPackage");
    const auto at = std::search(file.begin(), file.end(), name.begin(), name.end());
    ASSERT_NE(at, file.end());
    set_u64(file, static_cast<std::size_t>(at - file.begin()) + 120, 1'000'000);
    expect_error(file, Kind::Malformed, "CFB stream does not read");
}

TEST(Decrypt, VerdictOrder) {
    const auto& a = agile_512();
    const auto& s = standard_128();
    // A structural fault comes before the password.
    expect_error(enc::compound(enc::agile_info(replace_first(a.xml, "blockSize=\"16\"", "blockSize=\"8\"")), a.package),
                 Kind::Malformed, "AES blockSize is not 16", "wrong");
    Bytes short_package = s.package;
    short_package.pop_back();
    expect_error(enc::compound(s.info, short_package), Kind::Malformed,
                 "Standard package ciphertext is truncated or not whole AES blocks", "wrong");
    // The password comes before the integrity value, which comes before decryption.
    Bytes damaged = a.package;
    damaged[20] ^= 1;
    expect_error(enc::compound(a.info(), damaged), Kind::WrongPassword, "", "wrong");
    expect_error(enc::compound(a.info(), damaged), Kind::IntegrityCheckFailed, "");
    // Bytes after the padded package are not decrypted but are covered by the HMAC.
    Bytes tail = a.package;
    tail.push_back(0);
    expect_error(enc::compound(a.info(), tail), Kind::IntegrityCheckFailed, "");
    const auto plain_only = enc::agile({.spin_count = 1, .integrity = false}, plain_bytes(50));
    Bytes tail2 = plain_only.package;
    tail2.insert(tail2.end(), {1, 2, 3});
    auto r = decrypt(enc::compound(plain_only.info(), tail2), kPassword);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(*r, plain_bytes(50));
}

TEST(Decrypt, DescriptorElementPlacement) {
    const auto& a = agile_512();
    // Prefixed names are recognised; an encryptedKey outside a keyEncryptor is passed over.
    const std::string prefixed = replace_first(replace_first(a.xml, "<keyData ", "<q:keyData "), "<encryption ", "<e:encryption ");
    auto r = decrypt(enc::compound(enc::agile_info(replace_first(prefixed, "</encryption>", "</e:encryption>")), a.package),
                     kPassword);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(*r, plain_bytes(5000));

    const auto key_start = a.xml.find("<p:encryptedKey ");
    const auto key_end = a.xml.find("/>", key_start) + 2;
    const std::string key = a.xml.substr(key_start, key_end - key_start);
    std::string outside = a.xml;
    outside.erase(key_start, key.size());
    outside = replace_first(outside, "</keyEncryptors>", "</keyEncryptors>" + key);
    expect_error(enc::compound(enc::agile_info(outside), a.package), Kind::Malformed,
                 "EncryptionInfo has no password key encryptor");
    // A second password encryptedKey repeats; a certificate one beside it does not count.
    expect_error(enc::compound(enc::agile_info(replace_first(a.xml, "</keyEncryptor>", key + "</keyEncryptor>")), a.package),
                 Kind::Malformed, "EncryptionInfo repeats an element");
    const std::string cert = "<keyEncryptor uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/certificate\">" +
                             key + "</keyEncryptor>";
    auto with_cert = decrypt(
        enc::compound(enc::agile_info(replace_first(a.xml, "<keyEncryptors>", "<keyEncryptors>" + cert)), a.package),
        kPassword);
    ASSERT_TRUE(with_cert.has_value()) << with_cert.error().to_string();
    // A descriptor that ends with elements still open is read to its end.
    const std::string open_end = a.xml.substr(0, a.xml.find("</keyEncryptor>"));
    auto unclosed = decrypt(enc::compound(enc::agile_info(open_end), a.package), kPassword);
    ASSERT_TRUE(unclosed.has_value()) << unclosed.error().to_string();
    // A byte-order mark before the descriptor is skipped.
    auto bom = decrypt(enc::compound(enc::agile_info("\xEF\xBB\xBF" + a.xml), a.package), kPassword);
    ASSERT_TRUE(bom.has_value()) << bom.error().to_string();
}

TEST(Decrypt, ErrorTexts) {
    using pelkxl_crypto::error::CryptoError;
    EXPECT_EQ(CryptoError::malformed("Standard encryption SizeExtra is not zero").to_string(),
              "malformed encrypted container: Standard encryption SizeExtra is not zero");
    EXPECT_EQ(CryptoError::unsupported_version(1, 2).to_string(), "unsupported encryption: EncryptionInfo version 1.2");
    EXPECT_EQ(CryptoError::unsupported("no password key encryptor (certificate only)").to_string(),
              "unsupported encryption: no password key encryptor (certificate only)");
    EXPECT_EQ(CryptoError::wrong_password().to_string(), "wrong password");
    EXPECT_EQ(CryptoError::integrity_check_failed().to_string(), "encrypted package failed its data integrity check");
}

}  // namespace
