// The _xHHHH_ codecs: encoding then decoding gives the input back; decoding
// never lengthens; in-place decoding of a tail matches decoding the tail.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "pelkxl_rels/xstring.hpp"
#include "test_support/test_support.hpp"

namespace xs = pelkxl_rels::xstring;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto encoded = xs::encode_attribute(text);
    test_support::check(xs::decode(encoded.view()).view() == text);
    test_support::check(encoded.is_borrowed() == (encoded.view().data() == text.data()));
    for (bool lines : {false, true}) {
        const auto decoded = xs::decode_escapes(text, lines);
        test_support::check(decoded.view().size() <= text.size());
        if (decoded.is_borrowed()) test_support::check(decoded.view().data() == text.data());
        const std::size_t from = size ? data[0] % (size + 1) : 0;
        if (base::utf8::is_boundary(text, from)) {
            std::string s(text);
            xs::decode_scalar(s, from, lines);
            test_support::check(s == std::string(text.substr(0, from)) +
                                         std::string(xs::decode_escapes(text.substr(from), lines).view()));
        }
    }
    return 0;
}
