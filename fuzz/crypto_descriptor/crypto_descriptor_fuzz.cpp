// Any text as an agile XML descriptor: an accepted one holds only validated
// parameters.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pelkxl_crypto/header.hpp"
#include "test_support/test_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using test_support::check;
    auto d = pelkxl_crypto::read_agile_descriptor(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!d) {
        check(!d.error().detail.empty());
        return 0;
    }
    for (const auto* p : {&d->key_data, &d->password_key.params}) {
        check(!p->salt.empty());
        check(p->key_bits == 128 || p->key_bits == 192 || p->key_bits == 256);
    }
    check(d->password_key.spin_count <= pelkxl_crypto::kMaxSpinCount);
    return 0;
}
