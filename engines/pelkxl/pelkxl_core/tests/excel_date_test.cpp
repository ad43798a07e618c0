#include <gtest/gtest.h>

#include <cmath>

#include "pelkxl_core/cell.hpp"
#include "pelkxl_core/excel_date.hpp"
#include "pelkxl_core/ooxml.hpp"
#include "pelkxl_core/sheet.hpp"

namespace {

using namespace pelkxl_core;
using cell::CalendarDate;
using cell::CellValue;
using excel_date::datetime_to_excel_serial_with_epoch;
using excel_date::excel_serial_to_datetime_with_epoch;
using sheet::native_number_to_cell_value;

cell::DateTime dt(int y, unsigned m, unsigned d, unsigned secs = 0, unsigned nanos = 0) {
    return {CalendarDate{y, m, d}, secs, nanos};
}

TEST(Calendar, RoundTripAndRange) {
    EXPECT_EQ(cell::days_from_civil({1970, 1, 1}), 0);
    EXPECT_EQ(cell::days_from_civil({2000, 3, 1}), 11017);
    for (std::int64_t z : {-1000000, -1, 0, 59, 60, 11016, 2932896}) {
        auto d = cell::civil_from_days(z);
        ASSERT_TRUE(d);
        EXPECT_EQ(cell::days_from_civil(*d), z);
    }
    EXPECT_TRUE(cell::add_days({cell::kMaxYear, 12, 30}, 1));
    EXPECT_FALSE(cell::add_days({cell::kMaxYear, 12, 31}, 1));
    EXPECT_FALSE(cell::add_days({2000, 1, 1}, std::numeric_limits<std::int64_t>::max()));
    EXPECT_FALSE(cell::is_valid_date(1900, 2, 29));
    EXPECT_TRUE(cell::is_valid_date(2000, 2, 29));
}

TEST(SerialDates, ToSerial) {
    struct Case {
        cell::DateTime in;
        bool date1904;
        std::optional<double> want;
    };
    const Case cases[] = {
        {dt(1900, 1, 1), false, 1.0},
        {dt(1900, 2, 28), false, 59.0},
        {dt(1900, 3, 1), false, 61.0},
        {dt(2024, 1, 1, 43200), false, 45292.5},
        {dt(9999, 12, 31), false, 2958465.0},
        {dt(1899, 12, 31), false, std::nullopt},
        {dt(10000, 1, 1), false, std::nullopt},
        {dt(1904, 1, 1), true, 0.0},
        {dt(2024, 1, 1), true, 43830.0},
        {dt(1903, 12, 31), true, std::nullopt},
        {dt(1900, 1, 1, 21600, 500'000'000), false, 1.0 + 21600.5 / 86400.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(datetime_to_excel_serial_with_epoch(c.in, c.date1904), c.want)
            << c.in.date.year << "-" << c.in.date.month << "-" << c.in.date.day;
    }
}

TEST(SerialDates, FromSerial) {
    struct Case {
        double serial;
        bool date1904;
        std::optional<cell::DateTime> want;
    };
    const Case cases[] = {
        {0, false, dt(1899, 12, 31)},
        {-0.0, false, dt(1899, 12, 31)},
        {1, false, dt(1900, 1, 1)},
        {59, false, dt(1900, 2, 28)},
        {60, false, std::nullopt},
        {60.9, false, std::nullopt},
        {61, false, dt(1900, 3, 1)},
        {45292.75, false, dt(2024, 1, 1, 64800)},
        {-1, false, std::nullopt},
        {1.9999999999, false, dt(1900, 1, 2)},
        {1.0000000058, false, dt(1900, 1, 1, 0, 1'000'000)},  // 0.5 ms rounds up
        {std::nan(""), false, std::nullopt},
        {INFINITY, false, std::nullopt},
        {1e300, false, std::nullopt},
        {0, true, dt(1904, 1, 1)},
        {1.5, true, dt(1904, 1, 2, 43200)},
        {2958465.0, false, dt(9999, 12, 31)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(excel_serial_to_datetime_with_epoch(c.serial, c.date1904), c.want) << c.serial;
    }
}

TEST(NativeNumbers, WithoutDateFormat) {
    struct Case {
        std::optional<std::string_view> fmt;
        double x;
        CellValue want;
    };
    const Case cases[] = {
        {std::nullopt, 3.0, cell::Int{3}},
        {std::nullopt, 3.5, cell::Float{3.5}},
        {std::nullopt, 1e19, cell::Float{1e19}},
        {std::nullopt, -0.0, cell::Int{0}},
        {std::nullopt, -9223372036854775808.0, cell::Float{-9223372036854775808.0}},
        {std::nullopt, -9223372036854774784.0, cell::Int{-9223372036854774784}},
        {std::nullopt, 9223372036854775808.0, cell::Float{9223372036854775808.0}},
        {"0.00", 45292.0, cell::Int{45292}},
        {"[h]:mm:ss", 0.5, cell::Time{43200, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(native_number_to_cell_value(c.fmt, false, c.x), c.want) << c.x;
    auto nan = native_number_to_cell_value(std::nullopt, false, std::nan(""));
    ASSERT_TRUE(std::holds_alternative<cell::Float>(nan));
    EXPECT_TRUE(std::isnan(std::get<cell::Float>(nan).value));
}

TEST(NativeNumbers, WithDateFormat) {
    const std::string_view ymd = "yyyy-mm-dd";
    struct Case {
        bool date1904;
        double x;
        CellValue want;
    };
    const Case cases[] = {
        {false, 45292, cell::Date{{2024, 1, 1}}},
        {false, 59, cell::Date{{1900, 2, 28}}},
        {false, 60, cell::Date{{1900, 2, 28}}},
        {false, 61, cell::Date{{1900, 3, 1}}},
        {false, 0.25, cell::Time{21600, 0}},
        {false, 0, cell::Time{0, 0}},
        {false, 0.99999999999, cell::Time{0, 0}},
        {false, 1.5, cell::DateTime{{1900, 1, 1}, 43200, 0}},
        {false, -1, cell::Date{{1899, 12, 29}}},
        {false, -1.5, cell::DateTime{{1899, 12, 28}, 43200, 0}},
        {false, 45292.99999999, cell::DateTime{{2024, 1, 1}, 86399, 999'000'000}},
        {false, 45292.9999999999, cell::DateTime{{2024, 1, 2}, 0, 0}},
        {false, 1e15, cell::Date{{1899, 12, 30}}},
        {true, 1, cell::Date{{1904, 1, 2}}},
        {true, 0.5, cell::Time{43200, 0}},
        {true, 1e15 + 0.5, cell::DateTime{{1904, 1, 1}, 43200, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(native_number_to_cell_value(ymd, c.date1904, c.x), c.want) << c.x << " 1904=" << c.date1904;
    }
}

TEST(A1ToRowCol, Cases) {
    using P = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(ooxml::a1_to_row_col("A1"), P(0, 0));
    EXPECT_EQ(ooxml::a1_to_row_col("b2"), P(1, 1));
    EXPECT_EQ(ooxml::a1_to_row_col("XFD1048576"), P(1048575, 16383));
    EXPECT_EQ(ooxml::a1_to_row_col("AA10"), P(9, 26));
    EXPECT_EQ(ooxml::a1_to_row_col("1A"), P(0, 0));
    EXPECT_EQ(ooxml::a1_to_row_col("A4294967295"), P(4294967294u, 0));
    EXPECT_EQ(ooxml::a1_to_row_col("MWLQKWU1"), P(0, 4294967294u));  // largest column in 32 bits
    for (const char* bad : {"A0", "A", "12", "$A$1", "A-1", "", "A4294967296", "A 1", "Sheet1!A1", "\xC3\x84" "1",
                            "MWLQKWV1", "ZZZZZZZ1", "AAAAAAAAAAAAAAAAAAAAAAAA1"}) {
        auto r = ooxml::a1_to_row_col(bad);
        ASSERT_FALSE(r.has_value()) << bad;
        EXPECT_EQ(r.error(), std::string("Invalid cell reference: ") + bad);
    }
}

}  // namespace
