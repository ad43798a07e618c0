// Serial dates against openpyxl's conversions (openpyxl.utils.datetime).
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <vector>

#include "peer_util.hpp"
#include "pelkxl_core/excel_date.hpp"

namespace {

using namespace pelkxl_core;

constexpr const char* kScript = R"PY(
import sys
from openpyxl.utils.datetime import from_excel, to_excel, WINDOWS_EPOCH, MAC_EPOCH
import datetime
def fmt(d):
    if isinstance(d, datetime.time):
        return "T %02d:%02d:%02d.%03d" % (d.hour, d.minute, d.second, d.microsecond // 1000)
    return "D %04d-%02d-%02d %02d:%02d:%02d.%03d" % (d.year, d.month, d.day, d.hour, d.minute, d.second, d.microsecond // 1000)
out = []
for line in open(sys.argv[1]):
    f = line.split()
    if f[0] == "S":
        epoch = MAC_EPOCH if f[2] == "1" else WINDOWS_EPOCH
        try:
            out.append(fmt(from_excel(float(f[1]), epoch)))
        except (OverflowError, ValueError):
            out.append("E")
    else:
        epoch = MAC_EPOCH if f[6] == "1" else WINDOWS_EPOCH
        d = datetime.datetime(int(f[1]), int(f[2]), int(f[3])) + datetime.timedelta(seconds=int(f[4]), milliseconds=int(f[5]))
        out.append(repr(float(to_excel(d, epoch))))
print("\n".join(out))
)PY";

std::string ours_from(double serial, bool date1904) {
    auto dt = excel_date::excel_serial_to_datetime_with_epoch(serial, date1904);
    if (!dt) return "E";
    char buf[64];
    const unsigned ms = dt->nanos / 1'000'000;
    if (serial < 1) {
        std::snprintf(buf, sizeof buf, "T %02u:%02u:%02u.%03u", dt->secs / 3600, dt->secs / 60 % 60, dt->secs % 60, ms);
    } else {
        std::snprintf(buf, sizeof buf, "D %04d-%02u-%02u %02u:%02u:%02u.%03u", dt->date.year, dt->date.month,
                      dt->date.day, dt->secs / 3600, dt->secs / 60 % 60, dt->secs % 60, ms);
    }
    return buf;
}

struct Lcg {
    std::uint64_t s = 0x2545F4914F6CDD1Dull;
    std::uint64_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return s >> 11;
    }
    double unit() { return static_cast<double>(next()) / 9007199254740992.0; }
};

TEST(ExcelDatePeer, AgainstOpenpyxl) {
    if (!peer::python_has("openpyxl")) GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not available";
    peer::TempDir dir;
    ASSERT_TRUE(dir.ok());

    struct FromCase {
        double serial;
        bool date1904;
    };
    std::vector<FromCase> from;
    for (double s : {0.0, 0.25, 0.5, 0.999, 1.0, 1.5, 58.9999, 59.0, 59.5, 61.0, 61.75, 365.0, 366.0, 1462.0,
                     25569.0, 36526.0, 45292.5, 45292.75, 1.9999999999, 1.9999999942, 0.0000000057, 2957003.5}) {
        from.push_back({s, false});
        from.push_back({s, true});
    }
    from.push_back({2958465.0, false});
    from.push_back({2958465.5, false});
    Lcg rng;
    for (int i = 0; i < 3000; ++i) {
        // Days up to 9999-12-30 in either system (the peer stops at year 9999).
        const bool m = (i & 1) != 0;
        const double day = std::floor(rng.unit() * (m ? 2957003.0 : 2958465.0));
        const double frac = (i % 3 == 0) ? 0.0 : rng.unit();
        from.push_back({day + frac, m});
    }
    // 1900 system near the day that never was: openpyxl maps 60 to 1900-02-28.
    const std::vector<double> gap = {60.0, 60.5, 60.9};

    struct ToCase {
        int y;
        unsigned m, d, secs, ms;
        bool date1904;
    };
    std::vector<ToCase> to = {{1900, 1, 1, 0, 0, false},   {1900, 2, 28, 43200, 0, false},
                              {1900, 3, 1, 0, 0, false},   {1904, 1, 1, 0, 0, true},
                              {2024, 1, 1, 43200, 0, false}, {9999, 12, 31, 86399, 999, false},
                              {2024, 2, 29, 3723, 250, true}};
    for (int i = 0; i < 2000; ++i) {
        const bool m = (i & 1) != 0;
        const std::int64_t lo = cell::days_from_civil(m ? cell::CalendarDate{1904, 1, 1} : cell::CalendarDate{1900, 1, 1});
        const std::int64_t hi = cell::days_from_civil({9999, 12, 31});
        auto date = cell::civil_from_days(lo + static_cast<std::int64_t>(rng.next() % static_cast<std::uint64_t>(hi - lo + 1)));
        to.push_back({date->year, date->month, date->day, static_cast<unsigned>(rng.next() % 86400),
                      static_cast<unsigned>(rng.next() % 1000), m});
    }

    std::string input;
    char line[128];
    for (const auto& c : from) {
        std::snprintf(line, sizeof line, "S %.17g %d\n", c.serial, c.date1904 ? 1 : 0);
        input += line;
    }
    for (double g : gap) {
        std::snprintf(line, sizeof line, "S %.17g 0\n", g);
        input += line;
    }
    for (const auto& c : to) {
        std::snprintf(line, sizeof line, "T %d %u %u %u %u %d\n", c.y, c.m, c.d, c.secs, c.ms, c.date1904 ? 1 : 0);
        input += line;
    }
    peer::write_file(dir.path() / "in.txt", input);
    peer::write_file(dir.path() / "conv.py", kScript);
    auto r = peer::run("/usr/bin/python3 " + (dir.path() / "conv.py").string() + " " + (dir.path() / "in.txt").string());
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> lines;
    std::size_t p = 0;
    while (p < r.out.size()) {
        std::size_t nl = r.out.find('\n', p);
        if (nl == std::string::npos) nl = r.out.size();
        lines.push_back(r.out.substr(p, nl - p));
        p = nl + 1;
    }
    ASSERT_EQ(lines.size(), from.size() + gap.size() + to.size());

    std::size_t k = 0;
    int mismatches = 0;
    for (const auto& c : from) {
        const std::string ours = ours_from(c.serial, c.date1904);
        if (ours != lines[k] && ++mismatches < 20) {
            ADD_FAILURE() << "serial " << c.serial << " 1904=" << c.date1904 << ": ours " << ours << ", openpyxl "
                          << lines[k];
        }
        ++k;
    }
    // Known difference: the 1900 system's day 60 has no date here.
    for (double g : gap) {
        EXPECT_EQ(ours_from(g, false), "E") << g;
        EXPECT_TRUE(lines[k].starts_with("D 1900-02-28")) << lines[k];
        ++k;
    }
    for (const auto& c : to) {
        auto ours = excel_date::datetime_to_excel_serial_with_epoch(
            {{c.y, c.m, c.d}, c.secs, c.ms * 1'000'000u}, c.date1904);
        ASSERT_TRUE(ours.has_value());
        const double theirs = std::strtod(lines[k].c_str(), nullptr);
        if (*ours != theirs && ++mismatches < 40) {
            ADD_FAILURE() << c.y << "-" << c.m << "-" << c.d << " +" << c.secs << "s" << c.ms << "ms 1904="
                          << c.date1904 << ": ours " << *ours << ", openpyxl " << lines[k];
        }
        ++k;
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
