#include "pelkxl_rels/package_guard.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace pg = pelkxl_rels::package_guard;
using Kind = pg::PackageGuardVerdict::Kind;
using pelkxl_rels::opc_grammar::GrammarErrorKind;

namespace {

pg::ZipEntryMetadata entry(std::string_view name, std::uint64_t size = 10, std::uint64_t compressed = 5) {
    return {name, size, compressed};
}

// "%41" with its '%' percent-encoded `extra` more times: "%41", "%2541", "%252541", ...
std::string nested_escape(int extra) {
    std::string s = "%41";
    for (int i = 0; i < extra; ++i) s.insert(1, "25");
    return s;
}

}  // namespace

TEST(PackageGuardVerdict, CodesFollowTheFixedOrder) {
    const std::vector<std::pair<pg::PackageGuardVerdict, std::string_view>> cases{
        {Kind::Safe, "safe"},
        {Kind::UnsafePartPath, "unsafe_part_path"},
        {Kind::CaseCollidingPartName, "case_colliding_part_name"},
        {Kind::CompressionRatioLimitExceeded, "compression_ratio_limit_exceeded"},
        {Kind::UnsafeExternalRelationshipTarget, "unsafe_external_relationship_target"},
        {Kind::OpcM1_11DerivedPartName, "opc_m1_11_derived_part_name"},
        {Kind::OpcM1_18DtdProhibited, "opc_m1_18_dtd_prohibited"},
        {Kind::OpcM4_5XsiType, "opc_m4_5_xsi_type"},
        {Kind::OpcInvalidXml, "opc_invalid_xml"},
        {Kind::NotOfficeXml, "not_office_xml"},
        {pg::PackageGuardVerdict::grammar(GrammarErrorKind::PartNameEmpty), "part_name_empty"},
        {pg::PackageGuardVerdict::grammar(GrammarErrorKind::UriMalformedPercentEncoding),
         "uri_malformed_percent_encoding"},
    };
    for (const auto& [verdict, code] : cases) EXPECT_EQ(verdict.code(), code);
    EXPECT_EQ(static_cast<int>(Kind::NotOfficeXml), 26);
    EXPECT_NE(pg::PackageGuardVerdict::grammar(GrammarErrorKind::PartNameEmpty),
              pg::PackageGuardVerdict::grammar(GrammarErrorKind::PartNameEmptySegment));
    EXPECT_EQ(pg::PackageGuardVerdict::grammar(GrammarErrorKind::PartNameEmpty).grammar_kind(),
              GrammarErrorKind::PartNameEmpty);
    EXPECT_EQ(pg::PackageGuardVerdict(Kind::Safe).grammar_kind(), std::nullopt);
}

TEST(NormalizedPartName, Table) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"xl/Workbook.xml", "xl/workbook.xml"},
        {"xl/workbook.xml", "xl/workbook.xml"},
        {"xl/%77orkbook.xml", "xl/workbook.xml"},
        {"%2e%2e/x", std::nullopt},
        {"a:b", std::nullopt},
        {"/x", std::nullopt},
        {"\\x", std::nullopt},
        {"a//b", std::nullopt},
        {"a\\b", std::nullopt},
        {"%zz", std::nullopt},
        {"x/../y.xml", std::nullopt},
        {"./y.xml", std::nullopt},
        {"x/", std::nullopt},
        {"", std::nullopt},
        {"a\tb", std::nullopt},
        {"a\x7f" "b", std::nullopt},
        {"a\xc2\x85" "b", std::nullopt},     // U+0085
        {"a%C2%9Fb", std::nullopt},         // U+009F after decoding
        {"a%2Fb", "a/b"},                   // decodes to a safe path
        {"a%2F%2Fb", std::nullopt},         // decodes to an empty segment
        {"a%5Cb", std::nullopt},            // decodes to a backslash
        {"a%FF", std::nullopt},             // decodes to a byte that is not UTF-8
        {"\xff" "a", std::nullopt},         // not UTF-8
        {"ÉTÉ/ΟΔΟΣ/a.xml", "été/οδος/a.xml"},  // final sigma
        {"ΣΑΣ", "σας"},
        {"x/İ", "x/i\xcc\x87"},             // root locale, not Turkish
        {"%25zz", "%zz"},                   // later passes are lenient
        {nested_escape(15), "a"},           // 16 passes
        {nested_escape(16), std::nullopt},  // 17 passes
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(pg::normalized_part_name(name), want) << name;
}

