// The run environment, UTC instants and failures.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "pelk/exec.hpp"
#include "pelkrender_agent/digest.hpp"

using namespace pelk::exec;
using pelk::request::Determinism;

namespace {

ProcessState fake(std::map<std::string, std::string> vars, std::int64_t now = 1234) {
    return ProcessState{
        [vars](const char* name) -> std::optional<std::string> {
            auto it = vars.find(name);
            if (it == vars.end()) return std::nullopt;
            return it->second;
        },
        [now] { return now; },
    };
}

std::string env_text(const Determinism& d, bool flag, std::map<std::string, std::string> vars) {
    return pelkrender_agent::digest::canonical_json(environment_to_json(resolve_environment(d, flag, fake(vars))));
}

}  // namespace

TEST(Instant, CalendarArithmetic) {
    EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
    EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
    EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
    EXPECT_EQ(days_from_civil(1, 1, 1), -719162);
    EXPECT_EQ(days_from_civil(9999, 12, 31), 2932896);
    EXPECT_EQ(days_from_civil(0, 3, 1), -719468);
    for (std::int64_t d : {-1000000LL, -719162LL, -1LL, 0LL, 59LL, 11016LL, 2932896LL, 5000000LL}) {
        CivilDate c = civil_from_days(d);
        EXPECT_EQ(days_from_civil(c.year, c.month, c.day), d);
    }
}

