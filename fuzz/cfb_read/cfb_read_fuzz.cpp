// Opens any bytes as a compound file (lenient and strict), walks it and reads
// every stream whole and in parts; the stream operations on top must agree.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/cfb.hpp"
#include "pelkxl_cfb/compound.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace cfb = base::cfb;
    base::ByteView bytes(data, size);
    auto strict = cfb::Reader::open(bytes, cfb::Validation::Strict);
    auto reader = cfb::Reader::open(bytes);
    // Whatever opens strictly opens leniently.
    if (strict && !reader) __builtin_trap();
    if (!reader) return 0;
    auto walked = reader->walk();
    if (!walked) return 0;
    for (const auto& e : *walked) {
        (void)reader->entry(e.path.text);
        if (e.type != cfb::EntryType::Stream) continue;
        auto whole = reader->read(e.id);
        if (!whole) continue;
        if (whole->size() != e.size) __builtin_trap();
        // Reading in pieces gives the same bytes.
        base::Bytes piece(777);
        for (std::uint64_t off = 0; off < whole->size(); off += piece.size()) {
            auto n = reader->read_at(e.id, off, piece);
            if (!n || std::memcmp(piece.data(), whole->data() + off, *n) != 0) __builtin_trap();
        }
    }
    auto list = pelkxl_cfb::compound::list_streams(bytes);
    if (list) {
        for (const auto& s : *list) (void)pelkxl_cfb::compound::read_stream(bytes, s.path);
    }
    (void)pelkxl_cfb::compound::read_workbook_stream(bytes);
    return 0;
}
