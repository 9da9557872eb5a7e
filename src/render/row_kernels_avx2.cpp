// Four pixels per 256-bit register in 16-bit lanes; the loops take two registers per step.
#include <immintrin.h>

#include <algorithm>

#include "render/pixel.h"
#include "render/row_kernels.h"

namespace vm::render {

namespace {

__m256i load8(const std::uint32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

void store8(std::uint32_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

__m128i load4(const std::uint32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

void store4(std::uint32_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

__m256i div255_lanes(__m256i products) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(products, _mm256_set1_epi16(128)),
                              _mm256_set1_epi16(257));
}

__m256i spread_alpha(__m256i lanes) {
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(lanes, _MM_SHUFFLE(3, 3, 3, 3)),
                                  _MM_SHUFFLE(3, 3, 3, 3));
}

__m256i over_lanes(__m256i src, __m256i dst, __m256i inverse) {
    return _mm256_add_epi16(src, div255_lanes(_mm256_mullo_epi16(dst, inverse)));
}

__m256i textured_lanes(__m256i texels, __m256i tint, __m256i dst) {
    const __m256i s = div255_lanes(_mm256_mullo_epi16(texels, tint));
    const __m256i inverse = _mm256_xor_si256(spread_alpha(s), _mm256_set1_epi16(255));
    return over_lanes(s, dst, inverse);
}

__m256i widen(__m128i four_pixels) {
    return _mm256_cvtepu8_epi16(four_pixels);
}

// Eight pixels back to bytes in order: the in-lane pack interleaves the halves' pixel pairs.
__m256i narrow8(__m256i first_four, __m256i last_four) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(first_four, last_four),
                                    _MM_SHUFFLE(3, 1, 2, 0));
}

__m128i narrow4(__m256i four) {
    return _mm256_castsi256_si128(
        _mm256_permute4x64_epi64(_mm256_packus_epi16(four, four), _MM_SHUFFLE(3, 1, 2, 0)));
}

}  // namespace

void blend_row_solid_avx2(std::uint32_t colour, std::uint32_t* row, std::size_t count) {
    const std::uint32_t alpha = colour >> 24;
    if (alpha == 255) {
        std::fill_n(row, count, colour);
        return;
    }
    const __m256i packed = _mm256_set1_epi32(static_cast<int>(colour));
    std::size_t i = 0;
    if (alpha == 0) {
        for (; i + 8 <= count; i += 8) {
            store8(row + i, _mm256_adds_epu8(load8(row + i), packed));
        }
    } else {
        const __m256i src = widen(_mm256_castsi256_si128(packed));
        const __m256i inverse = _mm256_set1_epi16(static_cast<short>(255 - alpha));
        for (; i + 8 <= count; i += 8) {
            const __m256i dst = load8(row + i);
            const __m256i lo = over_lanes(src, widen(_mm256_castsi256_si128(dst)), inverse);
            const __m256i hi = over_lanes(src, widen(_mm256_extracti128_si256(dst, 1)), inverse);
            store8(row + i, narrow8(lo, hi));
        }
        if (i + 4 <= count) {
            store4(row + i, narrow4(over_lanes(src, widen(load4(row + i)), inverse)));
            i += 4;
        }
    }
    for (; i < count; ++i) {
        row[i] = blend_pixel_over(colour, row[i]);
    }
}

void blend_row_textured_avx2(const std::uint32_t* src, std::size_t count, std::uint32_t colour,
                             std::uint32_t* dst) {
    const __m256i tint = widen(_mm_set1_epi32(static_cast<int>(colour)));
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i texels = load8(src + i);
        const __m256i under = load8(dst + i);
        const __m256i lo = textured_lanes(widen(_mm256_castsi256_si128(texels)), tint,
                                          widen(_mm256_castsi256_si128(under)));
        const __m256i hi = textured_lanes(widen(_mm256_extracti128_si256(texels, 1)), tint,
                                          widen(_mm256_extracti128_si256(under, 1)));
        store8(dst + i, narrow8(lo, hi));
    }
    if (i + 4 <= count) {
        store4(dst + i,
               narrow4(textured_lanes(widen(load4(src + i)), tint, widen(load4(dst + i)))));
        i += 4;
    }
    for (; i < count; ++i) {
        const std::uint32_t s = multiply_colours(src[i], colour);
        dst[i] = blend_pixel_over(s, dst[i]);
    }
}

}  // namespace vm::render