TEST(PercentDecode, StrictAndLenientPasses) {
    EXPECT_EQ(pg::percent_decode("a%41%4a%4A", true), "aAJJ");
    EXPECT_EQ(pg::percent_decode("a%4", true), std::nullopt);
    EXPECT_EQ(pg::percent_decode("a%4", false), "a%4");
    EXPECT_EQ(pg::percent_decode("%g1%41", false), "%g1A");
    EXPECT_EQ(pg::percent_decode("%", true), std::nullopt);
    EXPECT_EQ(pg::percent_decode_fully("plain"), "plain");
    EXPECT_EQ(pg::percent_decode_fully("%2541"), "A");
    EXPECT_EQ(pg::percent_decode_fully("%41%"), std::nullopt);
    EXPECT_EQ(pg::percent_decode_fully("%C3%A9"), "é");
    EXPECT_EQ(pg::percent_decode_fully("%C3"), std::nullopt);
}

TEST(ZipEntryPartName, BackslashesBecomeSlashesAndOtherwiseNoCopy) {
    const std::string with = "xl\\worksheets\\sheet1.xml";
    auto converted = pg::zip_entry_part_name(with);
    EXPECT_FALSE(converted.is_borrowed());
    EXPECT_EQ(converted.view(), "xl/worksheets/sheet1.xml");

    const std::string plain = "xl/worksheets/sheet1.xml";
    auto same = pg::zip_entry_part_name(plain);
    EXPECT_TRUE(same.is_borrowed());
    EXPECT_EQ(same.view().data(), plain.data());
    EXPECT_EQ(same.view().size(), plain.size());
}

