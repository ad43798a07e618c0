#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "pelkxl_cfb/codepage.hpp"
#include "pelkxl_cfb/compound.hpp"
#include "pelkxl_cfb/ovba.hpp"
#include "pelkxl_cfb/vba/model.hpp"
#include "vba_text.hpp"

namespace pelkxl_cfb::vba {

Error Error::container(base::cfb::Error error) {
    return Error{ErrorKind::Container, error.kind, std::move(error.message)};
}

Error Error::project(std::string message) {
    return Error{ErrorKind::Project, base::cfb::ErrorKind::Invalid, std::move(message)};
}

std::string Error::to_string() const {
    if (kind == ErrorKind::Container) return fmt::format("failed to parse CFB container: {}", message);
    return fmt::format("failed to process MS-OVBA stream: {}", message);
}

}  // namespace pelkxl_cfb::vba

namespace pelkxl_cfb::vba::model {

namespace {

using Fail = std::unexpected<std::string>;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

base::Bytes encrypt_project_data(std::uint8_t seed, std::uint8_t key, base::ByteView data) {
    base::Bytes out;
    const std::size_t ignored = (seed & 6u) / 2;
    out.reserve(3 + ignored + 4 + data.size());
    const auto version_enc = static_cast<std::uint8_t>(seed ^ 2u);
    const auto key_enc = static_cast<std::uint8_t>(seed ^ key);
    out.push_back(seed);
    out.push_back(version_enc);
    out.push_back(key_enc);
    std::uint8_t plain1 = key, enc1 = key_enc, enc2 = version_enc;
    auto put = [&](std::uint8_t b) {
        const auto e = static_cast<std::uint8_t>(b ^ static_cast<std::uint8_t>(enc2 + plain1));
        out.push_back(e);
        enc2 = enc1;
        enc1 = e;
        plain1 = b;
    };
    for (std::size_t i = 0; i < ignored; ++i) put(0);
    const auto length = static_cast<std::uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) put(static_cast<std::uint8_t>(length >> (8 * i)));
    for (auto b : data) put(b);
    return out;
}

std::expected<base::Bytes, std::string> decrypt_project_data(base::ByteView d) {
    if (d.size() < 7) return Fail("truncated VBA project encrypted data");
    const std::uint8_t seed = d[0];
    if ((seed ^ d[1]) != 2) return Fail("unsupported VBA project encryption version");
    const std::size_t ignored = (seed & 6u) / 2;
    if (d.size() < 7 + ignored) return Fail("truncated VBA project encrypted data");
    std::uint8_t plain1 = static_cast<std::uint8_t>(seed ^ d[2]), enc1 = d[2], enc2 = d[1];
    base::Bytes plain;
    plain.reserve(d.size() - 3);
    for (std::size_t i = 3; i < d.size(); ++i) {
        const std::uint8_t e = d[i];
        const auto b = static_cast<std::uint8_t>(e ^ static_cast<std::uint8_t>(enc2 + plain1));
        plain.push_back(b);
        enc2 = enc1;
        enc1 = e;
        plain1 = b;
    }
    const std::uint32_t length = static_cast<std::uint32_t>(plain[ignored]) |
                                 (static_cast<std::uint32_t>(plain[ignored + 1]) << 8) |
                                 (static_cast<std::uint32_t>(plain[ignored + 2]) << 16) |
                                 (static_cast<std::uint32_t>(plain[ignored + 3]) << 24);
    const std::size_t rest = plain.size() - ignored - 4;
    if (length != rest) return Fail("invalid VBA project encrypted data length");
    return base::Bytes(plain.begin() + static_cast<std::ptrdiff_t>(ignored + 4), plain.end());
}

std::uint8_t project_key(std::string_view id_text) {
    unsigned sum = 0;
    for (char c : id_text) sum += static_cast<unsigned char>(c);
    return static_cast<std::uint8_t>(sum & 0xFF);
}

std::string encode_hex(base::ByteView bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0xF]);
    }
    return out;
}

std::expected<std::uint8_t, std::string> decode_hex_pair(char high, char low) {
    const int h = hex_value(high), l = hex_value(low);
    if (h < 0 || l < 0) return Fail("VBA project protection field contains invalid hexadecimal data");
    return static_cast<std::uint8_t>(h * 16 + l);
}

std::expected<bool, std::string> project_protection_state(std::string_view text) {
    std::optional<base::Bytes> cmg;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        start = lf == std::string_view::npos ? text.size() : lf + 1;
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (eq != 3 || !base::ascii::equals_ignore_case(line.substr(0, 3), "CMG")) continue;
        if (cmg) return Fail("duplicate VBA project CMG protection field");
        std::string_view value = vba::detail::trim(line.substr(eq + 1));
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            return Fail("malformed VBA project CMG protection field");
        std::string_view digits = value.substr(1, value.size() - 2);
        if (digits.size() % 2 != 0) return Fail("VBA project protection field has odd-length hexadecimal data");
        base::Bytes bytes;
        bytes.reserve(digits.size() / 2);
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            auto b = decode_hex_pair(digits[i], digits[i + 1]);
            if (!b) return Fail(b.error());
            bytes.push_back(*b);
        }
        cmg = std::move(bytes);
    }
    if (!cmg) return Fail("missing VBA project CMG protection field; refusing mutation");
    auto data = decrypt_project_data(*cmg);
    if (!data) return Fail(data.error());
    if (data->size() != 4) return Fail("invalid VBA project protection state length");
    const std::uint32_t state = static_cast<std::uint32_t>((*data)[0]) | (static_cast<std::uint32_t>((*data)[1]) << 8) |
                                (static_cast<std::uint32_t>((*data)[2]) << 16) |
                                (static_cast<std::uint32_t>((*data)[3]) << 24);
    if (state > 7) return Fail("invalid reserved VBA project protection flags");
    return state != 0;
}

std::expected<bool, Error> vba_project_is_protected(base::ByteView project) {
    auto dir_stream = compound::read_stream(project, "/VBA/dir");
    if (!dir_stream) return std::unexpected(Error::container(std::move(dir_stream.error())));
    auto dir = ovba::decompress_ovba_stream(*dir_stream, kEditDirLimit);
    if (!dir) return std::unexpected(Error::project(std::move(dir.error())));
    auto info = parse_project_information(*dir);
    if (!info) return std::unexpected(Error::project(std::move(info.error())));
    auto project_stream = compound::read_stream(project, "/PROJECT");
    if (!project_stream) return std::unexpected(Error::container(std::move(project_stream.error())));
    auto text = decode_project_text(*project_stream, info->code_page);
    if (!text) return std::unexpected(Error::project(std::move(text.error())));
    auto state = project_protection_state(*text);
    if (!state) return std::unexpected(Error::project(std::move(state.error())));
    return *state;
}

}  // namespace pelkxl_cfb::vba::model
