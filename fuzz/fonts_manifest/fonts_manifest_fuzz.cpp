// Reads any text as a font manifest: a manifest or an error positioned in the
// text, never a crash; a second read gives the same answer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pelkrender_fonts/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto m = pelkrender_fonts::manifest::read_manifest(text);
    auto again = pelkrender_fonts::manifest::read_manifest(text);
    if (m.has_value() != again.has_value()) __builtin_trap();
    if (m) {
        if (m->faces.size() != again->faces.size() || m->schema != again->schema) __builtin_trap();
        return 0;
    }
    const auto& e = m.error();
    if (e.message.empty() || e.line == 0 || e.column == 0) __builtin_trap();
    if (e.to_string() != again.error().to_string()) __builtin_trap();
    // The position lies inside the text or just past its end.
    std::size_t line = 1, start = 0;
    for (std::size_t i = 0; i < size && line < e.line; ++i) {
        if (data[i] == '\n') {
            ++line;
            start = i + 1;
        }
    }
    if (line != e.line || start + e.column - 1 > size) __builtin_trap();
    return 0;
}
