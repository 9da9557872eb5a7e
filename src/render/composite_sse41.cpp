#include <smmintrin.h>

#include <algorithm>

#include "render/composite.h"
#include "render/pixel.h"

namespace vm::render {

void blend_row_over_sse41(const std::uint32_t* src, std::size_t src_len, std::uint32_t* dst,
                          std::size_t dst_len) {
    const std::size_t n = std::min(src_len, dst_len);
    // Byte 3 and byte 7 (the two inverted alphas) spread over their pixel's four 16-bit lanes.
    const __m128i spread_alpha =
        _mm_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1);
    const __m128i ones = _mm_set1_epi8(-1);
    const __m128i half = _mm_set1_epi16(128);
    const __m128i m257 = _mm_set1_epi16(257);
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i));
        // Transparent black leaves the destination as it is, and anything over transparent
        // black is the source itself: the blend below would give the same words.
        if (_mm_testz_si128(s, s)) {
            continue;
        }
        const __m128i d = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + i));
        if (_mm_testz_si128(d, d)) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), s);
            continue;
        }
        const __m128i inv_alpha = _mm_shuffle_epi8(_mm_xor_si128(s, ones), spread_alpha);
        const __m128i product = _mm_mullo_epi16(_mm_cvtepu8_epi16(d), inv_alpha);
        const __m128i scaled = _mm_mulhi_epu16(_mm_add_epi16(product, half), m257);
        const __m128i out = _mm_adds_epu8(_mm_packus_epi16(scaled, scaled), s);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), out);
    }
    if (i < n) {
        dst[i] = blend_pixel_over(src[i], dst[i]);
    }
}

bool row_has_ink_sse41(const std::uint32_t* row, std::size_t count) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        if (!_mm_testz_si128(words, words)) {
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
