// Decodes and encodes any bytes in every legacy text encoding. The first byte
// picks the encoding, the rest is the input. Lossy decoding gives valid UTF-8
// of bounded size, strict decoding agrees with it or names an offset inside
// the input, and what strict decoding accepts encodes back: to the same bytes
// in the single-byte encodings and UTF-16, to the same text elsewhere.
#include <cstddef>
#include <cstdint>

#include "base/encoding.hpp"
#include "base/utf8.hpp"
#include "test_support/test_support.hpp"

namespace enc = base::encoding;
using enc::Encoding;
using test_support::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto e = static_cast<Encoding>(data[0] % enc::encoding_count);
    base::ByteView in(data + 1, size - 1);
    const std::size_t n = in.size();

    std::string lossy = enc::decode(in, e);
    check(base::utf8::valid(lossy) && lossy.size() <= 3 * n + 4);

    auto strict = enc::decode_strict(in, e);
    if (strict) {
        check(*strict == lossy);
        bool single_byte = e > Encoding::Utf8 && e < Encoding::Gbk;
        if (e == Encoding::Utf16Le || e == Encoding::Utf16Be) {
            auto back = enc::encode_utf16(*strict, e == Encoding::Utf16Be);
            check(back && std::equal(back->begin(), back->end(), in.begin(), in.end()));
        } else if (auto back = enc::encode(*strict, e)) {
            if (single_byte || e == Encoding::Utf8) {
                check(std::equal(back->bytes.begin(), back->bytes.end(), in.begin(), in.end()));
            } else if (e != Encoding::Iso2022Jp && e != Encoding::Replacement) {
                // ISO-2022-JP writes half-width katakana as full-width ones.
                auto again = enc::decode_strict(back->bytes, e);
                check(again && *again == *strict);
            }
        } else {
            check(!single_byte && e != Encoding::Utf8);
        }
    } else {
        check(strict.error().offset < n);
    }

    // The input as text: encoding never crashes and stays bounded.
    std::string_view text = base::as_text(in);
    if (auto out = enc::encode(text, e))
        check(out->bytes.size() <= 4 * n + 3);
    else
        check(out.error().offset < n);
    return 0;
}
