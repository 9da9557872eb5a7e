#include <immintrin.h>

#include <algorithm>

#include "render/composite.h"
#include "render/pixel.h"

namespace vm::render {

void blend_row_over_avx2(const std::uint32_t* src, std::size_t src_len, std::uint32_t* dst,
                         std::size_t dst_len) {
    const std::size_t n = std::min(src_len, dst_len);
    const __m128i ones = _mm_set1_epi8(-1);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        // Transparent black leaves the destination as it is, and anything over transparent
        // black is the source itself: the blend below would give the same words. Pixmaps and
        // the canvas are mostly one or the other.
        if (_mm_testz_si128(s, s)) {
            continue;
        }
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        if (_mm_testz_si128(d, d)) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), s);
            continue;
        }
        const __m256i inv_alpha = spread_alpha_epu16(_mm256_cvtepu8_epi16(_mm_xor_si128(s, ones)));
        const __m256i kept = div255_epu16(_mm256_mullo_epi16(_mm256_cvtepu8_epi16(d), inv_alpha));
        const __m128i out = _mm_adds_epu8(narrow_epu16(kept), s);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), out);
    }
    for (; i < n; ++i) {
        dst[i] = blend_pixel_over(src[i], dst[i]);
    }
}

bool row_has_ink_avx2(const std::uint32_t* row, std::size_t count) {
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
        if (!_mm256_testz_si256(words, words)) {
            return true;
        }
    }
    for (; i < count; ++i) {
        if (row[i] != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace vm::render
