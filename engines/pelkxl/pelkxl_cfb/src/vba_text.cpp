#include "vba_text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace pelkxl_cfb::vba::detail {

namespace {

// Decodes whole code units; nullopt on an unpaired surrogate when strict.
std::optional<std::string> utf16le(base::ByteView bytes, bool strict) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) { return static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char16_t v = unit(i + 1);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                base::utf8::append(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            if (strict) return std::nullopt;
            base::utf8::append(out, U'\uFFFD');
            continue;
        }
        base::utf8::append(out, u);
    }
    return out;
}

}  // namespace

std::string utf16le_lenient(base::ByteView bytes) { return *utf16le(bytes, false); }

std::optional<std::string> utf16le_strict(base::ByteView bytes) { return utf16le(bytes, true); }

base::Bytes to_utf16le(std::string_view text) {
    base::Bytes out;
    out.reserve(text.size() * 2);
    auto unit = [&](char32_t u) {
        out.push_back(static_cast<base::Byte>(u & 0xFF));
        out.push_back(static_cast<base::Byte>((u >> 8) & 0xFF));
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto c = base::utf8::next(text, pos);
        char32_t cp = c ? *c : U'\uFFFD';
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

std::string full_upper(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return base::ascii::to_upper(text);
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.toUpper(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string_view trim(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const std::size_t n = base::utf8::white_space_at(s, begin);
        if (n == 0) break;
        begin += n;
    }
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        if (base::utf8::white_space_at(s, start) != end - start) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

}  // namespace pelkxl_cfb::vba::detail
