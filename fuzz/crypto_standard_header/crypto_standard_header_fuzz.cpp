// Any bytes as a standard EncryptionInfo stream: a header is accepted only with
// the exact layout, and every refusal carries its text.
#include <cstddef>
#include <cstdint>

#include "pelkxl_crypto/header.hpp"
#include "test_support/test_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using test_support::check;
    auto h = pelkxl_crypto::parse_standard_header(base::ByteView(data, size));
    if (!h) {
        check(!h.error().detail.empty());
        return 0;
    }
    check(h->key_bits == 128 || h->key_bits == 192 || h->key_bits == 256);
    const std::uint32_t header_size = data[8] | (data[9] << 8) | (data[10] << 16) | (std::uint32_t{data[11]} << 24);
    check(size == 12 + std::size_t{header_size} + 72);
    return 0;
}
