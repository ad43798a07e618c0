// SSE2 and AVX2 block classification and block-wise UTF-8 validation.
#include "xml_scan_simd.hpp"

#include <immintrin.h>

#include <cstring>

namespace base::xml_pull::scan {

namespace {

void classify_sse2(const char* s, std::size_t n, BlockMasks* out) {
    const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&'), gt = _mm_set1_epi8('>');
    const __m128i quot = _mm_set1_epi8('"'), apos = _mm_set1_epi8('\'');
    for (std::size_t b = 0; b < n; ++b, s += kBlock) {
        BlockMasks m{0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k));
            const __m128i is_lt = _mm_cmpeq_epi8(v, lt);
            const auto sh = unsigned(16 * k);
            auto bits = [&](__m128i x) {
                return std::uint64_t(static_cast<std::uint32_t>(_mm_movemask_epi8(x)) & 0xFFFFu) << sh;
            };
            m.text_stop |= bits(_mm_or_si128(is_lt, _mm_cmpeq_epi8(v, amp)));
            m.gt |= bits(_mm_cmpeq_epi8(v, gt));
            m.quot |= bits(_mm_cmpeq_epi8(v, quot));
            m.odd |= bits(_mm_or_si128(is_lt, _mm_cmpeq_epi8(v, apos)));
        }
        out[b] = m;
    }
}

__attribute__((target("avx2"))) inline std::uint64_t bits(__m256i x0, __m256i x1) {
    return std::uint64_t(static_cast<std::uint32_t>(_mm256_movemask_epi8(x0))) |
           (std::uint64_t(static_cast<std::uint32_t>(_mm256_movemask_epi8(x1))) << 32);
}

__attribute__((target("avx2"))) void classify_avx2(const char* s, std::size_t n, BlockMasks* out) {
    const __m256i lt = _mm256_set1_epi8('<'), amp = _mm256_set1_epi8('&'), gt = _mm256_set1_epi8('>');
    const __m256i quot = _mm256_set1_epi8('"'), apos = _mm256_set1_epi8('\'');
    for (std::size_t b = 0; b < n; ++b, s += kBlock) {
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
        const __m256i lt0 = _mm256_cmpeq_epi8(v0, lt), lt1 = _mm256_cmpeq_epi8(v1, lt);
        BlockMasks m;
        m.text_stop = bits(_mm256_or_si256(lt0, _mm256_cmpeq_epi8(v0, amp)),
                           _mm256_or_si256(lt1, _mm256_cmpeq_epi8(v1, amp)));
        m.gt = bits(_mm256_cmpeq_epi8(v0, gt), _mm256_cmpeq_epi8(v1, gt));
        m.quot = bits(_mm256_cmpeq_epi8(v0, quot), _mm256_cmpeq_epi8(v1, quot));
        m.odd = bits(_mm256_or_si256(lt0, _mm256_cmpeq_epi8(v0, apos)),
                     _mm256_or_si256(lt1, _mm256_cmpeq_epi8(v1, apos)));
        out[b] = m;
    }
}

using ClassifyFn = void (*)(const char*, std::size_t, BlockMasks*);

ClassifyFn pick_classifier() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? classify_avx2 : classify_sse2;
}

inline bool cont(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

void classify(const char* s, std::size_t n, BlockMasks* out) {
    static const ClassifyFn chosen = pick_classifier();
    if (n) chosen(s, n, out);
}

BlockMasks classify_tail(const char* s, std::size_t len) {
    alignas(16) char pad[kBlock];
    std::memset(pad, 0, sizeof pad);
    if (len) std::memcpy(pad, s, len);
    BlockMasks m;
    classify_sse2(pad, 1, &m);
    return m;
}

std::size_t valid_utf8_prefix(const char* s, std::size_t n) {
    const auto* u = reinterpret_cast<const unsigned char*>(s);
    std::size_t i = 0;
    while (i < n) {
        // Whole ASCII blocks are skipped with one test.
        if (i + kBlock <= n) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 48));
            if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) {
                i += kBlock;
                continue;
            }
        }
        // A block with high bytes: check its sequences one by one.
        const std::size_t block_end = i + kBlock < n ? i + kBlock : n;
        while (i < block_end) {
            const unsigned char c = u[i];
            if (c < 0x80) {
                ++i;
                continue;
            }
            std::size_t len;
            unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
            if (c >= 0xC2 && c <= 0xDF) {
                len = 2;
            } else if (c >= 0xE0 && c <= 0xEF) {
                len = 3;
                if (c == 0xE0) lo = 0xA0;
                if (c == 0xED) hi = 0x9F;
            } else if (c >= 0xF0 && c <= 0xF4) {
                len = 4;
                if (c == 0xF0) lo = 0x90;
                if (c == 0xF4) hi = 0x8F;
            } else {
                return i;
            }
            if (n - i < len) return i;
            if (u[i + 1] < lo || u[i + 1] > hi) return i;
            if (len > 2 && !cont(u[i + 2])) return i;
            if (len > 3 && !cont(u[i + 3])) return i;
            i += len;
        }
    }
    return n;
}

}  // namespace base::xml_pull::scan
