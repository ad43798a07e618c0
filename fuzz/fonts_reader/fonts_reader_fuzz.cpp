// Parses any bytes as a font at face indexes 0 and 1, asks every query of the
// reader, kerning included, twice (the second time from the caches), and reads
// the face key.
#include <cstddef>
#include <cstdint>

#include "pelkrender_fonts/face.hpp"
#include "pelkrender_fonts/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using pelkrender_fonts::FontReader;
    const base::ByteView bytes(data, size);
    for (std::uint32_t index : {0u, 1u}) {
        (void)pelkrender_fonts::face::read_face_key(bytes, index);
        auto r = FontReader::parse(bytes, index);
        if (!r) continue;
        (void)r->ascender();
        (void)r->descender();
        (void)r->line_gap();
        (void)r->is_italic();
        (void)r->postscript_name();
        const std::uint32_t points[] = {0, 0x20, 'A', 0xE9, 0x3042, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF, 0xFFFFFFFF};
        for (int round = 0; round < 2; ++round) {
            for (std::uint32_t cp : points) {
                auto g = r->glyph_index(cp);
                if (r->glyph_index(cp) != g) __builtin_trap();
                if (g) (void)r->glyph_hor_advance(*g);
            }
            for (std::uint16_t left : {0, 1, 2, 36, 65535}) {
                for (std::uint16_t right : {0, 1, 2, 57, 65535}) {
                    const std::int32_t k = r->pair_kerning(left, right);
                    if (r->pair_kerning(left, right) != k) __builtin_trap();
                    (void)r->legacy_kerning(left, right);
                }
            }
        }
        (void)r->glyph_hor_advance(0);
        (void)r->glyph_hor_advance(65535);
    }
    return 0;
}
