#pragma once
// Windows code pages of legacy Office files: the one table that maps them to
// text encodings, the lenient decoder of workbook byte strings and the strict
// codec of VBA project text.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.hpp"
#include "base/cfb.hpp"
#include "base/encoding.hpp"

namespace pelkxl_cfb {

// The encoding of a code page, or nullopt when the code page is unsupported.
std::optional<base::encoding::Encoding> codepage_encoding(std::uint16_t code_page);

// Decodes a workbook byte string: a byte order mark stays U+FEFF and every
// malformed sequence becomes U+FFFD. Fails only on an unsupported code page
// ("unsupported workbook code page {}", kind invalid).
std::expected<std::string, base::cfb::Error> decode_codepage(base::ByteView bytes, std::uint16_t code_page);

// VBA project text in the project code page, decoded without any loss, or the
// message why not.
std::expected<std::string, std::string> decode_project_text(base::ByteView bytes, std::uint16_t code_page);

// VBA project text encoded without any loss, or the message why not.
std::expected<base::Bytes, std::string> encode_project_text(std::string_view text, std::uint16_t code_page);

}  // namespace pelkxl_cfb
