/*
 * Supplies the SSE4.1 level's kernels and instantiates the shared rasteriser body for both
 * precisions. Control passes from the entry points to the body, which picks a fill per triangle or
 * rectangle pair and returns here for the pixels. Shaded blending works on two pixels at once, the
 * number whose channels fit one register at 16 bits each.
 */
#include <smmintrin.h>

#include "render/mesh_rasterizer.h"
#include "render/mesh_rasterizer_body.h"
#include "render/rect_fill.h"
#include "render/row_kernels.h"
#include "render/triangle_fill.h"

namespace vm::render {

namespace {

struct Sse41Kernels {
    static void fill_triangle(const PixelTarget& t, const StoredTexture& x,
                              const TriangleInput& i) {
        fill_triangle_sse41(t, x, i);
    }
    static void fill_triangle_large(const PixelTarget& t, const StoredTexture& x,
                                    const TriangleInput& i) {
        fill_triangle_large_sse41(t, x, i);
    }
    static void fill_rect_opaque(const PixelTarget& t, const TriangleInput& i) {
        fill_rect_opaque_sse41(t, i);
    }
    static void fill_rect_blend(const PixelTarget& t, const TriangleInput& i) {
        fill_rect_blend_sse41(t, i);
    }
    static void fill_rect_textured(const PixelTarget& t, const StoredTexture& x,
                                   const TriangleInput& i) {
        fill_rect_textured_sse41(t, x, i);
    }
    static void blend_row_textured(const std::uint32_t* src, std::size_t n, std::uint32_t colour,
                                   std::uint32_t* dst) {
        blend_row_textured_sse41(src, n, colour, dst);
    }
    static void sample_run(const StoredTexture& texture, float& u, float& v, float du, float dv,
                           std::uint32_t* out, std::size_t n) {
        sample_run_sse41(texture, u, v, du, dv, out, n);
    }
    static void blend_row_solid(std::uint32_t colour, std::uint32_t* row, std::size_t n) {
        blend_row_solid_sse41(colour, row, n);
    }
    // Two pixels per step: colour times texel, then source-over, in 16-bit lanes.
    static void shaded_store_span(FloatColour& current, const FloatColour& dx, std::uint32_t texel,
                                  std::uint32_t* p, std::size_t n) {
        // Holds the running colour for the whole span; each next() yields one pixel's colour and
        // steps by dx, so calls must follow pixel order.
        SpanColourSse41 colour(current, dx);
        for (std::size_t i = 0; i < n; ++i) {
            p[i] = multiply_colours_sse41(colour.next(), texel);
        }
        colour.store(current);
    }
    static void shaded_blend_span(FloatColour& current, const FloatColour& dx, std::uint32_t texel,
                                  std::uint32_t* p, std::size_t n) {
        SpanColourSse41 colour(current, dx);
        const __m128i texels = _mm_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(texel)));
        const __m128i full = _mm_set1_epi16(255);
        std::size_t i = 0;
        for (; i + 2 <= n; i += 2) {
            const std::uint32_t c0 = colour.next();
            const std::uint32_t c1 = colour.next();
            // The widening takes just the low eight bytes, so the two zero words never reach the
            // result.
            const __m128i colours =
                _mm_cvtepu8_epi16(_mm_setr_epi32(static_cast<int>(c0), static_cast<int>(c1), 0, 0));
            // Colour and texel multiply channel by channel, alpha included: 128 times 255 is
            // 32640, and dividing by 255 gives 128 back.
            const __m128i src = div255_epu16(_mm_mullo_epi16(colours, texels));
            const __m128i inv_alpha = _mm_sub_epi16(full, spread_alpha_epu16(src));
            // Loads exactly two pixels; a full 16-byte load could run past the end of the span.
            const __m128i dst =
                _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i)));
            const __m128i kept = div255_epu16(_mm_mullo_epi16(dst, inv_alpha));
            // Packing a register with itself fills both halves alike, and only the low half is
            // stored. Channels are at most 255 here, so the narrowing loses nothing.
            const __m128i out =
                _mm_adds_epu8(_mm_packus_epi16(kept, kept), _mm_packus_epi16(src, src));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p + i), out);
        }
        // At most one pixel is left, since the loop stops when fewer than two remain: n = 5 takes
        // two steps and then this.
        if (i < n) {
            const std::uint32_t s = multiply_colours_sse41(colour.next(), texel);
            p[i] = blend_pixel_over(s, p[i]);
        }
        // Hands the advanced colour back through the reference, after the odd pixel has taken its
        // step as well.
        colour.store(current);
    }
};

}  // namespace

// The false flag selects setup_triangle and fill_triangle, the pair with 8 fractional bits.
void rasterize_mesh_sse41(const RasterizeArgs& args) {
    rasterize_body<Sse41Kernels, false>(args);
}

void rasterize_mesh_large_sse41(const RasterizeArgs& args) {
    rasterize_body<Sse41Kernels, true>(args);
}

}  // namespace vm::render
