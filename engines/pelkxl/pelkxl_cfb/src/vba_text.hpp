#pragma once
// Text helpers of the VBA project code: UTF-16LE and full Unicode upper case.
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.hpp"

namespace pelkxl_cfb::vba::detail {

// UTF-16LE to UTF-8: a final odd byte is ignored; an unpaired surrogate
// becomes U+FFFD (lenient) or makes the result empty (strict).
std::string utf16le_lenient(base::ByteView bytes);
std::optional<std::string> utf16le_strict(base::ByteView bytes);
// UTF-8 text (assumed valid) as UTF-16LE bytes.
base::Bytes to_utf16le(std::string_view text);
// Full Unicode upper case (ß becomes SS).
std::string full_upper(std::string_view text);
inline bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Both ends of `s` without Unicode white space.
std::string_view trim(std::string_view s);

}  // namespace pelkxl_cfb::vba::detail
