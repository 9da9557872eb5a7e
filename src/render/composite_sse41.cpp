/*
 * Blends premultiplied pixels two at a time and looks for nonzero pixels four at a time with
 * SSE4.1. Both loops finish the remainder one pixel at a time, so no access goes past the given
 * counts.
 */
#include <smmintrin.h>

#include <algorithm>

#include "render/composite.h"
#include "render/pixel.h"

namespace vm::render {

void blend_row_over_sse41(const std::uint32_t* src, std::size_t src_len, std::uint32_t* dst,
                          std::size_t dst_len) {
    const std::size_t n = std::min(src_len, dst_len);
    const __m128i ones = _mm_set1_epi8(-1);
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        // Loads two pixels and zeroes the upper half, so the whole-register zero tests see only
        // these two.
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
        // Flipping the bits gives 255 minus each byte. With source alpha 204 the factor is 51: a
        // destination channel of 200 keeps 200 * 51 / 255 = 40, and a source channel of 100 makes
        // it 140.
        const __m128i inv_alpha = spread_alpha_epu16(_mm_cvtepu8_epi16(_mm_xor_si128(s, ones)));
        const __m128i kept = div255_epu16(_mm_mullo_epi16(_mm_cvtepu8_epi16(d), inv_alpha));
        const __m128i out = _mm_adds_epu8(_mm_packus_epi16(kept, kept), s);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), out);
    }
    // The loop above leaves at most one pixel.
    if (i < n) {
        dst[i] = blend_pixel_over(src[i], dst[i]);
    }
}

// Any nonzero word counts, whatever its alpha; an empty row gives false.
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
