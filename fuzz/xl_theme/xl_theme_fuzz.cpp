// The theme colour scheme reader over any text: never fails, and every slot
// it fills holds six upper-case hexadecimal digits.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pelkxl_reader/xlsx/styles.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto slots =
        pelkxl_reader::xlsx::styles::read_theme_color_scheme(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& s : slots) {
        if (!s) continue;
        if (s->size() != 6) __builtin_trap();
        for (char c : *s) {
            if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) __builtin_trap();
        }
    }
    return 0;
}
