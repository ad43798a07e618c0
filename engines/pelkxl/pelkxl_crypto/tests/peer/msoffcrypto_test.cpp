// python3-msoffcrypto-tool decrypts the files the test writer makes to the
// same package as decrypt does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/zip.hpp"
#include "files.hpp"
#include "pelkxl_crypto/decrypt.hpp"
#include "test_support/encrypted_package.hpp"

namespace {

namespace enc = test_support::encrypted;
namespace fs = std::filesystem;
using base::Bytes;

bool have_tool() { return std::system("command -v msoffcrypto-tool >/dev/null 2>&1") == 0; }

using peer_files::read_file;
using peer_files::write_file;

// The tool checks that what it decrypted is a ZIP archive: a stored entry
// of `n` bytes makes a package of any size wanted.
Bytes plain_bytes(std::size_t n) {
    Bytes data(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<base::Byte>((i * 7919) >> 3);
    base::zip::Writer w;
    EXPECT_TRUE(w.add({.name = "xl/workbook.xml", .method = base::zip::Method::Stored}, data).has_value());
    EXPECT_TRUE(w.finish().has_value());
    return w.take_bytes();
}

class MsOffCrypto : public testing::Test {
protected:
    void SetUp() override {
        if (!have_tool()) GTEST_SKIP() << "msoffcrypto-tool is not installed";
        char tmpl[] = "/tmp/pelkxl_crypto_peerXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    // Decrypts with both and checks they agree with the plain bytes.
    void agree(const Bytes& file, const Bytes& plain, const std::string& password, const std::string& name) {
        const fs::path in = dir_ / (name + ".enc");
        const fs::path out = dir_ / (name + ".out");
        write_file(in, file);
        const std::string cmd = "msoffcrypto-tool -p '" + password + "' '" + in.string() + "' '" + out.string() + "' 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const Bytes theirs = read_file(out);
        auto ours = pelkxl_crypto::decrypt(file, password);
        ASSERT_TRUE(ours.has_value()) << ours.error().to_string();
        EXPECT_EQ(*ours, theirs);
        EXPECT_EQ(*ours, plain);
    }
    fs::path dir_;
};

TEST_F(MsOffCrypto, StandardFiles) {
    for (std::uint32_t bits : {128u, 192u, 256u}) {
        SCOPED_TRACE(bits);
        const Bytes plain = plain_bytes(5000 + bits);
        const auto s = enc::standard({.password = "Secret-1", .key_bits = bits, .seed = bits}, plain);
        agree(s.file(), plain, "Secret-1", "standard" + std::to_string(bits));
    }
}

TEST_F(MsOffCrypto, AgileFiles) {
    for (const char* hash : {"SHA1", "SHA256", "SHA384", "SHA512"}) {
        for (std::uint32_t bits : {128u, 192u, 256u}) {
            for (bool integrity : {false, true}) {
                SCOPED_TRACE(testing::Message() << hash << " " << bits << " " << integrity);
                const Bytes plain = plain_bytes(4097 + bits);
                const auto a = enc::agile(
                    {.password = "p4ss", .hash = hash, .key_bits = bits, .spin_count = 100, .integrity = integrity}, plain);
                // The tool refuses files without a dataIntegrity element, agile
                // AES-192, and keys longer than a SHA-1 digest (it does not pad
                // the derived key with 0x36); those only meet the plain bytes.
                const bool tool_reads = integrity && bits != 192 && !(bits == 256 && std::string_view(hash) == "SHA1");
                if (tool_reads) {
                    agree(a.file(), plain, "p4ss", std::string(hash) + std::to_string(bits) + (integrity ? "i" : ""));
                } else {
                    auto ours = pelkxl_crypto::decrypt(a.file(), "p4ss");
                    ASSERT_TRUE(ours.has_value()) << ours.error().to_string();
                    EXPECT_EQ(*ours, plain);
                }
            }
        }
    }
}

}  // namespace
