#include "pelkrender_fonts/embedded.hpp"

#include <atomic>
#include <memory>
#include <mutex>

#include <brotli/decode.h>
#include <fmt/format.h>

#include "embedded_table.hpp"
#include "fatal.hpp"

namespace pelkrender_fonts::embedded {

namespace {

using detail::CompressedEntry;
using detail::kCompressed;
using detail::kCompressedCount;
using detail::kEntries;
using detail::kEntryCount;
using detail::kManifestBegin;
using detail::kManifestEnd;

constexpr std::size_t kPiece = 4096;

std::span<const std::uint8_t> span_of(const unsigned char* begin, const unsigned char* end) {
    return {begin, static_cast<std::size_t>(end - begin)};
}

// One once-only cell per compressed entry.
struct Cell {
    std::once_flag once;
    std::atomic<bool> filled{false};
    base::Bytes bytes;
};

Cell* cells() {
    static const std::unique_ptr<Cell[]> all(new Cell[kCompressedCount]);
    return all.get();
}

struct DecoderDeleter {
    void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

}  // namespace

std::expected<base::Bytes, std::string> decode_brotli(std::span<const std::uint8_t> stored,
                                                      std::size_t expected_length) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state) return std::unexpected(std::string("out of memory"));
    base::Bytes out;
    out.reserve(expected_length);
    std::uint8_t piece[kPiece];
    std::size_t offset = 0;
    std::size_t available_in = 0;
    const std::uint8_t* next_in = stored.data();
    while (true) {
        if (available_in == 0 && offset < stored.size()) {
            next_in = stored.data() + offset;
            available_in = std::min(kPiece, stored.size() - offset);
            offset += available_in;
        }
        std::size_t available_out = kPiece;
        std::uint8_t* next_out = piece;
        BrotliDecoderResult result =
            BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        out.insert(out.end(), piece, next_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS: return out;
            case BROTLI_DECODER_RESULT_ERROR:
                return std::unexpected(
                    std::string(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get()))));
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                if (available_in == 0 && offset >= stored.size())
                    return std::unexpected(std::string("the input ends before the stream"));
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: break;
        }
    }
}

std::expected<base::Bytes, std::string> decode_embedded_font(std::size_t index) {
    const CompressedEntry& e = kCompressed[index];
    auto bytes = decode_brotli(span_of(e.begin, e.end), e.expected_length);
    if (!bytes) return std::unexpected(fmt::format("{} must decompress: {}", "bundled CJK font", bytes.error()));
    return bytes;
}

std::optional<std::span<const std::uint8_t>> embedded_font_file(std::string_view name) {
    for (std::size_t i = 0; i < kEntryCount; ++i) {
        if (kEntries[i].name == name) return span_of(kEntries[i].begin, kEntries[i].end);
    }
    for (std::size_t i = 0; i < kCompressedCount; ++i) {
        if (kCompressed[i].name != name) continue;
        Cell& cell = cells()[i];
        std::call_once(cell.once, [&] {
            auto bytes = decode_embedded_font(i);
            if (!bytes) pelkrender_fonts::detail::fatal(bytes.error());
            cell.bytes = std::move(*bytes);
            cell.filled.store(true, std::memory_order_release);
        });
        return std::span<const std::uint8_t>(cell.bytes);
    }
    return std::nullopt;
}

std::size_t compressed_count() { return kCompressedCount; }
std::string_view compressed_name(std::size_t index) { return kCompressed[index].name; }
std::span<const std::uint8_t> compressed_bytes(std::size_t index) {
    return span_of(kCompressed[index].begin, kCompressed[index].end);
}
bool is_decoded(std::size_t index) { return cells()[index].filled.load(std::memory_order_acquire); }

std::size_t file_count() { return kEntryCount; }
std::string_view file_name(std::size_t index) { return kEntries[index].name; }

std::string_view manifest_text() {
    return {reinterpret_cast<const char*>(kManifestBegin), static_cast<std::size_t>(kManifestEnd - kManifestBegin)};
}

}  // namespace pelkrender_fonts::embedded
