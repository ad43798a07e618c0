// Reads any bytes as a page spill record (and as a bare page value). A page
// that reads must write again and read back equal.
#include <cstddef>
#include <cstdint>

#include "pelkrender_ir/backend/page_spill.hpp"

namespace ps = pelkrender_ir::backend::page_spill;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const base::ByteView bytes(data, size);
    {
        ps::SpillDeserializer walk(bytes);
        (void)ps::WireValidator::skip_value(walk, 0);
    }
    for (int framed = 0; framed < 2; ++framed) {
        auto page = framed ? ps::read_page_record(bytes) : ps::decode_page_value(bytes);
        if (!page) {
            if (page.error().message.empty()) __builtin_trap();
            continue;
        }
        auto again = ps::encode_page_record(*page);
        if (!again) __builtin_trap();
        auto back = ps::read_page_record(base::ByteView(*again));
        if (!back || !(*back == *page)) __builtin_trap();
    }
    return 0;
}
