// The AVX2 level: its own row kernels, and the table that builds the fills on them.
//
// The row kernels take eight pixels per step in two 256-bit registers of 16-bit lanes. The bytes
// are widened and narrowed within each 128-bit half (unpack with zero, then pack), which keeps
// the pixels in order without a cross-half permute. A row's last 1 to 7 pixels go through the
// same step with masked loads and stores, so every pixel takes the same arithmetic.
#include <immintrin.h>

#include <algorithm>

#include "render/composite_body.h"
#include "render/level_kernels.h"
#include "render/mesh_hash_body.h"
#include "render/mesh_rasterizer_body.h"
#include "render/pixel.h"
#include "render/rect_fill_body.h"
#include "render/sample_run_body.h"
#include "render/simd_lanes.h"
#include "render/triangle_fill_body.h"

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

void blend_row_solid(std::uint32_t colour, std::uint32_t* row, std::size_t count) {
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

void blend_row_textured(const std::uint32_t* src, std::size_t count, std::uint32_t colour,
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

void blend_row_over(const std::uint32_t* src, std::size_t src_len, std::uint32_t* dst,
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

bool row_has_ink(const std::uint32_t* row, std::size_t count) {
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

// Four pixels per step: colour times texel, then source-over, in 16-bit lanes.
void shaded_blend_span(FloatColour& current, const FloatColour& dx, std::uint32_t texel,
                       std::uint32_t* p, std::size_t n) {
    SpanColourSse41 colour(current, dx);
    const __m256i texels = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(texel)));
    const __m256i full = _mm256_set1_epi16(255);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const std::uint32_t c0 = colour.next();
        const std::uint32_t c1 = colour.next();
        const std::uint32_t c2 = colour.next();
        const std::uint32_t c3 = colour.next();
        const __m256i colours =
            _mm256_cvtepu8_epi16(_mm_setr_epi32(static_cast<int>(c0), static_cast<int>(c1),
                                                static_cast<int>(c2), static_cast<int>(c3)));
        const __m256i src = div255_epu16(_mm256_mullo_epi16(colours, texels));
        const __m256i inv_alpha = _mm256_sub_epi16(full, spread_alpha_epu16(src));
        const __m256i dst =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        const __m256i kept = div255_epu16(_mm256_mullo_epi16(dst, inv_alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i),
                         _mm_adds_epu8(narrow_epu16(kept), narrow_epu16(src)));
    }
    for (; i < n; ++i) {
        const std::uint32_t s = multiply_colours(colour.next(), texel);
        p[i] = blend_pixel_over(s, p[i]);
    }
    colour.store(current);
}

}  // namespace

extern const LevelKernels AVX2_KERNELS;

// The general fill multiplies with the SSE4.1 form: one pixel at a time, a wider register gains
// nothing.
constexpr LevelKernels AVX2_KERNELS{
    .blend_row_solid = blend_row_solid,
    .blend_row_textured = blend_row_textured,
    .sample_run = sample_run_lanes<Lanes8>,
    .multiply_colours = multiply_colours_sse41,
    .shaded_store_span = shaded_store_span_in_register<AVX2_KERNELS>,
    .shaded_blend_span = shaded_blend_span,
    .fill_triangle = fill_triangle_body<AVX2_KERNELS, setup_triangle>,
    .fill_triangle_large = fill_triangle_body<AVX2_KERNELS, setup_triangle_large>,
    .fill_rect_opaque = fill_rect_opaque_body,
    .fill_rect_blend = fill_rect_blend_body<AVX2_KERNELS>,
    .fill_rect_textured = fill_rect_textured_body<AVX2_KERNELS>,
    .rasterize_mesh = rasterize_body<AVX2_KERNELS, false>,
    .rasterize_mesh_large = rasterize_body<AVX2_KERNELS, true>,
    .mix_vertices = mix_vertices_lanes<Lanes8>,
    .blend_row_over = blend_row_over,
    .row_has_ink = row_has_ink,
    .draw_pixmap_region = draw_pixmap_region_body<AVX2_KERNELS>,
    .present_tile = present_tile_body<AVX2_KERNELS>,
};

}  // namespace vm::render
