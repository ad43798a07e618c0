#pragma once
// The font files built into the executable, found by the names the font
// manifest gives. The two CJK files are stored brotli-compressed and decoded
// once, on their first request; every span handed out lives as long as the
// process.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/bytes.hpp"

namespace pelkrender_fonts::embedded {

// The bytes of the embedded file named exactly `name` (no path handling, case
// sensitive); for a compressed file the decoded font, decoded on the first
// request. Nothing for any other name. A stored stream that does not decode is
// a damaged executable: the message is printed and the process ends.
std::optional<std::span<const std::uint8_t>> embedded_font_file(std::string_view name);

// Decodes compressed entry `index` (0 Regular, 1 Bold); the error is
// "bundled CJK font must decompress: {decoder error}".
std::expected<base::Bytes, std::string> decode_embedded_font(std::size_t index);

// A brotli stream decoded in pieces of at most 4,096 bytes into a buffer made
// ready for `expected_length` bytes and grown when the stream is longer; the
// error is the decoder's text.
std::expected<base::Bytes, std::string> decode_brotli(std::span<const std::uint8_t> stored,
                                                      std::size_t expected_length);

// Names of the compressed entries and their stored bytes, in index order.
std::size_t compressed_count();
std::string_view compressed_name(std::size_t index);
std::span<const std::uint8_t> compressed_bytes(std::size_t index);
// Whether compressed entry `index` has been decoded in this process.
bool is_decoded(std::size_t index);

// Names of the files stored as they are, in table order.
std::size_t file_count();
std::string_view file_name(std::size_t index);

// The compiled-in fonts/manifest.json.
std::string_view manifest_text();

}  // namespace pelkrender_fonts::embedded
