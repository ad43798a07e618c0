// UTC instants checked against Python's datetime and GNU date.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pelk/exec.hpp"
#include "test_support/peer.hpp"

namespace {

std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

bool have(const char* program) { return run(fmt::format("command -v {} 2>/dev/null", program)).size() > 0; }

}  // namespace

TEST(InstantPeer, AgreesWithPythonDatetime) {
    if (!have("python3")) GTEST_SKIP() << "python3 not found";
    std::mt19937_64 rng(20261218);
    std::vector<std::string> texts;
    for (int y : {1, 4, 100, 400, 1900, 1970, 2000, 2023, 2024, 9999})
        for (auto [m, d] : {std::pair{1, 1}, {2, 28}, {2, 29}, {2, 30}, {12, 31}, {4, 31}})
            texts.push_back(fmt::format("{:04}-{:02}-{:02}T23:59:59Z", y, m, d));
    for (int i = 0; i < 3000; ++i) {
        const int y = 1 + int(rng() % 9999), m = 1 + int(rng() % 12), d = 1 + int(rng() % 31);
        const int h = int(rng() % 24), mi = int(rng() % 60), s = int(rng() % 60);
        const char* frac = rng() % 4 == 0 ? ".25" : "";
        texts.push_back(fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}Z", y, m, d, h, mi, s, frac));
    }
    // A private directory: several test runs may share /tmp at once.
    const test_support::peer::TempDir dir("pelk_instants");
    ASSERT_TRUE(dir.ok());
    const std::string path = (dir.path() / "instants.txt").string();
    {
        std::ofstream f(path);
        for (const auto& t : texts) f << t << "\n";
    }
    const std::string script =
        "import sys, datetime\n"
        "epoch = datetime.datetime(1970, 1, 1)\n"
        "for line in open(sys.argv[1]):\n"
        "    t = line.strip()\n"
        "    try:\n"
        "        d = datetime.datetime.strptime(t.split('.')[0].rstrip('Z'), '%Y-%m-%dT%H:%M:%S')\n"
        "        print(int((d - epoch).total_seconds()))\n"
        "    except ValueError:\n"
        "        print('invalid')\n";
    const std::string script_path = (dir.path() / "instants.py").string();
    std::ofstream(script_path) << script;
    std::istringstream lines(run("python3 " + script_path + " " + path));
    std::string expected;
    std::size_t compared = 0, valid = 0;
    for (const auto& t : texts) {
        ASSERT_TRUE(std::getline(lines, expected)) << "python gave too few lines";
        const pelk::exec::UtcInstant at = pelk::exec::parse_utc_instant(t);
        if (expected == "invalid") {
            EXPECT_FALSE(at.valid) << t;
        } else {
            ASSERT_TRUE(at.valid) << t;
            EXPECT_EQ(fmt::format("{}", at.seconds), expected) << t;
            ++valid;
        }
        ++compared;
    }
    EXPECT_EQ(compared, texts.size());
    EXPECT_GT(valid, texts.size() / 2);
}

TEST(InstantPeer, WrittenInstantsMatchGnuDate) {
    if (!have("date")) GTEST_SKIP() << "date not found";
    std::mt19937_64 rng(7);
    std::vector<std::int64_t> seconds = {0, 1, -1, 86399, 86400, 951782400, 1700000000, 253402300799, -62135596800};
    for (int i = 0; i < 40; ++i) seconds.push_back(std::int64_t(rng() % 253402300800ULL) - 62135596800LL);
    std::string command;
    for (std::int64_t s : seconds) command += fmt::format("date -u -d @{} +%Y-%m-%dT%H:%M:%SZ; ", s);
    std::istringstream lines(run(command));
    std::string expected;
    for (std::int64_t s : seconds) {
        ASSERT_TRUE(std::getline(lines, expected));
        EXPECT_EQ(pelk::exec::format_utc_instant(s), expected) << s;
        const pelk::exec::UtcInstant back = pelk::exec::parse_utc_instant(expected);
        ASSERT_TRUE(back.valid) << expected;
        EXPECT_EQ(back.seconds, s);
    }
}
