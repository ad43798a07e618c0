// Runs the block-bitmap XML pull reader and the plain byte-walk reference
// over arbitrary bytes and checks they give the same account: in buffer mode,
// in stream mode with small buffers and reads, and through batches.
#include <cstdint>
#include <string>

#include "base/xml_pull.hpp"
#include "support/xml_pull_account.hpp"
#include "support/xml_pull_reference.hpp"
#include "test_support/test_support.hpp"

namespace xp = base::xml_pull;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t flags = data[0];
    const std::uint8_t sizes = data[1];
    const std::string_view doc(reinterpret_cast<const char*>(data + 2), size - 2);
    const xp::Options o = base_test::options_from_fuzz_bytes(flags, sizes);

    std::string want;
    {
        base_test::ReferenceReader ref(doc, o);
        want = base_test::xml_pull_account(ref, doc);
    }
    {
        xp::Reader r(doc, o);
        test_support::check(base_test::xml_pull_account(r, doc) == want);
    }
    xp::Options so = o;
    so.buffer_bytes = 1 + (sizes & 15) * 9;
    {
        test_support::ChunkSource src(doc, 1 + (sizes >> 4) * 5);
        xp::Reader r(src, so);
        test_support::check(base_test::xml_pull_account(r, doc) == want);
    }
    std::string events;
    {
        xp::Reader r(doc, o);
        events = base_test::xml_pull_event_account(r, doc);
    }
    {
        xp::Reader r(doc, o);
        test_support::check(base_test::xml_pull_batch_account(r, doc, 1 + (sizes & 31)) == events);
    }
    {
        test_support::ChunkSource src(doc, 1 + (sizes >> 4) * 5);
        xp::Reader r(src, so);
        test_support::check(base_test::xml_pull_batch_account(r, doc, 1 + (sizes >> 3)) == events);
    }
    return 0;
}
