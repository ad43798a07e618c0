#include <gtest/gtest.h>

#include "pelkxl_biff8/error.hpp"

TEST(Biff8Error, FormatText) {
    EXPECT_EQ(pelkxl_biff8::Error::format("truncated record header").to_string(),
              "BIFF8 format error: truncated record header");
}
