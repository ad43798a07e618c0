#pragma once
// Block classification for the XML pull reader: each 64-byte block of input
// becomes bitmaps of the bytes that end a token, one bit per byte.
#include <cstddef>
#include <cstdint>

#include "base/xml_pull.hpp"

namespace base::xml_pull::scan {

inline constexpr std::size_t kBlock = 64;


// Classifies `n` whole blocks starting at `s` into out[0..n). Uses AVX2 where
// the CPU has it, SSE2 otherwise.
void classify(const char* s, std::size_t n, BlockMasks* out);

// Classifies the last `len` (< 64) bytes of the input; bits past them are 0.
BlockMasks classify_tail(const char* s, std::size_t len);

// Length of the longest prefix of [s, s + n) that is well-formed UTF-8 and
// ends at a character boundary (an incomplete last sequence is left out).
std::size_t valid_utf8_prefix(const char* s, std::size_t n);

}  // namespace base::xml_pull::scan
