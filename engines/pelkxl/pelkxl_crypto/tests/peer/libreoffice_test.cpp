// LibreOffice opens the files the test writer makes with their password and
// reads the same workbook as from the plain package; decrypt gives back that
// package exactly.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "files.hpp"
#include "pelkxl_crypto/decrypt.hpp"
#include "test_support/encrypted_package.hpp"

namespace {

namespace enc = test_support::encrypted;
namespace fs = std::filesystem;
using base::Bytes;
using pelkxl_crypto::error::CryptoErrorKind;

using peer_files::read_file;
using peer_files::write_file;

bool have_libreoffice() {
    return std::system("command -v soffice >/dev/null 2>&1 && /usr/bin/python3 -c 'import uno' >/dev/null 2>&1") == 0;
}

TEST(LibreOffice, OpensGeneratedEncryptedWorkbooks) {
    if (!have_libreoffice()) GTEST_SKIP() << "LibreOffice or its Python bridge is not installed";
    char tmpl[] = "/tmp/pelkxl_crypto_loXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    const std::string profile = (dir / "profile").string();
    const std::string script = fs::absolute("tests/peer/open_with_password.py").string();
    {
        std::ofstream csv(dir / "book.csv", std::ios::binary);
        csv << "secret,42\nzw\xC3\xB6lf,7\n";
    }
    const std::string convert = "cd '" + dir.string() + "' && soffice -env:UserInstallation=file://" + profile +
                                " --headless --convert-to xlsx book.csv >/dev/null 2>&1";
    ASSERT_EQ(std::system(convert.c_str()), 0);
    const Bytes plain = read_file(dir / "book.xlsx");
    ASSERT_FALSE(plain.empty());
    const auto open_as_csv = [&](const fs::path& in, const std::string& password) {
        const fs::path out = in.string() + ".csv";
        const std::string cmd = "/usr/bin/python3 '" + script + "' '" + in.string() + "' '" + password + "' '" +
                                out.string() + "' '" + profile + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return read_file(out);
    };
    const Bytes expected = open_as_csv(dir / "book.xlsx", "");
    ASSERT_FALSE(expected.empty());

    struct Case {
        const char* name;
        Bytes file;
    };
    const std::string pw = "k\xC3\xA4se-1";
    const Case cases[] = {
        // LibreOffice reads standard encryption with AES-128 only.
        {"standard128", enc::standard({.password = pw}, plain).file()},
        {"agile512", enc::agile({.password = pw, .spin_count = 100000}, plain).file()},
        {"agile1", enc::agile({.password = pw, .hash = "SHA1", .key_bits = 128, .spin_count = 50}, plain).file()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / (std::string(c.name) + ".xlsx");
        write_file(path, c.file);
        EXPECT_EQ(open_as_csv(path, pw), expected);
        auto ours = pelkxl_crypto::decrypt(c.file, pw);
        ASSERT_TRUE(ours.has_value()) << ours.error().to_string();
        EXPECT_EQ(*ours, plain);
        auto wrong = pelkxl_crypto::decrypt(c.file, "kase-1");
        ASSERT_FALSE(wrong.has_value());
        EXPECT_EQ(wrong.error().kind, CryptoErrorKind::WrongPassword);
    }
    fs::remove_all(dir);
}

}  // namespace
