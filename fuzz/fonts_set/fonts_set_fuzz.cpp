// Font file loading: fuzzed bytes written to a file, loaded into a set (one
// face key per face of a collection), then each loaded face resolved and
// measured. The load records skips and never fails.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pelkrender_fonts/set.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelkrender_fonts;
    static const std::string path = "/tmp/fonts_set_fuzz_" + std::to_string(::getpid()) + ".ttc";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size && std::fwrite(data, 1, size, f) != size) {
        std::fclose(f);
        return 0;
    }
    std::fclose(f);

    static FontSet set = FontSet::bundled();
    set.loaded_faces.clear();
    set::FontLoadReport report;
    set.load_font_file(path, report);
    if (report.loaded != set.loaded_faces.size()) std::abort();
    for (const FontFace& face : set.loaded_faces) {
        const FaceResolution r = set.resolve_with_generic(face.family, face.style, GenericFamily::SansSerif);
        if (r.face != &face && r.face->family_key == face.family_key && r.face->style == face.style) std::abort();
        (void)set.resolve_text(face.family, "Ab\u0628\u05E9", face.style, GenericFamily::Serif);
        (void)set.requested_fixed_advance(face.family, face.family);
    }
    return 0;
}
