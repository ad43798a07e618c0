#pragma once
// Numbers as text: every float and integer form used in contracts and files,
// and strict parsers. Nothing here depends on the C locale.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace base::numtext {

// Shortest decimal that reads back to the same double: value = 0.DIGITS x 10^point
// (so `point` is the position of the decimal point relative to the digits; the
// value lies in [10^(point-1), 10^point)). Digits carry no leading or trailing
// zeros; zero is digits "0", point 1.
struct Decimal {
    bool negative = false;
    std::string digits;
    int point = 0;
};
Decimal shortest_decimal(double v);  // v finite

// Canonical JSON form of a finite double: 100.0, 12.34, 0.001234, 1e30, 1.5e-7,
// 0.0 and -0.0. Whole numbers below 10^16 keep ".0"; exponent form from 10^16
// up and below 10^-5. Non-finite values give "null".
std::string json_float(double v);

// Shortest round-trip digits in positional notation, never an exponent:
// 1e21 -> "1000000000000000000000", 1.5e-7 -> "0.00000015", 2.0 -> "2"
// (or "2.0" with point_zero), -0.0 -> "-0". Non-finite: "inf", "-inf", "NaN".
std::string plain(double v, bool point_zero = false);

// Shortest round-trip text as C++ prints it (to_chars general form: "0.1", "1e+21").
std::string shortest(double v);

// Fixed notation with exactly `decimals` digits after the point, correctly rounded
// from the exact binary value (round half to even on exact ties).
// Non-finite values, here and in scientific(): "NaN", "inf", "-inf".
std::string fixed(double v, int decimals);

// Scientific notation with `decimals` digits after the point: "1.50e+03" style
// exponent is written as e+XX / e-XX (at least two digits).
std::string scientific(double v, int decimals);
// The same text in a caller's buffer, for hot paths: `decimals` from 0 to 17;
// the view is into `buf`.
struct ScientificBuffer {
    char data[40];
};
std::string_view scientific_into(double v, int decimals, ScientificBuffer& buf);

std::string integer(std::int64_t v);
std::string integer(std::uint64_t v);
inline std::string integer(int v) { return integer(static_cast<std::int64_t>(v)); }
inline std::string integer(unsigned v) { return integer(static_cast<std::uint64_t>(v)); }
inline std::string integer(long long v) { return integer(static_cast<std::int64_t>(v)); }
inline std::string integer(unsigned long long v) { return integer(static_cast<std::uint64_t>(v)); }

// Parse errors. Their texts are the messages users see.
enum class NumError {
    Empty,        // "cannot parse integer from empty string"
    InvalidDigit, // "invalid digit found in string"
    PosOverflow,  // "number too large to fit in target type"
    NegOverflow,  // "number too small to fit in target type"
    FloatEmpty,   // "cannot parse float from empty string"
    FloatInvalid, // "invalid float literal"
};
std::string_view message(NumError e);

// Integer grammar: [sign] digit+ in base `radix` (10, or 16 with the digits
// a-f and A-F). A leading '-' is refused for unsigned targets; a leading '+'
// only when allow_plus.
struct IntGrammar {
    bool allow_plus = true;
    unsigned radix = 10;
};
std::expected<std::int64_t, NumError> parse_i64(std::string_view s, IntGrammar g = {});
std::expected<std::uint64_t, NumError> parse_u64(std::string_view s, IntGrammar g = {});
std::expected<std::uint32_t, NumError> parse_u32(std::string_view s, IntGrammar g = {});
std::expected<std::int32_t, NumError> parse_i32(std::string_view s, IntGrammar g = {});

// Float grammar. The default accepts
//   [sign] (digit+ ['.' digit*] | '.' digit+) [('e'|'E') [sign] digit+]
// plus, when allow_inf_nan, the words "inf", "infinity" and "nan" in any case
// after an optional sign. Out-of-range magnitudes become infinity or zero, as
// decimal-to-binary rounding gives them. `json` restricts to the JSON grammar
// (no '+', no bare point, no leading zeros, no words).
struct FloatGrammar {
    bool allow_plus = true;
    bool allow_inf_nan = true;
    bool json = false;
};
inline constexpr FloatGrammar kJsonFloat{false, false, true};
inline constexpr FloatGrammar kPlainFloat{true, false, false};
std::expected<double, NumError> parse_f64(std::string_view s, FloatGrammar g = {});

}  // namespace base::numtext
