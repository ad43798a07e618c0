#include "pelkxl_cfb/codepage.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace pelkxl_cfb {

namespace {

using base::encoding::Encoding;

struct CodePage {
    std::uint16_t number;
    Encoding encoding;
};

// Sorted by number.
constexpr std::array<CodePage, 53> code_pages = {{
    {866, Encoding::Ibm866},
    {874, Encoding::Windows874},
    {932, Encoding::ShiftJis},
    {936, Encoding::Gbk},
    {949, Encoding::EucKr},
    {950, Encoding::Big5},
    {951, Encoding::Big5},
    {1200, Encoding::Utf16Le},
    {1201, Encoding::Utf16Be},
    {1250, Encoding::Windows1250},
    {1251, Encoding::Windows1251},
    {1252, Encoding::Windows1252},
    {1253, Encoding::Windows1253},
    {1254, Encoding::Windows1254},
    {1255, Encoding::Windows1255},
    {1256, Encoding::Windows1256},
    {1257, Encoding::Windows1257},
    {1258, Encoding::Windows1258},
    {10000, Encoding::Macintosh},
    {10007, Encoding::XMacCyrillic},
    {10017, Encoding::XMacCyrillic},
    {20866, Encoding::Koi8R},
    {20932, Encoding::EucJp},
    {20936, Encoding::Gbk},
    {20949, Encoding::EucKr},
    {21010, Encoding::Utf16Le},
    {21866, Encoding::Koi8U},
    {28591, Encoding::Windows1252},
    {28592, Encoding::Iso8859_2},
    {28593, Encoding::Iso8859_3},
    {28594, Encoding::Iso8859_4},
    {28595, Encoding::Iso8859_5},
    {28596, Encoding::Iso8859_6},
    {28597, Encoding::Iso8859_7},
    {28598, Encoding::Iso8859_8},
    {28599, Encoding::Windows1254},
    {28600, Encoding::Iso8859_10},
    {28601, Encoding::Windows874},
    {28603, Encoding::Iso8859_13},
    {28604, Encoding::Iso8859_14},
    {28605, Encoding::Iso8859_15},
    {28606, Encoding::Iso8859_16},
    {38598, Encoding::Iso8859_8I},
    {50220, Encoding::Iso2022Jp},
    {50221, Encoding::Iso2022Jp},
    {50222, Encoding::Iso2022Jp},
    {50225, Encoding::Replacement},
    {50227, Encoding::Replacement},
    {51936, Encoding::Gbk},
    {51949, Encoding::EucKr},
    {52936, Encoding::Replacement},
    {54936, Encoding::Gb18030},
    {65001, Encoding::Utf8},
}};

static_assert(std::is_sorted(code_pages.begin(), code_pages.end(),
                             [](const CodePage& a, const CodePage& b) { return a.number < b.number; }));

// The texts of the failures, each worded here once.
base::cfb::Error unsupported_workbook(std::uint16_t code_page) {
    return base::cfb::Error{base::cfb::ErrorKind::Invalid, fmt::format("unsupported workbook code page {}", code_page)};
}

bool all_ascii(base::ByteView bytes) {
    std::uint64_t seen = 0;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        seen |= word;
    }
    for (; i < bytes.size(); ++i) seen |= bytes[i];
    return (seen & 0x8080808080808080u) == 0;
}

std::string not_representable(std::uint16_t code_page) {
    return fmt::format("text is not representable in VBA project code page {}", code_page);
}

std::string unsupported_project(std::uint16_t code_page) {
    return fmt::format("unsupported VBA project code page {}; refusing a lossy mutation", code_page);
}

// The encoding of a project code page other than 1200 and 1201, or the message
// refusing it.
std::expected<Encoding, std::string> project_encoding(std::uint16_t code_page) {
    auto e = codepage_encoding(code_page);
    if (!e || *e == Encoding::Replacement) return std::unexpected(unsupported_project(code_page));
    return *e;
}

}  // namespace

std::optional<Encoding> codepage_encoding(std::uint16_t code_page) {
    auto it = std::lower_bound(code_pages.begin(), code_pages.end(), code_page,
                               [](const CodePage& c, std::uint16_t n) { return c.number < n; });
    if (it == code_pages.end() || it->number != code_page) return std::nullopt;
    return it->encoding;
}

std::expected<std::string, base::cfb::Error> decode_codepage(base::ByteView bytes, std::uint16_t code_page) {
    auto e = codepage_encoding(code_page);
    if (!e) return std::unexpected(unsupported_workbook(code_page));
    return base::encoding::decode(bytes, *e);
}

std::expected<std::string, std::string> decode_project_text(base::ByteView bytes, std::uint16_t code_page) {
    if (code_page == 1200 || code_page == 1201) {
        const char* name = code_page == 1200 ? "UTF-16LE" : "UTF-16BE";
        if (bytes.size() % 2 != 0) return std::unexpected(fmt::format("truncated {} VBA project text", name));
        auto text = base::encoding::decode_strict(bytes, code_page == 1200 ? Encoding::Utf16Le : Encoding::Utf16Be);
        if (!text) return std::unexpected(fmt::format("invalid {} VBA project text", name));
        return std::move(*text);
    }
    auto e = project_encoding(code_page);
    if (!e) return std::unexpected(e.error());
    // Every project encoding but UTF-16 and ISO-2022-JP reads ASCII as itself.
    if (*e != Encoding::Utf16Le && *e != Encoding::Utf16Be && *e != Encoding::Iso2022Jp && all_ascii(bytes))
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto text = base::encoding::decode_strict(bytes, *e);
    if (!text) return std::unexpected(fmt::format("invalid byte sequence for VBA project code page {}", code_page));
    return std::move(*text);
}

std::expected<base::Bytes, std::string> encode_project_text(std::string_view text, std::uint16_t code_page) {
    if (code_page == 1200 || code_page == 1201) {
        // Fails only on ill-formed UTF-8, which no decoded text holds.
        auto bytes = base::encoding::encode_utf16(text, code_page == 1201);
        if (!bytes) return std::unexpected(not_representable(code_page));
        return std::move(*bytes);
    }
    auto e = project_encoding(code_page);
    if (!e) return std::unexpected(e.error());
    // An encoding that writes another one (UTF-16 as UTF-8) cannot keep the text.
    auto encoded = base::encoding::encode(text, *e);
    if (!encoded || encoded->used != *e) return std::unexpected(not_representable(code_page));
    return std::move(encoded->bytes);
}

}  // namespace pelkxl_cfb
