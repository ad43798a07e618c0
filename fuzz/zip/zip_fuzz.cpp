// Opens any bytes as an archive, lists it, inflates every entry under a small
// budget, streams them through the XML pull reader and raw-copies the
// readable entries into a new archive.
#include <cstddef>
#include <cstdint>

#include "base/zip.hpp"
#include "base/zip_xml.hpp"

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
            // Streamed through the XML pull reader, the entry reads as the
            // same events as its whole content.
            if (auto entry = archive->open_entry(i, 1 << 20)) {
                zip::EntryByteSource source(std::move(*entry), 64);
                (void)source.peek();
                base::xml_pull::Reader streamed(source, {.buffer_bytes = 256});
                base::xml_pull::Reader whole(base::as_text(*content));
                for (int k = 0; k < 4096; ++k) {
                    auto a = streamed.next();
                    auto b = whole.next();
                    if (a.has_value() != b.has_value()) __builtin_trap();
                    if (!a) break;
                    if (a->kind != b->kind || a->start != b->start || a->end != b->end) __builtin_trap();
                    if (a->kind == base::xml_pull::EventKind::Eof) break;
                }
            }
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
