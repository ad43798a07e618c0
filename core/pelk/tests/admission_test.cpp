#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "pelk/admission.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pelk::admission;
using Verdict = pelkxl_rels::package_guard::PackageGuardVerdict;

TEST(Admission, ErrorCodesAndMessages) {
    namespace budget = pelkrender_reactor::budget;
    const budget::Error page{budget::PageLimit{}};
    struct Case {
        Error error;
        std::string code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{UnreadableInput{"No such file or directory"}}, "unreadable-input", "No such file or directory"},
        {{InputTooLarge{}}, "package-input-size-limit-exceeded",
         "package-input-size-limit-exceeded: input refused before engine load"},
        {{InvalidZipDirectory{}}, "package-invalid-zip-directory",
         "package-invalid-zip-directory: input refused before engine load"},
        {{TruncatedZip{}}, "package-truncated-zip",
         "package-truncated-zip: the zip ends before a complete end-of-central-directory record; input refused "
         "before engine load"},
        {{AmbiguousPartName{}}, "package-ambiguous-part-name",
         "package-ambiguous-part-name: input refused before engine load"},
        {{GuardVerdict{Verdict::Kind::CompressionRatioLimitExceeded}}, "package-compression-ratio-limit-exceeded",
         "package-compression-ratio-limit-exceeded (compression_ratio_limit_exceeded): input refused before engine "
         "load"},
        {{GuardVerdict{Verdict::Kind::OpcM1_11DerivedPartName}}, "package-opc-m1-11-derived-part-name",
         "package-opc-m1-11-derived-part-name (opc_m1_11_derived_part_name): input refused before engine load"},
        {{GuardVerdict{Verdict::Kind::Safe}}, "package-unexpected-safe-verdict",
         "package-unexpected-safe-verdict (safe): input refused before engine load"},
        {{Budget{page}}, "page-limit", page.to_string()},
        {{Encrypted{}}, "invalid-input", "encrypted document; password-protected files are not supported"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.code(), c.code);
        EXPECT_EQ(c.error.to_string(), c.message);
    }
    // Every grammar verdict shares one code.
    const Error grammar{GuardVerdict{Verdict::grammar(pelkxl_rels::opc_grammar::GrammarErrorKind{})}};
    EXPECT_EQ(grammar.code(), "package-opc-part-name");
    EXPECT_EQ(verdict_code(Verdict::Kind::NotOfficeXml), "package-not-office-xml");
}

struct TempDir {
    fs::path path = fs::temp_directory_path() / ("pelk_admission_" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

TEST(Admission, ReadInputFromDisk) {
    TempDir dir;
    const fs::path file = dir.path / "in.bin";
    std::ofstream(file, std::ios::binary) << std::string("PK\x03\x04 data", 9);
    auto read = read_input(file.string());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(base::as_text(*read), std::string_view("PK\x03\x04 data", 9));

    auto missing = read_input((dir.path / "absent").string());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), Error{UnreadableInput{"No such file or directory"}});

    auto nul = read_input(std::string("a\0b", 3));
    ASSERT_FALSE(nul.has_value());
    EXPECT_EQ(nul.error().to_string(), "file name contained an unexpected NUL byte");

    auto directory = read_input(dir.path.string());
    ASSERT_FALSE(directory.has_value());
    EXPECT_EQ(directory.error().code(), "unreadable-input");

    // One byte above the limit is refused from its status, without reading
    // (the file is sparse).
    const fs::path big = dir.path / "big.bin";
    { std::ofstream(big, std::ios::binary).put('x'); }
    fs::resize_file(big, kInputLimit + 1);
    auto large = read_input(big.string());
    ASSERT_FALSE(large.has_value());
    EXPECT_EQ(large.error(), Error{InputTooLarge{}});
}

TEST(Admission, MemoryInputs) {
    TempDir dir;
    const fs::path file = dir.path / "disk.txt";
    std::ofstream(file) << "disk";
    {
        auto guard = memory_inputs({{"a", base::Bytes{1}}, {"a", base::Bytes{2}}, {"b", base::Bytes{3}}});
        auto a = read_input("a");
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(*a, base::Bytes{2});  // the later of two inputs with one path
        auto again = read_input("a");
        ASSERT_FALSE(again.has_value());
        EXPECT_EQ(again.error().to_string(), "a was not supplied as an in-memory input");
        // A file on disk is not read while a table is installed.
        auto disk = read_input(file.string());
        ASSERT_FALSE(disk.has_value());
        EXPECT_EQ(disk.error().code(), "unreadable-input");
        {
            auto inner = memory_inputs({{"c", base::Bytes{4}}});
            EXPECT_FALSE(read_input("b").has_value());
            EXPECT_TRUE(read_input("c").has_value());
        }
        EXPECT_TRUE(read_input("b").has_value());  // the outer table is back
        // Other threads see no table.
        std::thread([&] { EXPECT_TRUE(read_input(file.string()).has_value()); }).join();
    }
    auto disk = read_input(file.string());
    ASSERT_TRUE(disk.has_value());
    EXPECT_EQ(base::as_text(*disk), "disk");
}

TEST(Admission, OversizedMemoryInputIsStoredAsRefusal) {
    base::Bytes big(kInputLimit + 1);
    auto guard = memory_inputs({{"big", std::move(big)}, {"small", base::Bytes(kInputLimit / 1024)}});
    auto read = read_input("big");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), Error{InputTooLarge{}});
    EXPECT_TRUE(read_input("small").has_value());
}

}  // namespace
