/*
 * Supplies the AVX2 level's kernels and builds the shared rasteriser body over them, once per
 * precision. The body classifies each triangle and calls back here for the pixels. The fills and
 * row kernels forward to their AVX2 functions, while the two shaded spans are written out,
 * stepping the colour in an SSE4.1 register.
 */
#include <immintrin.h>

#include "render/mesh_rasterizer.h"
#include "render/mesh_rasterizer_body.h"
#include "render/rect_fill.h"
#include "render/row_kernels.h"
#include "render/triangle_fill.h"

namespace vm::render {

namespace {

struct Avx2Kernels {
    static void fill_triangle(const PixelTarget& t, const StoredTexture& x,
                              const TriangleInput& i) {
        fill_triangle_avx2(t, x, i);
    }
    static void fill_triangle_large(const PixelTarget& t, const StoredTexture& x,
                                    const TriangleInput& i) {
        fill_triangle_large_avx2(t, x, i);
    }
    static void fill_rect_opaque(const PixelTarget& t, const TriangleInput& i) {
        fill_rect_opaque_avx2(t, i);
    }
    static void fill_rect_blend(const PixelTarget& t, const TriangleInput& i) {
        fill_rect_blend_avx2(t, i);
    }
    static void fill_rect_textured(const PixelTarget& t, const StoredTexture& x,
                                   const TriangleInput& i) {
        fill_rect_textured_avx2(t, x, i);
    }
    static void blend_row_textured(const std::uint32_t* src, std::size_t n, std::uint32_t colour,
                                   std::uint32_t* dst) {
        blend_row_textured_avx2(src, n, colour, dst);
    }
    static void sample_run(const StoredTexture& texture, float& u, float& v, float du, float dv,
                           std::uint32_t* out, std::size_t n) {
        sample_run_avx2(texture, u, v, du, dv, out, n);
    }
    static void blend_row_solid(std::uint32_t colour, std::uint32_t* row, std::size_t n) {
        blend_row_solid_avx2(colour, row, n);
    }
    // Four pixels per step: colour times texel, then source-over, in 16-bit lanes.
    static void shaded_store_span(FloatColour& current, const FloatColour& dx, std::uint32_t texel,
                                  std::uint32_t* p, std::size_t n) {
        SpanColourSse41 colour(current, dx);
        // The destination is not read: the body picks this span only when the texel and all three
        // vertex alphas are 255, so nothing underneath would show.
        for (std::size_t i = 0; i < n; ++i) {
            p[i] = multiply_colours_sse41(colour.next(), texel);
        }
        colour.store(current);
    }
    static void shaded_blend_span(FloatColour& current, const FloatColour& dx, std::uint32_t texel,
                                  std::uint32_t* p, std::size_t n) {
        SpanColourSse41 colour(current, dx);
        // Widened to 16 bits because a channel product reaches 255 * 255 = 65025, which still fits
        // an unsigned lane.
        const __m256i texels = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(texel)));
        const __m256i full = _mm256_set1_epi16(255);
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            // Taken in separate statements because next() advances the colour and C++ leaves the
            // order of argument evaluation open; inside the call below, pixels could swap colours.
            const std::uint32_t c0 = colour.next();
            const std::uint32_t c1 = colour.next();
            const std::uint32_t c2 = colour.next();
            const std::uint32_t c3 = colour.next();
            const __m256i colours =
                _mm256_cvtepu8_epi16(_mm_setr_epi32(static_cast<int>(c0), static_cast<int>(c1),
                                                    static_cast<int>(c2), static_cast<int>(c3)));
            const __m256i src = div255_epu16(_mm256_mullo_epi16(colours, texels));
            // A source alpha of 128 leaves 127, so a destination channel of 255 keeps 255 * 127 /
            // 255 = 127.
            const __m256i inv_alpha = _mm256_sub_epi16(full, spread_alpha_epu16(src));
            const __m256i dst =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
            const __m256i kept = div255_epu16(_mm256_mullo_epi16(dst, inv_alpha));
            // The saturating add holds a channel at 255 where a plain byte add would wrap to a
            // dark value.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i),
                             _mm_adds_epu8(narrow_epu16(kept), narrow_epu16(src)));
        }
        // Up to three pixels remain, for n = 7 the last three; going singly keeps reads and writes
        // inside the span.
        for (; i < n; ++i) {
            const std::uint32_t s = multiply_colours(colour.next(), texel);
            p[i] = blend_pixel_over(s, p[i]);
        }
        colour.store(current);
    }
};

}  // namespace

void rasterize_mesh_avx2(const RasterizeArgs& args) {
    rasterize_body<Avx2Kernels, false>(args);
}

// The true flag switches both the triangle setup and the general fill to their large forms; the
// classification stays the same.
void rasterize_mesh_large_avx2(const RasterizeArgs& args) {
    rasterize_body<Avx2Kernels, true>(args);
}

}  // namespace vm::render