TEST(GuardZipMetadata, Verdicts) {
    struct Case {
        std::string what;
        std::vector<pg::ZipEntryMetadata> entries;
        pg::PackageLimits limits;
        Kind want;
    };
    const pg::PackageLimits d;
    const pg::PackageLimits two{.max_entries = 2};
    const pg::PackageLimits zero{.max_entries = 0};
    const pg::PackageLimits small{.max_entries = 10, .max_entry_bytes = 100, .max_total_bytes = 150,
                                  .max_compression_ratio = 1000};
    const pg::PackageLimits ratio0{.max_compression_ratio = 0};
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const std::string passes16 = nested_escape(15), passes17 = nested_escape(16);
    const std::vector<Case> cases{
        {"empty list", {}, d, Kind::Safe},
        {"empty list, no entries allowed", {}, zero, Kind::Safe},
        {"count equal to limit", {entry("a.xml"), entry("b.xml")}, two, Kind::Safe},
        {"one more than limit", {entry("a.xml"), entry("b.xml"), entry("c.xml")}, two, Kind::PartLimitExceeded},
        {"count wins over unsafe first entry", {entry("../a"), entry("b"), entry("c")}, two, Kind::PartLimitExceeded},
        {"directory counts toward the limit", {entry("xl/", 0, 0), entry("a"), entry("b")}, two,
         Kind::PartLimitExceeded},
        {"directory without data skipped", {entry("xl/", 0, 0), entry("xl/a.xml")}, d, Kind::Safe},
        {"directory with data", {entry("xl/", 5, 5)}, d, Kind::UnsafePartPath},
        {"directory named /", {entry("/", 0, 0)}, d, Kind::UnsafePartPath},
        {"directory that does not normalise", {entry("../", 0, 0)}, d, Kind::UnsafePartPath},
        {"same directory twice enters no set", {entry("xl/", 0, 0), entry("xl/", 0, 0)}, d, Kind::Safe},
        {"empty name", {entry("")}, d, Kind::UnsafePartPath},
        {"exact duplicate", {entry("a.xml"), entry("a.xml")}, d, Kind::DuplicatePartName},
        {"duplicate beats size", {entry("a.xml", 1, 1), entry("a.xml", 1000, 1)}, small, Kind::DuplicatePartName},
        {"case collision", {entry("a.xml"), entry("A.XML")}, d, Kind::CaseCollidingPartName},
        {"non-ASCII case collision", {entry("é.xml"), entry("É.xml")}, d, Kind::CaseCollidingPartName},
        {"encoding collision", {entry("a.xml"), entry("a%2Exml")}, d, Kind::DuplicateNormalizedPartName},
        {"encoding and case collision", {entry("A.xml"), entry("a%2Exml")}, d,
         Kind::DuplicateNormalizedPartName},
        {"encoded dot dot", {entry("%2e%2e/evil.xml")}, d, Kind::UnsafePartPath},
        {"dot dot", {entry("x/../y.xml")}, d, Kind::UnsafePartPath},
        {"drive letter", {entry("C:/x.xml")}, d, Kind::UnsafePartPath},
        {"empty segment", {entry("x//y.xml")}, d, Kind::UnsafePartPath},
        {"backslash", {entry("x\\y.xml")}, d, Kind::UnsafePartPath},
        {"tab", {entry("x\ty.xml")}, d, Kind::UnsafePartPath},
        {"malformed escape", {entry("%zz.xml")}, d, Kind::UnsafePartPath},
        {"16 decoding passes", {entry(passes16)}, d, Kind::Safe},
        {"17 decoding passes", {entry(passes17)}, d, Kind::UnsafePartPath},
        {"size equal to limit", {entry("a", 100, 1)}, small, Kind::Safe},
        {"size one more", {entry("a", 101, 1)}, small, Kind::PartSizeLimitExceeded},
        {"total equal to limit", {entry("a", 100, 1), entry("b", 50, 1)}, small, Kind::Safe},
        {"total one more", {entry("a", 100, 1), entry("b", 51, 1)}, small, Kind::TotalSizeLimitExceeded},
        {"total saturates", {entry("a", max, max), entry("b", max, max)},
         pg::PackageLimits{.max_entry_bytes = max, .max_total_bytes = max - 1}, Kind::TotalSizeLimitExceeded},
        {"total saturated equals max", {entry("a", max, max), entry("b", max, max)},
         pg::PackageLimits{.max_entry_bytes = max, .max_total_bytes = max}, Kind::Safe},
        {"nothing compressed to nothing", {entry("a", 0, 0)}, d, Kind::Safe},
        {"one byte compressed to nothing", {entry("a", 1, 0)}, d, Kind::CompressionRatioLimitExceeded},
        {"ratio 1000 passes", {entry("a", 1000, 1)}, d, Kind::Safe},
        {"ratio 1001 refused", {entry("a", 1001, 1)}, d, Kind::CompressionRatioLimitExceeded},
        {"ratio product overflows", {entry("a", 500000000, max / 999)}, d, Kind::Safe},
        {"ratio limit 0 refuses data", {entry("a", 1, 1)}, ratio0, Kind::CompressionRatioLimitExceeded},
        {"ratio limit 0 lets empty entries pass", {entry("a", 0, 0)}, ratio0, Kind::Safe},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pg::guard_zip_metadata_with_limits(c.entries, c.limits), pg::PackageGuardVerdict(c.want))
            << c.what << ": " << pg::guard_zip_metadata_with_limits(c.entries, c.limits).code();
    }
}

TEST(GuardPartNameGrammar, Verdicts) {
    struct Case {
        std::vector<std::string_view> names;
        bool skip;
        pg::PackageGuardVerdict want;
    };
    const auto grammar = pg::PackageGuardVerdict::grammar;
    const std::vector<Case> cases{
        {{}, false, Kind::Safe},
        {{"[CONTENT_TYPES].XML", "[Trash]/0001.dat", "xl/", "xl/workbook.xml"}, false, Kind::Safe},
        {{"xl/a b.xml"}, false, grammar(GrammarErrorKind::PartNameInvalidCharacter)},
        {{""}, false, grammar(GrammarErrorKind::PartNameEmpty)},
        {{"xl/a.xml."}, false, grammar(GrammarErrorKind::PartNameSegmentEndsWithDot)},
        {{"[trash]x"}, false, grammar(GrammarErrorKind::PartNameInvalidCharacter)},
        {{"a.xml", "xl/%41.xml", "b b"}, false, grammar(GrammarErrorKind::PartNameEncodedUnreserved)},
        {{"xl/a b.xml", "", "../x"}, true, Kind::Safe},
    };
    for (const auto& c : cases) {
        std::vector<pg::ZipEntryMetadata> entries;
        for (auto n : c.names) entries.push_back(entry(n));
        EXPECT_EQ(pg::guard_part_name_grammar(entries, c.skip), c.want) << (c.names.empty() ? "" : c.names[0]);
    }
}

