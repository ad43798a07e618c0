// Iterates the records of arbitrary binary workbook part bytes. Every record's
// payload must lie inside the bytes and end where the iterator stands, and
// every step must move forward, so a reader loop always ends.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/bytes.hpp"
#include "pelkxl_biff12/records.hpp"

using pelkxl_biff12::Records;

namespace {

// Walks the records; with `skip_errors` it goes on after an error the way a
// lenient reader would. Returns the number of steps.
std::size_t walk(base::ByteView data, bool skip_errors) {
    Records records(data);
    std::size_t steps = 0;
    while (true) {
        const std::size_t before = records.position();
        auto item = records.next();
        const std::size_t after = records.position();
        if (!item) {
            if (before < data.size()) std::abort();
            break;
        }
        if (after <= before || after > data.size()) std::abort();
        if (++steps > data.size()) std::abort();
        if (!*item) {
            if ((*item).error().empty()) std::abort();
            if (!skip_errors) break;
            continue;
        }
        const base::ByteView p = (*item)->payload;
        if (p.size() > after - before) std::abort();
        if (!p.empty() && p.data() + p.size() != data.data() + after) std::abort();
    }
    return steps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const base::ByteView bytes(data, size);
    walk(bytes, false);
    walk(bytes, true);

    // The length varint alone at every offset of a short prefix.
    for (std::size_t start = 0; start < size && start < 8; ++start) {
        std::size_t pos = start;
        auto len = pelkxl_biff12::read_record_len(bytes, pos);
        if (pos <= start || pos > size || pos - start > 4) std::abort();
        if (len && *len >= (1u << 28)) std::abort();
    }
    return 0;
}
