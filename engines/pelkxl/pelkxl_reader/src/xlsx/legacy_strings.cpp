#include "pelkxl_reader/xlsx/legacy_strings.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/encoding.hpp"
#include "pelkxl_reader/xlsx/sheet_services.hpp"

namespace pelkxl_reader::xlsx::legacy_strings {

namespace {

xls::XlsError truncated(std::string_view piece) { return xls::XlsError::format("truncated " + std::string(piece)); }

bool fits(const ContinuedRecordCursor& c, std::size_t n) {
    return c.position <= c.record.size() && n <= c.record.size() - c.position;
}

std::optional<std::uint32_t> read_le(ContinuedRecordCursor& c, std::size_t n) {
    if (!fits(c, n)) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(c.record[c.position + i]) << (8 * i);
    c.position += n;
    return v;
}

}  // namespace

std::expected<std::string, xls::XlsError> read_xl_unicode_string(ContinuedRecordCursor& c) {
    const auto count = read_le(c, 2);
    if (!count) return std::unexpected(truncated("XLUnicodeString"));
    const auto flags = read_le(c, 1);
    if (!flags) return std::unexpected(truncated("XLUnicodeString"));
    std::uint64_t run_bytes = 0;
    if (*flags & 0x08) {
        const auto runs = read_le(c, 2);
        if (!runs) return std::unexpected(truncated("rich string runs"));
        run_bytes = std::uint64_t{*runs} * 4;
    }
    std::uint64_t phonetic_bytes = 0;
    if (*flags & 0x04) {
        const auto size = read_le(c, 4);
        if (!size) return std::unexpected(truncated("phonetic string size"));
        phonetic_bytes = *size;
    }
    std::size_t width = (*flags & 0x01) ? 2 : 1;

    // UTF-16LE bytes of the collected units.
    std::vector<base::Byte> units;
    const std::size_t left = c.position <= c.record.size() ? c.record.size() - c.position : 0;
    units.reserve(2 * std::min<std::size_t>(*count, left));
    for (std::uint32_t i = 0; i < *count; ++i) {
        while (c.next_continuation < c.continuations.size() && c.continuations[c.next_continuation] < c.position)
            ++c.next_continuation;
        while (c.next_continuation < c.continuations.size() && c.continuations[c.next_continuation] == c.position) {
            const auto segment_flags = read_le(c, 1);
            if (!segment_flags) return std::unexpected(truncated("string continuation flags"));
            width = (*segment_flags & 0x01) ? 2 : 1;
            ++c.next_continuation;
        }
        if (width == 2 && c.next_continuation < c.continuations.size() &&
            c.continuations[c.next_continuation] == c.position + 1)
            return std::unexpected(xls::XlsError::format("odd-length UTF-16 string segment"));
        const auto unit = read_le(c, width);
        if (!unit) return std::unexpected(truncated(width == 2 ? "UTF-16 string" : "compressed string"));
        units.push_back(static_cast<base::Byte>(*unit & 0xFF));
        units.push_back(static_cast<base::Byte>(*unit >> 8));
    }
    if (run_bytes > c.record.size() - c.position) return std::unexpected(truncated("rich string runs"));
    c.position += static_cast<std::size_t>(run_bytes);
    if (phonetic_bytes > c.record.size() - c.position) return std::unexpected(truncated("phonetic string data"));
    c.position += static_cast<std::size_t>(phonetic_bytes);

    auto text = base::encoding::decode_strict(units, base::encoding::Encoding::Utf16Le);
    if (!text) return std::unexpected(sheet_services::legacy_utf16_string_error());
    return std::move(*text);
}

}  // namespace pelkxl_reader::xlsx::legacy_strings
