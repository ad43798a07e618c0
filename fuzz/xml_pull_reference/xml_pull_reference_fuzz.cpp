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
    xp::Options o;
    o.namespaces = flags & 1;
    o.check_end_names = !(flags & 2);
    o.allow_unmatched_ends = flags & 4;
    o.allow_dangling_amp = flags & 8;
    o.check_comments = flags & 16;
    o.check_utf8 = !(flags & 32);
    if (flags & 64) o.max_token_bytes = 1 + (sizes >> 2);
    if (flags & 128) o.max_depth = sizes & 7;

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