TEST(Instant, ParsesAndRefuses) {
    struct Case {
        const char* text;
        bool valid;
        std::int64_t seconds;
    };
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", true, 0},
        {"2024-02-29T12:00:00Z", true, 1709208000},
        {"2024-01-01T00:00:00.123Z", true, 1704067200},
        {"2024-01-01T00:00:00.Z", true, 1704067200},
        {"+2024-01-01T00:00:00Z", true, 1704067200},
        {"0001-01-01T00:00:00Z", true, -62135596800},
        {"9999-12-31T23:59:59Z", true, 253402300799},
        {"2023-11-14T22:13:20Z", true, 1700000000},
        {"2016-12-31T23:59:60Z", false, 0},  // the leap second carries into the next day
        {"2016-12-30T23:59:60Z", false, 0},
        {"2016-12-31T12:00:60Z", true, 1483185660},
        {"2023-02-29T12:00:00Z", false, 0},
        {"2024-04-31T00:00:00Z", false, 0},
        {"2024-13-01T00:00:00Z", false, 0},
        {"2024-00-01T00:00:00Z", false, 0},
        {"2024-01-00T00:00:00Z", false, 0},
        {"2024-01-01T24:00:00Z", false, 0},
        {"2024-01-01T00:60:00Z", false, 0},
        {"2024-01-01T00:00:61Z", false, 0},
        {"2024-01-01 00:00:00Z", false, 0},
        {"2024-01-01T00:00:00", false, 0},
        {"2024-01-01T00:00:00z", false, 0},
        {"2024-01-01T00:00Z", false, 0},
        {"2024-01-01T00:00:00:00Z", false, 0},
        {"2024-01T00:00:00Z", false, 0},
        {"-2024-01-01T00:00:00Z", false, 0},
        {"+-01-01T00:00:00Z", false, 0},
        {"2024-+1-01T00:00:00Z", false, 0},
        {"2024-01-01T+1:00:00Z", false, 0},
        {"99999999999999999999-01-01T00:00:00Z", false, 0},
        {"Z", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        UtcInstant at = parse_utc_instant(c.text);
        EXPECT_EQ(at.valid, c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(at.seconds, c.seconds) << c.text;
        }
    }
    EXPECT_EQ(format_utc_instant(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(format_utc_instant(1700000000), "2023-11-14T22:13:20Z");
    EXPECT_EQ(format_utc_instant(-62135596800), "0001-01-01T00:00:00Z");
    EXPECT_EQ(format_utc_instant(-1), "1969-12-31T23:59:59Z");
}

TEST(Environment, DefaultsWithoutDeterminismOrVariables) {
    EXPECT_EQ(env_text({}, true, {}),
              R"({"clock":{"instant":"1970-01-01T00:20:34Z","timezone":"UTC"},"clock_source":"wall-clock",)"
              R"("font_dirs":[],"locale":"en-US","random_seed":0,"system_fonts":true})");
    EXPECT_EQ(env_text({}, false, {}),
              R"({"clock":{"instant":"1970-01-01T00:20:34Z","timezone":"UTC"},"clock_source":"wall-clock",)"
              R"("font_dirs":[],"locale":"en-US","random_seed":0,"system_fonts":false})");
    // A wall clock before the epoch reads as the epoch.
    Environment early = resolve_environment({}, false, fake({}, -5));
    EXPECT_EQ(early.instant, "1970-01-01T00:00:00Z");
}

TEST(Environment, SourceDateEpoch) {
    struct Case {
        const char* value;
        const char* instant;
        const char* source;
    };
    const Case cases[] = {
        {"1700000000", "2023-11-14T22:13:20Z", "source-date-epoch"},
        {"+0", "1970-01-01T00:00:00Z", "source-date-epoch"},
        {"-5", "1970-01-01T00:20:34Z", "wall-clock"},
        {"abc", "1970-01-01T00:20:34Z", "wall-clock"},
        {"", "1970-01-01T00:20:34Z", "wall-clock"},
        {"1 ", "1970-01-01T00:20:34Z", "wall-clock"},
        {"99999999999999999999", "1970-01-01T00:20:34Z", "wall-clock"},
        {"\xff", "1970-01-01T00:20:34Z", "wall-clock"},
    };
    for (const Case& c : cases) {
        for (bool flag : {true, false}) {
            Environment env = resolve_environment({}, flag, fake({{"SOURCE_DATE_EPOCH", c.value}}));
            EXPECT_EQ(env.instant, c.instant) << c.value;
            EXPECT_EQ(base::wire::name(env.clock_source), c.source) << c.value;
            EXPECT_EQ(env.timezone, "UTC");
        }
    }
    // The request's clock wins, and its fraction is dropped.
    Determinism d;
    d.clock = pelk::request::Clock{"2024-06-30T10:00:00.5Z", "Europe/Paris"};
    Environment env = resolve_environment(d, true, fake({{"SOURCE_DATE_EPOCH", "5"}}));
    EXPECT_EQ(env.instant, "2024-06-30T10:00:00Z");
    EXPECT_EQ(env.timezone, "Europe/Paris");
    EXPECT_EQ(env.clock_source, ClockSource::Request);
}

TEST(Environment, LocaleFromVariables) {
    struct Case {
        std::optional<std::string> lc_all, lang;
        const char* locale;
    };
    const Case cases[] = {
        {std::nullopt, "en_US.UTF-8", "en-US"},
        {"C", "fr_FR.UTF-8", "en-US"},
        {"C.UTF-8", "fr_FR.UTF-8", "en-US"},
        {"POSIX", "fr_FR", "en-US"},
        {"xx_Y_ZZ", "fr_FR.UTF-8", "fr-FR"},
        {"xx_YYYY_ZZ", "fr_FR.UTF-8", "xx-YYYY-ZZ"},  // passes the tag rule
        {"de_DE@euro", std::nullopt, "de-DE"},
        {"sr_RS.UTF-8@latin", std::nullopt, "sr-RS"},
        {"", "pt_BR", "pt-BR"},
        {"\xff", "ja_JP.eucJP", "ja-JP"},
        {"EN_us", "C", "en-US"},
        {"bogus", "worse", "en-US"},
    };
    for (const Case& c : cases) EXPECT_EQ(locale_from_variables(c.lc_all, c.lang), c.locale);
    // Only with the environment flag.
    EXPECT_EQ(resolve_environment({}, true, fake({{"LANG", "fr_FR.UTF-8"}})).locale, "fr-FR");
    EXPECT_EQ(resolve_environment({}, false, fake({{"LANG", "fr_FR.UTF-8"}})).locale, "en-US");
    Determinism d;
    d.locale = "nl-BE";
    EXPECT_EQ(resolve_environment(d, true, fake({{"LC_ALL", "fr_FR"}})).locale, "nl-BE");
}

TEST(Environment, FontDirectories) {
    auto dirs = [](const char* value, bool flag) {
        return resolve_environment({}, flag, fake({{"PELK_FONT_DIRS", value}})).font_dirs;
    };
    EXPECT_EQ(dirs("/a::/b", true), (std::vector<std::string>{"/a", "", "/b"}));
    EXPECT_EQ(dirs("/a:", true), (std::vector<std::string>{"/a", ""}));
    EXPECT_EQ(dirs("", true), std::vector<std::string>{});
    EXPECT_EQ(dirs("/a", false), std::vector<std::string>{});
    Determinism d;
    d.font_dirs = std::vector<std::string>{"/req"};
    d.system_fonts = false;
    d.random_seed = 42;
    Environment env = resolve_environment(d, true, fake({{"PELK_FONT_DIRS", "/env"}}));
    EXPECT_EQ(env.font_dirs, std::vector<std::string>{"/req"});
    EXPECT_FALSE(env.system_fonts);
    EXPECT_EQ(env.random_seed, 42u);
    // A path that is not UTF-8 is written with replacement characters.
    EXPECT_EQ(env_text({}, true, {{"PELK_FONT_DIRS", "/f\xff:/g"}}),
              R"({"clock":{"instant":"1970-01-01T00:20:34Z","timezone":"UTC"},"clock_source":"wall-clock",)"
              "\"font_dirs\":[\"/f\xEF\xBF\xBD\",\"/g\"],"
              R"("locale":"en-US","random_seed":0,"system_fonts":true})");
}

TEST(Environment, ReadsTheProcessEnvironment) {
    ::setenv("SOURCE_DATE_EPOCH", "86400", 1);
    ::setenv("PELK_FONT_DIRS", "/x:/y", 1);
    auto [env, json] = environment_json({}, true);
    EXPECT_EQ(env.instant, "1970-01-02T00:00:00Z");
    EXPECT_EQ(json["font_dirs"], nlohmann::json::array({"/x", "/y"}));
    EXPECT_EQ(json["clock_source"], "source-date-epoch");
    auto [plain, plain_json] = environment_json({}, false);
    EXPECT_TRUE(plain.font_dirs.empty());
    ::unsetenv("SOURCE_DATE_EPOCH");
    ::unsetenv("PELK_FONT_DIRS");
}
