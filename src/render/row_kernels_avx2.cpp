// Eight pixels per step in two 256-bit registers of 16-bit lanes. The bytes are widened and
// narrowed within each 128-bit half (unpack with zero, then pack), which keeps the pixels in
// order without a cross-half permute. A row's last 1 to 7 pixels go through the same step with
// masked loads and stores, so every pixel takes the same arithmetic.
#include <immintrin.h>

#include <algorithm>

#include "render/pixel.h"
#include "render/row_kernels.h"
#include "render/simd_lanes.h"

namespace vm::render {

namespace {

constexpr std::size_t STEP = 8;

__m256i load8(const std::uint32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

void store8(std::uint32_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

__m256i over_lanes(__m256i src, __m256i dst, __m256i inverse) {
    return _mm256_add_epi16(src, div255_epu16(_mm256_mullo_epi16(dst, inverse)));
}

__m256i textured_lanes(__m256i texels, __m256i tint, __m256i dst) {
    const __m256i s = div255_epu16(_mm256_mullo_epi16(texels, tint));
    const __m256i inverse = _mm256_xor_si256(spread_alpha_epu16(s), _mm256_set1_epi16(255));
    return over_lanes(s, dst, inverse);
}

// Pixels 0, 1, 4, 5 and pixels 2, 3, 6, 7 of eight, in 16-bit lanes.
__m256i low_pairs(__m256i v) {
    return _mm256_unpacklo_epi8(v, _mm256_setzero_si256());
}
__m256i high_pairs(__m256i v) {
    return _mm256_unpackhi_epi8(v, _mm256_setzero_si256());
}

// The pack saturates each sum of source and blended destination at 255. Both steps serve the
// loop and the tail, and left to itself the compiler calls them instead of inlining.
[[gnu::always_inline]] inline __m256i solid_step(__m256i dst, __m256i src, __m256i inverse) {
    return _mm256_packus_epi16(over_lanes(src, low_pairs(dst), inverse),
                               over_lanes(src, high_pairs(dst), inverse));
}

[[gnu::always_inline]] inline __m256i textured_step(__m256i texels, __m256i dst, __m256i tint) {
    return _mm256_packus_epi16(textured_lanes(low_pairs(texels), tint, low_pairs(dst)),
                               textured_lanes(high_pairs(texels), tint, high_pairs(dst)));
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
        for (; i + STEP <= count; i += STEP) {
            store8(row + i, _mm256_adds_epu8(load8(row + i), packed));
        }
        for (; i < count; ++i) {
            row[i] = blend_pixel_over(colour, row[i]);
        }
        return;
    }
    const __m256i src = low_pairs(packed);
    const __m256i inverse = _mm256_set1_epi16(static_cast<short>(255 - alpha));
    for (; i + STEP <= count; i += STEP) {
        const __m256i dst = load8(row + i);
        // Over transparent black the blend gives the colour itself.
        store8(row + i, _mm256_testz_si256(dst, dst) ? packed : solid_step(dst, src, inverse));
    }
    if (i < count) {
        Lanes8::store_first(
            row + i, solid_step(Lanes8::load_first(row + i, count - i), src, inverse), count - i);
    }
}

void blend_row_textured_avx2(const std::uint32_t* src, std::size_t count, std::uint32_t colour,
                             std::uint32_t* dst) {
    const __m256i tint = low_pairs(_mm256_set1_epi32(static_cast<int>(colour)));
    std::size_t i = 0;
    for (; i + STEP <= count; i += STEP) {
        store8(dst + i, textured_step(load8(src + i), load8(dst + i), tint));
    }
    if (i < count) {
        const std::size_t n = count - i;
        Lanes8::store_first(
            dst + i,
            textured_step(Lanes8::load_first(src + i, n), Lanes8::load_first(dst + i, n), tint), n);
    }
}

}  // namespace vm::render
