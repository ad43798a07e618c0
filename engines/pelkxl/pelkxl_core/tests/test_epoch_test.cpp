#include "pelkxl_core/test_epoch.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace te = pelkxl_core::test_epoch;
using pelkxl_core::cell::CalendarDate;
using pelkxl_core::cell::DateTime;

namespace {

struct ParseCase {
    std::string text;
    std::optional<std::int64_t> untrimmed;
    std::optional<std::int64_t> trimmed;
};

TEST(TestEpoch, ParsesSignedDecimalSeconds) {
    const ParseCase cases[] = {
        {"0", 0, 0},
        {"86399", 86399, 86399},
        {"-1", -1, -1},
        {"+42", 42, 42},
        {"007", 7, 7},
        {" 5 ", std::nullopt, 5},
        {"\t\n5\r", std::nullopt, 5},
        {"\xC2\xA0" "5\xE3\x80\x80", std::nullopt, 5},  // no-break space, ideographic space
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"1e9", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"   ", std::nullopt, std::nullopt},
        {"12abc", std::nullopt, std::nullopt},
        {"1 2", std::nullopt, std::nullopt},
        {"+-1", std::nullopt, std::nullopt},
        {"\xEF\xBC\x91", std::nullopt, std::nullopt},  // fullwidth digit one
        {"5\xFF", std::nullopt, std::nullopt},
        {" 5\xFF", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(te::parse_seconds(c.text, te::Trim::None), c.untrimmed) << c.text;
        EXPECT_EQ(te::parse_seconds(c.text, te::Trim::WhiteSpace), c.trimmed) << c.text;
    }
}

TEST(TestEpoch, SplitsSecondsIntoWallClock) {
    EXPECT_EQ(te::datetime_of_seconds(0), (DateTime{CalendarDate{1970, 1, 1}, 0, 0}));
    EXPECT_EQ(te::datetime_of_seconds(86399), (DateTime{CalendarDate{1970, 1, 1}, 86399, 0}));
    EXPECT_EQ(te::datetime_of_seconds(-1), (DateTime{CalendarDate{1969, 12, 31}, 86399, 0}));
    EXPECT_EQ(te::datetime_of_seconds(-86400), (DateTime{CalendarDate{1969, 12, 31}, 0, 0}));
    EXPECT_EQ(te::datetime_of_seconds(951782400), (DateTime{CalendarDate{2000, 2, 29}, 0, 0}));
    EXPECT_EQ(te::datetime_of_seconds(std::numeric_limits<std::int64_t>::max()), std::nullopt);
    EXPECT_EQ(te::datetime_of_seconds(std::numeric_limits<std::int64_t>::min()), std::nullopt);
}

TEST(TestEpoch, ReadsTheVariable) {
    const char* saved = std::getenv(te::kVariable);
    const std::optional<std::string> keep = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::unsetenv(te::kVariable);
    EXPECT_EQ(te::read_seconds(te::Trim::WhiteSpace), std::nullopt);
    ::setenv(te::kVariable, " 123 ", 1);
    EXPECT_EQ(te::read_seconds(te::Trim::WhiteSpace), 123);
    EXPECT_EQ(te::read_seconds(te::Trim::None), std::nullopt);
    if (keep) ::setenv(te::kVariable, keep->c_str(), 1); else ::unsetenv(te::kVariable);
}

}  // namespace
