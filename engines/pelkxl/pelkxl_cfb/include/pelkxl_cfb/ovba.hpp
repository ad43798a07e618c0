#pragma once
// The compressed container of VBA projects: the dir stream and every module
// source are stored in it. The compressor's output depends on its input alone.
#include <cstddef>
#include <expected>
#include <string>

#include "base/bytes.hpp"

namespace pelkxl_cfb::ovba {

// Output bytes one chunk stands for at most.
inline constexpr std::size_t kChunkSize = 4096;

// The container for `input`: signature byte 0x01, then chunks. Never fails.
base::Bytes compress_ovba_stream(base::ByteView input);

// The token sequences of one compressed chunk (no header) for 1 to 4096 bytes.
base::Bytes compress_ovba_chunk(base::ByteView chunk);

// The bytes a container stands for, never more than `limit`; or the message
// of the first fault met.
std::expected<base::Bytes, std::string> decompress_ovba_stream(base::ByteView data, std::size_t limit);

}  // namespace pelkxl_cfb::ovba
