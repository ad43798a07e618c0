#pragma once
// Numbers as the writer's parts hold them: integer digits when the value is a
// whole number in the signed 64-bit range, else the shortest decimal digits
// that read back as the same double, never with an exponent.
#include <cstddef>
#include <string>

namespace pelkxl_writer::number_text {

// Appends the text of `v`. The value is truncated to a signed 64-bit integer,
// saturating at the ends (2^63 writes 9223372036854775807, which reads back
// as 2^63); when that integer is the value its digits are written. -0.0 writes
// "0". A non-finite value writes nothing and gives false.
bool write_number_text(std::string& out, double v);

// The longest text `write_number_text` writes (a subnormal's "0." and its
// zeros and digits, or the digits of the largest double).
inline constexpr std::size_t kMaxNumberText = 400;

// The same text written at `p`, which must have room for kMaxNumberText
// bytes; returns the end of the text (`p` itself for a value that is not
// finite).
char* write_number_chars(char* p, double v);

}  // namespace pelkxl_writer::number_text
