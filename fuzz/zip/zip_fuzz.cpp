// Opens any bytes as an archive, lists it, inflates every entry under a small
// budget and raw-copies the readable entries into a new archive.
#include <cstddef>
#include <cstdint>

#include "base/zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace zip = base::zip;
    base::ByteView bytes(data, size);
    auto archive = zip::Archive::open(bytes);
    if (!archive) return 0;
    zip::Writer copy;
    for (std::size_t i = 0; i < archive->size(); ++i) {
        const zip::Entry& e = archive->entry(i);
        (void)archive->find(e.name);
        (void)archive->local_header(i);
        auto content = archive->read(i, 1 << 20);
        if (content) {
            // A second, streaming read must agree with the whole read.
            zip::BufferSink sink;
            auto n = archive->read_to(i, sink, 1 << 20);
            if (!n || sink.bytes() != *content) __builtin_trap();
        }
        (void)copy.copy_raw(*archive, i);
    }
    (void)copy.set_comment(archive->comment());
    if (copy.finish()) {
        base::Bytes out = copy.take_bytes();
        auto again = zip::Archive::open(base::ByteView(out));
        if (!again) __builtin_trap();
    }
    return 0;
}
