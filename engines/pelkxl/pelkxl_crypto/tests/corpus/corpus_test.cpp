// Encrypted workbooks of the outside corpus are read through to the password
// check: a wrong password is WrongPassword, never Malformed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "pelkxl_crypto/decrypt.hpp"

namespace {

namespace fs = std::filesystem;
using pelkxl_crypto::error::CryptoErrorKind;

const fs::path kFolder = fs::path(PELK_SOURCE_ROOT) / ".." / "shared" / "corpus" / "spreadsheets-mixed";

TEST(Corpus, EncryptedWorkbooksRefuseAWrongPassword) {
    if (!fs::is_directory(kFolder)) GTEST_SKIP() << "corpus not present: " << kFolder;
    for (const char* name : {"pass_protected.xlsx", "pass_protected.xlsb"}) {
        SCOPED_TRACE(name);
        std::ifstream in(kFolder / name, std::ios::binary);
        ASSERT_TRUE(in) << "missing " << name;
        const base::Bytes bytes(std::istreambuf_iterator<char>(in), {});
        auto r = pelkxl_crypto::decrypt(bytes, "not the password");
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, CryptoErrorKind::WrongPassword) << r.error().to_string();
    }
    // Plain workbooks, legacy and zipped, are not encrypted containers.
    for (const char* name : {"any_sheets.xls", "any_sheets.xlsx"}) {
        SCOPED_TRACE(name);
        std::ifstream in(kFolder / name, std::ios::binary);
        const base::Bytes bytes(std::istreambuf_iterator<char>(in), {});
        auto r = pelkxl_crypto::decrypt(bytes, "x");
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, CryptoErrorKind::NotEncrypted) << r.error().to_string();
    }
}

}  // namespace
