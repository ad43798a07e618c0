#pragma once
// The fixed clock of tests: the environment variable PELKXL_TEST_EPOCH holds
// seconds since 1970-01-01 00:00:00 as a signed decimal integer.
#include <cstdint>
#include <optional>
#include <string_view>

#include "pelkxl_core/cell.hpp"

namespace pelkxl_core::test_epoch {

inline constexpr const char* kVariable = "PELKXL_TEST_EPOCH";

enum class Trim { None, WhiteSpace };

// An optional '+' or '-' then one or more ASCII digits, fitting a signed 64-bit
// integer; anything else (a lone sign, an empty text, another character,
// ill-formed UTF-8, an overflow) gives none. With Trim::WhiteSpace, characters
// of the Unicode White_Space property are first trimmed from both ends.
std::optional<std::int64_t> parse_seconds(std::string_view text, Trim trim);

// The variable read and parsed as above; none when it is absent or invalid.
std::optional<std::int64_t> read_seconds(Trim trim);

// Seconds since 1970-01-01 00:00:00 as a wall-clock date-time without a time
// zone and without a sub-second part; none when the date is not representable.
std::optional<cell::DateTime> datetime_of_seconds(std::int64_t seconds);

}  // namespace pelkxl_core::test_epoch