TEST(GuardPartsWithLimits, MetadataFirstThenGrammar) {
    const pg::PackageLimits d;
    std::vector<pg::ZipEntryMetadata> dup{entry("a b.xml"), entry("a b.xml")};
    EXPECT_EQ(pg::guard_parts_with_limits(dup, d), pg::PackageGuardVerdict(Kind::DuplicatePartName));
    std::vector<pg::ZipEntryMetadata> bad{entry("a b.xml")};
    EXPECT_EQ(pg::guard_parts_with_limits(bad, d),
              pg::PackageGuardVerdict::grammar(GrammarErrorKind::PartNameInvalidCharacter));
    std::vector<pg::ZipEntryMetadata> good{entry("[Content_Types].xml"), entry("xl/workbook.xml")};
    EXPECT_EQ(pg::guard_parts_with_limits(good, d), pg::PackageGuardVerdict(Kind::Safe));
}

TEST(KnownPartNames, NormalisedNamesOfFilesOnly) {
    std::vector<pg::ZipEntryMetadata> entries{entry("xl/", 0, 0), entry("xl/Workbook.xml"), entry("xl/workbook.xml"),
                                              entry("../evil"), entry("xl/%41.xml")};
    auto names = pg::known_part_names(entries);
    EXPECT_EQ(names, (std::unordered_set<std::string>{"xl/workbook.xml", "xl/a.xml"}));
}

// Changes the process environment: keep these tests free of threads that read it.
class LimitsEnvironment : public ::testing::Test {
protected:
    void TearDown() override {
        for (auto var : {pg::kMaxEntriesVar, pg::kMaxEntryBytesVar, pg::kMaxTotalBytesVar,
                         pg::kMaxCompressionRatioVar}) {
            unsetenv(std::string(var).c_str());
        }
    }
};

TEST_F(LimitsEnvironment, ValuesAndFallbacks) {
    const pg::PackageLimits defaults;
    EXPECT_EQ(pg::PackageLimits::from_legacy_environment(), defaults);
    const std::vector<std::pair<std::string, std::uint64_t>> cases{
        {"+5", 5},
        {"0005", 5},
        {"0", 0},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {" 5", defaults.max_entries},
        {"5 ", defaults.max_entries},
        {"-5", defaults.max_entries},
        {"5k", defaults.max_entries},
        {"", defaults.max_entries},
        {"+", defaults.max_entries},
        {"++5", defaults.max_entries},
        {"1_000", defaults.max_entries},
        {"18446744073709551616", defaults.max_entries},
        {"\xff", defaults.max_entries},
    };
    for (const auto& [text, want] : cases) {
        setenv("PELKXL_MAX_ZIP_ENTRIES", text.c_str(), 1);
        EXPECT_EQ(pg::PackageLimits::from_legacy_environment().max_entries, want) << "'" << text << "'";
    }
}

TEST_F(LimitsEnvironment, EachVariableReadOnEveryCall) {
    setenv("PELKXL_MAX_ZIP_ENTRIES", "1", 1);
    setenv("PELKXL_MAX_ZIP_ENTRY_BYTES", "2", 1);
    setenv("PELKXL_MAX_ZIP_TOTAL_BYTES", "3", 1);
    setenv("PELKXL_MAX_ZIP_COMPRESSION_RATIO", "4", 1);
    EXPECT_EQ(pg::PackageLimits::from_legacy_environment(), (pg::PackageLimits{1, 2, 3, 4}));
    setenv("PELKXL_MAX_ZIP_COMPRESSION_RATIO", "0", 1);
    auto limits = pg::PackageLimits::from_legacy_environment();
    EXPECT_EQ(limits.max_compression_ratio, 0u);
    std::vector<pg::ZipEntryMetadata> one{entry("a", 1, 1)};
    EXPECT_EQ(pg::guard_zip_metadata_with_limits(one, limits),
              pg::PackageGuardVerdict(Kind::CompressionRatioLimitExceeded));
    unsetenv("PELKXL_MAX_ZIP_ENTRY_BYTES");
    EXPECT_EQ(pg::PackageLimits::from_legacy_environment().max_entry_bytes, pg::PackageLimits{}.max_entry_bytes);
}
