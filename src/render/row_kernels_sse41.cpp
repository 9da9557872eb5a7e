// Two pixels per 128-bit register in 16-bit lanes; the loops take two registers per step.
#include <smmintrin.h>

#include <algorithm>

#include "render/pixel.h"
#include "render/row_kernels.h"

namespace vm::render {

namespace {

// Unaligned access, because a row may start at any pixel column and is then aligned to 4 bytes
// only.
__m128i load_pixels(const std::uint32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

void store_pixels(std::uint32_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// div255(dst * inverse) + src per lane; the pack saturates each sum at 255.
__m128i over_lanes(__m128i src, __m128i dst, __m128i inverse) {
    // Nothing overflows a 16-bit lane: the product is at most 255 * 255 = 65025, and the sum at
    // most 255 + 255 = 510, which the signed-input pack still reads as positive.
    return _mm_add_epi16(src, div255_epu16(_mm_mullo_epi16(dst, inverse)));
}

// Two pixels of tinted texels over two destination pixels, all in 16-bit lanes.
__m128i textured_lanes(__m128i texels, __m128i tint, __m128i dst) {
    const __m128i s = div255_epu16(_mm_mullo_epi16(texels, tint));
    // The inverse comes from the alpha of the tinted texel, not of the texel itself: texel alpha
    // 255 under tint alpha 128 gives 128, so the destination is weighted by 127.
    const __m128i inverse = _mm_sub_epi16(_mm_set1_epi16(255), spread_alpha_epu16(s));
    return over_lanes(s, dst, inverse);
}

__m128i low_half(__m128i v) {
    return _mm_cvtepu8_epi16(v);
}
__m128i high_half(__m128i v) {
    // The widening reads only the low eight bytes, so pixels 2 and 3 are shifted down first.
    return _mm_cvtepu8_epi16(_mm_srli_si128(v, 8));
}

}  // namespace

void blend_row_solid_sse41(std::uint32_t colour, std::uint32_t* row, std::size_t count) {
    const std::uint32_t alpha = colour >> 24;
    if (alpha == 255) {
        std::fill_n(row, count, colour);
        return;
    }
    const __m128i packed = _mm_set1_epi32(static_cast<int>(colour));
    std::size_t i = 0;
    // With alpha 0 the inverse is 255 and div255(dst * 255) is dst, so a saturating byte add gives
    // the exact blend without widening.
    if (alpha == 0) {
        for (; i + 4 <= count; i += 4) {
            store_pixels(row + i, _mm_adds_epu8(load_pixels(row + i), packed));
        }
    } else {
        const __m128i src = _mm_cvtepu8_epi16(packed);
        const __m128i inverse = _mm_set1_epi16(static_cast<short>(255 - alpha));
        for (; i + 4 <= count; i += 4) {
            const __m128i dst = load_pixels(row + i);
            // Over transparent black the blend gives the colour itself.
            if (_mm_testz_si128(dst, dst)) {
                store_pixels(row + i, packed);
                continue;
            }
            const __m128i lo = over_lanes(src, low_half(dst), inverse);
            const __m128i hi = over_lanes(src, high_half(dst), inverse);
            store_pixels(row + i, _mm_packus_epi16(lo, hi));
        }
        // At most three pixels remain here: a count of 7 goes as 4, then 2, then 1 in the scalar
        // loop. The 64-bit load and store touch just these two pixels, never words past the row's
        // end.
        if (i + 2 <= count) {
            const __m128i dst = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + i));
            const __m128i out = over_lanes(src, low_half(dst), inverse);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row + i), _mm_packus_epi16(out, out));
            i += 2;
        }
    }
    for (; i < count; ++i) {
        row[i] = blend_pixel_over(colour, row[i]);
    }
}

void blend_row_textured_sse41(const std::uint32_t* src, std::size_t count, std::uint32_t colour,
                              std::uint32_t* dst) {
    const __m128i tint = _mm_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(colour)));
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i texels = load_pixels(src + i);
        const __m128i under = load_pixels(dst + i);
        const __m128i lo = textured_lanes(low_half(texels), tint, low_half(under));
        const __m128i hi = textured_lanes(high_half(texels), tint, high_half(under));
        store_pixels(dst + i, _mm_packus_epi16(lo, hi));
    }
    if (i + 2 <= count) {
        const __m128i texels = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i));
        const __m128i under = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i out = textured_lanes(low_half(texels), tint, low_half(under));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(out, out));
        i += 2;
    }
    for (; i < count; ++i) {
        const std::uint32_t s = multiply_colours_sse41(src[i], colour);
        // No test for an opaque s is needed: its inverse is 0, so the blend returns s, the word
        // the scalar kernel stores directly.
        dst[i] = blend_pixel_over(s, dst[i]);
    }
}

}  // namespace vm::render
