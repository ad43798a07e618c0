// Runs the XML pull reader over arbitrary bytes in buffer mode and in stream
// mode with small buffers and reads, and checks both give the same account.
#include <cstdint>
#include <string>

#include "base/xml_pull.hpp"
#include "support/xml_pull_account.hpp"
#include "test_support/test_support.hpp"

namespace xp = base::xml_pull;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t flags = data[0];
    const std::uint8_t sizes = data[1];
    std::string_view doc(reinterpret_cast<const char*>(data + 2), size - 2);
    xp::Options o = base_test::options_from_fuzz_bytes(flags, sizes);

    xp::Reader whole(doc, o);
    const std::string expected = base_test::xml_pull_account(whole, doc);

    o.buffer_bytes = 1 + (sizes & 7);
    test_support::ChunkSource src(doc, 1 + ((sizes >> 3) & 7));
    xp::Reader streamed(src, o);
    test_support::check(base_test::xml_pull_account(streamed, doc) == expected);
    return 0;
}
