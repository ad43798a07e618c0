// Bytes through format detection (with and without a declared format) and the
// package reading steps: an answer or a refusal, never a crash. A detection
// agrees with the sniffed format, and a declared format is only overruled by
// content evidence.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "pelk/detect.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelk::detect;
    if (size > (1 << 20)) return 0;
    const base::ByteView bytes(data, size);
    const std::optional<Format> sniffed = sniff(bytes);
    const Detection plain = detect("input.xls", bytes, std::nullopt);
    if (plain.kind == Detection::Kind::Mismatch) __builtin_trap();
    if (sniffed && plain.kind == Detection::Kind::Detected && plain.format != sniffed) __builtin_trap();
    const Detection declared = detect("input", bytes, Format::Rtf);
    if (declared.kind == Detection::Kind::Unrecognised) __builtin_trap();
    if (declared.kind == Detection::Kind::Mismatch && declared.sniffed != sniffed) __builtin_trap();
    (void)odf_mimetype(bytes);
    (void)main_part_content_type(bytes);
    if (auto archive = open_admitted_package(bytes)) {
        for (const auto& entry : archive->entries()) {
            auto text = read_member_text(*archive, entry.name, kSniffLimits);
            if (!text && text.error().code().empty()) __builtin_trap();
        }
    }
    return 0;
}
