#include "base64.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace pelkxl_crypto::detail {
namespace {

constexpr std::array<std::int8_t, 256> kValues = [] {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = -1;
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}();

constexpr bool is_removed_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

std::optional<base::Bytes> decode_base64(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (!is_removed_space(c)) s.push_back(c);
    if (s.size() % 4 != 0) return std::nullopt;
    std::size_t pad = 0;
    if (!s.empty() && s.back() == '=') pad = s[s.size() - 2] == '=' ? 2 : 1;
    base::Bytes out;
    out.reserve(s.size() / 4 * 3);
    const std::size_t body = s.size() - pad;
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < body; ++i) {
        const std::int8_t v = kValues[static_cast<unsigned char>(s[i])];
        if (v < 0) return std::nullopt;  // also a '=' before the end
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<base::Byte>(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
    // Left-over bits are the spare bits of the last character: none may be set.
    if (acc != 0) return std::nullopt;
    return out;
}

}  // namespace pelkxl_crypto::detail
