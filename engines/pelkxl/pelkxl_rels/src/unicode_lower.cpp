#include "unicode_lower.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/utypes.h>

#include <string>

#include "base/ascii.hpp"

namespace pelkxl_rels::detail {

namespace {

constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Lower-cases from the first upper-case ASCII letter on; `text` itself when it has none.
MaybeBorrowed ascii_lower(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && !is_upper(text[i])) ++i;
    if (i == text.size()) return MaybeBorrowed::borrowed(text);
    std::string out(text);
    for (; i < out.size(); ++i) {
        out[i] = base::ascii::to_lower(out[i]);
    }
    return MaybeBorrowed::owned(std::move(out));
}

}  // namespace

MaybeBorrowed unicode_lower(std::string_view text) {
    bool ascii = true;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    // Texts longer than ICU takes in one call are lowered in ASCII only.
    if (ascii || text.size() > 0x7FFFFFFF) return ascii_lower(text);
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                              nullptr, status);
    if (U_FAILURE(status)) return ascii_lower(text);
    if (out == text) return MaybeBorrowed::borrowed(text);
    return MaybeBorrowed::owned(std::move(out));
}

}  // namespace pelkxl_rels::detail
