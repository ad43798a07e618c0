#pragma once
// Strict Base64 of the descriptor: standard alphabet, closing '=' required and
// exact, spare bits zero; ASCII white space anywhere is removed first.
#include <optional>
#include <string_view>

#include "base/bytes.hpp"

namespace pelkxl_crypto::detail {

std::optional<base::Bytes> decode_base64(std::string_view text);

}  // namespace pelkxl_crypto::detail
